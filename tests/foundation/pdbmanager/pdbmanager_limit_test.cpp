// A project of more than a million atoms switches structure interaction
// off, once, with the configuration saved; one of exactly a million does not,
// and nothing is saved when interaction is off already.
// The cache files are written by scripts/structure_scene.py ("bulk": one
// chain of equal atoms) and the store keys with plyvel.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "projectfileio/dbaccessor.h"
#include "support/jsontext.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

class PDBManagerLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VOXMIRA_HOME_ROOT", (m_dir.Path() / "home").c_str(), 1);
    m_cache = VF::FileSystem::GetAbsolutePath("x.bin", VF::Location::ProgramData).parent_path();
    fs::create_directories(m_cache);
    m_config = VF::FileSystem::GetAbsolutePath("config.xml", VF::Location::LocalAppData);
    m_settings.SetBool("enablePDBInteraction", true);
    m_savedCallback = ConfigManager::m_variableChangedCallback;
    ConfigManager::SetVariableChangedCallback([this] { ++m_changes; });
  }
  void TearDown() override { ConfigManager::SetVariableChangedCallback(m_savedCallback); }

  // A store naming `names` (each "NAME:COUNT"), their cache files of COUNT
  // atoms each.
  ProjectIO::DBAccessor Store(const std::vector<std::pair<std::string, int>>& names) {
    Json::Value spec;
    const fs::path db = m_dir / ("db" + std::to_string(m_stores++));
    spec["db"] = db.string();
    spec["cache"] = m_cache.string();
    for (const auto& [name, count] : names) {
      Json::Value entry;
      entry["name"] = name;
      entry["where"] = "bulk";
      entry["count"] = count;
      spec["structures"].append(entry);
    }
    TestSupport::WriteFileBytes(m_dir / "spec.json", TestSupport::CompactJson(spec));
    std::string output;
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/structure_scene.py") +
                                " store " + ShellQuote((m_dir / "spec.json").string()) + " " +
                                ShellQuote((m_dir / "shown.json").string()) + " 2>&1";
    EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
    ProjectIO::DBAccessor accessor;
    accessor.SetPath(db.wstring());
    EXPECT_TRUE(accessor.Open(false, false));
    return accessor;
  }

  TestSupport::TempDir m_dir;
  fs::path m_cache;
  fs::path m_config;
  int m_stores = 0;
  int m_changes = 0;
  std::function<void()> m_savedCallback;
  TestSupport::SettingsScope m_settings;
};

TEST_F(PDBManagerLimitTest, MoreThanAMillionAtomsSwitchInteractionOffOnce) {
  {
    SCOPED_TRACE("exactly 1,000,000 atoms");
    fs::remove(m_config);
    PDBManager manager(nullptr);
    manager.InjectDB(Store({{"BIGA", 1000000}}));
    ASSERT_TRUE(manager.HasPDBs());
    EXPECT_FALSE(manager.HasLargeStructures());
    EXPECT_TRUE(ConfigManager::GetBoolVariable("enablePDBInteraction"));
    EXPECT_EQ(m_changes, 0);
    EXPECT_FALSE(fs::exists(m_config));
  }
  {
    SCOPED_TRACE("1,000,001 atoms in two structures");
    fs::remove(m_config);
    PDBManager manager(nullptr);
    manager.InjectDB(Store({{"BIGA", 1000000}, {"ONE1", 1}}));
    EXPECT_EQ(manager.GetStructureCount(), 2u);
    EXPECT_TRUE(manager.HasLargeStructures());
    EXPECT_FALSE(ConfigManager::GetBoolVariable("enablePDBInteraction"));
    EXPECT_EQ(m_changes, 1);
    // Saved: the user's configuration file says so.
    ASSERT_TRUE(fs::exists(m_config));
    const std::string saved = TestSupport::ReadFileBytes(m_config);
    EXPECT_NE(saved.find("name=\"enablePDBInteraction\" value=\"False\""), std::string::npos) << saved;
    // The interaction field itself follows at the next rebuild.
    EXPECT_TRUE(manager.GetInteraction());
    EXPECT_FALSE(manager.Update(nullptr, nullptr));
    EXPECT_FALSE(manager.GetInteraction());
  }
  {
    // A host that keeps its settings in memory (voxmira render) has it off:
    // nothing is switched, so the user's file is not written from them.
    SCOPED_TRACE("1,000,001 atoms with interaction already off");
    m_settings.SetBool("enablePDBInteraction", false);
    fs::remove(m_config);
    m_changes = 0;
    PDBManager manager(nullptr);
    manager.InjectDB(Store({{"BIGA", 1000000}, {"ONE1", 1}}));
    EXPECT_EQ(manager.GetStructureCount(), 2u);
    EXPECT_TRUE(manager.HasLargeStructures());
    EXPECT_FALSE(ConfigManager::GetBoolVariable("enablePDBInteraction"));
    EXPECT_EQ(m_changes, 0);
    EXPECT_FALSE(fs::exists(m_config));
  }
}

}  // namespace
