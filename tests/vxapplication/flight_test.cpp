// Flying through the real engine window: xdotool presses keys and drags
// the mouse on the window, the frames run the application's update and
// drawing through the null device, and a marker drawn by the shared
// geometry renderer lands where a pinhole projection of the flown camera
// puts it.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "menustates/menustatemachine.h"
#include "support/jsonnumbers.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"
#include "misc/coretrace.h"
#include "capture/capturemanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/longclip.h"
#include "video/mp4decoder.h"
#include "vrwidgets/vrselector.h"
#include "roommanager/roommanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/dataarchive.h"
#include "support/fullapplication.h"
#include "vfframework/vfcamerafreeflightcontroller.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "glfwcallbacks/windowinputsupport.h"
#include "projectmousecontroller/arcballmodelsupport.h"
#include "projectmousecontroller/projectmousecontroller.h"
#include "foundation/voxels/octree/itransformation.h"
#include "support/testfiles.h"

namespace InputTest {
namespace {

constexpr float k_frame = 1.0f / 60.0f;
constexpr float k_pi = 3.14159265f;

float Heading(const glm::vec3& d) { return std::atan2(d.y, d.x); }
float Pitch(const glm::vec3& d) { return std::asin(d.z / glm::length(d)); }

class FlightTest : public WindowInputTest {
 protected:
  static void SetUpTestSuite() {
    WindowInputTest::SetUpTestSuite();
    if (!LoadGlAndResources(VOXMIRA_DATA_VF)) return;
    // The application's own full Core makes its renderer. The session Core
    // the input tests lend goes back.
    s_fullCore = TestSupport::InitFullApplication(s_driver->GetApp());
    s_device = std::make_shared<NullVR>();
    s_device->Init(k_width, k_height);
    s_device->CreateRenderTargets();
    s_fullCore->GetVRSelector()->SetVR(s_device);
    // The marker alone on a black view: no sky box, no room.
    ConfigManager::SetIntVariable("skyboxID", -1);
    s_fullCore->GetRoom()->SetRoomVisibleState(false);
  }
  static void TearDownTestSuite() {
    // GL objects go while the window's context still exists.
    s_device.reset();
    if (s_driver != nullptr && s_fullCore != nullptr) s_driver->GetApp().Free();
    s_fullCore = nullptr;
    WindowInputTest::TearDownTestSuite();
  }

  void SetUp() override {
    WindowInputTest::SetUp();
    ASSERT_NE(s_device, nullptr) << "no data.vf or no window";
    VF::VRWorldTransform* world = s_fullCore->GetVRWorldTransform();
    world->StopAnimation();
    world->SetTranslation(glm::vec3(0.0f));
    world->SetRotation(0.0f);
    s_fullCore->GetCamera()->SetDirection({0.0f, 1.0f, 0.0f});
    s_fullCore->GetVRSelector()->SetState(1);
    Frame();
  }

  static vxApplication& App() { return s_driver->GetApp(); }

  // One frame as the driver runs it: events, update, then drawing with a
  // red marker at `marker`; returns the window's pixels.
  std::vector<std::uint8_t> Frame(const glm::vec3& marker = {0.0f, 3.0f, 0.0f}) {
    Driver().PollEvents();
    App().Update(k_frame);
    int fw = 0;
    int fh = 0;
    int ww = 0;
    int wh = 0;
    glfwGetFramebufferSize(EngineWindow(), &fw, &fh);
    glfwGetWindowSize(EngineWindow(), &ww, &wh);
    App().SetScreenViewportSize({fw, fh, ww, wh});
    GeometryRenderer* renderer = s_fullCore->GetGeometryRenderer();
    renderer->AddVertex(marker, 0.2f, glm::ivec3(255, 0, 0));
    renderer->EndPoints();
    App().DrawAll();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(fw) * static_cast<std::size_t>(fh) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glfwSwapBuffers(EngineWindow());
    m_frameWidth = fw;
    m_frameHeight = fh;
    return pixels;
  }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) Frame();
  }

