/*
 * Drives two tools through test controllers and checks what they leave in the project's store.
 * SetUp starts the application and fills a Hand for each side; OpenPlaced must then succeed before
 * Aim, Step or ClickBox mean anything, since it places the volume and sets the tracker. ClickBox
 * returns the record a click should have made, and ExpectStored passes such records to the script
 * along with the geometry. Both sides work from the same m_placement, k_pose and room constants,
 * so a change to one of these moves the clicks and the expected boxes together.
 */
#pragma once
// Both hands holding the auto-tracking tool in a started application, over
// a converted 64³ UINT16 series of two channels (voxel size (0.5, 0.5, 2))
// opened by path and placed in a turned and moved room; the hands' presses
// and frames, and the store read back by plyvel against the numpy model of
// scripts/autotracking_model.py.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>
#include "configsettings/configmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/raster/raster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "projectfileio/projectio.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "support/testfiles.h"
#include "toolchain/components/autotrackingtool/autotrackingtoollogic.h"
#include "toolchain/components/autotrackingtool/autotrackingtoolmenuhandler.h"
#include "toolchain/components/autotrackingtool/autotrackingtoolscene.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/support/toolpaneltest.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/confirmationprompt.h"
#include <gtest/gtest.h>

namespace AutoTrackingTesting {


using IController = VF::VR::IController;
using namespace PlacedProject;
namespace fs = std::filesystem;

// With 64 voxels a side the volume measures 32 x 32 x 128 data units, so D(0, 0, 0) is (-16, -16,
// -64) and D(16, 16, 64) is the origin.
const glm::vec3 k_voxelSize(0.5f, 0.5f, 2.0f);
constexpr int k_frames = 3;
constexpr float k_frame = 1.0f / 60.0f;
constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
// Data points below are measured from the volume's lowest corner: the
// volume's data coordinates are centred on the origin.
inline glm::vec3 D(float x, float y, float z) { return glm::vec3(x, y, z) - 32.0f * k_voxelSize; }
const glm::mat4 k_pose = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)));

// PlaceProject applies these values, Aim maps data points through them and ExpectStored sends them
// to the model, so alter them before OpenPlaced, not after it.
struct Placement {
  glm::vec3 position{0.2f, 0.9f, 1.1f};
  glm::vec3 axis{0.3f, -0.5f, 0.8f};
  float angle = 0.7f;
  float scale = 0.05f;
};

// One hand's auto-tracking tool as the toolchain holds it.
struct Hand {
  std::shared_ptr<Tool> tool;
  std::shared_ptr<TestSupport::TestController> controller;
  // Plain pointers to the tool's own components: they own nothing and are useful while the tool
  // lives.
  AutoTrackingToolLogic* logic = nullptr;
  AutoTrackingToolMenuHandler* menu = nullptr;
  AutoTrackingToolScene* scene = nullptr;
  std::unique_ptr<VF::GUI::Element> panel;

  // Hands the event straight to the menu handler, with no widget of the panel involved.
  void Send(const std::string& action, const std::string& argument = "", float value = 0.0f) const {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.value = value;
    // Marks the action as finished, not as one step of a drag still going on.
    event.inProgress = false;
    menu->OnMenuEvent(event);
  }
  VF::GUI::Element* Find(const std::string& name) const { return VF::GUI::FindChild(panel.get(), name); }
};

