// The user's private run-time folder, where the command socket lies: which
// folder is chosen, that it is made 0700, and each thing found in its place
// that must not be used (another user's folder, a file, a link even to a
// folder of our own). Modes and owners are read back with lstat(2).
#include "platform/knownfolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t k_nobody = 65534;

struct stat Lstat(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) info.st_mode = 0;
  return info;
}
unsigned Mode(const fs::path& path) { return Lstat(path).st_mode & 07777; }

fs::path MakeFolder(const fs::path& path, unsigned mode) {
  fs::create_directories(path);
  chmod(path.c_str(), mode);
  return path;
}

// The variables the folder depends on, cleared for the test and put back.
class RuntimeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VOXMIRA_HOME_ROOT", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      if (const char* value = std::getenv(name)) m_saved[name] = value;
      unsetenv(name);
    }
    m_temp = std::make_unique<TestSupport::TempDir>();
    setenv("TMPDIR", Temp().c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"VOXMIRA_HOME_ROOT", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      const auto saved = m_saved.find(name);
      if (saved == m_saved.end()) {
        unsetenv(name);
      } else {
        setenv(name, saved->second.c_str(), 1);
      }
    }
  }

  fs::path Temp() const { return m_temp->Path() / "tmp"; }
  fs::path Fallback() const { return Temp() / ("voxmira-" + std::to_string(geteuid())); }
  fs::path Work(const std::string& name) const { return m_temp->Path() / name; }
  static fs::path Runtime(std::string* reason) { return Platform::GetRuntimeFolder(reason); }

  std::map<std::string, std::string> m_saved;
  std::unique_ptr<TestSupport::TempDir> m_temp;
};

}  // namespace

// With VOXMIRA_HOME_ROOT=R the folder is R/run, made (R too) and made 0700
// when it was there with looser modes.
TEST_F(RuntimeFolderTest, HomeRoot) {
  const fs::path root = Work("a/b/root");
  setenv("VOXMIRA_HOME_ROOT", root.c_str(), 1);
  std::string reason;
  EXPECT_EQ(Runtime(&reason), root / "run");
  EXPECT_EQ(reason, "");
  EXPECT_TRUE(S_ISDIR(Lstat(root / "run").st_mode));
  EXPECT_EQ(Mode(root / "run"), 0700u);
  EXPECT_EQ(Lstat(root / "run").st_uid, geteuid());

  chmod((root / "run").c_str(), 0755);
  EXPECT_EQ(Runtime(&reason), root / "run");
  EXPECT_EQ(Mode(root / "run"), 0700u);
  // The session's folder is not consulted under a home root.
  setenv("XDG_RUNTIME_DIR", MakeFolder(Work("xdg"), 0700).c_str(), 1);
  EXPECT_EQ(Runtime(&reason), root / "run");
}

// XDG_RUNTIME_DIR as the session manager made it: taken as it is.
TEST_F(RuntimeFolderTest, SessionFolder) {
  const fs::path xdg = MakeFolder(Work("run-user"), 0700);
  setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  std::string reason;
  EXPECT_EQ(Runtime(&reason), xdg);
  EXPECT_EQ(Mode(xdg), 0700u);
  EXPECT_FALSE(fs::exists(Fallback()));
}

// Each XDG_RUNTIME_DIR that must not be used: the folder under Temp
// instead, made 0700, and the variable's folder left as it was (never
// tightened, never chowned).
TEST_F(RuntimeFolderTest, SessionFolderNotUsed) {
  struct Case {
    const char* what;
    std::function<std::string()> make;  // the variable's value
    bool needsRoot;
  };
  const std::vector<Case> cases = {
      {"relative", [&] { return std::string("run-user"); }, false},
      {"missing", [&] { return Work("absent").string(); }, false},
      {"mode 0755", [&] { return MakeFolder(Work("loose"), 0755).string(); }, false},
      {"mode 0750", [&] { return MakeFolder(Work("group"), 0750).string(); }, false},
      {"a file",
       [&] {
         TestSupport::WriteFileBytes(Work("file"), "x");
         return Work("file").string();
       },
       false},
      {"a link to an own 0700 folder",
       [&] {
         fs::create_symlink(MakeFolder(Work("own"), 0700), Work("link"));
         return Work("link").string();
       },
       false},
      {"another user's 0700 folder",
       [&] {
         const fs::path folder = MakeFolder(Work("theirs"), 0700);
         chown(folder.c_str(), k_nobody, k_nobody);
         return folder.string();
       },
       true},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.what);
    if (entry.needsRoot && geteuid() != 0) continue;
    fs::remove_all(Fallback());
    const std::string value = entry.make();
    const struct stat before = Lstat(value);
    setenv("XDG_RUNTIME_DIR", value.c_str(), 1);
    std::string reason;
    EXPECT_EQ(Runtime(&reason), Fallback());
    EXPECT_EQ(Mode(Fallback()), 0700u);
    const struct stat after = Lstat(value);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
  }
}

