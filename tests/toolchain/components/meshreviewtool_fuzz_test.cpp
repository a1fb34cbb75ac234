// The mesh review tool's panel and hand on a full Core over a converted
// project with three surfaces, one of them a drawn sheet the laser can hit,
// each handler fed 10,000 random events in a child program of its own,
// bounded in time and peak memory: panel actions with arguments that are
// colours, no colours or no numbers; presses, releases and frames of every
// button at poses that include no number, in and out of laser mode, the
// radial sections between them. Nothing may throw or crash (the program
// runs under AddressSanitizer too), the scene's colour stays in 0 to 7 and
// every marker keeps finite numbers and a colour of the palette.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <pugixml.hpp>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshes/meshtagrecord.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsetsurfaces.h"
#include "foundation/meshset/surfacemesh.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/meshmanagerprobe.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolmenuhandler.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"
#include "support/fuzzchildruns.h"
#include "support/fuzzvalues.h"
#include "toolchain/support/toolpanelfixture.h"

namespace {

using FuzzValues::NonFinite;
using FuzzValues::RandomBytes;

using namespace ToolPanel;
using IController = VF::VR::IController;
using Marker = MeshReviewPointManager::PointMarker;

constexpr const char* k_batchVariable = "VOXMIRA_MESHREVIEW_FUZZ_BATCH";
constexpr std::size_t k_events = 10000;
constexpr unsigned k_seed = 223;
// A batch needs far less; a loop that allocates without end does not.
constexpr long k_peakKiB = 2L << 20;
constexpr auto k_batchLimit = std::chrono::seconds(600);

const char* const k_actions[] = {"begin_mesh_review", "select_review_color", "laser_mode", "color_all_supervoxels"};
const char* const k_arguments[] = {"0", "3", "7", "8", "-1", "07", " 2", "2 ", "x", "", "99999999999999999999"};
const std::uint32_t k_buttons[] = {IController::Trigger, IController::Grip, IController::Touchpad, IController::Menu};

struct Hand : PanelHand<MeshReviewToolScene, MeshReviewToolLogic, MeshReviewToolMenuHandler> {
  static constexpr const char* k_tool = "MeshReviewTool";
};

class MeshReviewToolFuzzTest : public ToolPanelFixture<Hand> {
 protected:
  void SetUp() override {
    ToolPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    m_settings.SetBool("colorMeshesByLabel", false);
  }

  // The project with "alpha", "bravo" and "charlie", a sheet of "alpha"
  // across the room's middle, in review mode on the project's menu.
  VoxelProject* Open() {
    VoxelProject* project = OpenConverted();
    if (project == nullptr) return nullptr;
    for (const char* name : {"alpha", "bravo", "charlie"}) {
      m_tags.push_back(std::make_shared<MeshTagRecord>(name));
      MeshManagerProbe::AddTag(*project->GetMeshManager(), m_tags.back());
    }
    auto sheet = MeshSetTests::Square("alpha");
    sheet->m_opacity = 1.0f;
    sheet->SetVisible(true);
    sheet->SetTagRecords({m_tags[0]});
    MeshSet& meshes = *project->GetMeshSetPtr();
    meshes.AddMesh(sheet);
    meshes.SetReviewMode(true);
    meshes.SetCurrentReviewTag(m_tags[0]);
    m_machine->PushState<DenseVoxelActionMenuState>();
    return project;
  }

  void CheckState(VoxelProject& project, Hand& hand, std::size_t event) {
    ASSERT_GE(hand.scene->GetColorIndex(), 0) << "event " << event;
    ASSERT_LE(hand.scene->GetColorIndex(), 7) << "event " << event;
    for (const MeshTagRecordPtr& tag : m_tags) {
      for (const Marker& m : project.GetMeshReviewPointManager()->GetMarkers(tag)) {
        ASSERT_TRUE(std::isfinite(m.position.x + m.position.y + m.position.z)) << "event " << event;
        ASSERT_TRUE(std::isfinite(m.direction.x + m.direction.y + m.direction.z)) << "event " << event;
        ASSERT_GE(m.color, 0) << "event " << event;
        ASSERT_LT(m.color, 7) << "event " << event;
      }
    }
  }