class AutoTrackingToolTest : public PlacedProject::PlacedProjectTest {
 protected:
  // Calls DataVfGlTest's set-up by name and starts the application itself, so that the settings
  // below are in place before StartApplication runs.
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    // A fatal assertion leaves just the function it stands in, so each nested call needs this
    // check before the set-up goes on.
    if (HasFatalFailure()) return;
    m_settings.SetBool("forceIsotropicity", false);
    m_settings.SetBool("demoMode", false);
    m_settings.SetFloat("AutoTrackerLambdaTTA", 0.1f);
    StartApplication();
    if (HasFatalFailure()) return;
    m_controller->SetRightHand(true);
    m_leftController->SetRightHand(false);
    Toolchain* chain = m_app.GetToolchain().get();
    chain->SetControllers({m_leftController, m_controller}, m_leftController, m_controller);
    for (bool right : {true, false}) {
      Hand& h = right ? m_right : m_left;
      h.controller = right ? m_controller : m_leftController;
      h.tool = right ? chain->SetRightTool("AutoTrackingTool") : chain->SetLeftTool("AutoTrackingTool");
      ASSERT_NE(h.tool, nullptr);
      ASSERT_EQ(h.tool->rightHand, right);
      h.tool->SetController(h.controller);
      h.logic = h.tool->GetComponent<AutoTrackingToolLogic>();
      // The component is looked up by its base type and then cast; a handler of another type gives
      // null, which the assertions below catch.
      h.menu = dynamic_cast<AutoTrackingToolMenuHandler*>(h.tool->GetComponent<ToolMenuHandler>());
      h.scene = dynamic_cast<AutoTrackingToolScene*>(h.tool->GetComponent<DefaultToolScene>());
      ASSERT_NE(h.logic, nullptr);
      ASSERT_NE(h.menu, nullptr);
      ASSERT_NE(h.scene, nullptr);
    }
    FixRoom();
  }

  // Three time points of two channels, as conversion writes them.
  fs::path WriteSeries(int frames) {
    // The counter gives each call its own folder, series0, then series1. Every byte of time point
    // f is 20 + f, so a UINT16 voxel of the first one reads 20 * 257 = 5140.
    return ConvertedVolume::WriteSeries(m_dir / ("series" + std::to_string(m_written++)), "volume", k_voxelSize,
                                        ProjectIO::TwoChannels, frames);
  }

  // Returns null with nothing placed and the tracker untouched when opening fails, so tests check
  // the result first.
  VoxelProject* OpenPlaced(int frames = k_frames) {
    if (OpenArrived(WriteSeries(frames)) == nullptr) return nullptr;
    PlaceProject(m_project, m_placement);
    FixRoom();
    for (Hand* h : {&m_right, &m_left}) h->tool->SetController(h->controller);
    // Borrowed from the project: opening another one needs this pointer taken anew, as happens
    // here.
    tracker = m_project->GetAutoTracker().get();
    // ASSERT_NE cannot be used here, as it needs a function returning void.
    EXPECT_NE(tracker, nullptr);
    return m_project;
  }

  // The hand's controller held so that its pointer tip is at data point d.
  void Aim(Hand& h, const glm::vec3& d) {
    // Room points come from tracking points by a turn of k_worldAngle about z and then a shift, so
    // the inverse takes off the shift first and turns back second.
    const glm::vec3 world = RoomOf(m_placement, d);
    const glm::vec3 tracking = glm::vec3(glm::rotate(glm::mat4(1.0f), -k_worldAngle, glm::vec3(0.0f, 0.0f, 1.0f)) *
                                         glm::vec4(world - k_worldShift, 1.0f));
    h.controller->SetOrientation(k_pose);
    // The tip lies 0.07 ahead of the controller along its -z axis, so the controller is set back
    // by that much along +z, the pose's third column.
    h.controller->SetPosition(tracking + 0.07f * glm::vec3(k_pose[2]));
  }
  static Json::Value Controller(const Hand& h) {
    Json::Value c(Json::objectValue);
    c["position"] = Vec(h.controller->GetPosition());
    // Flattens the matrix column by column, so k_pose[col][row] becomes item 4 * col + row. It
    // writes k_pose itself, which matches the controller once Aim has been called.
    for (int col = 0; col < 4; ++col)
      for (int row = 0; row < 4; ++row) c["pose"].append(k_pose[col][row]);
    return c;
  }

  // Compares addresses, so pass m_right or m_left themselves; a copy of the left hand would still
  // give m_right, but a copy of the right one would too.
  Hand& Other(const Hand& h) { return &h == &m_right ? m_left : m_right; }
  bool Press(Hand& h, int button) {
    // The button state changes before the call, so logic that polls the controller agrees with the
    // event.
    h.controller->SetButton(button, IController::k_pressed);
    return h.logic->OnPress(h.controller, Other(h).controller, static_cast<std::uint32_t>(button));
  }
  bool Release(Hand& h, int button) {
    h.controller->SetButton(button, 0);
    return h.logic->OnUnpress(h.controller, Other(h).controller, static_cast<std::uint32_t>(button));
  }
  // One frame of a hand's logic and of the project's tracker.
  void Step(Hand& h) {
    // The logic runs before the tracker, so what it asks for can be taken up in the same step. The
    // tracker is dereferenced, so OpenPlaced must have succeeded.
    h.logic->Update(k_frame);
    tracker->Update(*m_project->GetGrFront());
  }

  // The store as the model reads it, against the boxes expected.
  Json::Value ExpectStored(const std::vector<Json::Value>& boxes, const std::vector<int>& absent = {}) {
    ProjectIO::DBAccessor database = m_project->GetProjectFile().GetDBAccessor();
    // Name and path are read while the store is open; the name is needed again after reopening.
    const std::string experiment = database.GetExperimentName();
    const fs::path folder(database.GetPath());
    // LevelDB lets one process at a time hold a database, so the store is closed, copied while its
    // files are at rest, and the script reads the copy.
    database.Close();
    const fs::path copy = m_dir / ("store" + std::to_string(m_snapshots++));
    fs::copy(folder, copy, fs::copy_options::recursive);
    EXPECT_TRUE(database.Open(false, false));
    database.SetExperiment(experiment);
    Json::Value request(Json::objectValue);
    request["db"] = copy.string();
    request["experiment"] = experiment;
    request["voxelSize"] = Vec(k_voxelSize);
    // The project's stack size is its extent in the units of its voxel size.
    request["stackSize"] = Vec(static_cast<float>(k_side) * k_voxelSize);
    // The volume spans the voxels at their size, centred on the origin.
    request["volume"].append(Vec(-0.5f * static_cast<float>(k_side) * k_voxelSize));
    // The two corners are (-16, -16, -64) and (16, 16, 64).
    request["volume"].append(Vec(0.5f * static_cast<float>(k_side) * k_voxelSize));
    request["placement"]["position"] = Vec(m_placement.position);
    request["placement"]["axis"] = Vec(m_placement.axis);
    request["placement"]["angle"] = m_placement.angle;
    request["placement"]["scale"] = Number(m_placement.scale);
    request["world"]["angle"] = k_worldAngle;
    request["world"]["translation"] = Vec(k_worldShift);
    // Set explicitly so that an empty list still reaches the script as an array; "absent" is left
    // out when no ids are given.
    request["boxes"] = Json::Value(Json::arrayValue);
    for (const Json::Value& b : boxes) request["boxes"].append(b);
    for (int id : absent) request["absent"].append(id);
    const Json::Value answer = TestSupport::RunScriptOracle("autotracking_model.py", "store", request);
    // Non-fatal checks, so one run reports every verdict that failed.
    for (const Json::Value& v : answer["verdicts"])
      EXPECT_TRUE(v["ok"].asBool()) << v["name"].asString() << ": " << v["why"].asString();
    return answer;
  }

  // A box made by a trigger click of `h` at data point d.
  Json::Value ClickBox(Hand& h, const glm::vec3& d, int id) {
    Aim(h, d);
    // Lets the logic see the new pose before the trigger goes down.
    Step(h);
    Json::Value want(Json::objectValue);
    want["id"] = id;
    // Frame and pose are recorded before the press, as the values the stored box is expected to
    // come from.
    want["frame"] = m_project->GetCurrentFrameId();
    want["press"] = Controller(h);
    EXPECT_TRUE(Press(h, IController::Trigger)) << "a trigger press is consumed";
    EXPECT_FALSE(Release(h, IController::Trigger));
    Step(h);
    return want;
  }

  // Bits 0, 1 and 2 of the corner number pick the high side in x, y and z: corner 5 is (hi.x,
  // lo.y, hi.z).
  static glm::vec3 Corner(const Json::Value& box, int corner) {
    const glm::vec3 lo(box["min"][0].asFloat(), box["min"][1].asFloat(), box["min"][2].asFloat());
    const glm::vec3 hi(box["max"][0].asFloat(), box["max"][1].asFloat(), box["max"][2].asFloat());
    return glm::vec3((corner & 1) != 0 ? hi.x : lo.x, (corner & 2) != 0 ? hi.y : lo.y, (corner & 4) != 0 ? hi.z : lo.z);
  }

  std::shared_ptr<TestSupport::TestController> m_leftController = TestSupport::MakeTestController("left");
  Placement m_placement;
  Hand m_right;
  Hand m_left;
  // Null until OpenPlaced has opened a project.
  AutoTracker* tracker = nullptr;
  int m_written = 0;
};

}  // namespace AutoTrackingTesting
