// Ten thousand random events for each of the drone director's, the DVID
// slice tool's and the exercise creator's handlers, on both hands, each
// batch in a fresh copy of this program bounded in time and peak memory
// (under AddressSanitizer in the sanitizer build): the panels' own names
// with random arguments, check states and values that are no number,
// names of random bytes; between them presses, releases, radial sections
// and frames at poses that are no number or infinite and frame times that
// are none. Nothing may escape, the stick stays within its limits, the
// stored font size within the six names and the exercise type within the
// three offered.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <type_traits>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "foundation/learningmodules/learningmodulerecorderstate.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "support/fuzzchildruns.h"
#include "support/fuzzvalues.h"
#include "support/testcontrollers.h"
#include "toolchain/components/dronedirectortool/dronedirectortoollogic.h"
#include "toolchain/components/dronedirectortool/dronedirectortoolmenuhandler.h"
#include "toolchain/components/dronedirectortool/dronedirectortoolscene.h"
#include "toolchain/components/dvidslicetool/dvidslicetoollogic.h"
#include "toolchain/components/dvidslicetool/dvidslicetoolmenuhandler.h"
#include "toolchain/components/dvidslicetool/dvidslicetoolscene.h"
#include "toolchain/components/exercisecreatortool/exercisecreatortoollogic.h"
#include "toolchain/components/exercisecreatortool/exercisecreatortoolmenuhandler.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/support/toolpanelfixture.h"
#include "toolchain/toolclassregistry.h"

namespace {

using FuzzValues::NonFinite;
using FuzzValues::RandomBytes;

using namespace ToolPanel;
using IController = VF::VR::IController;

// Splits into batches of 5000, so batch 0 covers actions 0 to 4999 and batch 1 covers 5000 to
// 9999. The division must come out even: with three batches, k_perBatch would be 3333 and the last
// action would never run.
constexpr std::size_t k_actions = 10000;
constexpr std::size_t k_batches = 2;
constexpr std::size_t k_perBatch = k_actions / k_batches;
// 2 × 2^20 KiB, which is 2 GiB.
constexpr long k_peakKiB = 2L << 20;
constexpr auto k_batchLimit = std::chrono::seconds(600);

struct DroneHand : PanelHand<DroneDirectorToolScene, DroneDirectorToolLogic, DroneDirectorToolMenuHandler> {
  static constexpr const char* k_tool = "DroneDirectorTool";
};
struct DvidHand : PanelHand<DVIDSliceToolScene, DVIDSliceToolLogic, DVIDSliceToolMenuHandler> {
  static constexpr const char* k_tool = "DVIDSliceTool";
};
// The void scene type makes SceneOf return null, so RunBatch leaves out every scene call for this
// tool.
struct ExerciseHand : PanelHand<void, ExerciseCreatorToolLogic, ExerciseCreatorToolMenuHandler> {
  static constexpr const char* k_tool = "ExerciseCreatorTool";
};

// The lists must be kept in step with the panels by hand: random bytes will hardly ever spell a
// real name, so a control missing here goes practically untested. A list must not be empty either,
// since RandomEvent takes a remainder by its size.
const std::vector<std::string> k_droneNames = {"swap_focus_mode", "selected_script", "scrollSpeed",
                                               "toggleTeleprompter", "font_bigger", "font_smaller",
                                               "singleScript", "droneToggle", "mirrorsize"};
const std::vector<std::string> k_dvidNames = {"slice_size", "slice_dist"};
const std::vector<std::string> k_exerciseNames = {"select_exercise_type", "record_exercise"};

// Half of the draws are NaN or an infinity. One in six spans ±3e9, past the range of a 32-bit int
// (about ±2.147e9), to reach code that converts the value to an integer. The remaining third lies
// between -2 and 600.
float AnyValue(std::mt19937& random) {
  switch (random() % 6) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return std::uniform_real_distribution<float>(-3e9f, 3e9f)(random);
    default: return std::uniform_real_distribution<float>(-2.0f, 600.0f)(random);
  }
}

