// The drone director's hand on a full Core, its tool made as the catalogue
// makes it (with a radial menu) and held by a scripted controller in a
// turned and moved room: the stick's ends and the camera's target against
// numpy (scripts/drone_stick_model.py), the camera or teleprompter
// following while the Trigger is held and placed on release, the release
// sent to the session, a press while the hand's radial view shows, the
// stick's length under its two sections with their pulses and limits, the
// relabelled sections, and poses and frames in which nothing may happen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <json/json.h>
#include <pugixml.hpp>

#include "dronecamera/dronecamera.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/sessionhost.h"
#include "support/keyframemanagerprobe.h"
#include "support/scriptoracle.h"
#include "support/testcontrollers.h"
#include "toolchain/components/dronedirectortool/dronedirectortoollogic.h"
#include "toolchain/components/dronedirectortool/dronedirectortoolmenuhandler.h"
#include "toolchain/components/dronedirectortool/dronedirectortoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/support/placedprojecttest.h"
#include "toolchain/support/toolpanelfixture.h"
#include "toolchain/toolclassregistry.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/teleprompter.h"

namespace {

using namespace ToolPanel;
using IController = VF::VR::IController;
using TestSupport::TestController;
namespace S = RadialSection;

constexpr float k_nan = std::numeric_limits<float>::quiet_NaN();
constexpr float k_frame = 1.0f / 90.0f;
constexpr float k_worldAngle = 0.4f;
const glm::vec3 k_worldShift(0.3f, -0.2f, 0.1f);

struct Hand : PanelHand<DroneDirectorToolScene, DroneDirectorToolLogic, DroneDirectorToolMenuHandler> {
  static constexpr const char* k_tool = "DroneDirectorTool";
};

glm::vec3 VecOf3(const Json::Value& v) { return {v[0].asFloat(), v[1].asFloat(), v[2].asFloat()}; }

class DroneDirectorLogicTest : public ToolPanelFixture<Hand> {
 protected:
  void SetUp() override {
    ToolPanelFixture::SetUp();
    if (HasFatalFailure()) return;
    m_drone = m_core->GetDroneCamera();
    m_teleprompter = m_core->GetTeleprompter();
    m_renderer = m_core->GetGeometryRenderer();
    ASSERT_NE(m_drone, nullptr);
    ASSERT_NE(m_teleprompter, nullptr);
    ASSERT_NE(m_renderer, nullptr);
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->StopAnimation();
    world->SetRotation(k_worldAngle);
    world->SetTranslation(k_worldShift);
    m_controller = TestSupport::MakeTestController("right");
    m_controller->SetRightHand(true);
    m_left = TestSupport::MakeTestController("left");
    m_core->GetVirtualDisplay()->SetControllers(m_controller, m_left);
    Hand& hand = MakeHand(true, m_controller);
    m_radial = dynamic_cast<RadialMenuComponent*>(ToolClassRegistry::Create(hand.tool.get(), "RadialMenuComponent"));
    ASSERT_NE(m_radial, nullptr);
    m_radial->Configure(pugi::xml_node());
    m_logic = hand.logic;
    ASSERT_NE(m_logic, nullptr);
    m_logic->Configure(pugi::xml_node());
  }

  void Pose(const glm::vec3& position, const glm::mat4& orientation) {
    m_controller->SetPosition(position);
    m_controller->SetOrientation(orientation);
  }
  void Press(bool grip) {
    m_controller->SetButton(IController::Grip, grip ? IController::k_pressed : 0);
    m_controller->SetButton(IController::Trigger, IController::k_pressed);
    EXPECT_TRUE(m_logic->OnPress(m_controller, m_left, IController::Trigger));
  }
  void Release() {
    m_controller->SetButton(IController::Trigger, 0);
    EXPECT_TRUE(m_logic->OnUnpress(m_controller, m_left, IController::Trigger));
  }
  // One frame of the tool on a cleared renderer.
  void Frame(float seconds = k_frame) {
    m_renderer->Clear(false);
    if (UserGeometrySync* sync = m_core->GetUserGeometrySync()) sync->Send();
    m_logic->Update(seconds);
  }
  std::string Shared() const {
    const UserGeometrySync* sync = m_core->GetUserGeometrySync();
    return sync != nullptr ? sync->GetOutgoing() : "(no sync)";
  }
  std::vector<MultiplayerClient::SentItem> DroneItems() const {
    std::vector<MultiplayerClient::SentItem> items;
    const MultiplayerClient* client = SessionHost::ClientOf(m_core.get());
    if (client == nullptr) return items;
    for (const MultiplayerClient::SentItem& item : client->GetSentItems())
      if (item.writer == "UpdateDroneCameraTransform") items.push_back(item);
    return items;
  }

