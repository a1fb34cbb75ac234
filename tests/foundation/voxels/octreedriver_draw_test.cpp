// The drawing pass of the octree driver over a real project, real render
// schemes and a real context: the draw list, checked by an independent
// Python model of the node numbering (each node once, the boxes its number
// implies, no overlap, front to back), and the one rule by which both the
// update and the draw list refine, so that a picture never mixes frames.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "octreedrivertestaccess.h"
#include "projects/itransformation.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

// Streams a project written to a temporary folder into the octree driver by alternating Draw and
// Update, then hands the outcome to Python scripts that judge it and print a verdict. Open comes
// first, because it creates the driver that Draw, Settle and CheckWithPython use. Settle repeats
// passes until no block is missing, and its last Draw leaves the list that the tests read. The
// first two tests judge that list, by order and by frame, and the third judges rendered pixels.
// SetUp overrides global configuration values, which TearDown writes back.
class OctreeDrawTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    // The base class goes first, since the GL calls further down need a current context.
    GlTest::SetUp();
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    VariableConfigurations& v = ConfigManager::m_variables;
    // These variables are global to the process, so the old values are kept for TearDown; without
    // that, later tests would run with the settings made here.
    m_saved = {v.GetInt("fallbackVideoMemoryMB"), v.GetInt("maxLevel")};
    m_savedBlockStop = v.GetFloat("blockStop");
    v.SetInt("fallbackVideoMemoryMB", 64);
    v.SetInt("maxLevel", 0);
    v.SetFloat("blockStop", 1.0f);
    ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml"));
    m_schemes = std::make_unique<RenderSchemes>();
    m_schemes->ActivateRender(0);
    m_renderer.Init(16, 16);

    m_camera.SetFieldOfView(60.0f, 1.0f);
    m_camera.SetClipPlanes(0.01f, 100.0f);
    m_camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    // Oblique, so that siblings lie at distinct distances.
    m_camera.SetEye(glm::vec3(1.3f, 0.7f, 2.6f));
    m_camera.LookAt(glm::vec3(0.0f));
    // Set by hand and not derived from the viewport: 64 pixels over 60 degrees would give only
    // about 61 pixels per radian.
    m_camera.SetPixelsPerRadian(2000.0f);
    m_camera.Update();

    glGenTextures(1, &m_depth);
    glBindTexture(GL_TEXTURE_2D, m_depth);
    // The same 64 by 64 size as the viewport in Draw; a test that renders at another size has to
    // allocate this texture again.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 64, 64, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  void TearDown() override {
    glDeleteTextures(1, &m_depth);
    // The driver was given a raw pointer to the schemes in Open, so it is destroyed before them,
    // and both go while the base class still keeps the context.
    m_driver.reset();
    m_schemes.reset();
    GetSchemeRenders().clear();
    VariableConfigurations& v = ConfigManager::m_variables;
    v.SetInt("fallbackVideoMemoryMB", m_saved.first);
    v.SetInt("maxLevel", m_saved.second);
    v.SetFloat("blockStop", m_savedBlockStop);
    GlTest::TearDown();
  }

  // 128^3 in 32^3 bricks, two levels below the root.
  void Open(int frames) {
    // Two levels of halving give 4 bricks per axis, 4 * 32 = 128 voxels. With eight children per
    // node the tree has 1 + 8 + 64 = 73 nodes, and the leaves are nodes 9 to 72.
    m_project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(32), 2, frames);
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false);
    m_driver->SetUseFakeHeadPosition(true);
    // The head is pinned to the camera's eye, so the viewpoint stays the same from pass to pass
    // and the view can settle.
    m_driver->SetFakeHeadPosition(m_camera.GetEye());
  }

  void Draw() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 64, 64);
    m_driver->Draw(m_depth, false, &m_camera);
  }

  void Settle() {
    int quiet = 0;
    // Ends after two passes in a row with nothing missing; a single missing block starts the count
    // again. Missing counts of 3, 0, 1, 0, 0 finish on the fifth pass. The limit of 600 passes,
    // each with a 2 ms pause for loading, keeps a stalled driver from hanging the test.
    for (int i = 0; i < 600 && quiet < 2; ++i) {
      Draw();
      m_driver->Update();
      quiet = m_driver->GetMissingBlockCount() == 0 ? quiet + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A fatal assertion in a helper leaves only the helper, so the calling test runs on; the tests
    // therefore check the size of the draw list themselves.
    ASSERT_EQ(quiet, 2) << "the view never settled";
    // The loop ends on an Update, so one more Draw is needed for a list that reflects the final
    // state.
    Draw();
  }

  std::string CheckWithPython(const std::vector<DrawItem>& items) {
    OctreeDriverTestAccess access(*m_driver);
    // The eye is taken from the driver, in the space of the item boxes, because the front to back
    // order is judged by distance within that space.
    const glm::vec3 eye = access.EyeLocal();
    const auto triple = [](const glm::vec3& v) {
      // std::to_string keeps six decimals, which is exact for these boxes: a root from -1 to 1
      // split twice has its edges at multiples of 0.5.
      return "[" + std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z) + "]";
    };
    std::string json = "{\"k\":8,\"eye\":" + triple(eye) + ",\"rootMin\":[-1,-1,-1],\"rootMax\":[1,1,1],\"items\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) json += ",";
      json += "{\"node\":" + std::to_string(items[i].node) + ",\"min\":" + triple(items[i].min) +
              ",\"max\":" + triple(items[i].max) + "}";
    }
    json += "]}";
    const std::filesystem::path path = m_dir / "list.json";
    TestSupport::WriteFileBytes(path, json);
    std::string output;
    // Error output is merged into the result, so a script that crashes shows its message in the
    // failed expectation. The exit code is not looked at; callers accept only text that starts
    // with "ok", and empty output fails too.
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/drawlist_order.py") +
                                " " + TestSupport::ShellQuote(path.string()) + " 2>&1",
                            &output);
    return output;
  }

  TestSupport::TempDir m_dir;
  ProjectIO::Project m_project;
  ITransformation m_transformation;
  std::unique_ptr<RenderSchemes> m_schemes;
  DenseVoxelRenderer m_renderer;
  std::unique_ptr<OctreeDriver> m_driver;
  VF::Camera m_camera;
  unsigned m_depth = 0;
  std::pair<int, int> m_saved{0, 0};
  float m_savedBlockStop = 1.0f;
};

