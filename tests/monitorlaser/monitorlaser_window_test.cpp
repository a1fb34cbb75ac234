// The mouse laser end to end: xdotool moves and clicks on the real engine
// window (Xvfb) while a two-eyed head set whose desktop mirror shows both
// eyes is in the selector, the driver's frame order runs (events, update,
// drawing), and what comes out is checked against the numpy model
// (scripts/laser_ray_model.py): the virtual display's pointer events on the
// panel the ray meets, and the beam each drawn eye finds queued.
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "monitorlaser/monitorlaser.h"
#include "roommanager/roommanager.h"
#include "support/fullapplication.h"
#include "support/idledevice.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfvr/vrdevice.h"
#include "virtualdisplay/virtualdisplay.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"
// Last: it brings in Xlib, whose macros must not reach the engine's headers.
#include "glfwcallbacks/windowinputsupport.h"

namespace InputTest {
namespace {

constexpr float k_frame = 1.0f / 60.0f;
constexpr int k_promptView = 7;

struct EyeCamera {
  glm::vec3 eye{0.0f};
  glm::mat4 projection{1.0f};
  glm::mat4 view{1.0f};
};

// The beam one drawn eye found queued: the vertices of the beam's colour,
// and whether they are one glow point followed by one cylinder.
struct QueuedBeam {
  std::vector<GeometryVertex> vertices;
  bool pointThenCylinder = false;
};

QueuedBeam BeamIn(const GeometryRenderer& renderer) {
  QueuedBeam beam;
  std::vector<std::uint32_t> indices;
  const std::vector<GeometryVertex>& all = renderer.GetVertices();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::uint8_t* c = all[i].colour;
    if (c[0] == 0 && c[1] == 225 && c[2] == 255 && c[3] == 255) {
      beam.vertices.push_back(all[i]);
      indices.push_back(static_cast<std::uint32_t>(i));
    }
  }
  if (indices.size() == 3) {
    const auto& points = renderer.GetPointIndices();
    const auto& cylinders = renderer.GetCylinderIndices();
    bool point = false, cylinder = false;
    for (std::uint32_t p : points) point = point || p == indices[0];
    for (std::size_t k = 0; k + 1 < cylinders.size(); k += 2)
      cylinder = cylinder || (cylinders[k] == indices[1] && cylinders[k + 1] == indices[2]);
    beam.pointThenCylinder = point && cylinder;
  }
  return beam;
}

// Two eyes looking along the room's +y, a little apart, turned slightly
// toward each other and with mirrored off-centre fields; its desktop mirror shows both eyes side by side. Each
// resolved eye keeps the camera it was drawn with and the beam then queued.
class MirroredHeadset : public TestSupport::IdleDevice {
 public:
  const Core* core = nullptr;
  int width = k_width;
  int height = k_height;
  std::vector<EyeCamera> cameras;
  std::vector<QueuedBeam> beams;

