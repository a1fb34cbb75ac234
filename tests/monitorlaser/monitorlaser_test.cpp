// The mouse laser's ray against a numpy unprojection of the same cursor and
// cameras (scripts/laser_ray_model.py) for every way the window can show
// the eyes, the input that must leave the last ray in place, and the beam
// it queues on the geometry renderer against the model's start and end.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "dronecamera/dronecamera.h"
#include "support/dronecameraprobe.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "monitorlaser/monitorlaser.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vfvr/desktopvr.h"

namespace {

// A desktop device whose mirror shows both eyes side by side, as the
// head-set devices' mirror can.
class BothEyesMirrorVR : public NullVR {
 public:
  bool GetMirrorBothEyes() override { return true; }
};

std::vector<std::string> ModelLines(const std::string& command) {
  const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                           TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/laser_ray_model.py") +
                           " " + command;
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string text; std::getline(in, text);) {
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

template <int N>
glm::vec<N, float> ReadVector(std::istream& in) {
  glm::vec<N, float> v(0.0f);
  for (int i = 0; i < N; ++i) in >> v[i];
  return v;
}

glm::mat4 ReadMatrix(std::istream& in) {
  float values[16] = {};
  for (float& v : values) in >> v;
  return glm::make_mat4(values);
}

struct Camera {
  glm::vec3 position{0.0f};
  glm::mat4 projection{1.0f};
  glm::mat4 view{1.0f};
};

// One line of the model's rays table (and the head of a beams line).
struct RayCase {
  std::string name, device;
  int state = 0;
  VF::ScreenBufferSizes sizes;
  float x = 0.0f, y = 0.0f;
  Camera eyes[2];
  int rightEye = 0;
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0.0f};
};

RayCase ReadRayCase(std::istream& in) {
  RayCase c;
  in >> c.name >> c.device >> c.state >> c.sizes.m_framebufferWidth >> c.sizes.m_framebufferHeight >>
      c.sizes.m_windowWidth >> c.sizes.m_windowHeight >> c.x >> c.y;
  for (Camera& eye : c.eyes) {
    eye.position = ReadVector<3>(in);
    eye.projection = ReadMatrix(in);
    eye.view = ReadMatrix(in);
  }
  in >> c.rightEye;
  c.origin = ReadVector<3>(in);
  c.direction = ReadVector<3>(in);
  return c;
}

// A moderately wide, off-centre view from the left eye, and the mirrored
// one from the right, far enough apart to tell which one a ray starts at.
Camera LeftCamera() {
  Camera c;
  c.position = {-0.032f, -1.5f, 1.5f};
  c.projection = glm::frustum(-0.08f, 0.06f, -0.05f, 0.07f, 0.1f, 100.0f);
  c.view = glm::lookAt(c.position, glm::vec3(0.0f, 2.0f, 1.0f), glm::vec3(0.0f, 0.0f, 1.0f));
  return c;
}

Camera RightCamera() {
  Camera c;
  c.position = {0.032f, -1.5f, 1.5f};
  c.projection = glm::frustum(-0.06f, 0.08f, -0.05f, 0.07f, 0.1f, 100.0f);
  c.view = glm::lookAt(c.position, glm::vec3(0.3f, 2.0f, 1.2f), glm::vec3(0.0f, 0.0f, 1.0f));
  return c;
}

class MonitorLaserTest : public ::testing::Test {
 protected:
  void UseDevice(const std::string& name, int state) {
    if (name == "anaglyph") {
      m_core.GetVRSelector()->SetVR(std::make_shared<AnaglyphVR>(&m_core));
    } else if (name == "mirror") {
      m_core.GetVRSelector()->SetVR(std::make_shared<BothEyesMirrorVR>());
    } else {
      ASSERT_EQ(name, "null");
      m_core.GetVRSelector()->SetVR(std::make_shared<NullVR>());
    }
    m_core.GetVRSelector()->SetState(state);
  }

  void SetCameras(const Camera& left, const Camera& right) {
    m_laser.SetLeftEyePosition(left.position);
    m_laser.SetLeftEyeProjection(left.projection);
    m_laser.SetLeftEyeView(left.view);
    m_laser.SetRightEyePosition(right.position);
    m_laser.SetRightEyeProjection(right.projection);
    m_laser.SetRightEyeView(right.view);
  }

