// voxmira info on converted projects whose volume header or metadata was
// damaged afterwards: each either gives the values of the intact project,
// checked against the source that tifffile wrote, or is refused with one
// JSON document, exit 1 and a last line naming the file and what is wrong.
// Single records of the metadata are cut short with plyvel, one at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hostrun.h"

namespace {

namespace fs = std::filesystem;
using HostTesting::HostFolder;
using HostTesting::HostRun;

// The metadata archive's independent reader and damager (zipfile, plyvel).
std::string ArchiveOracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                  "/../../projectfileio/scripts/metadata_archive_oracle.py") +
          " " + arguments + " 2>&1",
      &output);
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

void PutInt(const fs::path& file, std::size_t at, std::int32_t value) {
  std::string bytes = TestSupport::ReadFileBytes(file);
  std::memcpy(bytes.data() + at, &value, sizeof value);
  TestSupport::WriteFileBytes(file, bytes);
}

std::int32_t GetInt(const fs::path& file, std::size_t at) {
  const std::string bytes = TestSupport::ReadFileBytes(file);
  std::int32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

void FlipMiddleByte(const fs::path& file) {
  std::string bytes = TestSupport::ReadFileBytes(file);
  bytes[bytes.size() / 2] ^= 0x5A;
  TestSupport::WriteFileBytes(file, bytes);
}

std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const std::size_t at = trimmed.rfind('\n');
  return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

class DamagedProject : public ::testing::Test {
 protected:
  void SetUp() override {
    // 20 planes of 24 x 30: one block of 32 x 24 x 20 voxels, UINT8.
    ASSERT_TRUE(m_host.WriteFixture("tiff", m_host / "source",
                                    R"({"shape": [20, 24, 30], "dtype": "uint8", "layout": "stack",
                                        "resolution": 10000})"));
    const HostRun convert = m_host.Run({"convert", (m_host / "source" / "stack.tif").string(),
                                        m_host.MadeFolder("intact"), "--name", "p"});
    ASSERT_EQ(convert.status, 0) << convert.err;
    // The archive and backup as a later session that changed the metadata
    // leaves them (no command of the host changes it): the records moved
    // into a table, and a copy of the archive that close replaced.
    ASSERT_EQ(ArchiveOracle("compact " + TestSupport::ShellQuote((m_host / "intact" / "p" / "p.vxm").string())), "");
    fs::copy_file(m_host / "intact" / "p" / "p.vxm", m_host / "intact" / "p" / "p.bak");
    const HostRun reference = Info(m_host / "intact");
    ASSERT_EQ(reference.status, 0) << reference.err;
    m_reference = HostTesting::ParseJson(reference.out);
    // The size is the source's, as tifffile wrote it (x, y, z).
    ASSERT_EQ(m_reference["size"], HostTesting::ParseJson("[30, 24, 20]"));
    ASSERT_EQ(m_reference["status"].asString(), "PS_VALID");
  }

  HostRun Info(const fs::path& parent) const { return m_host.Run({"info", (parent / "p" / "p.vxg").string()}); }

  // A copy of the intact project under `name`.
  fs::path Copy(const std::string& name) const {
    const fs::path parent = m_host / name;
    fs::copy(m_host / "intact", parent, fs::copy_options::recursive);
    return parent;
  }

  // Everything info says but the file's own path.
  Json::Value Values(Json::Value document) const {
    document.removeMember("volumeFile");
    return document;
  }

  void ExpectRefused(const HostRun& run, const std::vector<std::string>& parts) const {
    EXPECT_EQ(run.status, 1) << run.err;
    const Json::Value document = HostTesting::ParseJson(run.out);
    EXPECT_TRUE(document.isObject()) << run.out;
    EXPECT_NE(document["status"].asString(), "PS_VALID") << run.out;
    const std::string last = LastLine(run.err);
    EXPECT_EQ(last.rfind("voxmira: ", 0), 0u) << run.err;
    for (const std::string& part : parts) EXPECT_NE(last.find(part), std::string::npos) << part << "\n" << run.err;
  }

  HostFolder m_host;
  Json::Value m_reference;
};

TEST_F(DamagedProject, VolumeHeaderThatDisagreesIsRefusedNamingTheField) {
  const std::int32_t blockX = GetInt(m_host / "intact" / "p" / "p.vxg", 8);
  const std::int32_t blockY = GetInt(m_host / "intact" / "p" / "p.vxg", 12);
  ASSERT_NE(blockX, blockY);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::string field;  // in the last line
  };
  const auto field = [](std::size_t at, std::int32_t value) {
    return [at, value](const fs::path& file) { PutInt(file, at, value); };
  };
  const std::vector<Case> cases = {
      {"block size x", field(8, blockX + 4), "block size"},
      {"block size y", field(12, blockY / 2), "block size"},
      {"block size z", field(16, 3), "block size"},
      // Rows of 4-byte multiples: the swap keeps the block's bytes, and only
      // the image size of the metadata shows it.
      {"block size x and y swapped",
       [&](const fs::path& file) {
         PutInt(file, 8, blockY);
         PutInt(file, 12, blockX);
       },
       "image size (30, 24, 20)"},
      {"frames 0", field(20, 0), "frame count 0"},
      {"frames 2", field(20, 2), "frame count 2"},
      {"frames -1", field(20, -1), "frame count -1"},
      {"pyramid height 1", field(24, 1), "pyramid height 1"},
      {"pyramid height 12", field(24, 12), "pyramid height 12"},
      {"channels 2", field(28, 2), "2 channels"},
      {"channels 0", field(28, 0), "channel count 0"},
      {"UINT8 read as UINT16", field(32, 1), "data type UINT16"},
      {"UINT8 read as FLOAT", field(32, 4), "data type FLOAT"},
      {"data type 5", field(32, 5), "data type 5"},
      {"cut in half",
       [](const fs::path& file) {
         const std::string bytes = TestSupport::ReadFileBytes(file);
         TestSupport::WriteFileBytes(file, bytes.substr(0, bytes.size() / 2));
       },
       "its conversion was interrupted"},
      {"cut by one byte",
       [](const fs::path& file) {
         const std::string bytes = TestSupport::ReadFileBytes(file);
         TestSupport::WriteFileBytes(file, bytes.substr(0, bytes.size() - 1));
       },
       "its conversion was interrupted"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path parent = Copy("volume" + std::to_string(n++));
    const fs::path volume = parent / "p" / "p.vxg";
    c.damage(volume);
    const std::string damaged = TestSupport::ReadFileBytes(volume);
    ExpectRefused(Info(parent), {volume.string(), c.field});
    // A refused file is left as it was found.
    EXPECT_TRUE(TestSupport::ReadFileBytes(volume) == damaged);
  }
}

TEST_F(DamagedProject, MetadataThatCannotBeReadWholeIsReplacedByItsBackupOrRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;  // given the project folder
    bool valid;
    std::string reason;  // in the last line when refused, else in the output
  };
  // The oracle's "damage FILE" or "damagedb FILE SUFFIX".
  const auto damage = [](const std::string& how, const std::string& file, const std::string& suffix = "") {
    return [how, file, suffix](const fs::path& folder) {
      EXPECT_EQ(ArchiveOracle(how + " " + TestSupport::ShellQuote((folder / file).string()) + " " + suffix), "");
    };
  };
  const std::vector<Case> cases = {
      {"archive entry damaged", damage("damage", "p.vxm"), true, "p.vxm is damaged"},
      {"archive's database log damaged", damage("damagedb", "p.vxm", ".log"), true, "p.vxm is damaged"},
      {"archive's database table damaged", damage("damagedb", "p.vxm", ".ldb"), true, "p.vxm is damaged"},
      {"archive missing", [](const fs::path& folder) { fs::remove(folder / "p.vxm"); }, true, ""},
      {"backup damaged", damage("damage", "p.bak"), true, ""},
      {"archive damaged, backup missing",
       [&](const fs::path& folder) {
         damage("damagedb", "p.vxm", ".ldb")(folder);
         fs::remove(folder / "p.bak");
       },
       false, "p.vxm is damaged"},
      {"archive and backup missing",
       [](const fs::path& folder) {
         fs::remove(folder / "p.vxm");
         fs::remove(folder / "p.bak");
       },
       false, "p.vxm is missing"},
      {"archive and backup damaged",
       [&](const fs::path& folder) {
         damage("damagedb", "p.vxm", ".log")(folder);
         damage("damage", "p.bak")(folder);
       },
       false, "p.bak is damaged"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path parent = Copy("meta" + std::to_string(n++));
    const fs::path folder = parent / "p";
    c.damage(folder);
    const bool hadArchive = fs::exists(folder / "p.vxm");
    const bool hadBackup = fs::exists(folder / "p.bak");
    const std::string archive = hadArchive ? TestSupport::ReadFileBytes(folder / "p.vxm") : std::string();
    const std::string backup = hadBackup ? TestSupport::ReadFileBytes(folder / "p.bak") : std::string();
    const HostRun run = Info(parent);
    if (c.valid) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(Values(HostTesting::ParseJson(run.out)), Values(m_reference)) << run.out;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    } else {
      ExpectRefused(run, {(folder / "p.vxg").string(), c.reason, "image size is unknown"});
      // Nothing that might still be mended is overwritten.
      EXPECT_EQ(fs::exists(folder / "p.vxm"), hadArchive);
      if (hadArchive) EXPECT_TRUE(TestSupport::ReadFileBytes(folder / "p.vxm") == archive);
      if (hadBackup) EXPECT_TRUE(TestSupport::ReadFileBytes(folder / "p.bak") == backup);
    }
    // The backup only ever becomes a copy of an archive that read whole.
    if (c.valid && std::string(c.name).rfind("archive", 0) == 0 && hadBackup) {
      EXPECT_TRUE(TestSupport::ReadFileBytes(folder / "p.bak") == backup) << "a damaged archive replaced the backup";
    }
  }
}

