// The first start with the real defaults, read out of the build's data.vf.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "configsandbox.h"
#include "configsettings/configmanager.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/resourcearchive.h"
#include "vfframework/vffilesystem/zipreader.h"

namespace fs = std::filesystem;

// Puts the build's archive into the file system before LoadConfig, because the first start takes
// its defaults from there, while the expected file comes from the resources folder. This ties the
// packed copy, the loader and the writer together: a change in the result of one of them shows as
// a difference in bytes.
TEST(ConfigManagerResources, FirstStartWritesTheShippedDefaults) {
  ConfigTest::Sandbox box;
  box.Enter();
  const fs::path archivePath = VOXMIRA_DATA_VF;
  VF::FileHandle archive(new VF::NativeFile(archivePath, VF::IFile::FILE_READ), archivePath);
  ASSERT_TRUE(archive.Valid()) << archivePath;
  const std::string key = VF::GetResourceArchiveKey();
  VF::FileSystem::AddArchive(std::make_shared<VF::ZipReader>(archive, key.c_str()));

  TestSupport::LogCapture log;
  ConfigManager::LoadConfig();
  const fs::path config = box.LocalFile("config.xml");
  const fs::path shipped = fs::path(VOXMIRA_RESOURCES_DIR) / "DefaultVarConfig.xml";
  // The shipped file is kept in the form the engine writes.
  EXPECT_EQ(TestSupport::ReadFileBytes(config), TestSupport::ReadFileBytes(shipped));
  EXPECT_EQ(ConfigTest::CheckConfig(config, {shipped}), "");
  EXPECT_EQ(ConfigTest::Xmllint(config), "");

  // The results are dropped: what counts is the log, open since before the load. A name missing
  // from the defaults under the asked type would leave a warning there.
  ConfigManager::GetIntVariable("maxLevel");
  ConfigManager::GetBoolVariable("demoMode");
  ConfigManager::GetStringVariable("foveatedRendering");
  ConfigManager::GetVec2Variable("podiumOffset");
  ConfigManager::GetVec3Variable("teleprompterPosition");
  EXPECT_EQ(log.Text(), "");
}
