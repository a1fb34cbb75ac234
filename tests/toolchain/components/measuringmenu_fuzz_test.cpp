// Ten thousand random panel events on the measuring tool of both hands,
// each batch in a fresh copy of this program bounded in time and in peak
// memory (under AddressSanitizer in the sanitizer build): the panel's own
// names with random check states, values that are no number, unknown names
// of random bytes, empty names and names of a megabyte; prompts answered at
// random; between them frames of the tool's hand at poses that are no
// number or infinite, with the Trigger pressed and released. Nothing may
// escape `OnMenuEvent`, and only the two option events may change the
// configuration (config.xml's bytes and the two options), each to its
// event's state. And the panel's delete of a measurement that a hand is
// dragging.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "support/fuzzchildruns.h"
#include "support/fuzzvalues.h"
#include "toolchain/support/measuringmenutest.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using FuzzValues::NonFinite;
using FuzzValues::RandomBytes;

using namespace MeasuringMenu;
using IController = VF::VR::IController;

constexpr const char* k_batchVariable = "VOXMIRA_MEASURING_FUZZ_BATCH";
constexpr std::size_t k_actions = 10000;
constexpr std::size_t k_batches = 2;
constexpr std::size_t k_perBatch = k_actions / k_batches;
constexpr unsigned k_seed = 214;
// A batch needs far less; a loop that allocates without end does not.
constexpr long k_peakKiB = 2L << 20;
constexpr auto k_batchLimit = std::chrono::seconds(600);

const char* const k_names[] = {"measuring_undo", "measuring_clear", "angle_clear",
                               "angle_undo", "angle_tool", "wrist_selection_action",
                               "measure_within_cutplanes", "measure_line_segments"};
const char* const k_options[][2] = {{"measure_within_cutplanes", "measureWithinCutplanes"},
                                    {"measure_line_segments", "measureLineSegments"}};

float AnyValue(std::mt19937& random) {
  switch (random() % 5) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    default: return std::uniform_real_distribution<float>(-1e6f, 1e6f)(random);
  }
}

class MeasuringMenuFuzzTest : public MeasuringMenuTest {
 protected:
  // One batch of actions, here in the child.
  void RunBatch(std::size_t batch) {
    VoxelProject* project = Open();
    ASSERT_NE(project, nullptr);
    MeasuringToolManager* manager = project->GetMeasuringToolManager();
    ASSERT_NE(manager, nullptr);
    Hand* hands[2] = {&MakeHand(true), &MakeHand(false)};
    std::shared_ptr<TestSupport::TestController> controllers[2] = {TestSupport::MakeTestController("right"),
                                                                    TestSupport::MakeTestController("left")};
    for (int h = 0; h < 2; ++h) {
      controllers[h]->SetRightHand(h == 0);
      hands[h]->tool->SetController(controllers[h]);
      hands[h]->logic->Configure(pugi::xml_node());
    }
    Fill(*manager);

    for (std::size_t i = batch * k_perBatch; i < (batch + 1) * k_perBatch; ++i) {
      std::mt19937 random(k_seed * 100003u + static_cast<unsigned>(i));
      const int h = static_cast<int>(random() % 2);
      Hand& hand = *hands[h];
      VF::BasicEvents::GUIAction event;
      const unsigned kind = random() % 100;
      if (kind < 70) {
        event.action = k_names[random() % std::size(k_names)];
      } else if (kind < 85) {
        event.action = RandomBytes(random, random() % 64);
      } else if (kind < 99) {
        event.action.clear();
      } else {
        event.action = std::string(1 << 20, static_cast<char>(random() % 256));
      }
      event.argument = RandomBytes(random, random() % 16);
      event.checked = random() % 2 == 0;
      event.inProgress = random() % 2 == 0;
      event.value = AnyValue(random);
      event.value2 = AnyValue(random);
      event.pointer = static_cast<std::int32_t>(random());

      const std::string configBefore = TestSupport::ReadFileBytes(ConfigFile());
      bool optionsBefore[2];
      for (int o = 0; o < 2; ++o) optionsBefore[o] = ConfigManager::GetBoolVariable(k_options[o][1]);
      try {
        hand.menu->OnMenuEvent(event);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "action " << i << " (" << event.action.substr(0, 40) << ") threw " << e.what();
      } catch (...) {
        ADD_FAILURE() << "action " << i << " (" << event.action.substr(0, 40) << ") threw";
      }
      int option = -1;
      for (int o = 0; o < 2; ++o)
        if (event.action == k_options[o][0]) option = o;
      for (int o = 0; o < 2; ++o) {
        const bool now = ConfigManager::GetBoolVariable(k_options[o][1]);
        EXPECT_EQ(now, o == option ? event.checked : optionsBefore[o]) << "action " << i << ": " << k_options[o][1];
      }
      if (option < 0) {
        EXPECT_EQ(TestSupport::ReadFileBytes(ConfigFile()), configBefore)
            << "action " << i << " (" << event.action.substr(0, 40) << ") changed config.xml";
      }

      // A prompt is sometimes answered, sometimes left for the next.
      if (m_display->IsViewVisible(k_promptView) && random() % 3 == 0) Answer(random() % 2 == 0 ? "Cancel" : "Delete");
      // A frame of the hand at a pose that is a number, no number or
      // infinite, the Trigger pressed or released with the Grip as drawn.
      // A tip far away but finite draws the longest previews (their dashes
      // capped): now and then only, they are the costliest frames.
      glm::vec3 position(std::uniform_real_distribution<float>(-1.0f, 1.0f)(random));
      if (random() % 4 == 0) position[random() % 3] = NonFinite(random);
      if (random() % 50 == 0) position[random() % 3] = 1e6f;
      controllers[h]->SetPosition(position);
      glm::mat4 pose(1.0f);
      if (random() % 8 == 0) pose[random() % 4][random() % 4] = NonFinite(random);
      controllers[h]->SetOrientation(pose);
      controllers[h]->SetButton(IController::Grip, random() % 4 == 0 ? IController::k_pressed : 0);
      const std::shared_ptr<IController> c = controllers[h];
      if (random() % 2 == 0) {
        controllers[h]->SetButton(IController::Trigger, IController::k_pressed);
        hand.logic->OnPress(c, nullptr, IController::Trigger);
      } else {
        controllers[h]->SetButton(IController::Trigger, 0);
        hand.logic->OnUnpress(c, nullptr, IController::Trigger);
      }
      const float dt = random() % 10 == 0 ? AnyValue(random) : 1.0f / 90.0f;
      // Each frame starts from an empty queue, as the application's do.
      if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) renderer->Clear(false);
      hand.logic->Update(dt);
      hand.menu->Update(dt);
      // ... and ends handing its shared geometry on, which empties it.
      if (UserGeometrySync* sync = m_core->GetUserGeometrySync()) sync->Send();
      if (manager->GetDistances().empty() && manager->GetAngles().empty()) Fill(*manager);
      if (HasFailure()) return;
    }
  }
};