  void BindEye(int eye, VF::VR::EyeInfo& info) override {
    info.width = width;
    info.height = height;
    // Eye space looks along -z with y up; the room is z-up. The eyes turn
    // slightly inward, so that their views differ by more than a shift.
    const glm::mat4 inward = glm::rotate(glm::mat4(1.0f), eye == 0 ? -0.04f : 0.04f, glm::vec3(0.0f, 0.0f, 1.0f));
    info.eyeMatrix = inward * glm::rotate(glm::mat4(1.0f), 1.5707963f, glm::vec3(1.0f, 0.0f, 0.0f));
    // At the tracking origin: the menus hang in front of the camera there.
    info.eyePosition = glm::vec3(eye == 0 ? -0.032f : 0.032f, 0.0f, 0.0f);
    info.tanLeft = eye == 0 ? 1.0f : 0.8f;
    info.tanRight = eye == 0 ? 0.8f : 1.0f;
    info.tanUp = 0.9f;
    info.tanDown = 1.1f;
  }
  void ResolveEye(int) override {
    const VF::Camera* camera = core->GetCamera();
    cameras.push_back({camera->GetEye(), camera->GetProjection(), camera->GetView()});
    beams.push_back(BeamIn(*core->GetGeometryRenderer()));
  }
  int GetEyeCount() override { return 2; }
  bool GetMirrorBothEyes() override { return true; }
};

// The display's pointer events for one panel (its mask alone).
struct PanelEvents : VF::EventReceiver<VF::BasicEvents::GUIPointerMove>,
                     VF::EventReceiver<VF::BasicEvents::GUIPointerButton> {
  void OnEvent(VF::BasicEvents::GUIPointerMove& e) override { moves.push_back(e); }
  void OnEvent(VF::BasicEvents::GUIPointerButton& e) override { buttons.push_back(e); }
  std::vector<VF::BasicEvents::GUIPointerMove> moves;
  std::vector<VF::BasicEvents::GUIPointerButton> buttons;
};

std::string Numbers(const float* values, int count) {
  std::ostringstream out;
  out.precision(9);
  for (int i = 0; i < count; ++i) out << ' ' << values[i];
  return out.str();
}

// What the model makes of a cursor pixel over the given eye cameras and
// the panel.
struct ModelHit {
  int rightEye = -1;
  glm::vec3 origin{0.0f}, direction{0.0f}, start{0.0f}, end{0.0f};
  bool hit = false;
  float t = 0.0f;
  glm::vec2 uv{0.0f};
};

ModelHit ModelFor(int state, const VF::ScreenBufferSizes& s, int px, int py, const EyeCamera eyes[2],
                  const PanelRectangle& panel) {
  std::ostringstream in;
  in.precision(9);
  in << "mirror " << state << ' ' << s.m_framebufferWidth << ' ' << s.m_framebufferHeight << ' '
     << s.m_windowWidth << ' ' << s.m_windowHeight << ' ' << px << ' ' << py;
  for (int e = 0; e < 2; ++e) {
    in << Numbers(&eyes[e].eye[0], 3) << Numbers(&eyes[e].projection[0][0], 16)
       << Numbers(&eyes[e].view[0][0], 16);
  }
  in << ' ' << panel.halfWidth << ' ' << panel.halfHeight << Numbers(&panel.matrix[0][0], 16) << '\n';
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "case.txt", in.str());
  std::string output;
  const std::string command =
      std::string(VOXMIRA_PYTHON) + " " +
      TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/laser_ray_model.py") + " hit < " +
      TestSupport::ShellQuote((dir / "case.txt").string());
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  std::istringstream out(output);
  ModelHit m;
  out >> m.rightEye;
  for (glm::vec3* v : {&m.origin, &m.direction, &m.start, &m.end}) out >> (*v)[0] >> (*v)[1] >> (*v)[2];
  std::string word;
  out >> word;
  if (word != "miss") {
    m.hit = true;
    m.t = std::stof(word);
    out >> m.uv[0] >> m.uv[1];
  }
  EXPECT_FALSE(out.fail()) << output;
  return m;
}

void ExpectNear(const glm::vec3& got, const glm::vec3& want, float tolerance, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << what << " component " << k;
}

class MonitorLaserWindowTest : public WindowInputTest {
 protected:
  static void SetUpTestSuite() {
    WindowInputTest::SetUpTestSuite();
    if (!LoadGlAndResources(VOXMIRA_DATA_VF)) return;
    // The application's own full Core makes the laser, the display and the
    // renderer.
    s_fullCore = TestSupport::InitFullApplication(s_driver->GetApp());
    s_headset = std::make_shared<MirroredHeadset>();
    s_headset->core = s_fullCore;
    s_fullCore->GetVRSelector()->SetVR(s_headset);
    ConfigManager::SetIntVariable("skyboxID", -1);
    s_fullCore->GetRoom()->SetRoomVisibleState(false);
  }
  static void TearDownTestSuite() {
    if (s_driver != nullptr && s_fullCore != nullptr) s_driver->GetApp().Free();
    s_headset.reset();
    s_fullCore = nullptr;
    WindowInputTest::TearDownTestSuite();
  }