  TestSupport::SessionCore m_core;
  MonitorLaser m_laser{&m_core};
};

TEST_F(MonitorLaserTest, TheRayMatchesTheModelsUnprojectionInEveryMirrorMode) {
  const std::vector<std::string> lines = ModelLines("rays");
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    std::istringstream in(line);
    const RayCase c = ReadRayCase(in);
    ASSERT_FALSE(in.fail()) << line;
    UseDevice(c.device, c.state);
    SetCameras(c.eyes[0], c.eyes[1]);
    m_laser.OnMouseMove(c.x, c.y, c.sizes);
    SCOPED_TRACE(c.name + " at " + std::to_string(c.x) + "," + std::to_string(c.y) + " in " +
                 std::to_string(c.sizes.m_windowWidth) + "x" + std::to_string(c.sizes.m_windowHeight));
    EXPECT_EQ(m_laser.GetRayOrigin(), c.eyes[c.rightEye].position);
    EXPECT_EQ(m_laser.GetRayOrigin(), c.origin);
    const glm::vec3 got = m_laser.GetRayDirection();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.direction[i], 2e-5) << "component " << i;
    EXPECT_NEAR(glm::length(got), 1.0f, 1e-6);
    EXPECT_EQ(m_laser.GetCursor(), glm::vec2(c.x, c.y));
  }
}

TEST_F(MonitorLaserTest, TheWindowPointMapsIntoTheModelsEyeImage) {
  const std::vector<std::string> lines = ModelLines("eyes");
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string device;
    int state = 0, rightEye = 0;
    in >> device >> state;
    const glm::vec2 point = ReadVector<2>(in);
    in >> rightEye;
    const glm::vec2 want = ReadVector<2>(in);
    ASSERT_FALSE(in.fail()) << line;
    UseDevice(device, state);
    const MonitorLaser::EyePoint got = m_laser.ToEyeCoordinates(point);
    SCOPED_TRACE(line);
    EXPECT_EQ(got.rightEye, rightEye == 1);
    EXPECT_NEAR(got.point.x, want.x, 1e-6);
    EXPECT_NEAR(got.point.y, want.y, 1e-6);
  }
}

TEST_F(MonitorLaserTest, WithoutASelectorDeviceTheWindowIsTheLeftEye) {
  m_core.GetVRSelector()->SetVR(nullptr);
  m_core.GetVRSelector()->SetState(0);
  const MonitorLaser::EyePoint got = m_laser.ToEyeCoordinates({0.25f, -0.5f});
  EXPECT_FALSE(got.rightEye);
  EXPECT_EQ(got.point, glm::vec2(0.25f, -0.5f));
  MonitorLaser orphan(nullptr);
  EXPECT_FALSE(orphan.ToEyeCoordinates({0.25f, -0.5f}).rightEye);
}

TEST_F(MonitorLaserTest, EachEyesCameraFeedsThatEyesRay) {
  const Camera left = LeftCamera();
  const Camera right = RightCamera();
  SetCameras(left, right);
  const VF::ScreenBufferSizes sizes{1280, 720, 1280, 720};
  struct Case {
    int state;
    const char* device;
    const Camera* eye;
  };
  const Case cases[] = {{0, "null", &left}, {4, "anaglyph", &right}};
  for (const Case& c : cases) {
    UseDevice(c.device, c.state);
    m_laser.OnMouseMove(0.0f, 0.0f, sizes);
    EXPECT_EQ(m_laser.GetRayOrigin(), c.eye->position) << c.device;
    // The centre of the window points through the image point (0, -1/720)
    // of that eye: projecting the ray back must land there.
    const glm::vec3 onRay = c.eye->position + m_laser.GetRayDirection();
    const glm::vec4 ahead = c.eye->projection * c.eye->view * glm::vec4(onRay, 1.0f);
    EXPECT_NEAR(ahead.x / ahead.w, 0.0f, 1e-5) << c.device;
    EXPECT_NEAR(ahead.y / ahead.w, -1.0f / 720.0f, 1e-5) << c.device;
  }
}

// The lens correction divides by the distance from the lens centre only in
// its written form; a cursor right on the centre must keep its point.
TEST_F(MonitorLaserTest, ACursorOnTheLensCentreKeepsItsPointAndGivesAFiniteRay) {
  const Camera left = LeftCamera();
  SetCameras(left, RightCamera());
  UseDevice("null", 2);
  // Power-of-two sizes keep the window-to-device step exact: the device
  // point is (0.33, 0.74), which the head-set half height takes to the
  // left lens centre (0.33, 0.37).
  const VF::ScreenBufferSizes sizes{1024, 1024, 1024, 1024};
  const float x = 0.33f, y = 0.74f + 1.0f / 1024.0f;
  const MonitorLaser::EyePoint eye = m_laser.ToEyeCoordinates({0.33f, 0.74f});
  EXPECT_FALSE(eye.rightEye);
  EXPECT_EQ(eye.point, glm::vec2(0.33f, 0.37f));
  m_laser.OnMouseMove(x, y, sizes);
  const glm::vec3 direction = m_laser.GetRayDirection();
  ASSERT_TRUE(std::isfinite(direction.x) && std::isfinite(direction.y) && std::isfinite(direction.z));
  EXPECT_NEAR(glm::length(direction), 1.0f, 1e-6);
  EXPECT_EQ(m_laser.GetRayOrigin(), left.position);
  EXPECT_EQ(m_laser.GetCursor(), glm::vec2(x, y));
  const glm::vec4 ahead = left.projection * left.view * glm::vec4(left.position + direction, 1.0f);
  EXPECT_NEAR(ahead.x / ahead.w, 0.33f, 1e-5);
  EXPECT_NEAR(ahead.y / ahead.w, 0.37f, 1e-5);
}