TEST_F(OctreeDrawTest, SettledListDrawsEveryLeafOnceFrontToBack) {
  Open(1);
  Settle();
  const std::vector<DrawItem> items = m_driver->GetDrawList();
  // Close enough that the whole tree refines to its 64 leaves.
  EXPECT_EQ(items.size(), 64u);
  const std::string verdict = CheckWithPython(items);
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

TEST_F(OctreeDrawTest, AfterAFrameChangeOnlyBricksOfTheNewFrameAreDrawn) {
  Open(2);
  Settle();
  ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
  OctreeDriverTestAccess access(*m_driver);
  m_driver->SetFrame(1);
  // Every brick still holds frame 0: nothing of it may be drawn now, and
  // while frame 1 streams in every drawn brick is of frame 1.
  Draw();
  EXPECT_TRUE(m_driver->GetDrawList().empty());
  for (int i = 0; i < 600; ++i) {
    // Update comes before Draw, so each list is checked right after new bricks may have arrived,
    // which is when a mix of frames would show.
    m_driver->Update();
    Draw();
    for (const DrawItem& item : m_driver->GetDrawList())
      ASSERT_EQ(access.BrickFrame(item.node), 1) << "node " << item.node << " after update " << i;
    // Both conditions are needed: the list can be short while blocks are still missing, and only
    // 64 items show that the new frame has reached every leaf.
    if (m_driver->GetMissingBlockCount() == 0 && m_driver->GetDrawList().size() == 64u) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string verdict = CheckWithPython(m_driver->GetDrawList());
  EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
}

// Maximum intensity across 64 bricks against a numpy caster of the ray
// model: the bricks join on one sample lattice, and each pass composites
// with what the nearer bricks left.
TEST_F(OctreeDrawTest, MaximumIntensityMatchesTheNumpyCaster) {
  // Shared by both textures, the viewport, the read-back and the JSON, which must agree for the
  // pixels to line up with the caster's.
  constexpr int k_size = 96;
  // Leaves hold 10 ... 73: the window maps them to 1/8 ... 0.91.
  constexpr float k_window = 80.0f;
  m_schemes->SetCurrentPalette(0);
  RenderSchemes::Render* render = m_schemes->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  auto* window = render->GetVec2Uniform("Window");
  ASSERT_NE(window, nullptr);
  // The division by 65535 expresses the limit as a fraction of the 16-bit range. Neighbouring leaf
  // values end up 1/80 apart, about 3 steps of an 8-bit channel, so a wrong brick remains visible
  // in the picture.
  window->value = glm::vec2(0.0f, k_window / 65535.0f);
  // With interpolation off, a sample takes the value of one voxel and no blend across a brick
  // face.
  ConfigManager::m_variables.SetBool("interpolateVoxels", false);
  Open(1);
  Settle();
  ASSERT_EQ(m_driver->GetDrawList().size(), 64u);

  GLuint colour = 0;
  GLuint framebuffer = 0;
  glGenTextures(1, &colour);
  glBindTexture(GL_TEXTURE_2D, colour);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, k_size, k_size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, m_depth);
  // Allocates the fixture's depth texture again at the picture's size, as it serves both as
  // attachment and as the depth input of Draw.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, k_size, k_size, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m_depth, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, k_size, k_size);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClearDepth(1.0);
  // glClear leaves depth untouched while depth writes are masked, and the passes drawn by Settle
  // may have left the mask off.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Calls the driver directly, because the fixture's Draw would bind framebuffer 0 and a 64 by 64
  // viewport.
  m_driver->Draw(m_depth, false, &m_camera);
  // Bound again so that the read-back does not depend on what the driver left bound.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_size, k_size);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &colour);
  ConfigManager::m_variables.SetBool("interpolateVoxels", true);

  const glm::mat4 view = m_camera.GetView();
  std::string json = "{\"size\":" + std::to_string(k_size) + ",\"fov\":60,\"window\":" + std::to_string(k_window) +
                     ",\"view\":[";
  // glm indexes by column first, so the matrix is written column after column: entry 1 is column
  // 0, row 1, and entries 12 to 14 are the translation.
  for (int i = 0; i < 16; ++i) json += (i > 0 ? "," : "") + std::to_string(view[i / 4][i % 4]);
  json += "]}";
  TestSupport::WriteFileBytes(m_dir / "case.json", json);
  // Raw bytes, 96 * 96 * 4 = 36864 of them; building the string from iterators keeps the zero
  // bytes.
  TestSupport::WriteFileBytes(m_dir / "picture.rgba", std::string(pixels.begin(), pixels.end()));
  std::string output;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/mip_caster.py") + " " +
                              TestSupport::ShellQuote((m_dir / "case.json").string()) + " " +
                              TestSupport::ShellQuote((m_dir / "picture.rgba").string()) + " 2>&1",
                          &output);
  EXPECT_EQ(output.rfind("ok", 0), 0u) << output;
}

}  // namespace
