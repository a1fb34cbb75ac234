// A live project in the room: as the acquisition folder grows, the project
// loads its newest frame, and the volume pass is the numpy caster's picture
// of the newest TIFF stack (scripts/live_caster.py, which reads the TIFF with
// tifffile, not the project file). Drawn with the settings that make the
// caster exact, as in volumeactionmenu_frames_test.cpp.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "convertedfixture.h"
#include "core/core.h"
#include "foundation/voxels/conversion/liveprojectbuilder.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menucoretest.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "projects/voxelprojecttestaccess.h"
#include "settledvolume.h"
#include "support/jsonnumbers.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfcamera.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

class LivePictureTest : public MenuCoreTest {
 protected:
  static constexpr int k_size = 64;

  void SetUp() override {
    MenuCoreTest::SetUp();
    if (HasFatalFailure()) return;
    MenuPictures::UseCasterSettings(m_settings);
    m_display->SetViewVisible(0, true);
    MenuPictures::AimCamera(m_camera);
    m_camera.Update();
  }
  void AfterCore() override {
    for (ProjectIO::Project& file : m_files) file.Close();
  }

  fs::path Live() const { return m_dir / "live"; }
  fs::path Image(int index) const { return Live() / ("img" + std::to_string(index) + ".tif"); }

  void Write(int index) {
    std::string output;
    const std::string command =
        std::string(VOXMIRA_PYTHON) + " " +
        ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../foundation/voxels/scripts/live_feed.py") +
        " write uint16 8 6 3 " + ShellQuote(Image(index).string()) + " " + std::to_string(index + 1);
    ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  }

  // A host's live project with its first frame from the folder, opened in
  // the room as a user opens it.
  VoxelProject* Install() {
    fs::create_directories(Live());
    fs::create_directories(m_dir / "p");
    {
      ProjectIO::Project created = ProjectIO::CreateProject(m_dir / "p", "live");
      created.SetLiveAcquisitionDirectory(Live().string());
      created.SetLiveFilesPerImage(1);
      Write(0);
      LiveProjectBuilder first(created, nullptr);
      first.Update();
      TaskManager::GetInstance()->WaitForAll();
      EXPECT_EQ(created.GetFrameCount(), 1);
    }
    m_files.push_back(ProjectIO::OpenProject(m_dir / "p" / "live"));
    EXPECT_EQ(m_files.back().GetStatus(), ProjectIO::PS_VALID);
    VoxelProject* project = MenuTest::InstallWhiteMaximumIntensity(m_core.get(), m_files.back());
    project->LoadFrame(0, false);
    project->MakeLiveProject();
    OctreeDriver* octree = project->GetOctree();
    octree->SetUseFakeHeadPosition(true);
    octree->SetFakeHeadPosition(m_camera.GetEye());
    m_project = project;
    return project;
  }

  std::vector<std::uint8_t> Settled() { return MenuPictures::SettledVolume(*m_project, m_camera, k_size); }

  std::string Case() const {
    RenderSchemes::Render& render = *m_project->GetRenderSchemes()->GetCurrentRender();
    const glm::vec2 window = render.GetVec2Uniform("Window")->GetShaderValue();
    const glm::vec2 threshold = render.GetVec2Uniform("Threshold")->GetShaderValue();
    const float gain =
        render.GetFloatUniform("Brightness")->GetShaderValue() * render.GetFloatUniform("Contrast")->GetShaderValue();
    const glm::mat4 view = m_camera.GetView() * m_project->GetTransformation()->GetCorrectedTransform();
    std::ostringstream text;
    text.precision(9);
    text << "{\"size\":" << k_size << ",\"fov\":60,\"near\":" << m_camera.GetNearPlane()
         << ",\"far\":" << m_camera.GetFarPlane() << ",\"mode\":\"mip\",\"depth\":1,\"tolerance\":2,\"planes\":[],"
         << "\"view\":" << TestSupport::JsonMatrix(view) << ",\"volume\":" << TestSupport::JsonString(Image(0).string())
         << ",\"windowBottom\":" << window.x * 65535.0 << ",\"window\":" << window.y * 65535.0
         << ",\"threshold\":" << TestSupport::JsonNumbers(&threshold[0], 2) << ",\"gain\":" << gain << "}";
    return text.str();
  }

  // The caster's verdict on the picture as the stack in `image`.
  std::string Verdict(const std::vector<std::uint8_t>& picture, int image) {
    const std::string name = "case" + std::to_string(image);
    TestSupport::WriteFileBytes(m_dir / (name + ".json"), Case());
    TestSupport::WriteFileBytes(m_dir / (name + ".rgba"), std::string(picture.begin(), picture.end()));
    std::string said;
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/live_caster.py") + " " +
                                ShellQuote(Image(image).string()) + " " +
                                ShellQuote((m_dir / (name + ".json")).string()) + " " +
                                ShellQuote((m_dir / (name + ".rgba")).string()) + " 2>&1",
                            &said);
    return said;
  }

  VF::Camera m_camera;
  std::vector<ProjectIO::Project> m_files;
  VoxelProject* m_project = nullptr;
};

#define EXPECT_OK(said) EXPECT_EQ((said).rfind("ok", 0), 0u) << (said)

TEST_F(LivePictureTest, TheNewestFrameIsThePictureOfTheNewestStack) {
  ASSERT_NE(Install(), nullptr);
  const std::vector<std::uint8_t> first = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(first, 0));

  // Two stacks at once: the first is kept as a copy, the second converted.
  Write(1);
  Write(2);
  m_project->Update(0.0f);
  TaskManager::GetInstance()->WaitForAll();
  m_project->Update(0.0f);
  ASSERT_EQ(m_project->GetFrameCount(), 3);
  ASSERT_EQ(m_project->GetCurrentFrameId(), 2);
  // The frame's update clips the volume round the head; the casters do not.
  m_project->GetOctree()->SetUseHeadClipping(false);
  const std::vector<std::uint8_t> newest = Settled();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_OK(Verdict(newest, 2));
  // Worth the check only if the pictures of the two stacks differ.
  EXPECT_NE(Verdict(newest, 0).rfind("ok", 0), 0u);
}

}  // namespace