  void SetUp() override {
    WindowInputTest::SetUp();
    ASSERT_NE(s_headset, nullptr) << "no data.vf or no window";
    m_panel = std::make_unique<PanelEvents>();
    const auto mask = static_cast<std::uint64_t>(s_fullCore->GetVirtualDisplay()->GetMask(k_promptView));
    s_fullCore->GetEventManager()->Subscribe<VF::BasicEvents::GUIPointerMove>(m_panel.get(), mask);
    s_fullCore->GetEventManager()->Subscribe<VF::BasicEvents::GUIPointerButton>(m_panel.get(), mask);
  }
  void TearDown() override {
    s_fullCore->GetEventManager()->Unsubscribe<VF::BasicEvents::GUIPointerMove>(m_panel.get());
    s_fullCore->GetEventManager()->Unsubscribe<VF::BasicEvents::GUIPointerButton>(m_panel.get());
    WindowInputTest::TearDown();
  }

  static vxApplication& App() { return s_driver->GetApp(); }

  // One frame in the driver's order: the window's events, the update, the
  // sizes, the drawing. The device then holds this frame's cameras and
  // beams, views 0 (left) and 1 (right).
  void Frame() {
    s_headset->cameras.clear();
    s_headset->beams.clear();
    Drain();
    App().Update(k_frame);
    int fw = 0, fh = 0, ww = 0, wh = 0;
    glfwGetFramebufferSize(EngineWindow(), &fw, &fh);
    glfwGetWindowSize(EngineWindow(), &ww, &wh);
    App().SetScreenViewportSize({fw, fh, ww, wh});
    App().DrawAll();
    glfwSwapBuffers(EngineWindow());
    App().EndFrameStep();
    ASSERT_EQ(s_headset->cameras.size(), 2u);
  }

  std::unique_ptr<PanelEvents> m_panel;
  static Core* s_fullCore;
  static std::shared_ptr<MirroredHeadset> s_headset;
};

Core* MonitorLaserWindowTest::s_fullCore = nullptr;
std::shared_ptr<MirroredHeadset> MonitorLaserWindowTest::s_headset;

