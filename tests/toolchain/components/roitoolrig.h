/*
 * Puts a RoiTool in each hand of a started application, places a project in the room, and lets a
 * test aim, press and release controllers and then look at what the ROI, the octree and the
 * renderer made of it. SetUp fills the pointers to the tools' parts; roi, octree and renderer stay
 * null until OpenPlaced has run, and DrawBox needs all three. Aim, Request and the placing of the
 * project read the same m_placement, so the controller, the project and the script's request
 * describe one room. A test that wants another placement sets it before OpenPlaced.
 */
#pragma once
// The ROI tool's test rig: a started application with the tool in both
// hands, a converted project placed in a turned and moved room at scale 2,
// controllers aimed at data points by the placement's numbers alone, and
// the requests the numpy model (roi_model.py over placed_room.py) reads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octreedrivertestaccess.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/roitool/roitoollogic.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"

// The driver's mask seam: the root's mask brick as a painted mask file
// would leave it.
class OctreeDriverMaskEditTestAccess {
 public:
  explicit OctreeDriverMaskEditTestAccess(OctreeDriver& driver) : m_driver(driver) {}
  bool HasMaskBricks() const { return !m_driver.m_maskBricks.empty(); }
  glm::ivec3 BlockSize() const { return m_driver.m_maskBlockSize; }
  // The raster is taken by value and moved on to the driver as brick 0, so a caller who still
  // needs its raster passes a copy.
  void SetRoot(Raster raster) { m_driver.SetMaskBrickRaster(0, std::move(raster)); }

 private:
  OctreeDriver& m_driver;
};

namespace {

using IController = VF::VR::IController;
// Initialised with the program's other statics, so the call has run before gtest starts the first
// test and before any application exists.
const bool k_ownHome = TestSupport::UseProgramHome();
using namespace PlacedProject;

constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
// A pure rotation about a tilted axis: its columns have unit length, which the 0.07 offset in Aim
// relies on, and a transposed matrix or swapped axes would give another pose.
const glm::mat4 k_pose = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));

// The axis is not quite of unit length (0.09 + 0.25 + 0.64 = 0.98), so code that builds a rotation
// from it by hand has to normalise it first.
struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 2.0f;
};

// The pose is flattened column after column: element [col][row] lands at 4 * col + row, so the y
// axis's z component is number 6. A reader filling rows first would get the transpose, which for a
// rotation is its inverse.
Json::Value Controller(const glm::vec3& position, const glm::mat4& pose) {
  Json::Value c(Json::objectValue);
  c["position"] = Vec(position);
  Json::Value m(Json::arrayValue);
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) m.append(Number(pose[col][row]));
  c["pose"] = m;
  return c;
}

// A missing element reads as 0 in jsoncpp, so a short or null answer becomes zeros instead of an
// error; check the size first where that matters.
glm::vec3 ToVec(const Json::Value& v) {
  return glm::vec3(v[0].asFloat(), v[1].asFloat(), v[2].asFloat());
}

struct ShowMaskOctreeReceiver : VF::EventReceiver<VF::BasicEvents::GUIAction> {
  void OnEvent(VF::BasicEvents::GUIAction& e) override {
    // Copied, because the event may be gone by the time the test looks; the list keeps the order
    // of arrival.
    if (e.action == "show_mask_octree") events.push_back(e);
  }
  std::vector<VF::BasicEvents::GUIAction> events;
};

class RoiToolLogicTest : public PlacedProjectTest {
 protected:
  void SetUp() override {
    // DataVfGlTest's SetUp is named directly, so no SetUp of a class in between runs. That leaves
    // room to change the settings before StartApplication, which then starts with them.
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal assertion returns only from the function it stands in, so failure in a called helper
    // has to be asked for here.
    if (HasFatalFailure()) return;
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetBool("demoMode", false);
    m_settings.SetBool("showButtonLabels", false);
    StartApplication();
    if (HasFatalFailure()) return;
    UseOwnControllers();
    m_controller->SetRightHand(true);
    const std::shared_ptr<Toolchain> chain = m_app.GetToolchain();
    chain->SetControllers({m_left, m_controller}, m_left, m_controller);
    m_tool = chain->SetRightTool("RoiTool");
    m_leftTool = chain->SetLeftTool("RoiTool");
    ASSERT_NE(m_tool, nullptr);
    ASSERT_NE(m_leftTool, nullptr);
    ASSERT_EQ(chain->GetActiveTool(m_controller), m_tool);
    // These raw pointers belong to the tools; m_tool and m_leftTool keep them alive.
    logic = m_tool->GetComponent<RoiToolLogic>();
    other = m_leftTool->GetComponent<RoiToolLogic>();
    radial = m_tool->GetComponent<HexaRadialMenuComponent>();
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(radial, nullptr);
    FixRoom();
  }

  void TearDown() override {
    // gtest runs TearDown even after SetUp failed, hence the null checks. The manager was given
    // the address of a fixture member, so it has to let go of it before the application and the
    // fixture are taken down.
    if (m_core != nullptr && m_core->GetMenuStateMachine() != nullptr)
      m_core->GetMenuStateMachine()->GetEventManager()->Unsubscribe(&m_receiver);
    PlacedProjectTest::TearDown();
  }

