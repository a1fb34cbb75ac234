// The orthogonal slice patches in the application's frames: stacks written
// by tifffile and converted by the built voxmira tool, opened in the
// application, drawn through the desktop device and read back from its
// framebuffer. A numpy ray cast of the patches' squares, fed the camera
// of the view and the volume file's own bytes, says which value each pixel
// must show, in the view and in screenshots; with the patches off the
// volume shows instead. The frame's clean-up (the slices, the drawing
// managers' stroke geometry) is looked at after each frame.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "misc/coretrace.h"
#include "foundation/voxels/render/dataslicerenderer.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "support/glcontext.h"
#include "support/jsonnumbers.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/volumelibrarysupport.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffbo.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_width = 256;
constexpr int k_height = 192;
constexpr int k_side = 32;
// Frames a project this small needs at most to open and to stream; far
// more than it takes.
constexpr int k_frameBudget = 600;

std::string Quote(const std::string& text) { return TestSupport::ShellQuote(text); }

using TestSupport::JsonMatrix;
using TestSupport::JsonVector;

std::string Script() {
  return std::string(VOXMIRA_PYTHON) + " " + Quote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/patches_model.py");
}

// Where a project's patches sit, in its local coordinates.
struct Placement {
  glm::vec3 centre{0.0f};
  glm::mat4 transform{1.0f};
  float size = 0.0f;
};

class OrthogonalPatchesTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    ShaderTestSupport::DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_settings.SetInt("skyboxID", -1);
    m_settings.SetBool("MSAA", false);
    m_settings.SetBool("FXAA", false);
    // Sharp value regions: the model reads the nearest voxel.
    m_settings.SetBool("interpolateVoxels", false);
    m_settings.SetBool("distanceFade", false);
    // The model knows the patches and the volume: the opened projects' box
    // outlines (dashed lines over the data while they fade) are not drawn.
    m_settings.SetBool("showBoundingBox", false);
    m_app.SetDPI(72, 72);
    m_app.SetHasGlfw(true);
    ASSERT_EQ(m_app.Init(), 0);
    m_core = m_app.GetCore();
    // The test's home outlives the run: an entry "main" of an earlier run
    // would still name that run's project, which is gone.
    TestSupport::EmptyVolumeLibrary(*m_core->GetVolumeLibrary());
    m_core->GetRoom()->SetRoomVisibleState(false);
    m_device = std::make_shared<NullVR>();
    ASSERT_TRUE(m_device->Init(k_width, k_height));
    m_core->GetVRSelector()->SetVR(m_device);
    m_app.SetScreenViewportSize({k_width, k_height, k_width, k_height});
  }
  void TearDown() override {
    if (m_core != nullptr) {
      m_app.CloseOpenedProject();
      m_app.Free();
    }
    GlTest::TearDown();
  }

  // A stack of eight octant values from `base` up, converted into
  // `<m_dir>/<name>/<name>.vxg`.
  std::string Make(const std::string& name, int base) {
    const fs::path tif = m_dir / (name + ".tif");
    std::string output;
    EXPECT_EQ(TestSupport::RunCommand(Script() + " stack " + Quote(tif.string()) + " " + std::to_string(k_side) + " " +
                                          std::to_string(base) + " 2>&1",
                                      &output),
              0)
        << output;
    EXPECT_EQ(TestSupport::RunCommand(Quote(VOXMIRA_HOST_TOOL) + " convert " + Quote(tif.string()) + " " +
                                          Quote(m_dir.Path().string()) + " --name " + name + " 2>&1",
                                      &output),
              0)
        << output;
    return (m_dir / name / (name + ".vxg")).string();
  }

  std::vector<VoxelProject*> Projects() const {
    std::vector<VoxelProject*> projects;
    if (VoxelProject* main = BaseProject::ToVoxelProject(m_core->GetProject())) projects.push_back(main);
    if (VoxelProject* attached = m_core->GetAttachedProject()) projects.push_back(attached);
    return projects;
  }

  void Frame() {
    m_app.Update(1.0f / 60.0f);
    m_app.DrawAll();
    m_app.EndFrameStep();
  }

  // Opens the projects and draws frames, patches off, until every brick
  // of each view has arrived, two frames in a row.
  ::testing::AssertionResult OpenAndSettle(const std::string& main, const std::string& attached) {
    if (!m_app.OpenProjectByPath(main, attached)) return ::testing::AssertionFailure() << "the opening was refused";
    const std::size_t wanted = attached.empty() ? 1 : 2;
    int quiet = 0;
    for (int frame = 0; frame < k_frameBudget && quiet < 2; ++frame) {
      Frame();
      const std::vector<VoxelProject*> projects = Projects();
      bool settled = projects.size() == wanted;
      for (VoxelProject* project : projects) {
        settled = settled && !project->IsBusy() && project->GetOctree()->GetMissingBlockCount() == 0 &&
                  !project->GetOctree()->GetDrawList().empty();
      }
      quiet = settled ? quiet + 1 : 0;
    }
    if (quiet < 2)
      return ::testing::AssertionFailure() << "the projects had not settled after " << k_frameBudget << " frames";
    // The grey palette, as the first screenshot takes it: an opened
    // project is shown through no palette until one is chosen.
    for (VoxelProject* project : Projects()) project->GetRenderSchemes()->SetCurrentPalette(0);
    return ::testing::AssertionSuccess();
  }

  // The desktop view from `eye` towards `target`: the frame places the
  // camera from the world transform's turn and the camera's pitch.
  void Look(const glm::vec3& eye, const glm::vec3& target) {
    const glm::vec3 d = glm::normalize(target - eye);
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->SetRotation(std::atan2(d.y, d.x) - 1.5707963f);
    world->SetTranslation(eye);
    m_core->GetCamera()->SetDirection(d);
    m_eye = eye;
    m_direction = d;
  }

  // The room centre of a project's box.
  static glm::vec3 Centre(VoxelProject* project) {
    const auto [lo, hi] = project->GetTransformation()->GetBoundingBox();
    return glm::vec3(project->GetTransformation()->GetMatrix() * glm::vec4(0.5f * (lo + hi), 1.0f));
  }

  // One frame drawn, its picture read from the device's framebuffer and
  // judged by the model; the slices and the drawing managers' stroke
  // geometry are gone after the frame.
  void ExpectFrame(const std::string& mode, const std::vector<Placement>& placements) {
    ShellTrace::Clear();
    m_app.DrawAll();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    VF::Camera* camera = m_core->GetCamera();
    ASSERT_LT(glm::distance(camera->GetEye(), m_eye), 1e-4f) << "the view is not where the test put it";
    ASSERT_LT(glm::distance(camera->GetDirection(), m_direction), 1e-4f);

    const std::vector<VoxelProject*> projects = Projects();
    for (VoxelProject* project : projects) {
      EXPECT_TRUE(project->GetDataSliceRenderer()->GetVertices().empty()) << "slices left after the frame";
      EXPECT_TRUE(project->GetDataSliceRenderer()->GetRecords().empty());
    }
    int cleared = 0;
    for (const std::string& entry : ShellTrace::Entries()) cleared += entry == "DrawingManager::ClearFrameGeometry";
    EXPECT_EQ(cleared, static_cast<int>(projects.size())) << "one clearing per project's drawing manager";

    const VF::FBO& framebuffer = m_device->GetFramebuffer();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer.m_id);
    const std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, k_width, k_height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ExpectPicture(mode, placements, pixels);
  }

  // The model's verdict on a picture (RGBA8, rows bottom first) seen by
  // the camera as it is now.
  void ExpectPicture(const std::string& mode, const std::vector<Placement>& placements,
                     const std::vector<std::uint8_t>& pixels) {
    VF::Camera* camera = m_core->GetCamera();
    const std::vector<VoxelProject*> projects = Projects();
    const fs::path picture = m_dir / (mode + ".rgba");
    {
      std::ofstream out(picture, std::ios::binary);
      out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    }
    const fs::path json = m_dir / (mode + ".json");
    {
      std::ofstream out(json);
      out << "{\"width\": " << k_width << ", \"height\": " << k_height << ", \"mode\": \"" << mode
          << "\", \"view\": " << JsonMatrix(camera->GetView())
          << ", \"projection\": " << JsonMatrix(camera->GetProjection()) << ", \"projects\": [";
      for (std::size_t j = 0; j < projects.size(); ++j) {
        ITransformation* transformation = projects[j]->GetTransformation();
        const auto [lo, hi] = transformation->GetBoundingBox();
        const Placement& p = placements[j];
        out << (j ? ", " : "") << "{\"vxg\": \"" << m_paths[j]
            << "\", \"world\": " << JsonMatrix(transformation->GetMatrix()) << ", \"boxMin\": " << JsonVector(lo)
            << ", \"boxMax\": " << JsonVector(hi) << ", \"centre\": " << JsonVector(p.centre)
            << ", \"size\": " << p.size << ", \"transform\": " << JsonMatrix(p.transform) << "}";
      }
      out << "]}";
    }
    std::string verdict;
    EXPECT_EQ(TestSupport::RunCommand(
                  Script() + " judge " + Quote(json.string()) + " " + Quote(picture.string()) + " 2>&1", &verdict),
              0)
        << verdict;
    EXPECT_EQ(verdict, "ok\n") << mode;
  }

  void Enable(const std::vector<Placement>& placements) {
    const std::vector<VoxelProject*> projects = Projects();
    for (std::size_t j = 0; j < projects.size(); ++j) {
      OctreeDriver* octree = projects[j]->GetOctree();
      octree->EnableOrthogonalPatches(true);
      octree->SetOrthogonalPatches(placements[j].centre, placements[j].transform, placements[j].size);
    }
  }
  void Disable() {
    for (VoxelProject* project : Projects()) project->GetOctree()->EnableOrthogonalPatches(false);
  }

  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
  vxApplication m_app;
  Core* m_core = nullptr;
  std::shared_ptr<NullVR> m_device;
  std::vector<std::string> m_paths;
  glm::vec3 m_eye{0.0f};
  glm::vec3 m_direction{0.0f};
};