TEST_F(MonitorLaserWindowTest, TheMouseClicksThePanelUnderItsRayAndTheBeamShowsOnlyWhileHeldInAHeadSet) {
  VRSelector* selector = s_fullCore->GetVRSelector();
  VirtualDisplay* display = s_fullCore->GetVirtualDisplay();
  const std::string window = std::to_string(XWindow());
  selector->SetState(3);
  // The prompt panel, hung in front of the gaze, is the one the mouse may
  // reach with every menu closed.
  display->SetViewVisible(k_promptView, true);
  ASSERT_TRUE(display->ResetPosition(false, true));
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_FALSE(display->IsResetPending());
  const EyeCamera eyes[2] = {s_headset->cameras[0], s_headset->cameras[1]};
  ASSERT_GT(glm::length(eyes[0].eye - eyes[1].eye), 0.05f);

  // Aim at a point off the panel's centre, seen in the right eye's half of
  // the window.
  const PanelRectangle panel = display->GetPanelRectangle(k_promptView);
  const glm::vec4 target = panel.matrix * glm::vec4(0.4f * panel.halfWidth, -0.3f * panel.halfHeight, 0.0f, 1.0f);
  const glm::vec4 clip = eyes[1].projection * eyes[1].view * target;
  ASSERT_GT(clip.w, 0.0f) << "the panel is behind the right eye";
  const glm::vec2 q = glm::vec2(clip) / clip.w;
  const VF::ScreenBufferSizes sizes = App().GetScreenViewportSize();
  ASSERT_EQ(sizes.m_windowWidth, sizes.m_framebufferWidth);
  const float w = static_cast<float>(sizes.m_windowWidth), h = static_cast<float>(sizes.m_windowHeight);
  const int px = static_cast<int>(std::lround(w * (q.x + 1.0f) / 4.0f + w / 2.0f));
  const int py = static_cast<int>(std::lround(h * (1.0f - q.y) / 2.0f));
  ASSERT_GT(px, sizes.m_windowWidth / 2);
  ASSERT_LT(px, sizes.m_windowWidth);
  ASSERT_TRUE(py >= 0 && py < sizes.m_windowHeight) << py;

  ModelHit want = ModelFor(3, sizes, px, py, eyes, panel);
  ASSERT_EQ(want.rightEye, 1);
  ASSERT_TRUE(want.hit) << "the model misses the panel at " << px << "," << py;

  // The move: the display hears where on the panel the ray lands. By way of
  // the pixel beside it: xdotool's --sync waits for the pointer to move, and
  // where it already stands there (an earlier run on the same server) it
  // waits 15 seconds before it gives up.
  Xdo("mousemove --window " + window + " " + std::to_string(px - 1) + " " + std::to_string(py) +
      " mousemove --sync --window " + window + " " + std::to_string(px) + " " + std::to_string(py));
  m_panel->moves.clear();
  Frame();
  MonitorLaser* laser = s_fullCore->GetMonitorLaser();
  EXPECT_EQ(laser->GetRayOrigin(), eyes[1].eye);
  ExpectNear(laser->GetRayDirection(), want.direction, 2e-5f, "ray direction");
  ASSERT_FALSE(m_panel->moves.empty()) << "the display was told of no move on the panel";
  const VF::BasicEvents::GUIPointerMove& move = m_panel->moves.back();
  EXPECT_EQ(move.pointer, 0);
  EXPECT_NEAR(move.x, display->GetAspect(k_promptView) * want.uv.x, 1e-4f);
  EXPECT_NEAR(move.y, want.uv.y, 1e-4f);
  EXPECT_FALSE(display->IsCursorMissed(k_promptView, 0));
  EXPECT_NEAR(display->GetCursorPosition(k_promptView, 0).x, want.uv.x, 1e-4f);
  EXPECT_NEAR(display->GetCursorPosition(k_promptView, 0).y, want.uv.y, 1e-4f);
  EXPECT_TRUE(m_panel->buttons.empty());
  for (const QueuedBeam& beam : s_headset->beams) EXPECT_TRUE(beam.vertices.empty()) << "a beam before the press";

  // Held: a press at the hit, and the beam in both eyes' views of this
  // frame and the next.
  m_panel->buttons.clear();
  Xdo("mousedown 1");
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE("held, frame " + std::to_string(frame));
    Frame();
    EXPECT_TRUE(laser->GetActive());
    ASSERT_EQ(s_headset->beams.size(), 2u);
    for (const QueuedBeam& beam : s_headset->beams) {
      ASSERT_EQ(beam.vertices.size(), 3u);
      EXPECT_TRUE(beam.pointThenCylinder);
      EXPECT_FLOAT_EQ(beam.vertices[0].size, 0.004f);
      EXPECT_FLOAT_EQ(beam.vertices[1].size, 0.002f);
      ExpectNear(beam.vertices[0].position, want.start, 1e-4f, "glow point");
      ExpectNear(beam.vertices[1].position, want.start, 1e-4f, "beam start");
      ExpectNear(beam.vertices[2].position, want.end, 3e-3f, "beam end");
    }
  }
  ASSERT_EQ(m_panel->buttons.size(), 1u);
  EXPECT_TRUE(m_panel->buttons[0].pressed);
  EXPECT_EQ(m_panel->buttons[0].pointer, 0);

  // Released: a release at the hit, and no beam from the very next frame.
  m_panel->buttons.clear();
  Xdo("mouseup 1");
  Frame();
  EXPECT_FALSE(laser->GetActive());
  ASSERT_EQ(m_panel->buttons.size(), 1u);
  EXPECT_FALSE(m_panel->buttons[0].pressed);
  for (const QueuedBeam& beam : s_headset->beams) EXPECT_TRUE(beam.vertices.empty()) << "a beam after the release";

  // The desktop mode: the click still reaches the panel, no beam is drawn.
  selector->SetState(0);
  Frame();
  m_panel->buttons.clear();
  Xdo("mousedown 1");
  Frame();
  Frame();
  EXPECT_TRUE(laser->GetActive());
  for (const QueuedBeam& beam : s_headset->beams) EXPECT_TRUE(beam.vertices.empty()) << "a beam on the desktop";
  Xdo("mouseup 1");
  Frame();
  // Only a hit on the prompt reaches its mask: the desktop ray met it too.
  ASSERT_EQ(m_panel->buttons.size(), 2u);
  EXPECT_TRUE(m_panel->buttons[0].pressed);
  EXPECT_FALSE(m_panel->buttons[1].pressed);
  EXPECT_FALSE(laser->GetActive());

  display->SetViewVisible(k_promptView, false);
  selector->SetState(1);
}

}  // namespace
}  // namespace InputTest
