// The attribute query that decides whether a shown file is missing: only a
// name absent from a folder that exists counts as "no such file"; a missing
// folder, a path through a regular file, a name too long for the file
// system, a folder that cannot be searched and the empty path are other
// failures, and anything that is there (a file, a folder, a symbolic link to
// either) is found.
#include "platform/fileattributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/filepermissions.h"

namespace fs = std::filesystem;
using Platform::FileAttributeQuery;
using Platform::QueryFileAttributes;

namespace {

class FileAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/voxmira_attributes_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    std::ofstream(m_dir / "slide.png") << "bytes";
    fs::create_directories(m_dir / "folder");
    fs::create_symlink(m_dir / "slide.png", m_dir / "link.png");
    fs::create_symlink(m_dir / "gone.png", m_dir / "dangling.png");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(m_dir / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(m_dir, ignored);
  }
  fs::path m_dir;
};

const char* Name(FileAttributeQuery query) {
  switch (query) {
    case FileAttributeQuery::Found:
      return "Found";
    case FileAttributeQuery::FileNotFound:
      return "FileNotFound";
    case FileAttributeQuery::OtherFailure:
      return "OtherFailure";
  }
  return "?";
}

TEST_F(FileAttributesTest, OnlyANameMissingFromAnExistingFolderIsNotFound) {
  struct Case {
    std::string path;  // relative to the test folder, unless absolute
    FileAttributeQuery expected;
  };
  const std::string longName(300, 'x');
  const std::vector<Case> cases = {
      {"slide.png", FileAttributeQuery::Found},
      {"folder", FileAttributeQuery::Found},
      {"folder/", FileAttributeQuery::Found},
      {"link.png", FileAttributeQuery::Found},
      {"missing.png", FileAttributeQuery::FileNotFound},
      {"folder/missing.png", FileAttributeQuery::FileNotFound},
      // stat follows the link to nothing: the name is there, its file not.
      {"dangling.png", FileAttributeQuery::FileNotFound},
      {"no folder/missing.png", FileAttributeQuery::OtherFailure},
      {"no folder/deeper/missing.png", FileAttributeQuery::OtherFailure},
      // Through a regular file: ENOTDIR, not "no such file".
      {"slide.png/missing.png", FileAttributeQuery::OtherFailure},
      {longName + ".png", FileAttributeQuery::OtherFailure},
      {"/", FileAttributeQuery::Found},
  };
  for (const Case& c : cases) {
    const fs::path path = fs::path(c.path).is_absolute() ? fs::path(c.path) : m_dir / c.path;
    EXPECT_STREQ(Name(QueryFileAttributes(path)), Name(c.expected)) << path;
  }
}

TEST_F(FileAttributesTest, TheEmptyPathIsAnotherFailure) {
  EXPECT_EQ(QueryFileAttributes(fs::path()), FileAttributeQuery::OtherFailure);
}

TEST_F(FileAttributesTest, ARelativeNameIsLookedUpInTheWorkingDirectory) {
  const fs::path saved = fs::current_path();
  fs::current_path(m_dir);
  EXPECT_EQ(QueryFileAttributes("slide.png"), FileAttributeQuery::Found);
  EXPECT_EQ(QueryFileAttributes("missing.png"), FileAttributeQuery::FileNotFound);
  EXPECT_EQ(QueryFileAttributes("folder/missing.png"), FileAttributeQuery::FileNotFound);
  EXPECT_EQ(QueryFileAttributes("no folder/missing.png"), FileAttributeQuery::OtherFailure);
  fs::current_path(saved);
}

TEST_F(FileAttributesTest, AFolderThatCannotBeSearchedIsAnotherFailure) {
  fs::create_directories(m_dir / "locked");
  std::ofstream(m_dir / "locked" / "inside.png") << "bytes";
  fs::permissions(m_dir / "locked", fs::perms::owner_read);
  {
    TestSupport::FilePermissionsApply permissions;
    EXPECT_EQ(QueryFileAttributes(m_dir / "locked" / "inside.png"), FileAttributeQuery::OtherFailure);
    EXPECT_EQ(QueryFileAttributes(m_dir / "locked" / "missing.png"), FileAttributeQuery::OtherFailure);
  }
  fs::permissions(m_dir / "locked", fs::perms::owner_all);
}

}  // namespace
