// Ten thousand random panel events on each of the ray caster and the
// multivariate data tools, both hands, each batch in a fresh copy of this
// program bounded in time and in peak memory (under AddressSanitizer in the
// sanitizer build): the panels' own names with arguments of random bytes,
// numbers that are none or out of range, unknown names, empty names and
// names of a megabyte; prompts answered at random; frames of the hands and
// the panels between them. Nothing may escape `OnMenuEvent`, and the state
// the panels change stays within its range: the caster's thresholds within
// 0 to 1 and ordered, its lock and map modes known, the box's side a
// positive size; the plot's axes columns of its table or none, its source
// 0 to 3 and its object in "Default" at most once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "foundation/multivariatedata/visualization.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "interactiveobject/objectscene.h"
#include "projectfileio/projectio.h"
#include "raycaster/raycaster.h"
#include "support/fuzzchildruns.h"
#include "support/fuzzvalues.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/multivariatedatatool/multivariatedatatoollogic.h"
#include "toolchain/components/multivariatedatatool/multivariatedatatoolmenuhandler.h"
#include "toolchain/components/raycastertool/raycastertoollogic.h"
#include "toolchain/components/raycastertool/raycastertoolmenuhandler.h"
#include "toolchain/support/toolpanelfixture.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using FuzzValues::RandomBytes;

using namespace ToolPanel;
using IController = VF::VR::IController;

// Batch 0 plays actions 0 to 4999 and batch 1 plays 5000 to 9999. The count must divide evenly by
// the batches, since the integer division would otherwise drop the remainder unplayed.
constexpr std::size_t k_actions = 10000;
constexpr std::size_t k_batches = 2;
constexpr std::size_t k_perBatch = k_actions / k_batches;
// In KiB: 2 shifted by 20 is 2097152, which is 2 GiB.
constexpr long k_peakKiB = 2L << 20;
constexpr auto k_batchLimit = std::chrono::seconds(600);
constexpr int k_promptView = 7;

// Half of the draws are NaN or an infinity. Draws 4 and 5 both reach the default, so the wide
// range comes up twice as often as the narrow one.
float AnyValue(std::mt19937& random) {
  switch (random() % 6) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
    default: return std::uniform_real_distribution<float>(-1e6f, 1e6f)(random);
  }
}

std::string AnyArgument(std::mt19937& random) {
  switch (random() % 4) {
    // Whole numbers from -3 to 8, so small indices are met on both sides of their valid range.
    case 0: return std::to_string(static_cast<int>(random() % 12) - 3);
    // The product is widened first and stays below 4.3e14. Any draw from 21475 up gives a number
    // too large for a 32-bit int.
    case 1: return std::to_string(static_cast<long long>(random()) * 100000LL);
    case 2: return "";
    default: return RandomBytes(random, random() % 16);
  }
}

// The event's name: one of the panel's own mostly, else bytes, empty or a
// megabyte.
std::string AnyName(std::mt19937& random, const std::vector<std::string>& names) {
  // One draw decides the kind: of 100 values, 75 give a panel name, 13 bytes, 11 an empty name and
  // 1 the megabyte. The list must not be empty, as its size is the divisor.
  const unsigned kind = random() % 100;
  if (kind < 75) return names[random() % names.size()];
  if (kind < 88) return RandomBytes(random, random() % 64);
  if (kind < 99) return "";
  return std::string(1 << 20, static_cast<char>(random() % 256));
}

// Each field is drawn in its own statement, which fixes the order of the draws. Reordering them
// changes the event that a given seed produces.
VF::BasicEvents::GUIAction AnyEvent(std::mt19937& random, const std::vector<std::string>& names) {
  VF::BasicEvents::GUIAction event;
  event.action = AnyName(random, names);
  event.argument = AnyArgument(random);
  event.checked = random() % 2 == 0;
  event.inProgress = random() % 2 == 0;
  event.value = AnyValue(random);
  event.value2 = AnyValue(random);
  // Takes all 32 bits, so negative pointers come up about half the time.
  event.pointer = static_cast<std::int32_t>(random());
  return event;
}

// Turns anything thrown into a test failure and returns false, on which the caller ends its batch.
// The index in the message is also what the action's seed is built from.
template <typename H>
bool Deliver(H& hand, VF::BasicEvents::GUIAction& event, std::size_t i) {
  try {
    hand.menu->OnMenuEvent(event);
  } catch (const std::exception& e) {
    // The name is cut to 40 characters because it can be a megabyte long.
    ADD_FAILURE() << "action " << i << " (" << event.action.substr(0, 40) << ") threw " << e.what();
    return false;
  } catch (...) {
    ADD_FAILURE() << "action " << i << " (" << event.action.substr(0, 40) << ") threw";
    return false;
  }
  return true;
}

