/*
 * Looks up folders under different settings of the environment and compares each path with the one
 * expected. The fixture clears the variables concerned and makes a fresh folder under /tmp, which
 * the tests use as the home or as the root of all folders. The expected paths put
 * VOXMIRA_HOME_ROOT ahead of the other variables, an absolute XDG path ahead of the default below
 * HOME, and the password database behind a missing HOME. The environment and the working directory
 * belong to the whole process, so these tests must not run side by side in threads.
 */
#include "platform/knownfolders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using Platform::GetKnownFolderPath;
using Platform::KnownFolder;

namespace {

// A test may set only variables listed here; TearDown would leave another one behind for the tests
// that follow.
const char* const k_variables[] = {
    "VOXMIRA_HOME_ROOT", "HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
    "XDG_DOCUMENTS_DIR", "XDG_PICTURES_DIR", "XDG_VIDEOS_DIR", "XDG_MUSIC_DIR",
};

// Clears every variable the folders depend on for one test and restores them.
class KnownFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : k_variables) {
      // The value is copied into the map before unsetenv, as the pointer from getenv may not be
      // valid afterwards. A variable that is not set gets no entry, which keeps it apart from one
      // that is set but empty.
      if (const char* value = std::getenv(name)) m_saved[name] = value;
      unsetenv(name);
    }
    // An array rather than a pointer to a literal, since mkdtemp writes the final name over the
    // six X.
    char pattern[] = "/tmp/voxmira_folders_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_temp = pattern;
  }
  void TearDown() override {
    for (const char* name : k_variables) {
      const auto saved = m_saved.find(name);
      if (saved == m_saved.end()) {
        unsetenv(name);
      } else {
        // The 1 lets the saved value replace whatever the test has set.
        setenv(name, saved->second.c_str(), 1);
      }
    }
    fs::remove_all(m_temp);
  }

  std::map<std::string, std::string> m_saved;
  fs::path m_temp;
};

struct FolderCase {
  KnownFolder m_folder;
  const char* m_name;
  // Tables mark the root itself with "" or with nullptr; the loop that reads the table has to know
  // which.
  const char* m_expected;  // below the root under test
};

}  // namespace

TEST_F(KnownFolderTest, HomeRootMovesEveryFolderBelowIt) {
  // Variables that would otherwise win must not leak past the root.
  setenv("HOME", "/home/someone", 1);
  setenv("TMPDIR", "/var/tmp", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  setenv("XDG_DOCUMENTS_DIR", "/docs", 1);
  setenv("VOXMIRA_HOME_ROOT", m_temp.c_str(), 1);
  const FolderCase cases[] = {
      {KnownFolder::Profile, "Profile", ""},
      {KnownFolder::RoamingAppData, "RoamingAppData", ".config"},
      {KnownFolder::LocalAppData, "LocalAppData", ".local/share"},
      {KnownFolder::ProgramData, "ProgramData", ".local/state"},
      {KnownFolder::ProgramFiles, "ProgramFiles", "opt"},
      {KnownFolder::Documents, "Documents", "Documents"},
      {KnownFolder::Pictures, "Pictures", "Pictures"},
      {KnownFolder::Videos, "Videos", "Videos"},
      {KnownFolder::Music, "Music", "Music"},
      {KnownFolder::Temp, "Temp", "tmp"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.m_name);
    const fs::path path = GetKnownFolderPath(c.m_folder);
    // The root is compared as it is, because m_temp / "" ends in a separator and is not equal to
    // m_temp.
    EXPECT_EQ(path, c.m_expected[0] == '\0' ? m_temp : m_temp / c.m_expected);
    // SetUp has created the root, so only the folders below it can show that a lookup creates
    // nothing.
    if (path != m_temp) {
      EXPECT_FALSE(fs::exists(path)) << "nothing is created";
    }
  }
}

TEST_F(KnownFolderTest, RelativeHomeRootIsTakenFromTheWorkingDirectory) {
  const fs::path previous = fs::current_path();
  fs::current_path(m_temp);
  setenv("VOXMIRA_HOME_ROOT", "portable", 1);
  const fs::path path = GetKnownFolderPath(KnownFolder::LocalAppData);
  // Put back before the check and before TearDown removes the folder. The path has already been
  // made absolute by the lookup, so it does not change with this.
  fs::current_path(previous);
  EXPECT_EQ(path, m_temp / "portable" / ".local/share");
}

TEST_F(KnownFolderTest, EmptyHomeRootCountsAsUnset) {
  setenv("VOXMIRA_HOME_ROOT", "", 1);
  // If the empty root were taken as set, the result would not lie below this folder.
  setenv("HOME", m_temp.c_str(), 1);
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::LocalAppData), m_temp / ".local/share");
}