// Out of 100 events about 75 carry a known name, 20 carry up to 31 random bytes and 5 have an
// empty name. The flags and both values are drawn for every kind, so a known name also arrives
// with a NaN value.
VF::BasicEvents::GUIAction RandomEvent(std::mt19937& random, const std::vector<std::string>& names) {
  VF::BasicEvents::GUIAction event;
  const unsigned kind = random() % 100;
  if (kind < 75) {
    event.action = names[random() % names.size()];
  } else if (kind < 95) {
    event.action = RandomBytes(random, random() % 32);
  } else {
    event.action.clear();
  }
  const unsigned argument = random() % 4;
  // A quarter of the arguments are integers from -2 to 4, a quarter are up to 15 random bytes and
  // half are empty. The cast to int comes before the subtraction; in unsigned arithmetic 0 - 2
  // would wrap to a huge number.
  event.argument = argument == 0 ? std::to_string(static_cast<int>(random() % 7) - 2)
                   : argument == 1 ? RandomBytes(random, random() % 16)
                                   : std::string();
  event.checked = random() % 2 == 0;
  event.inProgress = random() % 2 == 0;
  event.value = AnyValue(random);
  event.value2 = AnyValue(random);
  return event;
}

// A pose that is a number most of the time.
void RandomPose(std::mt19937& random, TestSupport::TestController& controller) {
  // One draw fills all three components, so the finite positions lie on a diagonal. A quarter of
  // the calls then spoil one component and, independently, an eighth spoil one matrix element,
  // which leaves 3/4 × 7/8, about 66 %, entirely finite.
  glm::vec3 position(std::uniform_real_distribution<float>(-1.0f, 1.0f)(random));
  if (random() % 4 == 0) position[random() % 3] = NonFinite(random);
  controller.SetPosition(position);
  glm::mat4 pose(1.0f);
  if (random() % 8 == 0) pose[random() % 4][random() % 4] = NonFinite(random);
  controller.SetOrientation(pose);
  controller.SetButton(IController::Grip, random() % 4 == 0 ? IController::k_pressed : 0);
  controller.axes[0] = glm::vec2(std::uniform_real_distribution<float>(-1.0f, 1.0f)(random),
                                 std::uniform_real_distribution<float>(-1.0f, 1.0f)(random));
}

// The hand's scene as a component; null for a tool without one.
template <typename Hand>
ToolComponent* SceneOf(Hand& hand) {
  // The test has to be `if constexpr`: for a void scene the other branch would not compile, as a
  // void pointer does not convert implicitly to ToolComponent*.
  if constexpr (std::is_void_v<std::remove_pointer_t<decltype(hand.scene)>>) {
    return nullptr;
  } else {
    return hand.scene;
  }
}

