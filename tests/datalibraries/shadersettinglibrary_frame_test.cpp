// A shader setting seen in the room: a preset whose palette is an old
// colour map, loaded into a converted project of one bright brick (every
// voxel 220) before the project is opened, makes the opened project's
// render schemes name that palette, and the volume drawn as the application
// draws it takes, at the brick's centre, the colour that the same project
// shows when its palette is chosen directly. Two presets of two palettes
// give two different colours there.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "../projects/openedprojectgltest.h"
#include "datalibraries/shadersettinglibrary.h"
#include "platform/knownfolders.h"
#include "projectfileio/dbaccessor.h"
#include "support/framepixels.h"
#include "support/glprojectframe.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_size = 128;

std::string Str(const std::string& text) {
  std::string bytes(4, '\0');
  const auto n = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return bytes + text;
}

class ShaderSettingFrameTest : public OpenedProjectGlTest {
 protected:
  void SetUp() override {
    // The old colour maps are textures of the archive.
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    OpenedProjectGlTest::SetUp();
    if (HasFatalFailure()) return;
    setenv(Platform::k_homeRootVariable, (m_dir.Path() / "home").c_str(), 1);
    std::filesystem::create_directories(VF::FileSystem::GetAbsolutePath("", VF::Location::ProgramData));
    m_library.ReloadLibrary();
  }
  void TearDown() override {
    m_core.SetCurrentProject(nullptr);
    OpenedProjectGlTest::TearDown();
  }

  // A preset captured from a project whose metadata holds the volume render
  // and the old palette `palette`.
  void AddPreset(const std::string& name, std::int32_t palette) {
    const std::filesystem::path folder = m_dir.Path() / ("source " + name);
    std::filesystem::create_directories(folder);
    ProjectIO::Project source = ProjectIO::CreateProject(folder, "source");
    ProjectIO::DBAccessor db = source.GetDBAccessor();
    db.PutRaw(db.ComposeKey("activeRenderer"), Str("Volume"));
    db.PutRaw(db.ComposeKey("palette"), std::string(reinterpret_cast<const char*>(&palette), sizeof palette));
    ASSERT_TRUE(m_library.AddShaderSetting(name, source));
    source.Close();
  }

  // The bright brick's project, with `preset` (if any) loaded into its
  // metadata before it is opened in the room.
  VoxelProject* OpenBright(const std::string& stem, const std::string& preset) {
    const std::filesystem::path parent = m_dir.Path() / stem;
    TestSupport::WriteBrightBrick(parent, k_brick, 2.0f, "mm");
    if (!preset.empty()) {
      ProjectIO::Project file = ProjectIO::OpenProject(parent / "volume");
      EXPECT_TRUE(file.GetDBAccessor().IsOpen());
      m_library.LoadShaderSetting(preset, file);
      file.Close();
    }
    m_projects.push_back(std::make_unique<VoxelProject>(&m_core));
    VoxelProject* project = m_projects.back().get();
    project->Init();
    EXPECT_TRUE(project->OpenProjectFile((parent / "volume").string().c_str(), false));
    return project;
  }

  // The colour at the centre of the settled frame of `project`.
  glm::ivec3 CentreColour(VoxelProject& project, const std::string& stem) {
    TestSupport::ShowAtRoomOrigin(m_core, project, 0.004f);
    TestSupport::Aim(m_camera, glm::vec3(0.0f, 0.0f, 0.25f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const std::vector<std::uint8_t> pixels = TestSupport::SettledFrame(project, m_camera, k_size);
    TestSupport::WriteRgba(std::filesystem::path(VOXMIRA_TEST_OUTPUT_DIR) / (stem + ".rgba"), pixels);
    m_core.SetCurrentProject(nullptr);
    project.SetIsCurrent(false);
    return TestSupport::PixelAt(pixels, k_size / 2, k_size / 2);
  }

  ShaderSettingLibrary m_library;
  VF::Camera m_camera;
};

TEST_F(ShaderSettingFrameTest, TheVolumeTakesThePresetPalettesColour) {
  ASSERT_GE(GetOldPalettes().size(), 2u);
  const std::int32_t palettes[2] = {GetOldPalettes().begin()->first, std::prev(GetOldPalettes().end())->first};
  ASSERT_NE(GetOldPalettes().at(palettes[0]), GetOldPalettes().at(palettes[1]));
  glm::ivec3 shown[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(palettes[i]);
    const std::string name = "palette " + std::to_string(palettes[i]);
    AddPreset(name, palettes[i]);
    VoxelProject* withPreset = OpenBright("preset" + std::to_string(i), name);
    ASSERT_NE(withPreset, nullptr);
    const Json::Value document = withPreset->GetRenderSchemes()->Serialize();
    EXPECT_EQ(document["ActiveRenderer"].asString(), "Volume");
    EXPECT_EQ(document["Palette"].asString(), GetOldPalettes().at(palettes[i]));
    shown[i] = CentreColour(*withPreset, "shadersetting_preset" + std::to_string(i));

    // The renderer's own answer: the same project with the palette chosen
    // directly.
    VoxelProject* direct = OpenBright("direct" + std::to_string(i), "");
    ASSERT_NE(direct, nullptr);
    direct->GetRenderSchemes()->SetCurrentPalette(GetOldPalettes().at(palettes[i]));
    const glm::ivec3 expected = CentreColour(*direct, "shadersetting_direct" + std::to_string(i));
    EXPECT_GT(TestSupport::Brightness(expected), 20) << "the brick is not drawn";
    // The same colour, brightness included: the preset's look is the look
    // the palette gives when chosen by hand. Both frames come from the same
    // pass over the same data, so only rounding may set them apart.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[i][c], expected[c], 3) << "component " << c;
  }
  EXPECT_NE(shown[0], shown[1]);
}

}  // namespace