TEST_F(KnownFolderTest, WithoutRootFollowsTheXdgDefaultsBelowHome) {
  setenv("HOME", m_temp.c_str(), 1);
  const FolderCase cases[] = {
      {KnownFolder::Profile, "Profile", nullptr},
      {KnownFolder::RoamingAppData, "RoamingAppData", ".config"},
      {KnownFolder::LocalAppData, "LocalAppData", ".local/share"},
      {KnownFolder::ProgramData, "ProgramData", ".local/state"},
      {KnownFolder::Documents, "Documents", "Documents"},
      {KnownFolder::Pictures, "Pictures", "Pictures"},
      {KnownFolder::Videos, "Videos", "Videos"},
      {KnownFolder::Music, "Music", "Music"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.m_name);
    EXPECT_EQ(GetKnownFolderPath(c.m_folder), c.m_expected ? m_temp / c.m_expected : m_temp);
  }
  // These two do not lie below HOME, so they stay out of the table; SetUp has cleared TMPDIR,
  // which leaves /tmp.
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::ProgramFiles), fs::path("/opt"));
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::Temp), fs::path("/tmp"));
}

TEST_F(KnownFolderTest, AbsoluteXdgVariablesWinAndRelativeOnesAreIgnored) {
  setenv("HOME", m_temp.c_str(), 1);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  setenv("XDG_DATA_HOME", "relative/data", 1);
  setenv("XDG_STATE_HOME", "/state", 1);
  setenv("XDG_MUSIC_DIR", "/media/music", 1);
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::RoamingAppData), fs::path("/cfg"));
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::LocalAppData), m_temp / ".local/share");
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::ProgramData), fs::path("/state"));
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::Music), fs::path("/media/music"));
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::Temp), fs::path("/var/tmp"));
  // As with the XDG variables, a relative value is passed over and the default is used, not a
  // folder below the working directory.
  setenv("TMPDIR", "tmp", 1);
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::Temp), fs::path("/tmp"));
}

TEST_F(KnownFolderTest, UserDirsFileNamesTheMediaFolders) {
  setenv("HOME", m_temp.c_str(), 1);
  const fs::path config = m_temp / "cfg";
  fs::create_directory(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // The stream is a temporary and is closed at the end of this statement, so the lookups find the
  // whole file. It lies in the folder named by XDG_CONFIG_HOME.
  std::ofstream(config / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                              "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                              "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n"
                                              "XDG_VIDEOS_DIR=\"videos-relative\"\n"
                                              "XDG_MUSIC_DIR=\"/srv/music\"\n"
                                              "XDG_MUSIC_DIR=\"/srv/music2\"\n"
                                              "XDG_DOWNLOAD_DIR=\"$HOME/\"\n";
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::Documents), m_temp / "Dokumente");
  // The file holds a backslash before each inner quote; reading it has to remove the backslashes
  // and keep the quotes.
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::Pictures), m_temp / "My \"Pics\"");
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::Videos), m_temp / "Videos");  // not absolute: default
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::Music), fs::path("/srv/music2"));  // the last one counts
}

TEST_F(KnownFolderTest, MissingHomeFallsBackToThePasswordDatabase) {
  // SetUp has cleared HOME. The home folder differs between machines, so the expected path is read
  // from the database too.
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::Profile), fs::path(entry->pw_dir));
  EXPECT_EQ(GetKnownFolderPath(KnownFolder::LocalAppData), fs::path(entry->pw_dir) / ".local/share");
}