TEST_F(DamagedProject, DamagedDatabaseLeftByASessionThatDidNotCloseIsSetAside) {
  const fs::path parent = Copy("left");
  const fs::path folder = parent / "p";
  // The database folder of an unclosed session: the archive's files, as
  // the session had them, with one byte of its table flipped.
  const fs::path live = m_host / "home" / ".local" / "share" / "Voxmira" / ".p_meta";
  ASSERT_FALSE(fs::exists(live));
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c 'import sys, zipfile; "
                                    "zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' " +
                                    TestSupport::ShellQuote((folder / "p.vxm").string()) + " " +
                                    TestSupport::ShellQuote(live.string())),
            0);
  TestSupport::WriteFileBytes(live / "PROJECT", fs::weakly_canonical(fs::absolute(folder)).string());
  fs::path table;
  for (const auto& entry : fs::directory_iterator(live)) {
    if (entry.path().extension() == ".ldb") table = entry.path();
  }
  ASSERT_FALSE(table.empty());
  FlipMiddleByte(table);
  const std::string damagedTable = TestSupport::ReadFileBytes(table);

  const HostRun run = Info(parent);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Values(HostTesting::ParseJson(run.out)), Values(m_reference)) << run.out;
  EXPECT_NE(run.err.find("The metadata database " + live.string()), std::string::npos) << run.err;
  // Set aside as it was found.
  fs::path aside = live;
  aside += ".damaged";
  EXPECT_TRUE(TestSupport::ReadFileBytes(aside / table.filename()) == damagedTable);
}

