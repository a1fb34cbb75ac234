// The sky box of the scene: every pixel of axis, oblique and translated
// views against a numpy cube-map lookup (scripts/skybox_oracle.py), the
// built-in neutral grey cube from data.vf, the brightness, the green screen,
// the texture kept across index changes, and the files that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/vec3.hpp>

#include "meshdrawtestsupport.h"
#include "shadertestsupport.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "configsettings/configmanager.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfscene/vfscene.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

using MeshDrawTestSupport::Take;

constexpr int k_size = 32;
constexpr float k_fieldOfView = 90.0f;
constexpr float k_near = 0.1f;
constexpr float k_far = 100.0f;

// An sRGB render target, as the application draws into: the sRGB texels are
// decoded when sampled and encoded again when written.
class SrgbTarget : public MeshDrawTestSupport::Target {
 public:
  SrgbTarget() : Target(k_size, GL_SRGB8_ALPHA8) {
    glEnable(GL_FRAMEBUFFER_SRGB);
    Clear(0, 0, 0, 0);
  }
  ~SrgbTarget() { glDisable(GL_FRAMEBUFFER_SRGB); }
  SrgbTarget(const SrgbTarget&) = delete;
  SrgbTarget& operator=(const SrgbTarget&) = delete;

  bool AllClear() const {
    for (std::uint8_t value : Read()) {
      if (value != 0) return false;
    }
    return true;
  }
};

struct View {
  const char* name;
  glm::vec3 eye;
  glm::vec3 target;
  glm::vec3 up;
};

std::string Vector(const glm::vec3& v) {
  std::ostringstream text;
  text << v.x << "," << v.y << "," << v.z;
  return text.str();
}

VF::Camera MakeCamera(const View& view) {
  VF::Camera camera;
  camera.SetFieldOfView(k_fieldOfView, 1.0f);
  camera.SetClipPlanes(k_near, k_far);
  camera.SetUp(view.up);
  camera.SetEye(view.eye);
  camera.LookAt(view.target);
  camera.Update();
  return camera;
}

class SkyboxTest : public TestSupport::GlTest {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TestSupport::TempDir();
    s_fixtureStatus = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + Script() + " fixtures " +
                                              TestSupport::ShellQuote((*s_dir / "Textures").string()));
    VF::FileSystem::AddResourcesSearchPath(s_dir->Path());
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    ShaderTestSupport::MountDataVf();
    ASSERT_EQ(s_fixtureStatus, 0) << "skybox_oracle.py fixtures failed";
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    ConfigManager::m_variables.SetFloat("skyboxBrightness", 1.0f);
    VF::Shader::ResetCurrentProgram();
    Take();
  }
  void TearDown() override {
    // The sky box leaves attribute array 0 enabled by design.
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    VF::Shader::ResetCurrentProgram();
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    TestSupport::GlTest::TearDown();
  }

  static std::string Script() {
    return TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/skybox_oracle.py");
  }

  // Draws the view and compares every pixel the oracle is sure of, +-1.
  static void ExpectView(VF::Scene& scene, int index, const std::string& pvr, const View& view, float brightness) {
    SCOPED_TRACE(view.name);
    std::string expected;
    const std::string command = std::string(VOXMIRA_PYTHON) + " " + Script() + " expect " +
                                TestSupport::ShellQuote(pvr) + " " + std::to_string(k_size) + " " +
                                std::to_string(brightness) + " " + Vector(view.eye) + " " + Vector(view.target) +
                                " " + Vector(view.up) + " " + std::to_string(k_fieldOfView) + " " +
                                std::to_string(k_near) + " " + std::to_string(k_far);
    ASSERT_EQ(TestSupport::RunCommand(command, &expected), 0) << command;

    ConfigManager::m_variables.SetFloat("skyboxBrightness", brightness);
    SrgbTarget target;
    scene.DrawSkybox(MakeCamera(view), index);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<std::uint8_t> pixels = target.Read();

    std::istringstream lines(expected);
    int x = 0, y = 0, count = 0, wrong = 0;
    int rgba[4];
    while (lines >> x >> y >> rgba[0] >> rgba[1] >> rgba[2] >> rgba[3]) {
      ++count;
      const std::size_t at = static_cast<std::size_t>((y * k_size + x) * 4);
      bool same = true;
      for (int c = 0; c < 4; ++c) same = same && std::abs(static_cast<int>(pixels[at + c]) - rgba[c]) <= 1;
      if (!same && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int(pixels[at]) << " " << int(pixels[at + 1]) << " "
                      << int(pixels[at + 2]) << " " << int(pixels[at + 3]) << ", numpy says " << rgba[0] << " "
                      << rgba[1] << " " << rgba[2] << " " << rgba[3];
      }
    }
    EXPECT_EQ(wrong, 0) << "of " << count << " pixels";
    // Face edges and texel borders are left out, but never most of a view.
    EXPECT_GT(count, k_size * k_size * 3 / 4);
  }

  // The fixture cube with nearest-texel sampling, so that every texel of a
  // face is seen where GL's face-selection rule puts it.
  static void UseNearestTexels(VF::Scene& scene) {
    ASSERT_NE(scene.GetSkyboxTexture(), nullptr);
    glBindTexture(GL_TEXTURE_CUBE_MAP, scene.GetSkyboxTexture()->GetName());
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  }

  static TestSupport::TempDir* s_dir;
  static int s_fixtureStatus;
};

