// The desktop devices on a real context: the null device's single view
// copied to the window, the anaglyph pair (eye matrices, separation, colour
// masks and disparity against a numpy model), MSAA switching, windows
// without pixels, and the eye framebuffer's depth and stencil (bits through
// resizes and MSAA switches, a stencil that masks, depth the volume pass can
// still sample).
#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "support/sessioncore.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/glcontext.h"
#include "support/glprogram.h"
#include "support/testfiles.h"
#include "vfframework/vffbo.h"
#include "vfframework/vfvr/desktopvr.h"

namespace {

// Runs the Python model script and reads its whole output as a list of numbers. Parsing stops at
// the first token that is not a number, and a non-zero exit status is reported as a failure that
// does not stop the test. Callers therefore assert the length of the list before they index it.
std::vector<double> RunOracle(const std::string& arguments) {
  // The script path is quoted, but the arguments are appended as they are, so that their spaces
  // split them into separate command-line words.
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/anaglyph_oracle.py") +
                              " " + arguments;
  std::string output;
  const int status = TestSupport::RunCommand(command, &output);
  EXPECT_EQ(status, 0) << command << "\n" << output;
  std::istringstream in(output);
  std::vector<double> values;
  double value = 0.0;
  while (in >> value) values.push_back(value);
  return values;
}

// Nine significant digits are enough to carry a float through text and back unchanged, so the
// model works on the values the device was given. The space after the last number lets results be
// joined: Floats({0.5f, 1.0f}) gives "0.5 1 ".
std::string Floats(std::initializer_list<float> values) {
  std::ostringstream out;
  out.precision(9);
  for (float v : values) out << v << ' ';
  return out.str();
}

// A unit sphere of latitude bands.
std::vector<glm::vec3> SphereTriangles() {
  // 24 bands of 48 cells with two triangles each make 6912 vertices. In the bands that touch the
  // poles one triangle of each cell collapses to practically no area and adds nothing to the
  // picture.
  const int rings = 24;
  const int segments = 48;
  std::vector<glm::vec3> triangles;
  // Ring 0 is the pole at +z and ring 24 the pole at -z. The points lie at distance 1 from the
  // origin, so the scale in SphereDrawer::Draw is the sphere's radius.
  auto point = [&](int ring, int segment) {
    const float theta = 3.14159265f * static_cast<float>(ring) / rings;
    const float phi = 6.2831853f * static_cast<float>(segment) / segments;
    return glm::vec3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
  };
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      triangles.insert(triangles.end(), {point(r, s), point(r + 1, s), point(r + 1, s + 1)});
      triangles.insert(triangles.end(), {point(r, s), point(r + 1, s + 1), point(r, s + 1)});
    }
  }
  return triangles;
}

// White spheres drawn with a program of the test's own.
class SphereDrawer {
 public:
  // Needs a current GL context, since it compiles a program and looks up a uniform. The shader
  // writes plain white, so with the anaglyph device the colour seen in the window comes from the
  // eye's colour mask alone.
  SphereDrawer()
      : m_program(TestSupport::CompileProgram(
            "#version 330\nlayout(location = 0) in vec3 a_position;\nuniform mat4 u_MVP;\n"
            "void main() { gl_Position = u_MVP * vec4(a_position, 1.0); }\n",
            "#version 330\nout vec4 o_colour;\nvoid main() { o_colour = vec4(1.0); }\n")),
        m_mvp(glGetUniformLocation(m_program, "u_MVP")),
        m_sphere(SphereTriangles()) {}
  ~SphereDrawer() { glDeleteProgram(m_program); }
  // The scale is applied to the vertices first and the translation second, so the radius does not
  // move the centre. The matrix passed in is projection times view, as Frame hands it to its
  // callback.
  void Draw(const glm::mat4& viewProjection, const glm::vec3& centre, float radius) const {
    const glm::mat4 model = glm::scale(glm::translate(glm::mat4(1.0f), centre), glm::vec3(radius));
    const glm::mat4 mvp = viewProjection * model;
    glUseProgram(m_program);
    glUniformMatrix4fv(m_mvp, 1, GL_FALSE, glm::value_ptr(mvp));
    m_sphere.Draw();
    glUseProgram(0);
  }

 private:
  // Must stay declared before m_mvp: members are initialised in the order of their declaration,
  // and the uniform lookup needs the finished program.
  GLuint m_program = 0;
  GLint m_mvp = -1;
  TestSupport::TriangleArray m_sphere;
};