  // numpy's ends of the stick for each (position, orientation, length).
  struct Pose3 {
    glm::vec3 position;
    glm::mat4 orientation;
    float length;
  };
  Json::Value Model(const std::vector<Pose3>& poses) const {
    Json::Value request;
    request["room"]["angle"] = k_worldAngle;
    request["room"]["shift"] = PlacedProject::Vec(k_worldShift);
    for (const Pose3& p : poses) {
      Json::Value c;
      c["position"] = PlacedProject::Vec(p.position);
      c["orientation"] = PlacedProject::Columns(p.orientation);
      c["length"] = p.length;
      request["cases"].append(c);
    }
    return TestSupport::RunScriptOracle("drone_stick_model.py", "stick", request)["cases"];
  }

  std::shared_ptr<TestController> m_controller;
  std::shared_ptr<TestController> m_left;
  DroneCamera* m_drone = nullptr;
  Teleprompter* m_teleprompter = nullptr;
  GeometryRenderer* m_renderer = nullptr;
  RadialMenuComponent* m_radial = nullptr;
  DroneDirectorToolLogic* m_logic = nullptr;
};

const std::vector<std::pair<glm::vec3, glm::mat4>> k_poses = {
    {{0.1f, 0.4f, 1.2f}, glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 0.2f, -0.4f)))},
    {{-0.3f, 0.2f, 0.9f}, glm::rotate(glm::mat4(1.0f), 2.1f, glm::normalize(glm::vec3(0.0f, 0.3f, 1.0f)))},
    {{0.0f, 0.0f, 1.5f}, glm::mat4(1.0f)},
};

// Held: the camera follows numpy's target every frame and the stick is
// one cylinder from the pointer origin to the tip; released: the camera
// stays at the last target and the session hears its placement.
TEST_F(DroneDirectorLogicTest, TheHeldStickMovesTheCameraToNumpysTargetAndTheReleaseSendsItsPlacement) {
  std::vector<Pose3> poses;
  for (const float length : {1.0f, 0.1f, 10.0f})
    for (const auto& [position, orientation] : k_poses) poses.push_back({position, orientation, length});
  const Json::Value model = Model(poses);
  ASSERT_EQ(model.size(), poses.size());
  for (std::size_t i = 0; i < poses.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Pose3& p = poses[i];
    m_logic->stickLength = p.length;
    Pose(p.position, p.orientation);
    Press(false);
    Frame();
    const glm::vec3 target = VecOf3(model[static_cast<int>(i)]["target"]);
    EXPECT_TRUE(PlacedProject::Close(m_drone->GetDronePosition(), target, 1e-5f));
    const std::vector<GeometryVertex>& vertices = m_renderer->GetVertices();
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_EQ(m_renderer->GetCylinderIndices(), (std::vector<std::uint32_t>{0, 1}));
    // The same strip goes to the other users: two vertices of one cylinder
    // group.
    const std::string shared = Shared();
    EXPECT_EQ(std::count(shared.begin(), shared.end(), ';'), 2) << shared;
    EXPECT_EQ(std::count(shared.begin(), shared.end(), ':'), 1) << shared;
    EXPECT_NE(shared.find(",0.005,5,5,5,255;"), std::string::npos) << shared;
    EXPECT_EQ(shared.substr(shared.size() >= 2 ? shared.size() - 2 : 0), "c:") << shared;
    const glm::vec3 base = VecOf3(model[static_cast<int>(i)]["base"]);
    const glm::vec3 tip = VecOf3(model[static_cast<int>(i)]["tip"]);
    for (int v = 0; v < 2; ++v) {
      const GeometryVertex& g = vertices[static_cast<std::size_t>(v)];
      EXPECT_TRUE(PlacedProject::Close(glm::vec3(g.position[0], g.position[1], g.position[2]), v == 0 ? base : tip,
                                       1e-5f));
      EXPECT_FLOAT_EQ(g.size, 0.005f);
      EXPECT_EQ(glm::ivec4(g.colour[0], g.colour[1], g.colour[2], g.colour[3]), glm::ivec4(5, 5, 5, 255));
    }
    // Moved while held: the camera follows.
    Pose(p.position + glm::vec3(0.05f, 0.0f, 0.0f), p.orientation);
    Frame();
    EXPECT_TRUE(PlacedProject::Close(m_drone->GetDronePosition(), target + glm::vec3(0.05f * std::cos(k_worldAngle),
                                                                                     0.05f * std::sin(k_worldAngle),
                                                                                     0.0f),
                                     1e-5f));
    Pose(p.position, p.orientation);
    const std::size_t sent = DroneItems().size();
    Release();
    EXPECT_TRUE(PlacedProject::Close(m_drone->GetDronePosition(), target, 1e-5f));
    ASSERT_EQ(DroneItems().size(), sent + 1);
    Frame();
    EXPECT_TRUE(m_renderer->GetVertices().empty()) << "the stick is drawn after the release";
  }
}