  // The 64^3 converted volume, or with `pyramid` a project of `brick`^3
  // bricks in two levels below the root (64^3 of 16^3 bricks; 32 gives the
  // 128^3 project whose leaves hold node + 1).
  bool OpenPlaced(bool pyramid = false, int brick = 16) {
    if (pyramid) {
      OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(brick), 2, 1);
      if (OpenArrived(m_dir / "octree") == nullptr) return false;
    } else if (OpenVolumes(glm::vec3(1.0f), false) == nullptr) {
      return false;
    }
    PlaceProject(m_project, m_placement);
    FixRoom();
    roi = m_project->GetROIManager();
    octree = m_project->GetOctree();
    // The lock is released at once, so this pointer lasts only as long as something else owns the
    // renderer. An expired one gives null, which the check below reports.
    renderer = m_project->GetDVR().lock().get();
    EXPECT_NE(roi, nullptr);
    EXPECT_NE(renderer, nullptr);
    // Subscribed after the opening, so the receiver holds none of the actions sent while the
    // project was being opened.
    m_core->GetMenuStateMachine()->GetEventManager()->Subscribe(&m_receiver, 1);
    return roi != nullptr && renderer != nullptr;
  }

  // The controller (of either hand) held so that its pointer tip is at
  // data point d by the placement's numbers alone.
  void Aim(const std::shared_ptr<TestSupport::TestController>& c, const glm::vec3& d) {
    // Undoes the room's own motion: a tracked point is turned by k_worldAngle about z and then
    // shifted by k_worldShift, so the shift is subtracted first and the turn reversed second.
    const glm::vec3 world = RoomOf(m_placement, d);
    const glm::vec3 tracking = glm::vec3(glm::rotate(glm::mat4(1.0f), -k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                         glm::vec4(world - k_worldShift, 1.0f));
    c->SetOrientation(k_pose);
    // The tip lies 0.07 along the pose's negative z axis, so the controller is held back by as
    // much. With an unturned pose and a target at the origin it would stand at (0, 0, 0.07), its
    // tip at 0.07 - 0.07 = 0.
    c->SetPosition(tracking + 0.07f * glm::vec3(k_pose[2]));
  }
  void Aim(const glm::vec3& d) { Aim(m_controller, d); }

  Json::Value Request(const std::string& kind) const {
    Json::Value c(Json::objectValue);
    c["kind"] = kind;
    c["placement"]["position"] = Vec(m_placement.position);
    c["placement"]["axis"] = Vec(m_placement.axis);
    c["placement"]["angle"] = m_placement.angle;
    c["placement"]["scale"] = Number(m_placement.scale);
    c["world"]["angle"] = k_worldAngle;
    c["world"]["translation"] = Vec(k_worldShift);
    return c;
  }
  Json::Value Here() const { return Controller(m_controller->GetPosition(), m_controller->GetOrientation()); }

  bool Press(const std::shared_ptr<TestSupport::TestController>& c, RoiToolLogic* l) {
    // The button is set before the handler is called, so code that asks the controller during the
    // press, or in a later Update, finds the trigger held.
    c->SetButton(IController::Trigger, IController::k_pressed);
    return l->OnPress(c, nullptr, IController::Trigger);
  }
  bool Release(const std::shared_ptr<TestSupport::TestController>& c, RoiToolLogic* l) {
    c->SetButton(IController::Trigger, 0);
    return l->OnUnpress(c, nullptr, IController::Trigger);
  }
  bool Press() { return Press(m_controller, logic); }
  bool Release() { return Release(m_controller, logic); }

  // A resizable box from data corner a to b, drawn as a user does with the
  // mask-octree preview on; the corners come from the next frame's draw.
  void DrawBox(const glm::vec3& a, const glm::vec3& b) {
    // The assertions inside end this helper alone; a test asks HasFatalFailure afterwards if it
    // cannot go on without the box.
    renderer->SetMaskOctreePreview(true);
    octree->SetResolutionMode(0);
    roi->SetIsRoiDrawn(false);
    roi->SetLocked(false);
    roi->SetEnableResizingForMaskOctree(false);
    Aim(a);
    ASSERT_TRUE(Press());
    Aim(b);
    // Moving the test controller runs no tool code, so the logic gets one update with the tip at b
    // before the trigger is let go.
    logic->Update(0.01f);
    ASSERT_TRUE(Release());
    roi->SetLocked(true);
    roi->SetEnableResizingForMaskOctree(true);
    Frame();
    FixRoom();
  }

  std::size_t Pulses(float strength) const {
    std::size_t count = 0;
    // Strengths are compared exactly: pass the same float literal the tool uses (0.3f, not a
    // computed value). Pulses of the left controller are not counted.
    for (const auto& pulse : m_controller->pulses)
      if (pulse.strength == strength && pulse.axis == 0) ++count;
    return count;
  }

  Placement m_placement;
  std::shared_ptr<TestSupport::TestController> m_left = TestSupport::MakeTestController("left");
  std::shared_ptr<Tool> m_leftTool;
  RoiToolLogic* logic = nullptr;
  RoiToolLogic* other = nullptr;
  HexaRadialMenuComponent* radial = nullptr;
  ROIManager* roi = nullptr;
  OctreeDriver* octree = nullptr;
  DenseVoxelRenderer* renderer = nullptr;
  ShowMaskOctreeReceiver m_receiver;
};

}  // namespace