// Gives each test a session core with a known camera and MSAA off. The tests drive a device either
// through Frame, which plays a whole application frame and returns the window, or by calling
// single device methods and checking the records they fill in.
class DesktopVRTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // The setting lives in ConfigManager's static store, not in the fixture, so it would leak into
    // later tests. It is saved before the first change and written back in TearDown.
    m_savedMsaa = ConfigManager::GetBoolVariable("MSAA");
    ConfigManager::SetBoolVariable("MSAA", false);
    VF::Camera* camera = m_core.GetCamera();
    camera->SetClipPlanes(0.07f, 100.0f);
    camera->SetUp({0.0f, 0.0f, 1.0f});
    camera->SetEye({0.0f, 0.0f, 0.0f});
    // Looking along +y with z up puts +x on the right-hand side of the picture.
    camera->SetDirection({0.0f, 1.0f, 0.0f});
  }
  // Runs even when a failed ASSERT has left the test body early. The colour mask and the
  // framebuffer binding are reset here so that an eye left unfinished cannot spoil the next test's
  // drawing.
  void TearDown() override {
    ConfigManager::SetBoolVariable("MSAA", m_savedMsaa);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GlTest::TearDown();
  }

  // One frame in the application's order: per eye BindEye, the field of
  // view, RefreshMSAA, the depth texture, BindRenderTarget, the camera
  // placed from the eye record through the world transform (the eye matrix
  // as the viewer pose, the eye offset as the room eye point), the drawing,
  // and the resolve; then Present. Returns the window's pixels.
  std::vector<std::uint8_t> Frame(VF::VR::IDevice& device, int width, int height,
                                  const std::function<void(int, const glm::mat4&)>& draw) {
    const VF::ScreenBufferSizes sizes{width, height, width, height};
    device.SetViewportSize(sizes);
    VF::Camera* camera = m_core.GetCamera();
    VF::VRWorldTransform* world = m_core.GetVRWorldTransform();
    // A device with one view runs this loop once, with eye 0 only; the anaglyph device runs it for
    // eye 0 (left) and eye 1 (right).
    for (int eye = 0; eye < device.GetEyeCount(); ++eye) {
      VF::VR::EyeInfo info;
      device.BindEye(eye, info);
      camera->SetFrustum(info.tanLeft, info.tanRight, info.tanUp, info.tanDown);
      device.RefreshMSAA();
      // The returned name is dropped. The call is made for its place in the order: it comes after
      // RefreshMSAA, which may replace the framebuffer, and before the target is bound for
      // drawing.
      device.GetEyeDepthTexture(eye);
      device.BindRenderTarget();
      world->SetMatrix(info.eyeMatrix);
      world->SetEyePosition(info.eyePosition);
      const glm::mat4 combined = world->GetCombinedMatrix();
      camera->SetEye(world->GetEyePositionWorld());
      // Column 1 of the combined matrix is taken as up and column 2 as backward, the usual OpenGL
      // viewer axes, hence the minus. An identity matrix would give up (0, 1, 0) and direction (0,
      // 0, -1).
      camera->SetUp(glm::vec3(combined[1]));
      camera->SetDirection(-glm::vec3(combined[2]));
      camera->Update();
      glViewport(0, 0, info.width, info.height);
      glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      // Stencil is not cleared here: a callback that uses it has to clear it itself, for each eye.
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      // The depth test is on while the callback draws and off again before the resolve and
      // Present.
      glEnable(GL_DEPTH_TEST);
      draw(eye, camera->GetProjection() * camera->GetView());
      glDisable(GL_DEPTH_TEST);
      if (ConfigManager::GetBoolVariable("MSAA")) {
        device.ResolveEyeScaled(eye, 16);
      } else {
        device.ResolveEye(eye);
      }
    }
    device.Present(sizes);
    return ReadWindow(width, height);
  }

  // Reads the back buffer of the window, where Present has left the picture; Frame swaps no
  // buffers before this. The result holds four bytes per pixel, row after row.
  static std::vector<std::uint8_t> ReadWindow(int width, int height) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    return TestSupport::GlContext::ReadPixelsRGBA(0, 0, width, height);
  }

  // Centroid (pixel centres) of the pixels whose channel is lit.
  static glm::dvec2 Centroid(const std::vector<std::uint8_t>& pixels, int width, int channel, int* count) {
    // A pixel counts as lit above 127. With a width of 256, index 257 is column 1 of row 1 and
    // adds (1.5, 1.5). If nothing is lit the result is (0, 0) with a count of 0, so callers must
    // check the count before they trust the position.
    glm::dvec2 sum(0.0);
    *count = 0;
    for (std::size_t i = 0; i < pixels.size() / 4; ++i) {
      if (pixels[i * 4 + static_cast<std::size_t>(channel)] > 127) {
        sum += glm::dvec2(static_cast<double>(i % static_cast<std::size_t>(width)) + 0.5,
                          static_cast<double>(i / static_cast<std::size_t>(width)) + 0.5);
        ++*count;
      }
    }
    return *count > 0 ? sum / static_cast<double>(*count) : sum;
  }

  // Depth and stencil bits of the eye framebuffer as the driver reports them;
  // both points must hold the depth texture the volume pass is handed.
  static void ExpectWindowDepthAndStencil(DesktopVR& device) {
    const VF::FBO& framebuffer = device.GetFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.m_id);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    GLint depthBits = 0;
    GLint stencilBits = 0;
    GLint depthName = 0;
    GLint stencilName = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE,
                                          &depthBits);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencilBits);
    // The object names tell one combined depth-stencil texture from two separate attachments,
    // which could report the same bit counts.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &depthName);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &stencilName);
    // The default framebuffer is bound again before the checks, since the queries above are
    // finished and GetEyeDepthTexture is called below.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(depthBits, 24);
    EXPECT_EQ(stencilBits, 8);
    EXPECT_EQ(static_cast<std::uint32_t>(depthName), device.GetEyeDepthTexture(0));
    EXPECT_EQ(stencilName, depthName);
  }

  // Immediate mode without a program: with the fixed-function matrices at identity the coordinates
  // are normalised device coordinates, so -1 to 1 spans the viewport. Callers bind program 0
  // first, or a leftover shader would place the corners.
  static void Rectangle(float x0, float y0, float x1, float y1, float z) {
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, z);
    glVertex3f(x1, y0, z);
    glVertex3f(x1, y1, z);
    glVertex3f(x0, y1, z);
    glEnd();
  }

  TestSupport::SessionCore m_core;
  bool m_savedMsaa = false;
};