TestSupport::TempDir* SkyboxTest::s_dir = nullptr;
int SkyboxTest::s_fixtureStatus = -1;

const View k_axisViews[] = {
    {"+x", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},  {"-x", {0, 0, 0}, {-1, 0, 0}, {0, 0, 1}},
    {"+y", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {"-y", {0, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    {"+z", {0, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {"-z", {0, 0, 0}, {0, 0, -1}, {0, 1, 0}},
};
const View k_obliqueViews[] = {
    {"oblique up", {0, 0, 0}, {1, 0.7f, 0.4f}, {0, 0, 1}},
    {"oblique down", {0, 0, 0}, {-0.6f, -1, -0.8f}, {0, 0, 1}},
    {"rolled", {0, 0, 0}, {0.3f, 1, -0.2f}, {1, 0, 1}},
};
// The box moves by a fortieth of the camera's translation: from (40, 0, 0)
// it is drawn as from (1, 0, 0), on its +x face, which the near plane then
// cuts away when the camera looks along it.
const View k_translatedViews[] = {
    {"from (40,0,0) oblique", {40, 0, 0}, {0, 30, 10}, {0, 0, 1}},
    {"from (40,0,0) along +y", {40, 0, 0}, {40, 1, 0}, {0, 0, 1}},
    {"from (40,0,0) towards the centre", {40, 0, 0}, {0, 0, 0}, {0, 0, 1}},
    {"from (-20,32,12)", {-20, 32, 12}, {1, 33, 11}, {0, 0, 1}},
};

TEST_F(SkyboxTest, EveryPixelEqualsANumpyCubeMapLookup) {
  VF::Scene scene;
  scene.LoadSkybox(true, 7);
  UseNearestTexels(scene);
  const std::string pvr = (*s_dir / "Textures" / "skybox_7.pvr").string();
  for (const View& view : k_axisViews) ExpectView(scene, 7, pvr, view, 1.0f);
  for (const View& view : k_obliqueViews) ExpectView(scene, 7, pvr, view, 1.0f);
  for (const View& view : k_translatedViews) ExpectView(scene, 7, pvr, view, 1.0f);
  // The brightness scales the colour in linear light.
  ExpectView(scene, 7, pvr, k_obliqueViews[0], 0.5f);
  ExpectView(scene, 7, pvr, k_axisViews[2], 0.25f);
  const MeshDrawTestSupport::Counts counts = Take();
  EXPECT_EQ(counts.drawCalls, 15);
  EXPECT_EQ(counts.triangles, 15 * 12);
}

// The sky of a room with no sky box of its own: every direction, up and
// down too, shows one neutral grey (no hue, no face told from another).
TEST_F(SkyboxTest, TheBuiltInSkyboxIsOneNeutralGreyEveryWay) {
  VF::Scene scene;
  scene.LoadSkybox(true, 0);
  ASSERT_NE(scene.GetSkyboxTexture(), nullptr);
  EXPECT_TRUE(scene.GetSkyboxTexture()->IsCubeMap());
  const std::string pvr = std::string(VOXMIRA_GENERATED_PACK_DIR) + "/Textures/skybox_0.pvr";
  for (const View& view : k_axisViews) ExpectView(scene, 0, pvr, view, 1.0f);
  ExpectView(scene, 0, pvr, k_obliqueViews[1], 1.0f);
  ExpectView(scene, 0, pvr, k_translatedViews[0], 1.0f);
  ConfigManager::m_variables.SetFloat("skyboxBrightness", 1.0f);
  std::vector<std::uint8_t> first;
  for (const View& view : k_axisViews) {
    SCOPED_TRACE(view.name);
    SrgbTarget target;
    scene.DrawSkybox(MakeCamera(view), 0);
    const std::vector<std::uint8_t> pixels = target.Read();
    ASSERT_GE(pixels.size(), 4u);
    if (first.empty()) first.assign(pixels.begin(), pixels.begin() + 4);
    EXPECT_EQ(first[0], first[1]);
    EXPECT_EQ(first[1], first[2]);
    EXPECT_GT(first[0], 0);
    int other = 0;
    for (std::size_t at = 0; at < pixels.size(); at += 4)
      if (!std::equal(first.begin(), first.end(), pixels.begin() + static_cast<std::ptrdiff_t>(at))) ++other;
    EXPECT_EQ(other, 0) << "pixels unlike " << int(first[0]) << " " << int(first[1]) << " " << int(first[2]);
  }
}

TEST_F(SkyboxTest, GreenScreenClearsToTheConfiguredColourAsGiven) {
  struct Case {
    std::uint32_t argb;
    std::vector<std::uint8_t> pixel;
  };
  const Case cases[] = {
      {0xFF00FF00u, {0, 255, 0, 255}},
      {0x0000FF00u, {0, 255, 0, 255}},  // the alpha byte is not used
      // Written without sRGB encoding: 0x80 stays 128 in an sRGB target.
      {0x7F804020u, {128, 64, 32, 255}},
  };
  VF::Scene scene;
  scene.LoadSkybox(true, VF::Scene::k_skyboxNone);
  for (const Case& c : cases) {
    ConfigManager::m_variables.SetInt("greenScreenColorARGB", static_cast<int>(c.argb));
    SrgbTarget target;
    scene.DrawSkybox(MakeCamera(k_axisViews[0]), VF::Scene::k_skyboxGreenScreen);
    const std::vector<std::uint8_t> pixels = target.Read();
    for (std::size_t at = 0; at < pixels.size(); at += 4) {
      ASSERT_EQ(std::vector<std::uint8_t>(pixels.begin() + at, pixels.begin() + at + 4), c.pixel)
          << std::hex << c.argb << " at byte " << std::dec << at;
    }
    EXPECT_TRUE(glIsEnabled(GL_FRAMEBUFFER_SRGB));
  }
  EXPECT_EQ(Take().drawCalls, 0);
}

TEST_F(SkyboxTest, AnIndexKeepsItsTextureAcrossNoneAndIsNotLoadedAgain) {
  // The file of index 3 is replaced by a 2D texture after the first load:
  // a second load would be refused, so a drawn cube shows it was not read
  // again.
  const std::filesystem::path file = *s_dir / "Textures" / "skybox_3.pvr";
  const std::string cube = TestSupport::ReadFileBytes(file);
  TestSupport::LogCapture log;
  VF::Scene scene;
  scene.LoadSkybox(true, VF::Scene::k_skyboxNone);
  EXPECT_EQ(scene.GetSkyboxTexture(), nullptr);
  {
    SrgbTarget target;
    scene.DrawSkybox(MakeCamera(k_axisViews[0]), 3);
    EXPECT_FALSE(target.AllClear());
  }
  ASSERT_NE(scene.GetSkyboxTexture(), nullptr);
  const VF::Texture* loaded = scene.GetSkyboxTexture().get();
  TestSupport::WriteFileBytes(file, TestSupport::ReadFileBytes(*s_dir / "Textures" / "skybox_8.pvr"));

  for (int index : {3, VF::Scene::k_skyboxNone, -5, 3}) {
    SCOPED_TRACE(index);
    SrgbTarget target;
    scene.DrawSkybox(MakeCamera(k_obliqueViews[0]), index);
    EXPECT_EQ(scene.GetSkyboxIndex(), index);
    EXPECT_EQ(scene.GetSkyboxTexture().get(), loaded);
    EXPECT_EQ(target.AllClear(), index < 0);
  }
  EXPECT_EQ(Take().drawCalls, 3);
  EXPECT_FALSE(log.Has("skybox_3.pvr")) << log.Text();
  TestSupport::WriteFileBytes(file, cube);
}

TEST_F(SkyboxTest, TexturesThatAreNotCubeMapsAreRefusedAndNothingIsDrawn) {
  struct Case {
    int index;
    const char* logged;
  };
  const Case cases[] = {
      {8, "Sky box texture 'skybox_8.pvr' is not a cube map"},
      {9, "Sky box texture 'skybox_9.pvr' could not be loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    TestSupport::LogCapture log;
    VF::Scene scene;
    scene.LoadSkybox(true, 7);
    SrgbTarget target;
    scene.DrawSkybox(MakeCamera(k_axisViews[0]), c.index);
    EXPECT_TRUE(target.AllClear());
    EXPECT_EQ(scene.GetSkyboxTexture(), nullptr);
    EXPECT_EQ(Take().drawCalls, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(log.Count(c.logged), 1u) << log.Text();
    // Drawing again with the same index neither reloads nor reports again.
    scene.DrawSkybox(MakeCamera(k_axisViews[0]), c.index);
    EXPECT_EQ(log.Count(c.logged), 1u);
  }
}

TEST_F(SkyboxTest, WithoutItsResourcesTheSkyboxDrawsNothing) {
  VF::Scene scene;
  SrgbTarget target;
  scene.DrawSkybox(MakeCamera(k_axisViews[0]), 7);
  ASSERT_NE(scene.GetSkyboxTexture(), nullptr);
  EXPECT_TRUE(target.AllClear());
  EXPECT_EQ(Take().drawCalls, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