// The press asks for the camera (on at its next update) or, with the Grip
// down, shows the teleprompter, which then follows and is placed instead.
TEST_F(DroneDirectorLogicTest, APressEnablesTheCameraAtItsNextUpdateOrWithTheGripMovesTheTeleprompter) {
  m_drone->SetDroneEnabled(false);
  m_teleprompter->SetVisible(false);
  const auto& [position, orientation] = k_poses[0];
  Pose(position, orientation);
  const Json::Value model = Model({{position, orientation, 1.0f}});
  const glm::vec3 target = VecOf3(model[0]["target"]);

  Press(false);
  EXPECT_FALSE(m_drone->GetIsDroneEnabled());
  m_drone->Update(k_frame);
  EXPECT_TRUE(m_drone->GetIsDroneEnabled());
  EXPECT_EQ(m_drone->GetAreMenusDirty(), std::make_pair(true, true));
  Release();

  m_drone->SetDroneEnabled(false);
  m_drone->Update(k_frame);
  const glm::vec3 dronePlace = m_drone->GetDronePosition();
  const std::size_t sent = DroneItems().size();
  Pose(position + glm::vec3(0.0f, 0.0f, 0.2f), orientation);
  Press(true);
  EXPECT_TRUE(m_teleprompter->IsVisible());
  m_drone->Update(k_frame);
  EXPECT_FALSE(m_drone->GetIsDroneEnabled()) << "the Grip's press asked for the camera";
  Frame();
  EXPECT_TRUE(PlacedProject::Close(m_teleprompter->GetPosition(), target + glm::vec3(0.0f, 0.0f, 0.2f), 1e-5f));
  Pose(position, orientation);
  Release();
  EXPECT_TRUE(PlacedProject::Close(m_teleprompter->GetPosition(), target, 1e-5f));
  EXPECT_EQ(m_drone->GetDronePosition(), dronePlace);
  EXPECT_EQ(DroneItems().size(), sent) << "placing the teleprompter sent the camera";
}

// While this hand's radial view shows, a press neither asks for the camera
// nor shows the teleprompter; the stick is drawn all the same.
TEST_F(DroneDirectorLogicTest, APressWhileTheRadialViewShowsChangesNothingButTheStickIsDrawn) {
  m_drone->SetDroneEnabled(false);
  m_drone->Update(k_frame);
  m_teleprompter->SetVisible(false);
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  display->SetViewVisible(11, true);
  ASSERT_TRUE(display->IsViewVisible(11));
  Pose(k_poses[1].first, k_poses[1].second);
  for (const bool grip : {false, true}) {
    SCOPED_TRACE(grip ? "grip" : "no grip");
    Press(grip);
    m_drone->Update(k_frame);
    EXPECT_FALSE(m_drone->GetIsDroneEnabled());
    EXPECT_FALSE(m_teleprompter->IsVisible());
    Frame();
    EXPECT_EQ(m_renderer->GetVertices().size(), 2u);
    Release();
  }
  // Not held, the open view still shows the stick.
  Frame();
  EXPECT_EQ(m_renderer->GetVertices().size(), 2u);
  display->SetViewVisible(11, false);
  Frame();
  EXPECT_TRUE(m_renderer->GetVertices().empty());
}