  // Centroid (pixel centres, origin bottom-left) of the marker's pixels.
  glm::vec2 MarkerCentroid(const std::vector<std::uint8_t>& pixels) const {
    glm::dvec2 sum(0.0);
    int count = 0;
    for (std::size_t i = 0; i < pixels.size() / 4; ++i) {
      if (pixels[i * 4] > 127 && pixels[i * 4 + 1] < 100) {
        sum += glm::dvec2(static_cast<double>(i % static_cast<std::size_t>(m_frameWidth)) + 0.5,
                          static_cast<double>(i / static_cast<std::size_t>(m_frameWidth)) + 0.5);
        ++count;
      }
    }
    EXPECT_GT(count, 0) << "the marker is not on screen";
    return count > 0 ? glm::vec2(sum / static_cast<double>(count)) : glm::vec2(-1.0f);
  }
  // Where a pinhole camera at `eye` looking along heading `heading` (level)
  // with the desktop view's 60-degree vertical field of view shows a point.
  glm::vec2 Projected(const glm::vec3& point, const glm::vec3& eye, float heading) const {
    const glm::vec3 forward(std::cos(heading), std::sin(heading), 0.0f);
    const glm::vec3 right(std::sin(heading), -std::cos(heading), 0.0f);
    const glm::vec3 v = point - eye;
    const float depth = glm::dot(v, forward);
    const float tanUp = std::tan(30.0f * 0.017453292f);
    const float tanRight = tanUp * static_cast<float>(m_frameWidth) / static_cast<float>(m_frameHeight);
    const float x = glm::dot(v, right) / depth / tanRight;
    const float y = v.z / depth / tanUp;
    return {(x + 1.0f) * 0.5f * static_cast<float>(m_frameWidth), (y + 1.0f) * 0.5f * static_cast<float>(m_frameHeight)};
  }
  static void ExpectNear(const glm::vec2& actual, const glm::vec2& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
  }
  // A right-button drag on the window by (dx, dy) pixels from (x, y).
  void RightDrag(int x, int y, int dx, int dy) {
    const std::string window = std::to_string(XWindow());
    Xdo("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
    Drain();
    Xdo("mousedown 3");
    Drain();
    Xdo("mousemove --window " + window + " " + std::to_string(x + dx) + " " + std::to_string(y + dy));
    Drain();
    Xdo("mouseup 3");
  }

  int m_frameWidth = 0;
  int m_frameHeight = 0;
  static std::shared_ptr<NullVR> s_device;
  static Core* s_fullCore;
};

std::shared_ptr<NullVR> FlightTest::s_device;
Core* FlightTest::s_fullCore = nullptr;

TEST_F(FlightTest, HoldingWForSixtyFramesFliesOneUnitTowardsTheMarker) {
  const glm::vec3 marker(0.5f, 3.0f, 0.0f);
  ExpectNear(MarkerCentroid(Frame(marker)), Projected(marker, glm::vec3(0.0f), k_pi / 2), 1.0f);
  Xdo("keydown w");
  for (int i = 0; i < 60; ++i) Frame(marker);
  Xdo("keyup w");
  Drain();
  const std::vector<std::uint8_t> pixels = Frame(marker);
  const glm::vec3 moved = s_fullCore->GetVRWorldTransform()->GetTranslation();
  EXPECT_NEAR(moved.x, 0.0f, 1e-5f);
  EXPECT_NEAR(moved.y, 1.0f, 1e-4f);
  EXPECT_NEAR(moved.z, 0.0f, 1e-5f);
  ExpectNear(MarkerCentroid(pixels), Projected(marker, moved, k_pi / 2), 1.0f);
}

TEST_F(FlightTest, OppositeKeysCancel) {
  Xdo("keydown w");
  Xdo("keydown s");
  Frames(30);
  Xdo("keyup s");
  Xdo("keyup w");
  Drain();
  Frame();
  EXPECT_EQ(s_fullCore->GetVRWorldTransform()->GetTranslation(), glm::vec3(0.0f));
}

TEST_F(FlightTest, RightDragOfHundredPixelsTurnsTheViewAndTheWorld) {
  RightDrag(100, 120, 100, 0);
  Drain();
  const glm::vec3 marker(0.0f, 3.0f, 0.0f);
  const std::vector<std::uint8_t> pixels = Frame(marker);
  const glm::vec3 d = s_fullCore->GetCamera()->GetDirection();
  EXPECT_NEAR(Heading(d), k_pi / 2 - 0.2f, 1e-4f);
  EXPECT_NEAR(s_fullCore->GetVRWorldTransform()->GetRotation(), -0.2f, 1e-4f);
  // Turned to the right, the marker straight ahead before is now left of
  // the centre.
  const glm::vec2 centroid = MarkerCentroid(pixels);
  ExpectNear(centroid, Projected(marker, glm::vec3(0.0f), k_pi / 2 - 0.2f), 1.0f);
  EXPECT_LT(centroid.x, static_cast<float>(m_frameWidth) / 2 - 10.0f);
}

TEST_F(FlightTest, PitchStopsAtThePoleInBothDirections) {
  // Drags of 0.4 rad each, a frame after each: the camera is placed from
  // the viewer pose between them, its up vector tilted with the pitch. The
  // fourth would pass the pole and is dropped.
  for (int sign : {1, -1}) {
    SCOPED_TRACE(sign);
    s_fullCore->GetCamera()->SetDirection({0.0f, 1.0f, 0.0f});
    s_fullCore->GetVRWorldTransform()->SetRotation(0.0f);
    Frame();
    for (int i = 0; i < 4; ++i) {
      RightDrag(160, sign > 0 ? 20 : 220, 0, sign * 200);
      Drain();
      Frame();
    }
    const glm::vec3 d = s_fullCore->GetCamera()->GetDirection();
    EXPECT_NEAR(Pitch(d), -static_cast<float>(sign) * 1.2f, 1e-3f);
    EXPECT_NEAR(Heading(d), k_pi / 2, 1e-3f);
    EXPECT_NEAR(s_fullCore->GetVRWorldTransform()->GetRotation(), 0.0f, 1e-5f);
    // The yaw still follows at the top.
    RightDrag(100, 120, 100, 0);
    Drain();
    Frame();
    EXPECT_NEAR(Heading(s_fullCore->GetCamera()->GetDirection()), k_pi / 2 - 0.2f, 1e-3f);
    EXPECT_NEAR(s_fullCore->GetVRWorldTransform()->GetRotation(), -0.2f, 1e-4f);
  }
}

TEST_F(FlightTest, MiddleButtonEndsADrag) {
  const std::string window = std::to_string(XWindow());
  Xdo("mousemove --window " + window + " 100 120");
  Drain();
  Xdo("mousedown 3");
  Drain();
  Xdo("mousemove --window " + window + " 150 120");
  Drain();
  Xdo("mousedown 2");
  Drain();
  Xdo("mousemove --window " + window + " 200 120");
  Drain();
  Xdo("mouseup 2");
  Xdo("mouseup 3");
  Drain();
  Frame();
  EXPECT_NEAR(Heading(s_fullCore->GetCamera()->GetDirection()), k_pi / 2 - 0.1f, 1e-4f);
}

TEST_F(FlightTest, HostStickMovesOnlyOutsideTheDeadZone) {
  for (float forward : {0.1f, 0.11f}) {
    SCOPED_TRACE(forward);
    s_fullCore->GetVRWorldTransform()->SetTranslation(glm::vec3(0.0f));
    VF::BasicEvents::OnJoystickMoveEvent stick{};
    stick.axes[1] = forward;
    App().OnJoystickMove(stick);
    Frames(10);
    stick.axes[1] = 0.0f;
    App().OnJoystickMove(stick);
    Frame();
    const float moved = glm::length(s_fullCore->GetVRWorldTransform()->GetTranslation());
    if (forward <= 0.1f) {
      EXPECT_EQ(moved, 0.0f);
    } else {
      EXPECT_GT(moved, 0.0f);
    }
  }
}

TEST_F(FlightTest, HeadsetModesBlockTheKeys) {
  s_fullCore->GetVRSelector()->SetState(2);
  Xdo("keydown w");
  Frames(20);
  EXPECT_EQ(s_fullCore->GetVRWorldTransform()->GetTranslation(), glm::vec3(0.0f));
  // Leaving the head-set mode does not bring back a key pressed while
  // blocked: the key must be pressed again.
  s_fullCore->GetVRSelector()->SetState(1);
  Frames(5);
  EXPECT_EQ(s_fullCore->GetVRWorldTransform()->GetTranslation(), glm::vec3(0.0f));
  Xdo("keyup w");
  Drain();
  Frame();
}

}  // namespace