TEST_F(MonitorLaserTest, InputWithoutAPlaceToPointAtLeavesTheLastRay) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const VF::ScreenBufferSizes window{1280, 720, 1280, 720};
  UseDevice("null", 0);

  // Before any ray there is nothing to keep but the zero ray.
  m_laser.OnMouseMove(nan, 0.0f, window);
  EXPECT_EQ(m_laser.GetRayOrigin(), glm::vec3(0.0f));
  EXPECT_EQ(m_laser.GetRayDirection(), glm::vec3(0.0f));

  SetCameras(LeftCamera(), RightCamera());
  m_laser.OnMouseMove(0.3f, -0.2f, window);
  const glm::vec3 origin = m_laser.GetRayOrigin();
  const glm::vec3 direction = m_laser.GetRayDirection();
  ASSERT_NEAR(glm::length(direction), 1.0f, 1e-6);

  struct Case {
    const char* what;
    float x, y;
    VF::ScreenBufferSizes sizes;
  };
  const Case cases[] = {
      {"NaN x", nan, 0.1f, window},
      {"NaN y", 0.1f, nan, window},
      {"infinite x", inf, 0.1f, window},
      {"window of height 0", 0.1f, 0.1f, {1280, 720, 1280, 0}},
      {"window of negative height", 0.1f, 0.1f, {1280, 720, 1280, -5}},
      {"framebuffer of width 0", 0.1f, 0.1f, {0, 720, 1280, 720}},
      {"framebuffer of height 0", 0.1f, 0.1f, {1280, 0, 1280, 720}},
  };
  for (const Case& c : cases) {
    m_laser.OnMouseMove(c.x, c.y, c.sizes);
    EXPECT_EQ(m_laser.GetRayOrigin(), origin) << c.what;
    EXPECT_EQ(m_laser.GetRayDirection(), direction) << c.what;
    EXPECT_EQ(m_laser.GetCursor(), glm::vec2(0.3f, -0.2f)) << c.what;
  }

  // A camera that cannot be inverted gives no ray either.
  m_laser.SetLeftEyeProjection(glm::mat4(0.0f));
  m_laser.OnMouseMove(0.1f, 0.1f, window);
  EXPECT_EQ(m_laser.GetRayOrigin(), origin);
  EXPECT_EQ(m_laser.GetRayDirection(), direction);
}

// The beam as the geometry renderer holds it after one Draw: the glow
// point and the cylinder strip, or nothing.
class MonitorLaserBeamTest : public MonitorLaserTest {
 protected:
  void SetUp() override {
    m_core.AddGeometrySync(/*shaders=*/false);
    m_core.AddMenuStateMachine();
    m_core.AddDroneCamera();
  }

  GeometryRenderer& Renderer() { return *m_core.GetGeometryRenderer(); }

  // One frame as the application runs it: the renderer starts empty, the
  // laser draws.
  void Frame() {
    Renderer().Clear(false);
    m_laser.Draw();
  }
  bool BeamQueued() { return !Renderer().GetVertices().empty(); }

  void SetSwitches(bool active, bool menu, bool drone) {
    m_laser.SetActive(active);
    m_core.GetMenuStateMachine()->SetIsMenuOpen(menu);
    DroneCameraProbe::SetEnabled(*m_core.GetDroneCamera(), drone);
  }

