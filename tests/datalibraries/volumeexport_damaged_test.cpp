// Cut and damaged project archives unpacked: each refused with a line,
// nothing written outside the folder, no partial file left, and no result
// unless the project file came out whole. The damage is done by
// scripts/volumeexport_oracle.py on archives Python's zipfile writes, the
// cuts on an archive of our own export.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "datalibraries/volumelibrary.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "volumeexportfixture.h"

namespace {

using namespace VolumeExportTesting;
using TestSupport::LogCapture;
using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;

class DamagedArchiveTest : public VolumeExportTest {
 protected:
  // A small project folder: the converted project, a mask and meshes.
  fs::path Source() {
    const fs::path vxg = CopyProject("brain");
    EXPECT_EQ(ExportOracle("meshes " + Q(vxg.parent_path()) + " brain"), "ok");
    WriteFileBytes(vxg.parent_path() / "brain.vxk", TestSupport::PseudoRandomBytes(20000, 9));
    return vxg.parent_path();
  }

  // The contents of every file below `folder`, by path relative to it.
  static std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (it->is_regular_file()) files[it->path().lexically_relative(folder).string()] = ReadFileBytes(it->path());
    }
    return files;
  }

  // Everything below `scratch` lies in `scratch/out` or is the archive, and
  // every file written is whole: one of the source's files byte for byte.
  void CheckUnpacked(const fs::path& scratch, const std::map<std::string, std::string>& source,
                     const VF::Path& result) {
    for (const auto& item : fs::recursive_directory_iterator(scratch)) {
      const fs::path relative = item.path().lexically_relative(scratch);
      const std::string top = relative.begin()->string();
      EXPECT_TRUE(top == "out" || top == "archive.zip") << relative;
    }
    const std::map<std::string, std::string> written = Files(scratch / "out");
    for (const auto& [name, bytes] : written) {
      const auto found = source.find(name);
      ASSERT_NE(found, source.end()) << name;
      EXPECT_EQ(bytes, found->second) << "a partial " << name;
    }
    if (written.count("brain.vxg") == 0) {
      EXPECT_EQ(result, VF::Path());
    } else {
      EXPECT_EQ(result, scratch / "out" / "brain.vxg");
    }
  }
};

TEST_F(DamagedArchiveTest, EveryCutOfAnExportedArchive) {
  const fs::path source = Source();
  VolumeLibrary library;
  library.ReloadLibrary();
  ASSERT_TRUE(library.ImportProject(source / "brain.vxg"));
  const fs::path exported = m_dir.Path() / "brain.vxgz";
  ASSERT_TRUE(library.ExportProject("brain", exported));
  Settle();
  const std::string bytes = ReadFileBytes(exported);
  ASSERT_GT(bytes.size(), 1000u);
  const std::map<std::string, std::string> files = Files(source);

  const fs::path scratch = m_dir.Path() / "cuts";
  std::set<std::size_t> cuts;
  for (std::size_t i = 0; i < 1000; ++i) cuts.insert(i * bytes.size() / 1000);
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    WriteFileBytes(scratch / "archive.zip", bytes.substr(0, cut));
    LogCapture log;
    const VF::Path result = library.UnzipVXGZ(scratch / "archive.zip", scratch / "out");
    // A cut archive has no end record: nothing is unpacked at all.
    EXPECT_EQ(result, VF::Path());
    EXPECT_TRUE(log.Has((scratch / "archive.zip").string())) << log.Text();
    CheckUnpacked(scratch, files, result);
    if (HasFatalFailure()) return;
  }
}

TEST_F(DamagedArchiveTest, LyingArchivesAreRefusedWithALine) {
  const fs::path source = Source();
  const std::map<std::string, std::string> files = Files(source);
  const struct {
    const char* kind;
    const char* message;
    bool projectComesOut;
  } cases[] = {
      // The records still lie where they are and read whole.
      {"cdsize", nullptr, true},
      {"cdoffset", "archive.zip", false},
      {"entrysize", "past the archive's end", false},
      {"entryoffset", "archive.zip", false},
      {"crc", "fails its CRC check", false},
      {"longer", "brain.vxk", true},
      {"shadow", "holds p both as a file and as a folder; the file is not extracted.", false},
      {"dup", "holds the entry x.vxg more than once; it is not extracted.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path scratch = m_dir.Path() / c.kind;
    fs::create_directories(scratch);
    ASSERT_EQ(ExportOracle("bad " + Q(scratch / "archive.zip") + " " + c.kind + " " + Q(source)), "ok");
    VolumeLibrary library;
    LogCapture log;
    const VF::Path result = library.UnzipVXGZ(scratch / "archive.zip", scratch / "out");
    if (c.message != nullptr) {
      EXPECT_TRUE(log.Has(c.message)) << log.Text();
      EXPECT_GE(log.Count("E: "), 1u) << log.Text();
    }
    std::map<std::string, std::string> expected = files;
    if (std::string(c.kind) == "shadow") expected = {{"p/x.vxg", "inside"}};
    if (std::string(c.kind) == "dup") expected.clear();
    if (fs::exists(scratch / "out")) CheckUnpacked(scratch, expected, result);
    EXPECT_EQ(result.empty(), !c.projectComesOut) << result;
    if (std::string(c.kind) == "longer") {
      EXPECT_FALSE(fs::exists(scratch / "out" / "brain.vxk"));
    }
    if (std::string(c.kind) == "shadow") {
      EXPECT_EQ(ReadFileBytes(scratch / "out" / "p" / "x.vxg"), "inside");
    }
  }
}

}  // namespace