// The desktop shortcuts through the real window: xdotool presses reach only
// the listeners, the releases act.
TEST_F(FlightTest, ReleasedKeysReachTheirShortcutsAndPressesOnlyTheListeners) {
  struct Keys : VF::EventReceiver<Events::OnKeyEvent> {
    std::vector<Events::OnKeyEvent> received;
    void OnEvent(const Events::OnKeyEvent& e) override { received.push_back(e); }
  } keys;
  s_fullCore->GetEventManager()->Subscribe<Events::OnKeyEvent>(&keys, VF::EventManager::k_allChannels);
  auto* project = new VoxelProject(s_fullCore);
  s_fullCore->SetProject(project);
  const bool savedDemo = ConfigManager::GetBoolVariable("demoMode");
  const int savedResolution = ConfigManager::GetIntVariable("videoCaptureResolution");
  ConfigManager::SetIntVariable("videoCaptureResolution", 540);
  VRSelector* selector = s_fullCore->GetVRSelector();
  RoomManager* room = s_fullCore->GetRoom();
  MP4Decoder* decoder = s_fullCore->GetMP4Decoder();
  // The space key plays and pauses a clip: one is open.
  TestSupport::TempDir clips;
  const std::string clip = TestSupport::MakeLongClip(clips.Path());
  ASSERT_TRUE(decoder->Open(clip.c_str()));
  struct State {
    bool hidden, demo, playing, room, rotateX, rotateY, rotateZ, receiver;
    std::size_t resets;
    bool operator==(const State&) const = default;
  };
  const auto now = [&]() {
    const auto trace = ShellTrace::Entries();
    return State{selector->GetIsHidden(),
                 ConfigManager::GetBoolVariable("demoMode"),
                 decoder->GetIsPlaying(),
                 room->GetRoomVisibilityState(),
                 project->GetRotateX(),
                 project->GetRotateY(),
                 project->GetRotateZ(),
                 s_fullCore->GetCaptureManager()->GetCaptureReceiver() != nullptr,
                 static_cast<std::size_t>(
                     std::count(trace.begin(), trace.end(), "KeyFrameManager::ResetCameraTransformation"))};
  };
  struct Case {
    const char* name;  // xdotool's key name
    int code;          // the framework's key code
    bool passedOn;     // the release reaches the listeners
    void (*expect)(State& state);
  };
  const Case cases[] = {
      {"v", 25, true, [](State& s) { s.hidden = !s.hidden; }},
      {"o", 14, true, [](State& s) { s.demo = !s.demo; }},
      {"space", 31, true, [](State& s) { s.playing = !s.playing; }},
      {"n", 27, true, [](State& s) { s.room = !s.room; }},
      {"BackSpace", 29, true, [](State& s) { ++s.resets; }},
      {"F6", 49, false, [](State& s) { s.rotateX = true; }},
      {"F7", 50, false, [](State& s) { s.rotateY = true; }},
      {"F8", 51, false, [](State& s) { s.rotateZ = true; }},
      {"F9", 52, false, [](State& s) { s.rotateX = s.rotateY = s.rotateZ = false; }},
      {"r", 9, false, [](State& s) { s.receiver = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellTrace::Clear();
    keys.received.clear();
    State want = now();
    Xdo(std::string("keydown ") + c.name);
    Drain();
    EXPECT_EQ(now(), want) << "a press acts";
    ASSERT_EQ(keys.received.size(), 1u);
    EXPECT_EQ(keys.received[0].key, c.code);
    EXPECT_EQ(keys.received[0].action, 1);
    Xdo(std::string("keyup ") + c.name);
    Drain();
    c.expect(want);
    EXPECT_EQ(now(), want) << "the release does not act as it should";
    EXPECT_EQ(keys.received.size(), c.passedOn ? 2u : 1u);
  }
  s_fullCore->GetEventManager()->Unsubscribe<Events::OnKeyEvent>(&keys);
  s_fullCore->SetProject(nullptr);
  s_fullCore->GetCaptureManager()->SetReciever(nullptr);
  if (decoder->GetIsPlaying()) decoder->Stop();
  decoder->Close();
  if (selector->GetIsHidden()) selector->SetIsHidden(false);
  room->SetRoomVisibleState(false);
  ConfigManager::SetBoolVariable("demoMode", savedDemo);
  ConfigManager::SetIntVariable("videoCaptureResolution", savedResolution);
}

// The pointer through the real window: the cursor in view units, the left
// button and the wheel on the virtual display.
TEST_F(FlightTest, ThePointerReachesTheDisplayInViewUnits) {
  Frame();
  const VF::ScreenBufferSizes sizes = App().GetScreenViewportSize();
  ASSERT_GT(sizes.m_windowHeight, 0);
  const std::string window = std::to_string(XWindow());
  for (const auto& at : {std::pair<int, int>{1, 1}, {160, 120}, {300, 17}}) {
    // From elsewhere first: a move to where the pointer is makes no event.
    // That one by way of the pixel beside it: --sync waits for the pointer
    // to move, 15 seconds where it already stands (as an earlier test on
    // the same server may leave it).
    Xdo("mousemove --window " + window + " " + std::to_string(at.first + 6) + " " + std::to_string(at.second + 6) +
        " mousemove --sync --window " + window + " " + std::to_string(at.first + 5) + " " +
        std::to_string(at.second + 5));
    Xdo("mousemove --sync --window " + window + " " + std::to_string(at.first) + " " + std::to_string(at.second));
    Drain();
    const float w = static_cast<float>(sizes.m_windowWidth);
    const float h = static_cast<float>(sizes.m_windowHeight);
    EXPECT_NEAR(App().GetMousePosition().x, (2.0f * at.first - w) / h, 1e-5f) << at.first;
    EXPECT_NEAR(App().GetMousePosition().y, 1.0f - 2.0f * at.second / h, 1e-5f) << at.second;
  }
  ShellTrace::Clear();
  Xdo("click 1 click 3 click 4 click 5");
  Drain();
  std::vector<std::string> display;
  for (const std::string& entry : ShellTrace::Entries()) {
    if (entry.rfind("VirtualDisplay::Cursor", 0) == 0 && entry != "VirtualDisplay::CursorMove") display.push_back(entry);
  }
  EXPECT_EQ(display, (std::vector<std::string>{"VirtualDisplay::CursorDown", "VirtualDisplay::CursorUp",
                                               "VirtualDisplay::CursorScroll(1)", "VirtualDisplay::CursorScroll(-1)"}));
}


struct MenuActions : VF::EventReceiver<VF::BasicEvents::GUIAction> {
  void OnEvent(VF::BasicEvents::GUIAction& e) override {
    if (!e.inProgress || e.action == "apply") actions.push_back(e);
  }
  std::vector<VF::BasicEvents::GUIAction> actions;
};

// A menu panel worked by the desktop mouse end to end: xdotool moves the
// pointer to where a pinhole model of the desktop camera puts a button of
// the main panel and clicks it, the wheel scrolls the panel's scroll window,
// and the cursor shows under the pointer in a capture of the window by the
// X server.
TEST_F(FlightTest, TheMouseWorksAMenuPanelInTheRoom) {
  VirtualDisplay* display = s_fullCore->GetVirtualDisplay();
  MenuStateMachine* menus = s_fullCore->GetMenuStateMachine();
  ASSERT_NE(display, nullptr);
  ASSERT_NE(menus, nullptr);
  menus->SetIsMenuOpen(true, false);
  // The main panel alone, in front of the camera.
  for (int view = 1; view < VirtualDisplay::k_viewCount; ++view) display->SetViewVisible(view, false);
  display->SetViewVisible(0, true);
  display->ResetPosition(false, true);
  Frame();
  Frame();

  VF::Camera* camera = s_fullCore->GetCamera();
  const PanelRectangle panel = display->GetPanelRectangle(0);
  int ww = 0;
  int wh = 0;
  glfwGetWindowSize(EngineWindow(), &ww, &wh);
  TestSupport::TempDir dir;
  const std::string manifest = (dir / "manifest.json").string();
  {
    std::ofstream out(manifest);
    out << "{\"projection\": " << TestSupport::JsonMatrix(camera->GetProjection())
        << ", \"view\": " << TestSupport::JsonMatrix(camera->GetView())
        << ", \"panel\": " << TestSupport::JsonMatrix(panel.matrix) << ", \"halfSize\": [" << panel.halfWidth << ", "
        << panel.halfHeight << "], \"aspect\": " << display->GetAspect(0) << ", \"window\": [" << ww << ", " << wh
        << "]}";
  }
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/menu_panel_screen.py") +
                                        " " + TestSupport::ShellQuote(dir.Path().string()) + " " +
                                        TestSupport::ShellQuote(manifest),
                                    &output),
            0)
      << output;
  std::map<std::string, glm::ivec2> at;
  {
    std::istringstream lines(output);
    std::string name;
    glm::ivec2 pixel;
    while (lines >> name >> pixel.x >> pixel.y) at[name] = pixel;
  }
  ASSERT_EQ(at.count("apply"), 1u) << output;
  ASSERT_EQ(at.count("list"), 1u) << output;

  VF::FileSystem::AddResourcesSearchPath(dir.Path().parent_path());
  GUILoader::GetInstance().SetGUIDirectory(dir.Path().filename().string() + "/");
  std::unique_ptr<VF::GUI::Element> root = GUILoader::GetInstance().LoadDOC("menu.xml");
  ASSERT_NE(root, nullptr);
  auto* list = dynamic_cast<VF::GUI::ScrollWindow*>(root->FindChild("list"));
  ASSERT_NE(list, nullptr);
  VF::EventManager* events = s_fullCore->GetEventManager();
  root->Subscribe(events, static_cast<std::uint64_t>(display->GetMask(0)));
  MenuActions actions;
  events->Subscribe<VF::BasicEvents::GUIAction>(&actions, VF::EventManager::k_allChannels);

  // A frame as the menus will run it: the screen into view 0 with its
  // cursor, the world, then the panels over it.
  const auto menuFrame = [&]() {
    Driver().PollEvents();
    App().Update(k_frame);
    int fw = 0;
    int fh = 0;
    glfwGetFramebufferSize(EngineWindow(), &fw, &fh);
    App().SetScreenViewportSize({fw, fh, ww, wh});
    root->Update(display->GetLayoutInfo(0), k_frame, true);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    display->Bind(0);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    root->Draw(display->GetProjectionMatrix(0), true);
    TextEngine::GetInstance().DrawText();
    display->DrawCursor(0);
    display->UnBind();
    App().DrawAll();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, fw, fh);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    display->Draw(camera, true);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(fw) * static_cast<std::size_t>(fh) * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glfwSwapBuffers(EngineWindow());
    m_frameWidth = fw;
    m_frameHeight = fh;
    return pixels;
  };
  const std::string window = std::to_string(XWindow());
  // `via`: xdotool moves made first, in the same command.
  const auto moveTo = [&](const glm::ivec2& pixel, const std::string& via = "") {
    Xdo(via + "mousemove --sync --window " + window + " " + std::to_string(pixel.x) + " " +
        std::to_string(pixel.y));
    for (int i = 0; i < 3; ++i) menuFrame();
  };

  // The pointer may stand where an earlier test on the same server left it:
  // off the first spot first, or --sync waits 15 seconds for a move.
  moveTo(at["apply"] + glm::ivec2(4, 4), "mousemove --window " + window + " " + std::to_string(at["apply"].x + 5) +
                                             " " + std::to_string(at["apply"].y + 5) + " ");
  moveTo(at["apply"]);
  EXPECT_NEAR(display->GetCursorPosition(0, 0).x * display->GetAspect(0), -1.46875f + 0.75f, 0.02f);
  EXPECT_NEAR(display->GetCursorPosition(0, 0).y, 0.15f, 0.02f);
  actions.actions.clear();
  Xdo("click 1");
  for (int i = 0; i < 3; ++i) menuFrame();
  ASSERT_EQ(actions.actions.size(), 1u) << "one click, one action";
  EXPECT_EQ(actions.actions[0].action, "apply");
  EXPECT_EQ(actions.actions[0].argument, "now");
  EXPECT_EQ(actions.actions[0].pointer, 0);

  // The cursor under the pointer, in what the X server shows: the window
  // captured after the swap against the last frame read back.
  const std::vector<std::uint8_t> drawn = menuFrame();
  const std::string shot = (dir / "shot.rgba").string();
  ASSERT_EQ(TestSupport::RunCommand("import -window " + window + " -depth 8 rgba:" + TestSupport::ShellQuote(shot),
                                    &output),
            0)
      << output;
  std::ifstream in(shot, std::ios::binary);
  const std::vector<std::uint8_t> captured((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(captured.size(), static_cast<std::size_t>(ww) * static_cast<std::size_t>(wh) * 4);
  int brightest = 0;
  int differing = 0;
  for (int y = 0; y < wh; ++y) {
    for (int x = 0; x < ww; ++x) {
      const std::size_t top = (static_cast<std::size_t>(y) * ww + x) * 4;
      const std::size_t bottom = (static_cast<std::size_t>(wh - 1 - y) * ww + x) * 4;
      for (int c = 0; c < 3; ++c)
        if (std::abs(int(captured[top + c]) - int(drawn[bottom + c])) > 3) ++differing;
      if (std::abs(x - at["apply"].x) <= 2 && std::abs(y - at["apply"].y) <= 2)
        brightest = std::max(brightest, std::min({int(captured[top]), int(captured[top + 1]), int(captured[top + 2])}));
    }
  }
  EXPECT_EQ(differing, 0) << "the capture is not the frame drawn";
  EXPECT_GT(brightest, 200) << "no white cursor under the pointer";
  if (const char* keep = std::getenv("VOXMIRA_KEEP_SHOT")) TestSupport::RunCommand("import -window " + window + " " + keep);
  // Away from the pointer the button shows its own green.
  const std::size_t aside = (static_cast<std::size_t>(at["apply"].y) * ww + at["apply"].x + 12) * 4;
  EXPECT_GT(int(captured[aside + 1]), int(captured[aside]) + 30) << "the button is not under the pointer";

  moveTo(at["list"]);
  const float before = list->GetScrollOffset();
  Xdo("click 5");
  // The list glides, and springs back at its ends, before it rests.
  const auto settle = [&]() {
    int still = 0;
    for (int i = 0; i < 900 && still < 10; ++i) {
      const float was = list->GetScrollOffset();
      menuFrame();
      still = list->GetScrollOffset() == was ? still + 1 : 0;
    }
  };
  settle();
  EXPECT_NE(list->GetScrollOffset(), before) << "the wheel did not scroll the list";
  const float scrolled = list->GetScrollOffset();
  // Over the button the wheel leaves the list alone.
  moveTo(at["apply"]);
  Xdo("click 5");
  settle();
  EXPECT_EQ(list->GetScrollOffset(), scrolled);

  events->Unsubscribe<VF::BasicEvents::GUIAction>(&actions);
  root->Unsubscribe();
  menus->SetIsMenuOpen(false, false);
  for (int view = 0; view <= 6; ++view) display->SetViewVisible(view, true);
}

// The project under the desktop mouse through the real window: a middle
// drag by xdotool turns it as the numpy arcball turns it for the same
// cursor positions and window size, and the flying camera stays put.
TEST_F(FlightTest, AMiddleDragTurnsTheProjectAsTheArcballAndLeavesTheCamera) {
  auto* project = new VoxelProject(s_fullCore);
  s_fullCore->SetProject(project);
  Frame();
  const glm::mat4 projection = s_fullCore->GetCamera()->GetProjection();
  const glm::mat4 view = s_fullCore->GetCamera()->GetView();
  const glm::vec3 direction = s_fullCore->GetCamera()->GetDirection();
  int width = 0;
  int height = 0;
  glfwGetWindowSize(EngineWindow(), &width, &height);
  const std::vector<glm::vec2> moves = {{150, 120}, {170, 125}, {200, 140}, {230, 150}, {260, 170}};
  const std::string window = std::to_string(XWindow());
  const auto moveTo = [&](const glm::vec2& at) {
    Xdo("mousemove --window " + window + " " + std::to_string(static_cast<int>(at.x)) + " " +
        std::to_string(static_cast<int>(at.y)));
    Drain();
  };
  moveTo(moves[0]);
  s_fullCore->GetCamera()->SetTargetLock(true);
  Xdo("mousedown 2");
  Drain();
  for (std::size_t i = 1; i < moves.size(); ++i) moveTo(moves[i]);
  Xdo("mouseup 2");
  Drain();
  // The press is no move: the first move after it only records its point,
  // and the ones after that turn.
  const std::vector<glm::vec2> delivered(moves.begin() + 1, moves.end());
  const TestSupport::TempDir dir;
  const auto [rotation, normal] =
      ArcballModel(dir.Path(), "", projection, view, {width, height}, delivered, false, {-1.0f, 0.0f, 0.0f});
  const glm::mat4 got = project->GetTransformation()->GetRotation();
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], rotation[c][r], 1e-5f) << c << "," << r;
  EXPECT_GT(std::fabs(got[0][1]) + std::fabs(got[1][0]) + std::fabs(got[2][0]), 0.05f) << "it turned";
  EXPECT_FALSE(s_fullCore->GetCamera()->GetTargetLock()) << "the release unlocks the camera's target";
  Frame();
  const glm::vec3 after = s_fullCore->GetCamera()->GetDirection();
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(after[i], direction[i], 1e-6f) << "the camera turned during the drag";
  s_fullCore->SetProject(nullptr);
  Frame();
}