  // Exactly the beam from `start` to `end`: one glow point of twice the
  // beam's width at the start, then one cylinder from start to end.
  void ExpectBeam(const glm::vec3& start, const glm::vec3& end, float tolerance) {
    const GeometryRenderer& r = Renderer();
    ASSERT_EQ(r.GetVertices().size(), 3u);
    EXPECT_EQ(r.GetPointIndices(), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(r.GetCylinderIndices(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(r.GetLineIndices().empty());
    EXPECT_TRUE(r.GetSphereIndices().empty());
    EXPECT_TRUE(r.GetTubeIndices().empty());
    EXPECT_EQ(r.GetPendingStart(), 3);
    const float sizes[] = {0.004f, 0.002f, 0.002f};
    const glm::vec3 positions[] = {start, start, end};
    for (int i = 0; i < 3; ++i) {
      const GeometryVertex& v = r.GetVertices()[static_cast<std::size_t>(i)];
      SCOPED_TRACE("vertex " + std::to_string(i));
      EXPECT_FLOAT_EQ(v.size, sizes[i]);
      EXPECT_EQ(std::vector<int>(v.colour, v.colour + 4), (std::vector<int>{0, 225, 255, 255}));
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(v.position[k], positions[i][k], i == 2 ? 100.0f * tolerance : tolerance) << "component " << k;
      }
    }
    // The strip runs along the ray itself, a hundred units long.
    const glm::vec3 along = r.GetVertices()[2].position - r.GetVertices()[1].position;
    const glm::vec3 want = 100.0f * m_laser.GetRayDirection();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(along[k], want[k], 1e-4) << "component " << k;
  }
};

TEST_F(MonitorLaserBeamTest, TheBeamIsTheModelsOnlyWhileHeldInAHeadSetWithNoMenuAndNoDrone) {
  const std::vector<std::string> lines = ModelLines("beams");
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    std::istringstream in(line);
    const RayCase c = ReadRayCase(in);
    int active = 0, menu = 0, drone = 0, drawn = 0;
    in >> active >> menu >> drone >> drawn;
    const glm::vec3 start = ReadVector<3>(in);
    const glm::vec3 end = ReadVector<3>(in);
    ASSERT_FALSE(in.fail()) << line;
    SCOPED_TRACE(c.name + " " + c.device + " state " + std::to_string(c.state) + " active " +
                 std::to_string(active) + " menu " + std::to_string(menu) + " drone " + std::to_string(drone));
    UseDevice(c.device, c.state);
    SetCameras(c.eyes[0], c.eyes[1]);
    m_laser.OnMouseMove(c.x, c.y, c.sizes);
    SetSwitches(active != 0, menu != 0, drone != 0);
    Frame();
    // Drawn or not, the ray is there for the virtual display.
    EXPECT_EQ(m_laser.GetRayOrigin(), c.origin);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m_laser.GetRayDirection()[k], c.direction[k], 2e-5);
    if (drawn) {
      ExpectBeam(start, end, 2e-5f);
    } else {
      EXPECT_TRUE(Renderer().GetVertices().empty());
      EXPECT_TRUE(Renderer().GetPointIndices().empty());
      EXPECT_TRUE(Renderer().GetCylinderIndices().empty());
    }
  }
}

TEST_F(MonitorLaserBeamTest, TheBeamFollowsTheButtonTheMenusAndTheDroneFrameByFrame) {
  const Camera left = LeftCamera();
  SetCameras(left, RightCamera());
  UseDevice("null", 3);
  const VF::ScreenBufferSizes sizes{1280, 720, 1280, 720};
  m_laser.OnMouseMove(0.2f, 0.1f, sizes);
  const glm::vec3 d = m_laser.GetRayDirection();
  ASSERT_NEAR(glm::length(d), 1.0f, 1e-6);

  struct Step {
    const char* what;
    bool active, menu, drone;
    int state;
    bool drawn;
  };
  const Step steps[] = {
      {"not pressed", false, false, false, 3, false},
      {"pressed", true, false, false, 3, true},
      {"held", true, false, false, 3, true},
      {"a menu opens while held", true, true, false, 3, false},
      {"the menu stays open", true, true, false, 3, false},
      {"the menu closes", true, false, false, 3, true},
      {"the drone comes on", true, false, true, 3, false},
      {"the drone goes off", true, false, false, 3, true},
      {"released", false, false, false, 3, false},
      {"still released", false, false, false, 3, false},
      {"held on the desktop", true, false, false, 0, false},
      {"held in the anaglyph mode", true, false, false, 4, false},
      {"held in the Oculus mode", true, false, false, 2, true},
      {"released again", false, false, false, 2, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    m_core.GetVRSelector()->SetState(s.state);
    SetSwitches(s.active, s.menu, s.drone);
    Frame();
    EXPECT_EQ(BeamQueued(), s.drawn);
    if (s.drawn) {
      const glm::vec3 start = left.position + glm::vec3(0.0f, 0.0f, -0.1f) + 0.25f * d;
      ExpectBeam(start, start + 100.0f * d, 1e-6f);
    }
  }

  // A move while held takes the beam along from the next frame.
  m_core.GetVRSelector()->SetState(3);
  SetSwitches(true, false, false);
  m_laser.OnMouseMove(-0.4f, -0.3f, sizes);
  const glm::vec3 moved = m_laser.GetRayDirection();
  ASSERT_GT(glm::length(moved - d), 0.05f);
  Frame();
  const glm::vec3 start = left.position + glm::vec3(0.0f, 0.0f, -0.1f) + 0.25f * moved;
  ExpectBeam(start, start + 100.0f * moved, 1e-6f);
}

}  // namespace