// What becomes of a project whose one metadata record is cut short. A
// record that the project's size, sample values, units, first look or
// identity depend on refuses it; a note or a cache is treated as absent.
// `info` reads only some of them; the others refuse it all the same, since
// the project could not be shown.
TEST_F(DamagedProject, ARecordCutShortRefusesTheProjectOrIsTreatedAsAbsent) {
  enum Outcome { Refused, AbsentWithWarning, Unread };
  struct Case {
    const char* key;
    Outcome outcome;
    std::string named;  // in the last line when refused, in a warning line otherwise
  };
  const std::vector<Case> cases = {
      {"originalImageDimensions", Refused, "image size record"},
      {"voxelSize", Refused, "\"voxelSize\""},
      {"voxelUnit", Refused, "\"voxelUnit\""},
      {"DCMBiasAndScale", Refused, "\"DCMBiasAndScale\""},
      {"DCMWindow", Refused, "\"DCMWindow\""},
      {"blockHash", Refused, "\"blockHash\""},
      {"creationTimestamp", AbsentWithWarning, "\"creationTimestamp\""},
      {"citation", Unread, ""},
      {"liveDirectory", Unread, ""},
      {"estimatedGrayLevelCh1", Unread, ""},
      {"estimatedGrayLevelCh4", Unread, ""},
      {"estimatedHistogram", Unread, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const fs::path parent = Copy("record" + std::to_string(n++));
    const fs::path folder = parent / "p";
    ASSERT_EQ(ArchiveOracle("cut " + TestSupport::ShellQuote((folder / "p.vxm").string()) + " " + c.key), "");
    const std::string archive = TestSupport::ReadFileBytes(folder / "p.vxm");
    const HostRun run = Info(parent);
    switch (c.outcome) {
      case Refused:
        ExpectRefused(run, {(folder / "p.vxg").string(), c.named});
        break;
      case AbsentWithWarning: {
        EXPECT_EQ(run.status, 0) << run.err;
        Json::Value expected = Values(m_reference);
        expected["creationDate"] = Json::Value(Json::nullValue);
        EXPECT_EQ(Values(HostTesting::ParseJson(run.out)), expected) << run.out;
        bool warned = false;
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);)
          warned = warned || (line.find((folder / "p.vxg").string()) != std::string::npos &&
                              line.find(c.named) != std::string::npos);
        EXPECT_TRUE(warned) << run.err;
        break;
      }
      case Unread:
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Values(HostTesting::ParseJson(run.out)), Values(m_reference)) << run.out;
        break;
    }
    // Looking at a project changes none of its records.
    EXPECT_TRUE(TestSupport::ReadFileBytes(folder / "p.vxm") == archive);
  }
}