// The base class depends on Hand, so inherited members such as MakeHand, m_core and HasFailure
// must be reached through `this->`.
template <typename Hand>
class ToolsFuzzTest : public ToolPanelFixture<Hand> {
 protected:
  // Runs one batch of `Hand`'s tool on both hands; `check` looks at the
  // state after every action.
  template <typename Check>
  void RunBatch(std::size_t batch, unsigned seed, const std::vector<std::string>& names, Check check) {
    std::shared_ptr<TestSupport::TestController> controllers[2] = {TestSupport::MakeTestController("right"),
                                                                    TestSupport::MakeTestController("left")};
    controllers[0]->SetRightHand(true);
    // Index 0 is the right hand and index 1 the left, in all three arrays. The pointers are used
    // until the batch ends, so the fixture has to keep both hands at a fixed address.
    Hand* hands[2] = {&this->MakeHand(true, controllers[0]), &this->MakeHand(false, controllers[1])};
    RadialMenuComponent* radials[2] = {nullptr, nullptr};
    for (int h = 0; h < 2; ++h) {
      // A null result, from the registry or from the cast, only turns off the radial steps below;
      // the batch itself goes on.
      radials[h] =
          dynamic_cast<RadialMenuComponent*>(ToolClassRegistry::Create(hands[h]->tool.get(), "RadialMenuComponent"));
      // An empty pugixml node can be queried without failing and simply has no attributes or
      // children, so the components are configured with no settings given.
      if (radials[h] != nullptr) radials[h]->Configure(pugi::xml_node());
      if (ToolComponent* scene = SceneOf(*hands[h])) scene->Configure(pugi::xml_node());
      hands[h]->logic->Configure(pugi::xml_node());
    }
    for (std::size_t i = batch * k_perBatch; i < (batch + 1) * k_perBatch; ++i) {
      // Each action gets its own generator, so its draws depend on the seed and its number alone:
      // seed 115 and action 7 give 11500345 + 7 = 11500352. Seeds one apart lie 100003 apart here,
      // more than the 10000 actions, so the tools never share a sequence. Panel state does carry
      // over, so repeating a failure may need the earlier actions of its batch too.
      std::mt19937 random(seed * 100003u + static_cast<unsigned>(i));
      const int h = static_cast<int>(random() % 2);
      Hand& hand = *hands[h];
      // Built outside the try block so that the handlers below can name the event that threw.
      VF::BasicEvents::GUIAction event = RandomEvent(random, names);
      try {
        // The event comes before the new pose, so the menu handles it with the controller as this
        // hand's previous action left it.
        hand.menu->OnMenuEvent(event);
        RandomPose(random, *controllers[h]);
        const std::shared_ptr<IController> c = controllers[h];
        const int buttons[] = {IController::Trigger, IController::Touchpad, IController::Grip, IController::Menu};
        const int button = buttons[random() % 4];
        if (random() % 2 == 0) {
          // The button state is set before the callback, so code that reads the controller inside
          // OnPress agrees with the event. For Grip this overrides the state RandomPose has just
          // drawn.
          controllers[h]->SetButton(button, IController::k_pressed);
          hand.logic->OnPress(c, nullptr, static_cast<std::uint32_t>(button));
          if (ToolComponent* scene = SceneOf(hand)) scene->OnTouch(c, nullptr, static_cast<std::uint32_t>(button));
        } else {
          controllers[h]->SetButton(button, 0);
          hand.logic->OnUnpress(c, nullptr, static_cast<std::uint32_t>(button));
          if (ToolComponent* scene = SceneOf(hand)) scene->OnUntouch(c, nullptr, static_cast<std::uint32_t>(button));
        }
        if (radials[h] != nullptr && random() % 3 == 0) {
          const int kind = static_cast<int>(random() % 4);
          const int section = static_cast<int>(random() % 10);
          // Looked up with find, so a section nobody registered is skipped and no entry is added;
          // an entry holding an empty callback is skipped as well.
          const auto found = radials[h]->callbacks[static_cast<std::size_t>(kind)].find(section);
          if (found != radials[h]->callbacks[static_cast<std::size_t>(kind)].end() && found->second) found->second();
        }
        // One frame in ten takes its time from AnyValue, so about one in twenty is NaN or infinite
        // and others are negative or very long; the rest run at 90 Hz.
        const float dt = random() % 10 == 0 ? AnyValue(random) : 1.0f / 90.0f;
        if (GeometryRenderer* renderer = this->m_core->GetGeometryRenderer()) renderer->Clear(false);
        hand.logic->Update(dt);
        if (ToolComponent* scene = SceneOf(hand); scene != nullptr && random() % 4 == 0) scene->Update(dt);
        hand.menu->Update(dt);
        if (UserGeometrySync* sync = this->m_core->GetUserGeometrySync()) sync->Send();
      } catch (const std::exception& e) {
        // An exception becomes a test failure carrying the action's number, instead of ending the
        // batch without saying which event caused it.
        ADD_FAILURE() << "action " << i << " (" << event.action.substr(0, 40) << ") threw " << e.what();
      } catch (...) {
        ADD_FAILURE() << "action " << i << " (" << event.action.substr(0, 40) << ") threw";
      }
      // Runs after a caught exception too, so the state left behind by a throw is examined as
      // well.
      check(hand, i);
      // Stops at the first action that fails; damaged state would otherwise repeat the same
      // message for thousands of actions.
      if (this->HasFailure()) return;
    }
  }
};