// Off the middle of each axis, so that every plane lies inside one half of
// its own axis and crosses the middles of the other two: each square shows
// four of the eight values.
const Placement k_offCentre{{-3.0f, 3.0f, -3.0f}, glm::mat4(1.0f), 24.0f};

TEST_F(OrthogonalPatchesTest, ThePatchesShowTheDataWhereTheyAreAndTheVolumeShowsWithoutThem) {
  m_paths = {Make("main", 60)};
  ASSERT_TRUE(OpenAndSettle(m_paths[0], "")) << "opening";
  VoxelProject* project = Projects()[0];
  const glm::vec3 centre = Centre(project);
  Look(centre + glm::vec3(0.55f, -0.9f, 0.5f), centre);

  ExpectFrame("volume", {k_offCentre});
  // Enabled and not yet placed, the patches have no size: neither they nor
  // the volume (it stands aside for them) show.
  project->GetOctree()->EnableOrthogonalPatches(true);
  ExpectFrame("none", {{k_offCentre.centre, k_offCentre.transform, 0.0f}});
  Enable({k_offCentre});
  // Frames go on: the patches are drawn anew in each.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    m_app.Update(1.0f / 60.0f);
    Look(m_eye, centre);
    ExpectFrame("patches", {k_offCentre});
  }
  // Turned about y, the squares tilt in the volume and still show the
  // values where they cut it.
  const Placement turned{{-2.0f, 3.0f, -2.0f}, glm::rotate(glm::mat4(1.0f), 0.4f, glm::vec3(0.0f, 1.0f, 0.0f)), 20.0f};
  Enable({turned});
  ExpectFrame("patches", {turned});
  Disable();
  ExpectFrame("volume", {k_offCentre});
}

// Screenshots a host takes between frames show the patches as the view
// does (the volume stands aside for them: without them a screenshot would
// show nothing).
TEST_F(OrthogonalPatchesTest, ScreenshotsShowThePatches) {
  m_paths = {Make("main", 60)};
  ASSERT_TRUE(OpenAndSettle(m_paths[0], "")) << "opening";
  const glm::vec3 centre = Centre(Projects()[0]);
  Look(centre + glm::vec3(0.55f, -0.9f, 0.5f), centre);
  Enable({k_offCentre});
  ExpectFrame("patches", {k_offCentre});
  for (int shot = 0; shot < 2; ++shot) {
    SCOPED_TRACE("screenshot " + std::to_string(shot));
    const Raster picture = m_app.OffScreenRender({k_width, k_height}, true, 60.0f, false);
    ASSERT_EQ(picture.GetDataType(), Raster::RGBA8);
    const std::vector<std::uint8_t> pixels(picture.GetData(), picture.GetData() + picture.GetDataSize());
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(k_width) * k_height * 4);
    ExpectPicture("patches", {k_offCentre}, pixels);
  }
  // Moved before the next frame, the patches show only where they now
  // are: none is left where the screenshots had them.
  const Placement moved{{2.0f, -2.0f, 3.0f}, glm::mat4(1.0f), 20.0f};
  Enable({moved});
  m_app.Update(1.0f / 60.0f);
  Look(m_eye, centre);
  ExpectFrame("patches", {moved});
}

TEST_F(OrthogonalPatchesTest, TheMainAndTheAttachedProjectsPatchesAreBothDrawn) {
  m_paths = {Make("main", 60), Make("other", 50)};
  ASSERT_TRUE(OpenAndSettle(m_paths[0], m_paths[1])) << "opening";
  const std::vector<VoxelProject*> projects = Projects();
  ASSERT_EQ(projects.size(), 2u);
  const glm::vec3 a = Centre(projects[0]);
  const glm::vec3 b = Centre(projects[1]);
  const glm::vec3 middle = 0.5f * (a + b);
  const float apart = glm::distance(a, b);
  Look(middle + (1.0f + apart) * glm::vec3(0.6f, -1.2f, 0.6f), middle);
  const Placement other{{4.0f, -3.0f, 3.0f}, glm::mat4(1.0f), 24.0f};
  ExpectFrame("volume", {k_offCentre, other});
  Enable({k_offCentre, other});
  ExpectFrame("patches", {k_offCentre, other});
}

}  // namespace