// Wheel buttons 4 and 5 are a zoom step in and out each; with Shift held
// the wheel moves the cut plane instead, Shift+Space turns it round, and a
// head-set mode lets go of Shift.
TEST_F(FlightTest, TheWheelZoomsAndWithShiftStepsThePlaneUntilAHeadSetModeTakesShift) {
  auto* project = new VoxelProject(s_fullCore);
  s_fullCore->SetProject(project);
  ITransformation* pose = project->GetTransformation();
  pose->SetScale(1.0f);
  // A cube of half extent 1: the plane's range is 1.733, its first place
  // the +x face.
  pose->SetBoundingBox({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});
  const float face = 1.0f / 1.733f;
  Frame();
  const std::string window = std::to_string(XWindow());
  Xdo("mousemove --window " + window + " 160 120");
  Xdo("click 4");
  Drain();
  Frame();
  EXPECT_NEAR(pose->GetScale(), 1.1f, 1e-6f);
  Xdo("click 5");
  Drain();
  Frame();
  EXPECT_NEAR(pose->GetScale(), 1.0f, 1e-6f) << "a notch back undoes one";

  ProjectMouseController* mouse = App().GetProjectMouseController();
  ASSERT_NE(mouse, nullptr);
  Xdo("keydown shift");
  Drain();
  Frame();  // the plane's first configuration
  ASSERT_TRUE(mouse->IsShiftHeld());
  EXPECT_NEAR(mouse->GetPlaneOffset(), face, 1e-6f);
  Xdo("click 5");
  Drain();
  Frame();
  EXPECT_NEAR(mouse->GetPlaneOffset(), face - 0.02f, 1e-6f);
  EXPECT_NEAR(pose->GetScale(), 1.0f, 1e-6f) << "Shift's wheel does not zoom";
  Xdo("key space");
  Drain();
  EXPECT_NEAR(mouse->GetPlaneOffset(), -(face - 0.02f), 1e-6f);
  EXPECT_EQ(mouse->GetPlaneNormal(), glm::vec3(1.0f, 0.0f, 0.0f));
  // The stick and ball are drawn each frame while Shift is held.
  Frame();
  EXPECT_TRUE(project->HasOnScreenCutPlaneConfig());

  s_fullCore->GetVRSelector()->SetState(2);
  Frame();
  EXPECT_FALSE(mouse->IsShiftHeld()) << "a head-set mode lets go of Shift";
  s_fullCore->GetVRSelector()->SetState(1);
  Xdo("keyup shift");
  Drain();
  Frame();
  s_fullCore->SetProject(nullptr);
  Frame();
}

}  // namespace InputTest
