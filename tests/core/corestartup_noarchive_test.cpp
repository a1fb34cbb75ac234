// Start-up without the resource archive, from a folder whose fonts.xml is
// broken and that has no material list: each failure is logged with the
// file and its reason, and nothing else goes wrong.
#include <gtest/gtest.h>

#include "core/core.h"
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
  Core core;
  EXPECT_TRUE(log.Has("Missing file: Materials.xml")) << log.Text();
  auto* factory = dynamic_cast<MaterialFactory*>(core.GetMaterialFactory());
  ASSERT_NE(factory, nullptr);
  EXPECT_TRUE(factory->GetMaterials().empty());

  core.LoadFontStyles();
  EXPECT_TRUE(log.Has("Reading Font File: fonts/fonts.xml")) << log.Text();
  EXPECT_TRUE(log.Has("fonts/fonts.xml does not parse")) << log.Text();
  EXPECT_FALSE(TextEngine::GetInstance().IsInitialised());

  std::filesystem::remove(dir / "fonts/fonts.xml");
  log.Clear();
  core.LoadFontStyles();
  EXPECT_TRUE(log.Has("Missing file: fonts/fonts.xml")) << log.Text();
}

}  // namespace