// The two stick sections held for a second of 90 Hz frames: 0.5 longer or
// shorter with a pulse each eighth of a second; at a limit the length
// stays and the hand feels every frame; a frame long enough to cross a
// limit stops there.
TEST_F(DroneDirectorLogicTest, TheStickSectionsChangeItsLengthWithPulsesAndStopAtTheLimits) {
  struct Case {
    int section;
    float start;
    float end;
    int minPulses;
    int maxPulses;
  };
  const Case cases[] = {
      {S::Up, 1.0f, 1.5f, 7, 9},     {S::Down, 1.5f, 1.0f, 7, 9},  {S::Up, 9.8f, 10.0f, 56, 58},
      {S::Down, 0.3f, 0.1f, 56, 58}, {S::Up, 10.0f, 10.0f, 90, 90}, {S::Down, 0.1f, 0.1f, 90, 90},
  };
  Pose(k_poses[0].first, k_poses[0].second);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.section) + " from " + std::to_string(c.start));
    m_logic->stickLength = c.start;
    m_controller->pulses.clear();
    for (int frame = 0; frame < 90; ++frame) {
      m_radial->callbacks[RadialEventKind::Hover][c.section]();
      Frame();
      EXPECT_GE(m_logic->stickLength, 0.1f);
      EXPECT_LE(m_logic->stickLength, 10.0f);
    }
    EXPECT_NEAR(m_logic->stickLength, c.end, 1e-4f);
    EXPECT_GE(static_cast<int>(m_controller->pulses.size()), c.minPulses);
    EXPECT_LE(static_cast<int>(m_controller->pulses.size()), c.maxPulses);
    for (const TestController::Pulse& pulse : m_controller->pulses) EXPECT_EQ(pulse.strength, 2.0f);
    // Leaving the section stops the stick.
    m_radial->callbacks[RadialEventKind::Leave][c.section]();
    const float stopped = m_logic->stickLength;
    m_controller->pulses.clear();
    Frame();
    EXPECT_EQ(m_logic->stickLength, stopped);
    EXPECT_TRUE(m_controller->pulses.empty());
  }
  // One frame of five seconds: the length would pass either limit.
  for (const int section : {S::Down, S::Up}) {
    m_logic->stickLength = section == S::Down ? 0.5f : 9.5f;
    m_radial->callbacks[RadialEventKind::Hover][section]();
    Frame(5.0f);
    EXPECT_EQ(m_logic->stickLength, section == S::Down ? 0.1f : 10.0f);
    m_radial->callbacks[RadialEventKind::Select][section]();
  }
  // Frame times that are no positive number move the stick neither way.
  for (const int section : {S::Down, S::Up}) {
    m_logic->stickLength = 5.0f;
    m_radial->callbacks[RadialEventKind::Hover][section]();
    for (const float dt : {-5.0f, -1e9f, k_nan, INFINITY, -INFINITY, 0.0f}) {
      Frame(dt);
      EXPECT_EQ(m_logic->stickLength, 5.0f) << dt;
    }
    m_radial->callbacks[RadialEventKind::Select][section]();
  }
}

