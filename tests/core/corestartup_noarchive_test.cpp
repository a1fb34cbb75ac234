// Start-up without the resource archive, from a folder whose fonts.xml is
// broken and that has no material list: each failure is logged with the
// file and its reason, and nothing else goes wrong.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "core/core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "materialmanager/materialfactory.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vftextengine/textengine.h"

namespace {

class CoreStartupNoArchiveTest : public TestSupport::GlTest {};

TEST_F(CoreStartupNoArchiveTest, BrokenFontsAndMissingMaterialsAreReportedWithTheirReasons) {
  TestSupport::TempDir dir;
  std::filesystem::create_directories(dir / "fonts");
  TestSupport::WriteFileBytes(dir / "fonts/fonts.xml", "<fonts><typefaces><typeface>");
  VF::FileSystem::AddResourcesSearchPath(dir.Path());

  TestSupport::LogCapture log;
  Core core(glm::ivec2(72, 72));
  // The geometry renderer's programs are missing from this folder too: it
  // is made all the same, and its failed programs leave OpenGL errors
  // behind on purpose (a failed stage is attached as 0).
  EXPECT_NE(core.GetGeometryRenderer(), nullptr);
  while (glGetError() != GL_NO_ERROR) {
  }
  EXPECT_TRUE(log.Has("Reading Font File: fonts/fonts.xml")) << log.Text();
  EXPECT_TRUE(log.Has("fonts/fonts.xml does not parse")) << log.Text();
  EXPECT_TRUE(log.Has("No root node in document!")) << log.Text();
  EXPECT_FALSE(TextEngine::GetInstance().IsInitialised());
  EXPECT_TRUE(log.Has("Missing file: Materials.xml")) << log.Text();
  auto* factory = dynamic_cast<MaterialFactory*>(core.GetMaterialFactory());
  ASSERT_NE(factory, nullptr);
  EXPECT_TRUE(factory->GetMaterials().empty());

  // Parsed, but without typefaces: nothing reaches the text engine.
  TestSupport::WriteFileBytes(dir / "fonts/fonts.xml", "<styles><style name=\"Default\"/></styles>");
  log.Clear();
  core.LoadFontStyles();
  EXPECT_TRUE(log.Has("No root node in document!")) << log.Text();
  EXPECT_FALSE(TextEngine::GetInstance().IsInitialised());

  std::filesystem::remove(dir / "fonts/fonts.xml");
  log.Clear();
  core.LoadFontStyles();
  EXPECT_TRUE(log.Has("Missing file: fonts/fonts.xml")) << log.Text();
  EXPECT_FALSE(log.Has("No root node in document!")) << log.Text();
}

// The file's two top-level lists as they are handed on: every typeface
// becomes a record (its missing slots empty), and a file without "styles"
// adds no style; an empty "typefaces" still initialises the engine.
TEST_F(CoreStartupNoArchiveTest, TypefacesAndStylesAreHandedOnInDocumentOrder) {
  TestSupport::TempDir dir;
  std::filesystem::create_directories(dir / "fonts");
  VF::FileSystem::AddResourcesSearchPath(dir.Path());
  Core core;
  TextEngine& engine = TextEngine::GetInstance();

  TestSupport::WriteFileBytes(dir / "fonts/fonts.xml",
                              "<typefaces><typeface><styleNone value=\"a.ttf\"/><styleBold value=\"b.ttf\"/>"
                              "</typeface><typeface><styleNone value=\"c.ttf\"/></typeface></typefaces>");
  core.LoadFontStyles();
  ASSERT_TRUE(engine.IsInitialised());
  EXPECT_EQ(engine.GetFontTable().GetTypefaceCount(), 2);
  EXPECT_TRUE(engine.GetFontStyles().empty());
  engine.Free();

  TestSupport::WriteFileBytes(dir / "fonts/fonts.xml",
                              "<typefaces/><styles><style name=\"One\"><height value=\"10\"/></style>"
                              "<style name=\"Two\"><height value=\"12\"/></style>"
                              "<style name=\"Three\"><height value=\"14\"/></style></styles>");
  core.LoadFontStyles();
  ASSERT_TRUE(engine.IsInitialised());
  EXPECT_EQ(engine.GetFontTable().GetTypefaceCount(), 0);
  ASSERT_EQ(engine.GetFontStyles().size(), 3u);
  EXPECT_EQ(engine.GetFontStyles()[0].name, "One");
  EXPECT_EQ(engine.GetFontStyles()[1].height, 12);
  EXPECT_EQ(engine.GetFontStyles()[2].name, "Three");
  engine.Free();
}

}  // namespace