// A voxel size that is no size: not printed (NaN as null) nor passed on.
TEST_F(DamagedProject, AVoxelSizeThatIsNotFiniteAndPositiveIsRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float size[3];
    const char* shown;
  };
  const std::vector<Case> cases = {
      {{nan, 1.0f, 1.0f}, "(nan, 1, 1)"}, {{1.0f, inf, 1.0f}, "(1, inf, 1)"}, {{1.0f, 1.0f, 0.0f}, "(1, 1, 0)"},
      {{-0.5f, 1.0f, 1.0f}, "(-0.5, 1, 1)"}, {{1.0f, -0.0f, 1.0f}, "(1, -0, 1)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const fs::path parent = Copy("size" + std::to_string(n++));
    const fs::path folder = parent / "p";
    // Three little-endian float32s, as the store writes a vec3.
    std::string hex;
    for (float axis : c.size) {
      unsigned char bytes[4];
      std::memcpy(bytes, &axis, 4);
      char two[3];
      for (unsigned char byte : bytes) {
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
      }
    }
    ASSERT_EQ(ArchiveOracle("put " + TestSupport::ShellQuote((folder / "p.vxm").string()) + " voxelSize " + hex), "");
    ExpectRefused(Info(parent), {(folder / "p.vxg").string(), std::string("voxel size ") + c.shown,
                                 "is not a positive size"});
  }
}

}  // namespace