struct CasterHand : PanelHand<void, RayCasterToolLogic, RayCasterToolMenuHandler> {
  static constexpr const char* k_tool = "RayCasterTool";
};

class RayCasterMenuFuzzTest : public ToolPanelFixture<CasterHand> {
 protected:
  // Plays one batch on a single project and one pair of hands, so state builds up from action to
  // action. It ends at the first action that fails.
  void RunBatch(std::size_t batch) {
    VoxelProject* project = OpenConverted();
    ASSERT_NE(project, nullptr);
    RayCaster* caster = project->GetRayCaster();
    ASSERT_NE(caster, nullptr);
    // Index 0 is the right hand and 1 the left, here and in the controllers below; the loop relies
    // on that pairing.
    CasterHand* hands[2] = {&MakeHand(true), &MakeHand(false)};
    std::shared_ptr<TestSupport::TestController> controllers[2] = {TestSupport::MakeTestController("right"),
                                                                    TestSupport::MakeTestController("left")};
    for (int h = 0; h < 2; ++h) {
      controllers[h]->SetRightHand(h == 0);
      hands[h]->tool->SetController(controllers[h]);
      hands[h]->logic->Configure(pugi::xml_node());
    }
    const std::vector<std::string> names = {"select_ray_lock_mode", "ray_distance_thresholds", "select_ray_map_mode",
                                            "cast_ray_on_launching", "export", "deleteSavedSites", "show_rays",
                                            "skip_preview", "boxScale"};
    VirtualDisplay* display = m_core->GetVirtualDisplay();
    for (std::size_t i = batch * k_perBatch; i < (batch + 1) * k_perBatch; ++i) {
      // Each action has its own generator, so its draws don't depend on how many the earlier
      // actions took. The state it meets does, so repeating a failure needs the batch from its
      // start.
      std::mt19937 random(311u * 100003u + static_cast<unsigned>(i));
      const int h = static_cast<int>(random() % 2);
      CasterHand& hand = *hands[h];
      VF::BasicEvents::GUIAction event = AnyEvent(random, names);
      if (!Deliver(hand, event, i)) return;
      // A NaN threshold fails these comparisons too, so it needs no check of its own.
      const auto thresholds = caster->GetDistanceThresholds();
      EXPECT_TRUE(thresholds.first >= 0.0f && thresholds.first <= thresholds.second && thresholds.second <= 1.0f)
          << "action " << i << ": thresholds " << thresholds.first << ", " << thresholds.second;
      EXPECT_TRUE(caster->GetRayColorMapMode() >= 0 && caster->GetRayColorMapMode() < 4) << "action " << i;
      EXPECT_TRUE(hand.logic->GetLockMode() >= 0 && hand.logic->GetLockMode() < 4) << "action " << i;
      // The finite check is needed beside the comparison, because positive infinity is also
      // greater than zero.
      EXPECT_TRUE(std::isfinite(hand.logic->GetBoxWidth()) && hand.logic->GetBoxWidth() > 0.0f) << "action " << i;
      // A visible prompt is answered only about one time in three, so further events also arrive
      // while it is still open. The draws happen only if it is visible, which shifts the later
      // draws of that action.
      if (display->IsViewVisible(k_promptView) && random() % 3 == 0) Answer(random() % 2 == 0 ? "Cancel" : "Delete");
      // Now and then a site is measured and saved, so that deletes and
      // exports have something to work on.
      if (random() % 50 == 0) {
        caster->SetMeasurementPending(true);
        caster->SaveSite();
      }
      // The single value fills all three coordinates. In a quarter of the actions one of them is
      // then replaced, half of those times by NaN or an infinity.
      glm::vec3 position(std::uniform_real_distribution<float>(-1.0f, 1.0f)(random));
      if (random() % 4 == 0) position[random() % 3] = AnyValue(random);
      controllers[h]->SetPosition(position);
      const std::shared_ptr<IController> c = controllers[h];
      if (random() % 8 == 0) hand.logic->OnUnpress(c, nullptr, IController::Trigger);
      // A held result freezes the box and makes the tool ignore the Trigger, so an occasional
      // reset lets casting go on.
      if (random() % 16 == 0) caster->Reset();
      // The logic's update draws the box into this renderer. Clearing first keeps the vertices of
      // thousands of frames from piling up against the memory limit.
      if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) renderer->Clear(false);
      hand.logic->Update(1.0f / 90.0f);
      hand.menu->Update(1.0f / 90.0f);
      if (UserGeometrySync* sync = m_core->GetUserGeometrySync()) sync->Send();
      // The EXPECT checks above don't leave the function, so this stops the batch before one
      // broken state is reported again for every later action.
      if (HasFailure()) return;
    }
  }
};