// The focus and camera sections flip their owner's state and show the
// action they offer next.
TEST_F(DroneDirectorLogicTest, TheFocusAndCameraSectionsFlipTheCameraAndRelabel) {
  m_drone->SetFocusMode(DroneCamera::k_focusUser);
  m_drone->SetAreMenusDirty(false, false);
  m_radial->callbacks[RadialEventKind::Select][S::Left]();
  EXPECT_EQ(m_drone->GetFocusMode(), DroneCamera::k_focusData);
  EXPECT_EQ(m_radial->GetSectionLabel(S::Left), "Focus On User");
  EXPECT_EQ(PlacedProject::IconOf(*m_radial, S::Left), m_logic->focusUserIcon);
  EXPECT_EQ(m_drone->GetAreMenusDirty(), std::make_pair(true, true));
  m_radial->callbacks[RadialEventKind::Select][S::Left]();
  EXPECT_EQ(m_drone->GetFocusMode(), DroneCamera::k_focusUser);
  EXPECT_EQ(m_radial->GetSectionLabel(S::Left), "Focus On Data");
  EXPECT_EQ(PlacedProject::IconOf(*m_radial, S::Left), m_logic->focusDataIcon);

  m_drone->SetDroneEnabled(true);
  m_radial->callbacks[RadialEventKind::Select][S::Right]();
  EXPECT_FALSE(m_drone->GetIsDroneEnabled());
  EXPECT_EQ(m_radial->GetSectionLabel(S::Right), "Turn Studio Camera On");
  EXPECT_EQ(PlacedProject::IconOf(*m_radial, S::Right), m_logic->cameraOnIcon);
  m_radial->callbacks[RadialEventKind::Select][S::Right]();
  EXPECT_TRUE(m_drone->GetIsDroneEnabled());
  EXPECT_EQ(m_radial->GetSectionLabel(S::Right), "Turn Studio Camera Off");
  EXPECT_EQ(PlacedProject::IconOf(*m_radial, S::Right), m_logic->cameraOffIcon);
  for (const VF::TexturePtr& icon : {m_logic->cameraOnIcon, m_logic->cameraOffIcon, m_logic->focusUserIcon,
                                     m_logic->focusDataIcon, m_logic->stickUpIcon, m_logic->stickDownIcon})
    EXPECT_NE(icon, nullptr);
  EXPECT_EQ(m_radial->GetSectionLabel(S::Up), "Extend Selfie Stick");
  EXPECT_EQ(m_radial->GetSectionLabel(S::Down), "Shorten Selfie Stick");
}

// Frames in which the tool does nothing: a key-frame export, and a pose
// that is no number (held or released, nothing is placed or sent).
TEST_F(DroneDirectorLogicTest, NothingHappensWhileCapturingOrWithAPoseThatIsNoNumber) {
  Pose(k_poses[0].first, k_poses[0].second);
  Press(false);
  Frame();
  const glm::vec3 placed = m_drone->GetDronePosition();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  ASSERT_NE(keyFrames, nullptr);
  KeyFrameManagerProbe::SetCapturing(*keyFrames, true);
  Pose(k_poses[1].first, k_poses[1].second);
  m_logic->stickLength = 1.0f;
  m_radial->callbacks[RadialEventKind::Hover][S::Up]();
  Frame();
  EXPECT_EQ(m_drone->GetDronePosition(), placed);
  EXPECT_TRUE(m_renderer->GetVertices().empty());
  EXPECT_EQ(m_logic->stickLength, 1.0f);
  KeyFrameManagerProbe::SetCapturing(*keyFrames, false);
  m_radial->callbacks[RadialEventKind::Leave][S::Up]();

  const std::size_t sent = DroneItems().size();
  for (const glm::vec3 position : {glm::vec3(k_nan, 0.0f, 1.0f), glm::vec3(0.0f, INFINITY, 1.0f)}) {
    Pose(position, k_poses[0].second);
    Frame();
    EXPECT_EQ(m_drone->GetDronePosition(), placed);
    EXPECT_TRUE(m_renderer->GetVertices().empty());
  }
  glm::mat4 broken = k_poses[0].second;
  broken[1][2] = k_nan;
  Pose(k_poses[0].first, broken);
  Frame();
  EXPECT_TRUE(m_renderer->GetVertices().empty());
  Release();
  EXPECT_EQ(m_drone->GetDronePosition(), placed);
  EXPECT_EQ(DroneItems().size(), sent);
  // Buttons other than the Trigger are not the tool's.
  for (const int button : {IController::Menu, IController::AX, IController::Grip, IController::Touchpad}) {
    EXPECT_FALSE(m_logic->OnPress(m_controller, m_left, static_cast<std::uint32_t>(button)));
    EXPECT_FALSE(m_logic->OnUnpress(m_controller, m_left, static_cast<std::uint32_t>(button)));
  }
}

}  // namespace