  // One handler's events, here in the child: 0 the panel, 1 the hand.
  void RunBatch(std::size_t batch) {
    VoxelProject* project = Open();
    ASSERT_NE(project, nullptr);
    const std::shared_ptr<TestSupport::TestController> controller = TestSupport::MakeTestController("right");
    Hand& hand = MakeHand(true, controller);
    ASSERT_NE(hand.logic, nullptr);
    hand.logic->Configure(pugi::xml_node());
    const std::shared_ptr<IController> c = controller;
    for (std::size_t i = 0; i < k_events; ++i) {
      std::mt19937 random(k_seed * 100003u + static_cast<unsigned>(batch * k_events + i));
      try {
        if (batch == 0) {
          VF::BasicEvents::GUIAction event;
          const unsigned kind = random() % 100;
          event.action = kind < 80 ? std::string(k_actions[random() % std::size(k_actions)])
                                   : RandomBytes(random, random() % 32);
          event.argument = random() % 4 == 0 ? RandomBytes(random, random() % 12)
                                             : std::string(k_arguments[random() % std::size(k_arguments)]);
          event.checked = random() % 2 == 0;
          event.inProgress = random() % 4 == 0;
          hand.menu->OnMenuEvent(event);
        } else {
          glm::vec3 position(std::uniform_real_distribution<float>(-0.6f, 0.6f)(random));
          if (random() % 6 == 0) position[random() % 3] = NonFinite(random);
          controller->SetPosition(position);
          glm::mat4 pose(1.0f);
          if (random() % 8 == 0) pose[random() % 4][random() % 4] = NonFinite(random);
          controller->SetOrientation(pose);
          const std::uint32_t button = k_buttons[random() % std::size(k_buttons)];
          const unsigned kind = random() % 100;
          if (kind < 40) {
            controller->SetButton(button, IController::k_pressed);
            hand.logic->OnPress(c, nullptr, button);
          } else if (kind < 80) {
            controller->SetButton(button, 0);
            hand.logic->OnUnpress(c, nullptr, button);
          } else if (kind < 86) {
            hand.scene->SetColorIndex(static_cast<int>(random() % 8));
          } else if (kind < 90) {
            hand.logic->SetLaserMode(random() % 2 == 0);
          } else if (kind < 94) {
            hand.logic->Grade(static_cast<std::int32_t>(random() % 5) - 1);
          } else if (kind < 97) {
            hand.logic->Skip();
          } else {
            hand.logic->Undo();
          }
        }
        // A frame, its shared geometry queue emptied first as the
        // application's are.
        if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) renderer->Clear(false);
        const float dt = random() % 10 == 0 ? NonFinite(random) : 1.0f / 90.0f;
        hand.logic->Update(dt);
        hand.menu->Update(dt);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "event " << i << " threw " << e.what();
      } catch (...) {
        ADD_FAILURE() << "event " << i << " threw";
      }
      CheckState(*project, hand, i);
      if (HasFailure()) return;
    }
    if (batch == 1) {
      // The events reached painting, at the tip and with the laser on the
      // sheet, not only the early returns.
      std::int32_t painted = 0;
      for (int colour = 0; colour < 7; ++colour) painted += project->GetMeshReviewPointManager()->GetMarkerCount(colour);
      EXPECT_GT(painted, 100);
    }
  }

  std::vector<MeshTagRecordPtr> m_tags;
};

TEST_F(MeshReviewToolFuzzTest, TenThousandRandomEventsPerHandlerLeaveAUsableReview) {
  if (const long batch = FuzzBatches::ChildBatch(k_batchVariable); batch >= 0) {
    RunBatch(static_cast<std::size_t>(batch));
    return;
  }
  FuzzBatches::RunInChildren(k_batchVariable, 2, k_batchLimit, k_peakKiB,
                             [](std::size_t batch) -> std::string { return batch == 0 ? "the panel" : "the hand"; });
}

}  // namespace