TEST_F(RayCasterMenuFuzzTest, TenThousandRandomPanelEventsKeepTheCasterInRange) {
  constexpr const char* k_variable = "VOXMIRA_RAYCASTER_MENU_FUZZ_BATCH";
  // The test body runs in two roles. With a batch number in the variable it is a child, plays that
  // batch and returns; otherwise it goes on to start the children. Without the return a child
  // would start children of its own.
  if (const long batch = FuzzBatches::ChildBatch(k_variable); batch >= 0) {
    RunBatch(static_cast<std::size_t>(batch));
    return;
  }
  FuzzBatches::RunInChildren(k_variable, k_batches, k_batchLimit, k_peakKiB,
                             [](std::size_t batch) -> std::string { return "batch " + std::to_string(batch); });
}

struct PlotHand : PanelHand<void, MultivariateDataToolLogic, MultivariateDataToolMenuHandler> {
  static constexpr const char* k_tool = "MultivariateDataTool";
};

class MultivariateDataMenuFuzzTest : public ToolPanelFixture<PlotHand> {
 protected:
  void RunBatch(std::size_t batch) {
    m_core->CloseProjects();
    const std::filesystem::path folder = ConvertedVolume::WriteVolume(m_dir / "project", glm::vec3(0.5f));
    const std::filesystem::path csv = m_dir / "cells.csv";
    TestSupport::WriteFileBytes(csv, "x,y,z,area_um2,cell_type\n1,2,3,4.5,a\n2,3,1,0.5,b\n3,1,2,2.5,a_b");
    {
      ProjectIO::Project handle = ProjectIO::OpenProject(VF::Path(folder.string()));
      ASSERT_TRUE(handle.ImportMultivariateDataCSV("default", csv.string()));
      handle.Close();
    }
    VoxelProject* project = OpenFolder(folder);
    ASSERT_NE(project, nullptr);
    PlotHand* hands[2] = {&MakeHand(true), &MakeHand(false)};
    for (int h = 0; h < 2; ++h) hands[h]->logic->Configure(pugi::xml_node());
    // Five names join "var_" to a CSV header, two of which contain an underscore themselves.
    // "var_" has no column after it, and "var" lacks even the underscore.
    const std::vector<std::string> names = {"var_x", "var_y", "var_z", "var_area_um2", "var_cell_type", "var_",
                                            "var", "next_source", "previous_source"};
    const std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
    for (std::size_t i = batch * k_perBatch; i < (batch + 1) * k_perBatch; ++i) {
      // A different multiplier from the caster test's keeps the two seed ranges apart.
      std::mt19937 random(733u * 100003u + static_cast<unsigned>(i));
      PlotHand& hand = *hands[random() % 2];
      VF::BasicEvents::GUIAction event = AnyEvent(random, names);
      if (!Deliver(hand, event, i)) return;
      const int source = project->GetCurrentMultivariateDataSource();
      // This has to be an ASSERT: the value is used next as a map key, and at() throws for a key
      // that is not there.
      ASSERT_TRUE(source >= 0 && source <= 3) << "action " << i;
      const std::shared_ptr<MVD::Visualization> plot = project->GetMultivariateDataMap().at(
          static_cast<MVD::DataSource>(source));
      // Converted to int so that the comparison with -1, meaning no column, stays signed. The plot
      // is fetched anew for each action because the event may have changed the source.
      const int columns = static_cast<int>(plot->GetTable().GetColumns().size());
      for (int slot = 0; slot < 4; ++slot)
        EXPECT_TRUE(plot->GetAxisIndex()[slot] >= -1 && plot->GetAxisIndex()[slot] < columns) << "action " << i;
      const auto objects = m_core->GetObjectScene()->GetLayerObjects("Default");
      // Zero is allowed, as the plot's object need not be in the scene; two would mean it had been
      // added again without being removed.
      EXPECT_LE(std::count(objects.begin(), objects.end(), plot->GetTransformObject()), 1) << "action " << i;
      if (random() % 5 == 0) hand.logic->OnPress(controller, nullptr, IController::Touchpad);
      hand.menu->Update(1.0f / 90.0f);
      if (HasFailure()) return;
    }
  }
};

TEST_F(MultivariateDataMenuFuzzTest, TenThousandRandomPanelEventsKeepThePlotInRange) {
  constexpr const char* k_variable = "VOXMIRA_MVD_MENU_FUZZ_BATCH";
  // Same two roles as in the caster's test, under a variable of its own so that neither test takes
  // the other's batch number.
  if (const long batch = FuzzBatches::ChildBatch(k_variable); batch >= 0) {
    RunBatch(static_cast<std::size_t>(batch));
    return;
  }
  FuzzBatches::RunInChildren(k_variable, k_batches, k_batchLimit, k_peakKiB,
                             [](std::size_t batch) -> std::string { return "batch " + std::to_string(batch); });
}

}  // namespace