using DroneFuzzTest = ToolsFuzzTest<DroneHand>;
using DvidFuzzTest = ToolsFuzzTest<DvidHand>;
using ExerciseFuzzTest = ToolsFuzzTest<ExerciseHand>;

TEST_F(DroneFuzzTest, TenThousandRandomEventsKeepTheStickAndTheFontSizeInTheirRanges) {
  constexpr const char* k_variable = "VOXMIRA_DRONE_FUZZ_BATCH";
  // The body plays two roles. With a batch number of 0 or more it is the child and runs that
  // batch; with a negative one it is the parent and starts the children.
  if (const long batch = FuzzBatches::ChildBatch(k_variable); batch >= 0) {
    RunBatch(static_cast<std::size_t>(batch), 115, k_droneNames, [](DroneHand& hand, std::size_t i) {
      // A NaN length fails both comparisons, so the pair also proves that the stick length is a
      // number.
      EXPECT_GE(hand.logic->stickLength, 0.1f) << "action " << i;
      EXPECT_LE(hand.logic->stickLength, 10.0f) << "action " << i;
      const int font = ConfigManager::GetIntVariable("teleprompterFontSize");
      EXPECT_TRUE(font >= 0 && font <= 5) << "action " << i << ": " << font;
    });
    // Without this return a child would go on to start children of its own.
    return;
  }
  FuzzBatches::RunInChildren(k_variable, k_batches, k_batchLimit, k_peakKiB,
                             [](std::size_t batch) -> std::string { return "batch " + std::to_string(batch); });
}

TEST_F(DvidFuzzTest, TenThousandRandomEventsOnAProjectWithoutAnAddressEscapeNothing) {
  constexpr const char* k_variable = "VOXMIRA_DVID_TOOL_FUZZ_BATCH";
  if (const long batch = FuzzBatches::ChildBatch(k_variable); batch >= 0) {
    // The fatal assertion leaves the test at once, so the batch never runs without its project.
    ASSERT_NE(OpenConverted(), nullptr);
    RunBatch(static_cast<std::size_t>(batch), 116, k_dvidNames, [](DvidHand& hand, std::size_t i) {
      EXPECT_TRUE(hand.logic->IsUnavailable()) << "action " << i;
      // A running sum never recovers from a NaN frame time, as NaN plus anything stays NaN, so one
      // bad frame let through would show here in every later action.
      EXPECT_TRUE(std::isfinite(hand.logic->hideAccumulator)) << "action " << i;
    });
    return;
  }
  FuzzBatches::RunInChildren(k_variable, k_batches, k_batchLimit, k_peakKiB,
                             [](std::size_t batch) -> std::string { return "batch " + std::to_string(batch); });
}

TEST_F(ExerciseFuzzTest, TenThousandRandomEventsKeepTheTypeAmongTheOffered) {
  constexpr const char* k_variable = "VOXMIRA_EXERCISE_FUZZ_BATCH";
  if (const long batch = FuzzBatches::ChildBatch(k_variable); batch >= 0) {
    // Captures `this` because the check reads the recorder state from the fixture's core, besides
    // the hand it is given.
    RunBatch(static_cast<std::size_t>(batch), 117, k_exerciseNames, [this](ExerciseHand& hand, std::size_t i) {
      EXPECT_TRUE(hand.menu->GetSelectedType() >= 0 && hand.menu->GetSelectedType() <= 2) << "action " << i;
      // Goes through all entries again after every action, so an entry changed later is caught
      // too, not just the newest one. With nothing recorded yet the loop checks nothing.
      for (const LearningModuleRecorderState::RecordedExercise& e :
           m_core->GetLearningModuleRecorderState()->recordedExercises.Entries())
        EXPECT_TRUE(e.kind == 4 || e.kind == 6 || e.kind == 2) << "action " << i << ": kind " << e.kind;
    });
    return;
  }
  FuzzBatches::RunInChildren(k_variable, k_batches, k_batchLimit, k_peakKiB,
                             [](std::size_t batch) -> std::string { return "batch " + std::to_string(batch); });
}

}  // namespace