// Without either, "voxmira-<uid>" under Temp (Temp made on the way), 0700;
// one of our own with looser modes is tightened.
TEST_F(RuntimeFolderTest, TempFolder) {
  std::string reason;
  EXPECT_EQ(Runtime(&reason), Fallback());
  EXPECT_EQ(reason, "");
  EXPECT_TRUE(S_ISDIR(Lstat(Fallback()).st_mode));
  EXPECT_EQ(Mode(Fallback()), 0700u);
  chmod(Fallback().c_str(), 0777);
  EXPECT_EQ(Runtime(&reason), Fallback());
  EXPECT_EQ(Mode(Fallback()), 0700u);
}

// What may lie where the folder under Temp (or R/run) belongs and must be
// refused: no folder, the reason naming the path, and what is there left
// as it was.
TEST_F(RuntimeFolderTest, Refused) {
  const std::string notFolder = "is not a directory (a file or a symbolic link is there)";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::string why;
    bool needsRoot;
  };
  const std::vector<Case> cases = {
      {"a link to an own 0700 folder",
       [&](const fs::path& at) { fs::create_symlink(MakeFolder(Work("own"), 0700), at); }, notFolder, false},
      {"a link to another user's folder",
       [&](const fs::path& at) {
         const fs::path folder = MakeFolder(Work("theirs-linked"), 0755);
         chown(folder.c_str(), k_nobody, k_nobody);
         fs::create_symlink(folder, at);
       },
       notFolder, true},
      {"a dangling link", [&](const fs::path& at) { fs::create_symlink(Work("nothing"), at); },
       notFolder, false},
      {"a file", [&](const fs::path& at) { TestSupport::WriteFileBytes(at, "someone's data"); }, notFolder, false},
      {"another user's folder",
       [&](const fs::path& at) {
         MakeFolder(at, 0755);
         chown(at.c_str(), k_nobody, k_nobody);
       },
       "belongs to another user (uid 65534)", true},
  };
  for (const bool underRoot : {false, true}) {
    for (const Case& entry : cases) {
      SCOPED_TRACE(std::string(entry.what) + (underRoot ? " as R/run" : " under Temp"));
      if (entry.needsRoot && geteuid() != 0) continue;
      const fs::path root = Work("root");
      if (underRoot) {
        setenv("VOXMIRA_HOME_ROOT", root.c_str(), 1);
      } else {
        unsetenv("VOXMIRA_HOME_ROOT");
      }
      const fs::path at = underRoot ? root / "run" : Fallback();
      fs::create_directories(at.parent_path());
      entry.make(at);
      const struct stat before = Lstat(at);
      const std::string bytes = fs::is_regular_file(fs::symlink_status(at)) ? TestSupport::ReadFileBytes(at) : "";
      std::string reason;
      EXPECT_EQ(Runtime(&reason), fs::path());
      EXPECT_EQ(reason, "\"" + at.string() + "\" " + entry.why);
      const struct stat after = Lstat(at);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_ino, before.st_ino);
      if (!bytes.empty()) {
        EXPECT_EQ(TestSupport::ReadFileBytes(at), bytes);
      }
      fs::remove_all(at);
      fs::remove_all(Work("own"));
    }
  }
}

// The folder alone, as the socket's folder below the run-time one is made.
TEST_F(RuntimeFolderTest, PrivateFolder) {
  std::string reason;
  const fs::path missingParent = Work("no/such/folder");
  EXPECT_FALSE(Platform::EnsurePrivateFolder(missingParent, &reason));
  EXPECT_EQ(reason, "\"" + missingParent.string() + "\" cannot be created: No such file or directory");
  EXPECT_FALSE(fs::exists(missingParent));

  const fs::path made = Work("made");
  EXPECT_TRUE(Platform::EnsurePrivateFolder(made, &reason));
  EXPECT_EQ(Mode(made), 0700u);
  // Without the caller asking for a reason.
  fs::create_symlink(made, Work("alias"));
  EXPECT_FALSE(Platform::EnsurePrivateFolder(Work("alias"), nullptr));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Work("alias"))));
}