// One row of the device and MSAA combinations; the name goes into the failure trace.
struct DeviceCase {
  const char* name;
  bool anaglyph;
  bool msaa;
};
const DeviceCase k_deviceCases[] = {
    {"null", false, false}, {"null msaa", false, true}, {"anaglyph", true, false}, {"anaglyph msaa", true, true}};

TEST_F(DesktopVRTest, NullDrawsOneViewAndCopiesItToTheWindow) {
  NullVR device;
  const int width = 200;
  const int height = 100;
  ASSERT_TRUE(device.Init(width, height));
  device.CreateRenderTargets();
  int views = 0;
  // Set to a value other than the one eye Frame binds, 0. A BindEye that recorded its eye would
  // leave 0 here and fail the check after the frame.
  device.SetCurrentEye(1);
  const std::vector<std::uint8_t> pixels = Frame(device, width, height, [&](int, const glm::mat4&) {
    ++views;
    // Overwrites the black that Frame cleared to, so a black window would mean that the copy did
    // not happen.
    glClearColor(0.25f, 0.5f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  });
  EXPECT_EQ(views, 1);
  // The null device keeps the current eye it had.
  EXPECT_EQ(device.GetCurrentEye(), 1);
  // Framebuffer and window agree pixel for pixel: every pixel is the clear.
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    // In eight bits 0.25 is 63.75, rounded to 64, and 0.5 is 127.5, expected as 128. Three
    // different channel values also show up a swapped channel order.
    if (pixels[i] != 64 || pixels[i + 1] != 128 || pixels[i + 2] != 255) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);

  VF::VR::EyeInfo info;
  device.BindEye(0, info);
  EXPECT_EQ(info.width, width);
  EXPECT_EQ(info.height, height);
  EXPECT_FLOAT_EQ(info.tanUp, 0.83849674f);
  EXPECT_FLOAT_EQ(info.tanDown, 0.83849674f);
  // The window is 200 by 100, so the horizontal tangents are twice the vertical ones.
  EXPECT_FLOAT_EQ(info.tanLeft, 2.0f * 0.83849674f);
  EXPECT_FLOAT_EQ(info.tanRight, 2.0f * 0.83849674f);
  EXPECT_EQ(info.eyeMatrix, glm::mat4(1.0f));
  EXPECT_EQ(info.eyePosition, glm::vec3(0.0f));
  EXPECT_FALSE(device.IsMultisampled());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Compares both eye matrices with the model for six camera directions. Straight down and straight
// up are among them because there the direction is parallel to the world's z axis, and a sideways
// axis cannot be had from a cross product of the two.
TEST_F(DesktopVRTest, AnaglyphEyeMatricesMatchTheModel) {
  AnaglyphVR device(&m_core);
  ASSERT_TRUE(device.Init(120, 60));
  const glm::vec3 directions[] = {{0.0f, 1.0f, 0.0f},  {1.0f, 0.0f, 0.0f},   {0.3f, 0.8f, -0.5f},
                                  {0.0f, 0.0f, -1.0f}, {-0.6f, -0.6f, 0.5f}, {0.0f, 0.0f, 1.0f}};
  for (const glm::vec3& d : directions) {
    const glm::vec3 direction = glm::normalize(d);
    m_core.GetCamera()->SetDirection(direction);
    const std::vector<double> expected = RunOracle("eyes " + Floats({direction.x, direction.y, direction.z}));
    // Sixteen elements for each of two eyes. A short list would make the indexing below run past
    // its end, so this check stops the test.
    ASSERT_EQ(expected.size(), 32u);
    for (int eye = 0; eye < 2; ++eye) {
      VF::VR::EyeInfo info;
      device.BindEye(eye, info);
      EXPECT_EQ(device.GetCurrentEye(), eye);
      const float* m = glm::value_ptr(info.eyeMatrix);
      for (int i = 0; i < 16; ++i) {
        // Eye 0 takes values 0 to 15 and eye 1 values 16 to 31, in glm's column-by-column order:
        // eye 1, element 3 is value 19.
        EXPECT_NEAR(m[i], expected[static_cast<std::size_t>(eye * 16 + i)], 2e-6)
            << "direction (" << d.x << ", " << d.y << ", " << d.z << ") eye " << eye << " element " << i;
      }
      EXPECT_FLOAT_EQ(info.tanUp, 0.57699645f);
      EXPECT_FLOAT_EQ(info.tanDown, 0.57699645f);
      EXPECT_FLOAT_EQ(info.tanLeft, 2.0f * 0.57699645f);
      EXPECT_FLOAT_EQ(info.tanRight, 2.0f * 0.57699645f);
    }
  }
  // This test binds eyes but never calls Present, which is what restores the colour mask after a
  // normal frame.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Checks that the eye separation is proportional to the distance from the head to the project, and
// that the last value stays when the project is closed.
TEST_F(DesktopVRTest, AnaglyphSeparationFollowsTheProjectDistance) {
  AnaglyphVR device(&m_core);
  ASSERT_TRUE(device.Init(64, 64));
  VoxelProject project;
  VF::VRWorldTransform* world = m_core.GetVRWorldTransform();
  world->SetTranslation({1.0f, 2.0f, 0.5f});
  world->SetHeadPosition({0.0f, 0.0f, 1.0f});  // at (1, 2, 1.5) in the world
  // The steps build on each other and must keep their order: the third expects the separation the
  // second one left behind.
  struct Step {
    bool withProject;
    glm::vec3 projectPosition;
    float separation;  // expected after BindEye
  };
  // In the second step the project is (0, 3, 4) away from the head, a distance of 5, giving a
  // separation of about 0.17455. In the last it is 0.5 away, giving about 0.01746.
  const Step steps[] = {
      {false, {}, 0.032f},                                  // no project: the default
      {true, {1.0f, 5.0f, 5.5f}, 5.0f * 0.034910105f},      // 3-4-5 away
      {false, {}, 5.0f * 0.034910105f},                     // closed: kept
      {true, {1.0f, 2.0f, 1.5f + 0.5f}, 0.5f * 0.034910105f},  // half a unit above the head
  };
  for (const Step& step : steps) {
    project.GetTransformation()->SetLocalMatrix(glm::translate(glm::mat4(1.0f), step.projectPosition));
    m_core.SetCurrentProject(step.withProject ? &project : nullptr);
    for (int eye = 0; eye < 2; ++eye) {
      VF::VR::EyeInfo info;
      device.BindEye(eye, info);
      EXPECT_NEAR(device.GetEyeSeparation(), step.separation, 1e-6f);
      // Each eye is moved half the separation along x, the left one to the negative side. At
      // 0.17455 the eyes sit at about -0.0873 and +0.0873.
      EXPECT_NEAR(info.eyePosition.x, (eye == 0 ? -0.5f : 0.5f) * step.separation, 1e-6f);
      EXPECT_EQ(info.eyePosition.y, 0.0f);
      EXPECT_EQ(info.eyePosition.z, 0.0f);
    }
  }
  // The project is a local object while the core belongs to the fixture and outlives it, so the
  // pointer is withdrawn before the project is destroyed.
  m_core.SetCurrentProject(nullptr);
  device.Present({});
}

TEST_F(DesktopVRTest, AnaglyphEyesWriteTheirOwnChannels) {
  AnaglyphVR device(&m_core);
  const int size = 64;
  ASSERT_TRUE(device.Init(size, size));
  device.CreateRenderTargets();
  // Which eyes are lit, and the colour the window's centre must then show.
  struct Case {
    bool lightLeft;
    bool lightRight;
    std::uint8_t r, g, b;
  };
  const Case cases[] = {{true, false, 255, 0, 0}, {false, true, 0, 255, 255}, {true, true, 255, 255, 255}};
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> pixels = Frame(device, size, size, [&](int eye, const glm::mat4&) {
      if ((eye == 0 && c.lightLeft) || (eye == 1 && c.lightRight)) {
        // glClear obeys the colour mask, so this white reaches only the channels open to the
        // current eye: red for the left, green and blue for the right. With both eyes lit the two
        // parts add up to white.
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
      }
    });
    const std::size_t centre = (static_cast<std::size_t>(size / 2) * size + size / 2) * 4;
    EXPECT_EQ(pixels[centre], c.r);
    EXPECT_EQ(pixels[centre + 1], c.g);
    EXPECT_EQ(pixels[centre + 2], c.b);
    // Starts as all false, so a query that wrote nothing would fail the check below.
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]) << "Present restores the colour mask";
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DesktopVRTest, AnaglyphDisparityIsZeroAtTheProjectCrossedBeforeUncrossedBehind) {
  const int size = 256;
  AnaglyphVR device(&m_core);
  ASSERT_TRUE(device.Init(size, size));
  device.CreateRenderTargets();
  SphereDrawer spheres;

  const glm::vec3 translation(0.3f, -1.0f, 1.2f);
  const glm::vec3 direction = glm::normalize(glm::vec3(0.0f, 1.0f, -0.25f));
  VF::VRWorldTransform* world = m_core.GetVRWorldTransform();
  world->SetRotation(0.0f);
  world->SetTranslation(translation);
  // With no rotation and the head at the local origin, the head's world position is the
  // translation itself. The project, two units along the view direction, is therefore exactly two
  // units from the head.
  world->SetHeadPosition({0.0f, 0.0f, 0.0f});
  const glm::vec3 projectPosition = translation + 2.0f * direction;
  VoxelProject project;
  project.GetTransformation()->SetLocalMatrix(glm::translate(glm::mat4(1.0f), projectPosition));
  m_core.SetCurrentProject(&project);

  VF::Camera* camera = m_core.GetCamera();
  camera->SetEye(translation);
  camera->SetDirection(direction);
  // Read back from the camera and not taken from the variables above, so the comparison after each
  // frame is with what the camera really held.
  const glm::vec3 savedEye = camera->GetEye();
  const glm::vec3 savedDirection = camera->GetDirection();

  struct Sphere {
    const char* where;
    float distance;
    float radius;
    int sign;  // of left-eye x minus right-eye x: + crossed, - uncrossed
  };
  // The radii grow with the distance to keep the discs of similar size: radius over distance is
  // 0.04, 0.05 and 0.03, or roughly 9, 11 and 7 pixels of radius in this 256-pixel window.
  const Sphere cases[] = {
      {"at the project", 2.0f, 0.08f, 0}, {"before it", 1.0f, 0.05f, 1}, {"behind it", 4.0f, 0.12f, -1}};
  // The order is fixed by the script: window size, translation, head position, project position,
  // view direction, then centre and radius for each sphere.
  std::string arguments = "spheres " + Floats({static_cast<float>(size), static_cast<float>(size)}) +
                          Floats({translation.x, translation.y, translation.z}) + Floats({0.0f, 0.0f, 0.0f}) +
                          Floats({projectPosition.x, projectPosition.y, projectPosition.z}) +
                          Floats({direction.x, direction.y, direction.z});
  for (const Sphere& s : cases) {
    const glm::vec3 c = translation + s.distance * direction;
    arguments += Floats({c.x, c.y, c.z, s.radius});
  }
  const std::vector<double> expected = RunOracle(arguments);
  // Four numbers for each of the three spheres: left x, left y, right x, right y.
  ASSERT_EQ(expected.size(), 12u);

  for (std::size_t i = 0; i < 3; ++i) {
    const Sphere& s = cases[i];
    const glm::vec3 centre = translation + s.distance * direction;
    const std::vector<std::uint8_t> pixels = Frame(device, size, size, [&](int, const glm::mat4& viewProjection) {
      spheres.Draw(viewProjection, centre, s.radius);
    });
    int leftCount = 0;
    int rightCount = 0;
    // Channel 0, red, holds the left eye's picture and channel 1, green, the right eye's, so one
    // window image yields both positions.
    const glm::dvec2 left = Centroid(pixels, size, 0, &leftCount);
    const glm::dvec2 right = Centroid(pixels, size, 1, &rightCount);
    // Guards the centroids: an empty channel would give (0, 0), and a few stray pixels a
    // meaningless position.
    ASSERT_GT(leftCount, 20) << s.where;
    ASSERT_GT(rightCount, 20) << s.where;
    EXPECT_NEAR(left.x, expected[i * 4 + 0], 1.0) << s.where;
    EXPECT_NEAR(left.y, expected[i * 4 + 1], 1.0) << s.where;
    EXPECT_NEAR(right.x, expected[i * 4 + 2], 1.0) << s.where;
    EXPECT_NEAR(right.y, expected[i * 4 + 3], 1.0) << s.where;
    const double disparity = left.x - right.x;
    if (s.sign == 0) {
      EXPECT_NEAR(disparity, 0.0, 0.5) << s.where;
    } else {
      // Multiplying by the sign lets one comparison serve both sides: behind the project a
      // disparity of -3 times -1 is 3 and passes, while +3 becomes -3 and fails.
      EXPECT_GT(disparity * s.sign, 2.0) << s.where << ": disparity " << disparity;
    }
    // Present puts the camera back as it was before the eyes.
    EXPECT_EQ(camera->GetEye(), savedEye);
    EXPECT_NEAR(glm::distance(camera->GetDirection(), savedDirection), 0.0f, 1e-6f);
  }
  m_core.SetCurrentProject(nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DesktopVRTest, MsaaToggleRecreatesOnceWithTheSamplesTheContextHas) {
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  const int size = 64;
  NullVR null;
  AnaglyphVR anaglyph(&m_core);
  DesktopVR* devices[] = {&null, &anaglyph};
  for (DesktopVR* device : devices) {
    // The previous device in the loop left the setting on, so it is turned off before this one is
    // initialised.
    ConfigManager::SetBoolVariable("MSAA", false);
    ASSERT_TRUE(device->Init(size, size));
    device->CreateRenderTargets();
    // A weak pointer watches the colour texture without keeping it alive. It expires when the
    // framebuffer lets the texture go, which makes a re-creation visible from outside.
    std::weak_ptr<VF::Texture> before = device->GetFramebuffer().m_colorTexture;
    device->RefreshMSAA();
    EXPECT_FALSE(before.expired()) << "no change, no re-creation";

    ConfigManager::SetBoolVariable("MSAA", true);
    device->RefreshMSAA();
    EXPECT_TRUE(before.expired()) << "the framebuffer was re-created";
    EXPECT_TRUE(device->IsMultisampled());
    std::weak_ptr<VF::Texture> after = device->GetFramebuffer().m_colorTexture;
    device->RefreshMSAA();
    EXPECT_FALSE(after.expired()) << "re-created once only";

    // 16 samples where the context has them, else as many as it has: the
    // framebuffer is complete and multisampled.
    glBindFramebuffer(GL_FRAMEBUFFER, device->GetFramebuffer().m_id);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    // GL_SAMPLES describes the framebuffer bound just above. On a context limited to 8 samples the
    // expected count is 8.
    EXPECT_EQ(samples, std::min(16, static_cast<int>(maxSamples)));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // A multisampled frame still reaches the window.
    const std::vector<std::uint8_t> pixels = Frame(*device, size, size, [](int, const glm::mat4&) {
      glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    });
    // The green byte of pixel (32, 32). With the anaglyph device green comes from the right eye,
    // the second one drawn, so the frame got through both eyes.
    EXPECT_EQ(pixels[(32 * size + 32) * 4 + 1], 255);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A resized window keeps the multisampled form at the new size.
    const std::vector<std::uint8_t> resized = Frame(*device, 48, 40, [](int, const glm::mat4&) {
      glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    });
    int width = 0;
    int height = 0;
    device->GetFramebuffer().GetSize(width, height);
    EXPECT_EQ(width, 48);
    EXPECT_EQ(height, 40);
    // Pixel (47, 39) is the last of the 48 by 40 image, number 1919 of 0 to 1919. It is lit only
    // if the new size is covered up to its far corner.
    EXPECT_EQ(resized[(39 * 48 + 47) * 4 + 1], 255);
    glBindFramebuffer(GL_FRAMEBUFFER, device->GetFramebuffer().m_id);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, std::min(16, static_cast<int>(maxSamples)));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(DesktopVRTest, ZeroPixelWindowCreatesNothingAndRaisesNoError) {
  for (bool msaa : {false, true}) {
    ConfigManager::SetBoolVariable("MSAA", msaa);
    NullVR null;
    AnaglyphVR anaglyph(&m_core);
    DesktopVR* devices[] = {&null, &anaglyph};
    for (DesktopVR* device : devices) {
      // A window without pixels is not a failure: Init still has to return true.
      ASSERT_TRUE(device->Init(0, 0));
      device->CreateRenderTargets();
      EXPECT_EQ(device->GetFramebuffer().m_id, VF::FBO::k_noFramebuffer);
      EXPECT_EQ(device->GetEyeDepthTexture(0), 0u);
      int views = 0;
      Frame(*device, 0, 0, [&](int, const glm::mat4&) { ++views; });
      // The eye loop runs as usual with no framebuffer behind it, so the callback is called once
      // per eye.
      EXPECT_EQ(views, device->GetEyeCount());
      VF::VR::EyeInfo info;
      device->BindEye(0, info);
      // Zero width over zero height would give NaN as the aspect ratio, and the tangents with it.
      EXPECT_TRUE(std::isfinite(info.tanLeft));
      device->Present({});
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "msaa " << msaa;

      // The window comes back: the targets follow, made on demand.
      device->SetViewportSize({32, 16, 32, 16});
      const std::uint32_t depth = device->GetEyeDepthTexture(0);
      EXPECT_NE(depth, 0u);
      EXPECT_EQ(glIsTexture(depth), GL_TRUE);
      // Minimised again: the storage is kept, nothing is resized to zero.
      device->SetViewportSize({0, 0, 0, 0});
      Frame(*device, 0, 0, [](int, const glm::mat4&) {});
      int width = 0;
      int height = 0;
      device->GetFramebuffer().GetSize(width, height);
      // The framebuffer still reports 32 by 16 after a whole frame at zero size.
      EXPECT_EQ(width, 32);
      EXPECT_EQ(height, 16);
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "msaa " << msaa;
    }
  }
}

// Takes one framebuffer through creation, resizing, the switch to MSAA, resizing while
// multisampled, and the switch back, checking the attachments after each. The order matters, since
// each step starts from the state the last one left.
TEST_F(DesktopVRTest, EyeFramebufferKeepsDepthAndStencilThroughResizesAndMsaaSwitches) {
  NullVR null;
  AnaglyphVR anaglyph(&m_core);
  DesktopVR* devices[] = {&null, &anaglyph};
  for (DesktopVR* device : devices) {
    ConfigManager::SetBoolVariable("MSAA", false);
    ASSERT_TRUE(device->Init(32, 32));
    device->CreateRenderTargets();
    {
      // The checks sit in a shared helper, so a failure there would not tell which step it belongs
      // to; the trace adds that and ends with its braces.
      SCOPED_TRACE("created");
      ExpectWindowDepthAndStencil(*device);
    }
    device->SetViewportSize({48, 40, 48, 40});
    {
      SCOPED_TRACE("resized");
      ExpectWindowDepthAndStencil(*device);
    }
    ConfigManager::SetBoolVariable("MSAA", true);
    device->RefreshMSAA();
    ASSERT_TRUE(device->IsMultisampled());
    {
      SCOPED_TRACE("multisampled");
      ExpectWindowDepthAndStencil(*device);
    }
    device->SetViewportSize({20, 24, 20, 24});
    {
      SCOPED_TRACE("multisampled, resized");
      ExpectWindowDepthAndStencil(*device);
      int width = 0;
      int height = 0;
      device->GetFramebuffer().GetSize(width, height);
      EXPECT_EQ(width, 20);
      EXPECT_EQ(height, 24);
    }
    // Init after an MSAA change recreates the framebuffer in the other form.
    ConfigManager::SetBoolVariable("MSAA", false);
    // The size is the one already in use, so the MSAA setting is the sole difference that can make
    // Init build a new framebuffer.
    ASSERT_TRUE(device->Init(20, 24));
    {
      SCOPED_TRACE("recreated single-sampled");
      ExpectWindowDepthAndStencil(*device);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// What the view's stencil groups do in the eye framebuffer: a panel drawn
// with REPLACE keeps a later NOTEQUAL draw off its pixels. Each eye clears
// the stencil as the view does; the window shows the result.
TEST_F(DesktopVRTest, StencilWrittenInAnEyeMasksALaterDraw) {
  const int size = 32;
  for (const DeviceCase& test : k_deviceCases) {
    SCOPED_TRACE(test.name);
    ConfigManager::SetBoolVariable("MSAA", test.msaa);
    std::unique_ptr<DesktopVR> device;
    if (test.anaglyph) {
      device = std::make_unique<AnaglyphVR>(&m_core);
    } else {
      device = std::make_unique<NullVR>();
    }
    ASSERT_TRUE(device->Init(size, size));
    device->CreateRenderTargets();
    const std::vector<std::uint8_t> pixels = Frame(*device, size, size, [](int, const glm::mat4&) {
      // Frame turned the depth test on. Both rectangles lie at z 0, and the default GL_LESS would
      // reject the second one over the panel by itself, hiding a stencil that does not work.
      glDisable(GL_DEPTH_TEST);
      glClear(GL_STENCIL_BUFFER_BIT);
      glUseProgram(0);
      glEnable(GL_STENCIL_TEST);
      // Keeps the stored value where the stencil test fails and writes the reference value where
      // it passes, whatever the depth test says.
      glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
      glStencilMask(0xFF);
      glStencilFunc(GL_ALWAYS, 1, 0xFF);
      glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
      Rectangle(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f);  // pixels 8..23 on both axes
      // With writes masked off, the blue rectangle tests against the panel's 1 without changing
      // it. It covers the whole view but passes only where the stored value is still 0.
      glStencilMask(0);
      glStencilFunc(GL_NOTEQUAL, 1, 0xFF);
      glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
      Rectangle(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f);
      glDisable(GL_STENCIL_TEST);
      // glClear obeys the stencil mask too. Left at 0, it would turn the next eye's stencil clear
      // into nothing, and the old panel would remain.
      glStencilMask(0xFF);
      glStencilFunc(GL_ALWAYS, 1, 0xFF);
      glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    });
    int wrong = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        // NDC -0.5 and 0.5 fall on pixel edges 8 and 24 of 32.
        const bool masked = x >= 8 && x < 24 && y >= 8 && y < 24;
        const std::uint8_t* pixel = &pixels[static_cast<std::size_t>((y * size + x) * 4)];
        // White panel, blue surroundings: blue is 255 everywhere, so red and green tell whether
        // the mask held. The anaglyph device must give the same picture, put together from its two
        // eyes.
        const std::uint8_t expected[3] = {static_cast<std::uint8_t>(masked ? 255 : 0),
                                          static_cast<std::uint8_t>(masked ? 255 : 0), 255};
        if (pixel[0] != expected[0] || pixel[1] != expected[1] || pixel[2] != expected[2]) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "centre pixel " << int(pixels[(16 * size + 16) * 4]) << ","
                        << int(pixels[(16 * size + 16) * 4 + 1]) << "," << int(pixels[(16 * size + 16) * 4 + 2]);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// The volume pass reads the scene depth through GetEyeDepthTexture, with a
// sampler2D or, multisampled, a sampler2DMS: a depth-stencil texture must
// still give it depth. A quad at NDC z 0.5 leaves depth 0.75 on the left
// half, the clear leaves 1 on the right.
TEST_F(DesktopVRTest, EyeDepthTextureStillSamplesTheSceneDepth) {
  const int width = 32;
  const int height = 16;
  for (const bool msaa : {false, true}) {
    SCOPED_TRACE(msaa ? "multisampled" : "single-sampled");
    ConfigManager::SetBoolVariable("MSAA", msaa);
    NullVR device;
    ASSERT_TRUE(device.Init(width, height));
    device.CreateRenderTargets();
    Frame(device, width, height, [](int, const glm::mat4&) {
      glUseProgram(0);
      // The rectangle's edge at x 0 falls on the border between pixels 15 and 16. No pixel is
      // partly covered, so reading a single sample is enough in the multisampled case.
      Rectangle(-1.0f, -1.0f, 0.0f, 1.0f, 0.5f);
    });

    const std::string sampler = msaa ? "sampler2DMS" : "sampler2D";
    // The last argument of texelFetch is the mip level for sampler2D and the sample index for
    // sampler2DMS. Zero is valid for both, so one source text serves either sampler.
    const std::string fragment = "#version 330\nuniform " + sampler +
                                 " u_depth;\nout vec4 o_depth;\n"
                                 "void main() { o_depth = vec4(texelFetch(u_depth, ivec2(gl_FragCoord.xy), 0).r); }\n";
    // Makes one triangle from the vertex numbers alone, with corners (-1, -1), (3, -1) and (-1,
    // 3). It covers the whole viewport, so every pixel fetches its own texel.
    const GLuint program = TestSupport::CompileProgram(
        "#version 330\nvoid main() { vec2 p = vec2((gl_VertexID & 1) * 4 - 1, (gl_VertexID & 2) * 2 - 1);\n"
        "gl_Position = vec4(p, 0.0, 1.0); }\n",
        fragment.c_str());
    ASSERT_NE(program, 0u);
    // A float target keeps the fetched depth nearly exact; eight bits per channel would be too
    // coarse for the 1e-6 tolerance below.
    VF::FloatFBO target;
    ASSERT_EQ(target.Init(width, height), 0);
    target.Bind();
    glViewport(0, 0, width, height);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE4);
    const GLenum textureTarget = msaa ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    glBindTexture(textureTarget, device.GetEyeDepthTexture(0));
    // The sampler uniform takes the plain unit number, 4, which must match the GL_TEXTURE4 made
    // active above.
    glUniform1i(glGetUniformLocation(program, "u_depth"), 4);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(textureTarget, 0);
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
    // Filled with -1, which is no possible depth, so pixels the read did not deliver count as
    // wrong.
    std::vector<float> depth(static_cast<std::size_t>(width * height), -1.0f);
    glReadPixels(0, 0, width, height, GL_RED, GL_FLOAT, depth.data());
    target.UnbindAll();
    glDeleteProgram(program);

    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const float expected = x < width / 2 ? 0.75f : 1.0f;
        if (std::abs(depth[static_cast<std::size_t>(y * width + x)] - expected) > 1e-6f) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "left " << depth[0] << " right " << depth[static_cast<std::size_t>(width - 1)];
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

}  // namespace

namespace {

// Where the view's centre lands, in pixels from the left, for tangents of a
// window `width` wide: the centre ray's share of the frustum's width.
float CentrePixel(const VF::VR::EyeInfo& info, int width) {
  // Equal tangents put the centre ray in the middle: 600 of 1200. A left tangent holding 0.76 of
  // the sum puts it at pixel 912. The tangents must not add up to zero.
  return static_cast<float>(width) * info.tanLeft / (info.tanLeft + info.tanRight);
}

}  // namespace

TEST_F(DesktopVRTest, AViewShiftMovesTheCentreByThosePixelsAndKeepsTheFrustumsWidth) {
  NullVR device;
  const int width = 1200;
  ASSERT_TRUE(device.Init(width, 800));
  // The full horizontal extent for 1200 by 800: an aspect of 1.5 times the vertical tangent, once
  // for each side.
  const float full = 2.0f * 1.5f * NullVR::k_tangent;
  struct Case {
    float shift;
    float centre;  // the pixel the centre ray lands on
  };
  // Beyond nine tenths of the half width the centre stays at that edge.
  for (const Case& c : {Case{0.0f, 600.0f}, Case{312.0f, 912.0f}, Case{-150.0f, 450.0f}, Case{5000.0f, 1140.0f},
                        Case{std::nanf(""), 1140.0f}}) {
    SCOPED_TRACE(c.shift);
    device.SetViewShift(c.shift);
    VF::VR::EyeInfo info;
    device.BindEye(0, info);
    // Expected is 600 plus the shift, held within 540 pixels of the middle: 312 gives 912, while
    // 5000 stops at 1140. NaN must end at that same edge; a NaN in the tangents would fail this
    // comparison.
    EXPECT_NEAR(CentrePixel(info, width), c.centre, 1e-3f);
    // What one side gains the other loses. A changed sum would stretch the picture as well as move
    // it.
    EXPECT_NEAR(info.tanLeft + info.tanRight, full, 1e-5f);
    EXPECT_FLOAT_EQ(info.tanUp, NullVR::k_tangent);
    EXPECT_FLOAT_EQ(info.tanDown, NullVR::k_tangent);
  }
}
