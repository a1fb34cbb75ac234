// A shader setting carried from one project to another as the renderer sees
// it: the render settings of a source project (saved by the render schemes
// from the shipped scheme file, on a real context) captured into a preset,
// loaded into a second project under another experiment, and that project
// closed and opened again: the render schemes loaded from it serialise the
// preset's active render, palette and slider.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <GL/glew.h>
#include <json/json.h>

#include "../projectfileio/projectfolderfixture.h"
#include "datalibraries/shadersettinglibrary.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "orderedlibraryfixture.h"
#include "platform/knownfolders.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectio.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "vfframework/vfshader/vfshader.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

constexpr int k_volume = 0;
constexpr int k_surface = 1;
// An old-palette index: the four raw bytes of "palette" that a preset
// carries.
constexpr std::int32_t k_oldPalette = 6;

class ShaderSettingRenderTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    setenv(Platform::k_homeRootVariable, (m_home.Path() / "home").c_str(), 1);
    std::filesystem::create_directories(VF::FileSystem::GetAbsolutePath("", VF::Location::ProgramData));
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    GetSchemeRenders().clear();
    ASSERT_TRUE(RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml"));
    ASSERT_EQ(GetSchemeRenders()[k_surface].GetName(), "Surface");
    ASSERT_GT(GetOldPalettes().count(k_oldPalette), 0u);
  }
  void TearDown() override {
    while (glGetError() != GL_NO_ERROR) {
    }
    VF::Shader::ResetCurrentProgram();
    TestSupport::GlTest::TearDown();
  }

  TestSupport::TempDir m_home;
};

TEST_F(ShaderSettingRenderTest, APresetLoadedIntoAnotherProjectIsWhatItsRenderSchemesShowAfterReopening) {
  ShaderSettingLibrary library;
  library.ReloadLibrary();

  ProjectIO::Project source = ProjectIO::CreateProject(VF::Path(m_home.Path()), "source");
  ASSERT_TRUE(source.GetDBAccessor().IsOpen());
  {
    RenderSchemes schemes;
    ASSERT_FALSE(schemes.GetRender(k_surface)->GetFloatVect().empty());
    schemes.ActivateRender(k_surface, true);
    schemes.GetRender(k_surface)->GetFloatVect()[0].value = 0.625f;
    schemes.SaveShaderSettings(source, 0);
  }
  ProjectIO::DBAccessor sourceDb = source.GetDBAccessor();
  sourceDb.PutRaw(sourceDb.ComposeKey("palette"),
                  std::string(reinterpret_cast<const char*>(&k_oldPalette), sizeof k_oldPalette));
  ASSERT_TRUE(library.AddShaderSetting("surface look", source));
  const std::string slider = GetSchemeRenders()[k_surface].GetFloatVect()[0].uniform;

  // A converted project of one frame, so that it opens again.
  ProjectIO::Project target = ProjectIO::CreateProject(VF::Path(m_home.Path()), "target");
  ProjectFolderTesting::WriteBlocks(target, 1);
  target.FinilizeConversion();
  ASSERT_EQ(target.GetStatus(), ProjectIO::PS_CONVERSION_DONE);
  target.AddExperiment("exp2");
  target.SetExperiment("exp2");
  library.LoadShaderSetting("surface look", target);
  target.Close();

  ProjectIO::Project reopened = ProjectIO::OpenProject(m_home.Path() / "target");
  ASSERT_TRUE(reopened.GetDBAccessor().IsOpen());
  reopened.SetExperiment("exp2");
  RenderSchemes shown;
  shown.ActivateRender(k_volume, true);
  shown.LoadShaderSettings(reopened, 0);
  const Json::Value document = shown.Serialize();
  EXPECT_EQ(document["ActiveRenderer"].asString(), "Surface");
  EXPECT_EQ(document["Palette"].asString(), GetOldPalettes().at(k_oldPalette));
  EXPECT_EQ(document["Renders"]["Surface"]["Sliders"][slider].asString(), "0.625") << document.toStyledString();

  // The source's own experiment of the target was not written.
  reopened.SetExperiment("default");
  RenderSchemes untouched;
  untouched.ActivateRender(k_volume, true);
  untouched.LoadShaderSettings(reopened, 0);
  EXPECT_EQ(untouched.Serialize()["ActiveRenderer"].asString(), "Volume");
  reopened.Close();
  source.Close();
}

}  // namespace
