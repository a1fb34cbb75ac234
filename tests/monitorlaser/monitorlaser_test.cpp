// The mouse laser's ray against a numpy unprojection of the same cursor and
// cameras (scripts/laser_ray_model.py) for every way the window can show
// the eyes, and the input that must leave the last ray in place.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "misc/coretrace.h"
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
    std::string name, device;
    int state = 0;
    VF::ScreenBufferSizes sizes;
    float x = 0.0f, y = 0.0f;
    in >> name >> device >> state >> sizes.m_framebufferWidth >> sizes.m_framebufferHeight >> sizes.m_windowWidth >>
        sizes.m_windowHeight >> x >> y;
    Camera eyes[2];
    for (Camera& eye : eyes) {
      eye.position = ReadVector<3>(in);
      eye.projection = ReadMatrix(in);
      eye.view = ReadMatrix(in);
    }
    int rightEye = 0;
    in >> rightEye;
    const glm::vec3 origin = ReadVector<3>(in);
    const glm::vec3 direction = ReadVector<3>(in);
    ASSERT_FALSE(in.fail()) << line;
    UseDevice(device, state);
    SetCameras(eyes[0], eyes[1]);
    m_laser.OnMouseMove(x, y, sizes);
    SCOPED_TRACE(name + " at " + std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(m_laser.GetRayOrigin(), eyes[rightEye].position);
    EXPECT_EQ(m_laser.GetRayOrigin(), origin);
    const glm::vec3 got = m_laser.GetRayDirection();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], direction[i], 2e-5) << "component " << i;
    EXPECT_NEAR(glm::length(got), 1.0f, 1e-6);
    EXPECT_EQ(m_laser.GetCursor(), glm::vec2(x, y));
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

TEST_F(MonitorLaserTest, TheDrawnEyeCameraFeedsThatEyesRay) {
  const Camera left = LeftCamera();
  const Camera right = RightCamera();
  ShellTrace::Clear();
  m_laser.SetEyeCamera(0, left.position, left.projection, left.view);
  m_laser.SetEyeCamera(1, right.position, right.projection, right.view);
  const std::vector<std::string> trace = ShellTrace::Entries();
  EXPECT_EQ(trace, (std::vector<std::string>{"MonitorLaser::SetEyeCamera(0)", "MonitorLaser::SetEyeCamera(1)"}));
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

}  // namespace