// The panel's "Delete" answered while the hand drags an anchor of the
// measurement it deletes: the drag's frames move nothing (AddressSanitizer
// sees any write through a stale place), its release writes nothing, and
// the world state is taken in again.
TEST_F(MeasuringMenuFuzzTest, APanelDeleteMidDragEndsTheDragWithoutWriting) {
  VoxelProject* project = Open();
  ASSERT_NE(project, nullptr);
  MeasuringToolManager* manager = project->GetMeasuringToolManager();
  Hand& hand = MakeHand(true);
  const std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
  controller->SetRightHand(true);
  hand.tool->SetController(controller);
  hand.logic->Configure(pugi::xml_node());
  Fill(*manager);
  const glm::vec3 anchor = manager->GetDistances().at(0).at(1).position;
  ASSERT_EQ(manager->UpdateHover(project->GetTransformation()->ProjectToRoom(anchor), project, true).kind, 1);
  const std::shared_ptr<IController> c = controller;
  controller->SetButton(IController::Trigger, IController::k_pressed);
  ASSERT_TRUE(hand.logic->OnPress(c, nullptr, IController::Trigger));
  ASSERT_TRUE(hand.logic->m_grabbing);
  ASSERT_FALSE(manager->GetAcceptWorldState());

  hand.Send("measuring_clear");
  ASSERT_TRUE(m_display->IsViewVisible(k_promptView));
  Answer("Delete");
  ASSERT_TRUE(manager->GetDistances().empty());
  for (int frame = 0; frame < 10; ++frame) {
    controller->SetPosition(glm::vec3(0.01f * static_cast<float>(frame), 0.0f, 0.0f));
    hand.logic->Update(1.0f / 90.0f);
  }
  // An append meanwhile keeps the lists' generation: the drag stays lost.
  manager->AddDistance({glm::vec3(5.0f), glm::vec3(6.0f)}, {});
  hand.logic->Update(1.0f / 90.0f);
  EXPECT_EQ(manager->GetDistances().at(0).at(0).position, glm::vec3(5.0f));
  controller->SetButton(IController::Trigger, 0);
  EXPECT_TRUE(hand.logic->OnUnpress(c, nullptr, IController::Trigger));
  EXPECT_FALSE(hand.logic->m_grabbing);
  EXPECT_TRUE(manager->GetAcceptWorldState());
  // The store holds what the manager holds: the one appended distance.
  MeasuringToolManager reloaded;
  reloaded.InjectDB(project->GetProjectFile().GetDBAccessor());
  ASSERT_EQ(reloaded.GetDistances().size(), 1u);
  EXPECT_EQ(reloaded.GetDistances()[0][1].position, glm::vec3(6.0f));
  EXPECT_EQ(reloaded.GetAngles().size(), 2u);
}

TEST_F(MeasuringMenuFuzzTest, TenThousandRandomPanelEventsChangeOnlyTheirOptions) {
  if (const long batch = FuzzBatches::ChildBatch(k_batchVariable); batch >= 0) {
    RunBatch(static_cast<std::size_t>(batch));
    return;
  }
  FuzzBatches::RunInChildren(k_batchVariable, k_batches, k_batchLimit, k_peakKiB,
                             [](std::size_t batch) -> std::string { return "batch " + std::to_string(batch); });
}

}  // namespace
