// The mask file writer against an independent Python reader and writer of
// the format (scripts/vxk_oracle.py).
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/masks/maskoctreefile.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

using TestSupport::ParseJson;

// One project layout in the two forms the tests need: the structure the mask file takes, and the
// words the script takes, in the same order. Keeping both in one place means that writer and
// oracle are given the same numbers.
struct Geometry {
  glm::ivec3 brick;
  int frames;
  int levels;
  int k;

  MaskOctreeGeometry Get() const { return MaskOctreeGeometry{brick, frames, levels, k}; }
  std::string Args() const {
    return std::to_string(brick.x) + " " + std::to_string(brick.y) + " " + std::to_string(brick.z) + " " +
           std::to_string(frames) + " " + std::to_string(levels) + " " + std::to_string(k);
  }
};

// Runs the script and returns its text, with error output merged in. A failed run is recorded as a
// test failure but doesn't stop the test, so the callers go on to parse whatever was printed.
std::string RunOracle(const std::string& arguments) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/vxk_oracle.py") + " " +
                              arguments + " 2>&1";
  std::string output;
  const int status = TestSupport::RunCommand(command, &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

// Asks the script for its report on a file. A broken file is a normal answer with "ok" false and
// exit status 0, which the tests that spoil files depend on, since RunOracle expects success.
Json::Value Check(const fs::path& file, const Geometry& g) {
  return ParseJson(RunOracle("check " + TestSupport::ShellQuote(file.string()) + " " + g.Args()));
}

// Lets the script write the file. The rest lists its records as frame:node, optionally with
// ":outdated", and may begin with "--break" and the part to spoil.
Json::Value WriteWithOracle(const fs::path& file, const Geometry& g, const std::string& rest) {
  return ParseJson(RunOracle("write " + TestSupport::ShellQuote(file.string()) + " " + g.Args() + " " + rest));
}

// The voxel values the oracle writes into its records.
std::uint16_t Pattern(int frame, int node, int x, int y, int z) {
  // Must stay the same as the script's own formula. The factors 1, 3 and 5 differ so that swapped
  // axes show up. Frame 1, node 2, voxel (3, 1, 0) gives 1000 + 62 + 3 + 3 = 1068; larger sums
  // keep their low 16 bits.
  return static_cast<std::uint16_t>((frame * 1000 + node * 31 + x + 3 * y + 5 * z) & 0xFFFF);
}

::testing::AssertionResult HoldsPattern(const Raster& raster, int frame, int node, glm::ivec3 size) {
  if (!raster.Valid()) return ::testing::AssertionFailure() << "empty raster";
  // Compared before any voxel is read, so that the rows and columns visited below exist in the
  // raster.
  if (raster.GetSize() != size) return ::testing::AssertionFailure() << "wrong size";
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      const std::uint8_t* row = raster.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        std::uint16_t v = 0;
        // Voxels take two bytes each but the row is a byte pointer, so the value is copied out
        // instead of read through a cast pointer.
        std::memcpy(&v, row + 2 * x, 2);
        if (v != Pattern(frame, node, x, y, z)) {
          return ::testing::AssertionFailure() << "voxel " << x << "," << y << "," << z << " is " << v;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Sets "demoMode" for the test's lifetime.
class DemoMode {
 public:
  // The old value is saved before the new one is set and put back by the destructor, so these
  // objects can be nested, as the demo mode test does inside the fixture's own.
  explicit DemoMode(bool on) : m_saved(ConfigManager::m_variables.GetBool("demoMode")) {
    ConfigManager::m_variables.SetBool("demoMode", on);
  }
  ~DemoMode() { ConfigManager::m_variables.SetBool("demoMode", m_saved); }

 private:
  bool m_saved;
};

// Holds a mask file and the ROI manager that carries out its appends, linked to each other by
// plain pointers. Tests open a project, append blocks, and then examine the files on disk through
// the script or a second reader.
class MaskFileFixture : public ::testing::Test {
 protected:
  void Open(const Geometry& g) {
    m_geometry = g;
    m_roi.reset();  // finishes its appends while the old file still exists
    m_file = std::make_unique<MaskOctreeFile>();
    m_roi = std::make_shared<ROIManager>();
    // Each side learns of the other before Init, so the pair is complete by the time the file is
    // opened or created. The fixture owns both, as the links are raw pointers.
    m_roi->SetMaskOctreeFile(m_file.get());
    m_file->SetROIManager(m_roi.get());
    m_file->Init(Vxk(), g.Get());
  }
  // A second reader of the same file, as after a restart.
  std::unique_ptr<MaskOctreeFile> Reopen() {
    // This reader has no ROI manager and is opened while m_file may still exist, so it sees only
    // what has reached the disk.
    auto file = std::make_unique<MaskOctreeFile>();
    file->Init(Vxk(), m_geometry.Get());
    return file;
  }
  // The append itself is carried out in the background, so this waits for it; otherwise the file
  // could be examined half written.
  void Append(int frame, int node) {
    m_file->AppendMaskBlock(frame, node);
    m_roi->WaitForMaskAppends();
  }
  fs::path Vxk() const { return m_dir / "volume.vxk"; }
  fs::path Mib() const { return m_dir / "volume.mib"; }

  // Turns demo mode off for each test and restores it afterwards, because files are neither
  // created nor extended while it is on.
  DemoMode m_demo{false};
  TestSupport::TempDir m_dir;
  Geometry m_geometry{};
  std::unique_ptr<MaskOctreeFile> m_file;
  // Declared after m_file and so destroyed before it, which keeps the order that Open needs: the
  // manager finishes its appends while the file object still exists.
  std::shared_ptr<ROIManager> m_roi;
};

// Two levels below the root with 8 children each: 1 + 8 + 64 = 73 blocks in the one frame.
const Geometry k_small{{16, 16, 16}, 1, 2, 8};

}  // namespace

TEST_F(MaskFileFixture, NewFileHoldsHeaderAndAnEmptyTableOf128Entries) {
  Open(k_small);
  ASSERT_TRUE(m_file->IsUsable());
  const Json::Value v = Check(Vxk(), k_small);
  ASSERT_TRUE(v["ok"].asBool()) << v.toStyledString();
  // A 36-byte header, 12 bytes that open the table, 128 entries of 8 bytes, and a 12-byte tail: 36
  // + 12 + 1024 + 12 = 1084.
  EXPECT_EQ(v["size"].asUInt64(), 36u + 12u + 8u * 128u + 12u);
  EXPECT_EQ(v["size"].asUInt64(), 1084u);
  // Without records the table follows the header directly.
  EXPECT_EQ(v["indexOffset"].asUInt64(), 36u);
  // The table has room for more than the 73 blocks: 128 is the next power of two.
  EXPECT_EQ(v["capacity"].asInt(), 128);
  EXPECT_EQ(v["blocksPerFrame"].asInt(), 73);
  EXPECT_TRUE(v["entries"].empty());
  EXPECT_EQ(v["mib"]["indexOffset"].asUInt64(), 36u);
  EXPECT_EQ(v["mib"]["size"].asUInt64(), 1084u);
  EXPECT_TRUE(v["mib"]["tableMatches"].asBool());
}

TEST_F(MaskFileFixture, AppendedRecordsAreZeroAndTheTableAndBackupFollowTheLast) {
  const Geometry g{{16, 16, 16}, 2, 2, 8};
  Open(g);
  // Two bytes per voxel make a body of 8,192 bytes, and 24 bytes surround it, so each record takes
  // 8,216.
  const std::uint64_t record = 16 * 16 * 2 * 16 + 24;
  Append(0, 0);
  Json::Value v = Check(Vxk(), g);
  ASSERT_TRUE(v["ok"].asBool()) << v.toStyledString();
  ASSERT_EQ(v["records"].size(), 1u);
  // The first record takes the place of the empty table at byte 36, and the table is written again
  // behind it at 36 + 8,216 = 8,252.
  EXPECT_EQ(v["records"][0]["offset"].asUInt64(), 36u);
  EXPECT_TRUE(v["records"][0]["zero"].asBool());
  EXPECT_EQ(v["indexOffset"].asUInt64(), 36u + record);
  EXPECT_EQ(v["mib"]["size"].asUInt64(), v["size"].asUInt64());
  EXPECT_TRUE(v["mib"]["tableMatches"].asBool());

  // A node that has a record keeps it.
  const std::string before = TestSupport::ReadFileBytes(Vxk());
  Append(0, 0);
  EXPECT_TRUE(TestSupport::ReadFileBytes(Vxk()) == before);

  // Several appends queued at once, across frames.
  const std::vector<std::pair<int, int>> blocks = {{0, 1}, {1, 9}, {0, 72}, {1, 0}};
  // Queued without waiting in between, so that the appends have to be carried out one after
  // another, each starting where the last one put the table.
  for (const auto& b : blocks) m_file->AppendMaskBlock(b.first, b.second);
  m_roi->WaitForMaskAppends();
  v = Check(Vxk(), g);
  ASSERT_TRUE(v["ok"].asBool()) << v.toStyledString();
  EXPECT_EQ(v["records"].size(), 5u);
  EXPECT_EQ(v["indexOffset"].asUInt64(), 36u + 5 * record);
  EXPECT_EQ(v["mib"]["indexOffset"].asUInt64(), 36u + 5 * record);
  EXPECT_TRUE(v["mib"]["tableMatches"].asBool());

  auto reopened = Reopen();
  ASSERT_TRUE(reopened->IsUsable());
  for (const auto& b : blocks) {
    // The table runs through the frames with 73 blocks each, so frame 1, node 9 is at position 82.
    const std::string key = std::to_string(b.first * 73 + b.second);
    EXPECT_EQ(reopened->GetOctreeBlockEntryOffset(b.first, b.second), v["entries"][key].asUInt64());
    // The voxels start 20 bytes into a record, so the remaining 4 of its 24 extra bytes come after
    // the body.
    EXPECT_EQ(reopened->GetOctreeBlockOffsetByPath(b.first, b.second), v["entries"][key].asUInt64() + 20);
    const Raster raster = reopened->GetMaskBlockFromFile(b.first, b.second);
    ASSERT_TRUE(raster.Valid());
    EXPECT_EQ(raster.GetSize(), glm::ivec3(16));
  }
}

// A record shorter than the table it overwrites used to leave the old
// table's tail, "INDX" included, behind it.
TEST_F(MaskFileFixture, RecordShorterThanTheOldTableStillEndsTheFileWithTheNewTable) {
  // Four frames of 73 blocks need 292 entries, which are held in a table of 512. That makes the
  // table far longer than a single record.
  const Geometry g{{4, 4, 4}, 4, 2, 8};  // 152-byte records, a 4,120-byte table
  Open(g);
  EXPECT_EQ(m_file->GetRecordBodySize(), 128u);
  Append(2, 5);
  const Json::Value v = Check(Vxk(), g);
  ASSERT_TRUE(v["ok"].asBool()) << v.toStyledString();
  EXPECT_EQ(v["indexOffset"].asUInt64(), 36u + 152u);
  // The whole table has moved up by one record, so the file grows from 4,156 to 4,308 bytes with
  // nothing left over behind the tail.
  EXPECT_EQ(v["size"].asUInt64(), 36u + 152u + 24u + 8u * 512u);
  auto reopened = Reopen();
  EXPECT_EQ(reopened->GetOctreeBlockEntryOffset(2, 5), 36u);
  EXPECT_EQ(reopened->GetMaskIndex().indexOffset, 36u + 152u);
}

TEST_F(MaskFileFixture, PositionOutsideTheIndexWritesNothing) {
  Open(k_small);
  const std::string before = TestSupport::ReadFileBytes(Vxk());
  Append(2, 0);  // 146: past the 128 entries of one frame
  // A negative node must be turned down too, and not be counted back from the start of the table.
  Append(0, -1);
  EXPECT_TRUE(TestSupport::ReadFileBytes(Vxk()) == before);
}

TEST_F(MaskFileFixture, DemoModeCreatesNoFileAndAppendsNothing) {
  {
    // Demo mode is on before Open, so the file is not created in the first place and the append
    // finds nothing to extend.
    DemoMode demo(true);
    Open(k_small);
    EXPECT_FALSE(fs::exists(Vxk()));
    Append(0, 0);
    EXPECT_FALSE(fs::exists(Vxk()));
    // Records start at byte 36 at the earliest, so 0 can stand for a block without a record.
    EXPECT_EQ(m_file->GetOctreeBlockEntryOffset(0, 0), 0u);
  }
  // A file made outside demo mode is left as it is.
  Open(k_small);
  const std::string before = TestSupport::ReadFileBytes(Vxk());
  // Switched on only after the file exists, which tests the append by itself and not the creation.
  DemoMode demo(true);
  Append(0, 3);
  EXPECT_TRUE(TestSupport::ReadFileBytes(Vxk()) == before);
}

// The program stopping while a record is appended leaves the file without a
// table at its end; the backup brings back the file as the table last was.
TEST_F(MaskFileFixture, FileCutOrSpoiledAfterItsLastTableIsRestoredFromTheBackup) {
  struct Case {
    const char* name;
    // The lambdas below capture nothing and so convert to this plain function pointer. Each one
    // gets the offset of the last good table, which is where the next record would have gone.
    void (*spoil)(const fs::path& vxk, std::uint64_t tableOffset);
  };
  const Case cases[] = {
      {"cut inside a new record",
       [](const fs::path& vxk, std::uint64_t at) {
         // Keeps the records and drops the table. The 308 bytes added after it are far fewer than
         // the 8,216 of a whole record, like an append that stopped early.
         std::string bytes = TestSupport::ReadFileBytes(vxk).substr(0, at);
         const char start[] = {0x66, 0x76, 0x67, 0x75, 0x00, 0x20, 0x00, 0x00};
         bytes.append(start, sizeof start);
         bytes.append(300, '\0');
         TestSupport::WriteFileBytes(vxk, bytes);
       }},
      {"stale tail ending in INDX",
       [](const fs::path& vxk, std::uint64_t at) {
         std::string bytes = TestSupport::ReadFileBytes(vxk);
         // A short record over the table's front: the tail still says INDX
         // but the table it points at is gone.
         std::memset(&bytes[at], 0x5A, 64);
         TestSupport::WriteFileBytes(vxk, bytes);
       }},
      {"tail pointing past the end",
       [](const fs::path& vxk, std::uint64_t) {
         std::string bytes = TestSupport::ReadFileBytes(vxk);
         std::uint64_t far = 1ull << 40;
         // The tail is an 8-byte table offset followed by the 4-byte mark. Only the offset is
         // changed, to a point far beyond the end, so a reader that trusts the mark alone would be
         // led outside the file.
         std::memcpy(&bytes[bytes.size() - 12], &far, 8);
         TestSupport::WriteFileBytes(vxk, bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file and its backup go together, so that each case begins with a new pair and no backup
    // from the case before is picked up.
    fs::remove(Vxk());
    fs::remove(Mib());
    Open(k_small);
    Append(0, 4);
    const Json::Value good = Check(Vxk(), k_small);
    ASSERT_TRUE(good["ok"].asBool());
    c.spoil(Vxk(), good["indexOffset"].asUInt64());
    // Makes sure that the damage is real for the independent reader before the repair is tested.
    EXPECT_FALSE(Check(Vxk(), k_small)["ok"].asBool());

    // Set up before reopening, because the recovery message is logged during Init.
    TestSupport::LogCapture log;
    auto reopened = Reopen();
    EXPECT_TRUE(log.Has("The .vxk file has been recovered with last backup."));
    ASSERT_TRUE(reopened->IsUsable());
    const Json::Value v = Check(Vxk(), k_small);
    ASSERT_TRUE(v["ok"].asBool()) << v.toStyledString();
    // The restored file has its former length, so the bytes of the unfinished record are gone, and
    // each entry is back at its former offset.
    EXPECT_EQ(v["size"].asUInt64(), good["size"].asUInt64());
    EXPECT_EQ(v["entries"], good["entries"]);
    EXPECT_TRUE(reopened->GetMaskBlockFromFile(0, 4).Valid());
  }
}

// sha256 of a file as coreutils computes it.
std::string Sha256(const fs::path& file) {
  // sha256sum prints the sum, a space and then the file name, so the text up to the first space is
  // kept.
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand("sha256sum " + TestSupport::ShellQuote(file.string()), &output), 0) << output;
  return output.substr(0, output.find(' '));
}

// The file loses the end of its table while its backup describes another
// table: the empty one of a new file, or the table of a file copied in.
// Truncating to the backup's size would lose every record after it; the
// file and the backup stay as they are and the masks are refused.
TEST_F(MaskFileFixture, ABackupOfAnotherTableNeverCutsTheFile) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> backupBlocks;  // the blocks of the file whose backup is used
  };
  const Case cases[] = {
      {"the empty table of a new file", {}},
      {"the table of another file", {{0, 1}, {0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Vxk());
    fs::remove(Mib());
    Open(k_small);
    // The first file is made only for its backup. It is then deleted, and a second file with other
    // records takes its place.
    for (const auto& b : c.backupBlocks) Append(b.first, b.second);
    const std::string otherBackup = TestSupport::ReadFileBytes(Mib());
    fs::remove(Vxk());
    fs::remove(Mib());
    Open(k_small);
    // Contains the blocks 1 and 2 of the other backup, but at other offsets: there block 1 comes
    // first, at byte 36, while here block 4 does. Matching block numbers alone must not make the
    // backup acceptable.
    for (const auto& b : std::vector<std::pair<int, int>>{{0, 4}, {0, 9}, {0, 1}, {0, 2}}) Append(b.first, b.second);
    // Both objects are closed, the manager first, so that nothing writes to the files while the
    // test changes them.
    m_roi.reset();
    m_file.reset();
    ASSERT_TRUE(Check(Vxk(), k_small)["ok"].asBool());
    std::string bytes = TestSupport::ReadFileBytes(Vxk());
    // Takes away the 12-byte tail and the last 11 entries of 8 bytes, 100 bytes in all. The
    // records are still complete, which is why cutting the file to a shorter backup would destroy
    // good data.
    bytes.resize(bytes.size() - 100);
    TestSupport::WriteFileBytes(Vxk(), bytes);
    TestSupport::WriteFileBytes(Mib(), otherBackup);
    // The sums are taken after the damage, so they show whether opening the file changed either of
    // the two.
    const std::string fileSum = Sha256(Vxk());
    const std::string backupSum = Sha256(Mib());

    TestSupport::LogCapture log;
    auto reopened = Reopen();
    // Refusing the masks is the expected result here, unlike in the restore test, where the backup
    // belonged to the file.
    EXPECT_FALSE(reopened->IsUsable());
    EXPECT_TRUE(log.Has("The masks of " + Vxk().string() + " are not used")) << log.Text();
    EXPECT_FALSE(log.Has("recovered with last backup")) << log.Text();
    EXPECT_EQ(Sha256(Vxk()), fileSum);
    EXPECT_EQ(Sha256(Mib()), backupSum);
    // Nothing is written to the refused file afterwards either.
    reopened->AppendMaskOctreeIndex(true);
    EXPECT_EQ(Sha256(Vxk()), fileSum);
    EXPECT_EQ(Sha256(Mib()), backupSum);
  }
}

TEST_F(MaskFileFixture, FileCutBeforeItsLastTableIsRefusedAndLeftAlone) {
  Open(k_small);
  Append(0, 4);
  std::string bytes = TestSupport::ReadFileBytes(Vxk());
  // The backup places the table at byte 8,252, but only 136 bytes are left, so there is no full
  // record to put a table behind.
  bytes.resize(36 + 100);  // inside the one record the backup still counts on
  TestSupport::WriteFileBytes(Vxk(), bytes);
  auto reopened = Reopen();
  EXPECT_FALSE(reopened->IsUsable());
  EXPECT_TRUE(TestSupport::ReadFileBytes(Vxk()) == bytes);
  // The request to write the table is explicit here, and a refused file must still not change.
  reopened->AppendMaskOctreeIndex(true);
  EXPECT_TRUE(TestSupport::ReadFileBytes(Vxk()) == bytes);
  // An invalid raster and the small 4-voxel one are both acceptable; only a full 16-voxel mask
  // would claim data that the file has lost.
  EXPECT_FALSE(reopened->GetMaskBlockFromFile(0, 4).Valid() &&
               reopened->GetMaskBlockFromFile(0, 4).GetSize() == glm::ivec3(16));
}

TEST_F(MaskFileFixture, PythonWrittenFilesReadBackVoxelForVoxel) {
  // The second layout has unequal sides that are not multiples of 4, two frames and 4 children, so
  // swapped axes or a fixed 8 would show.
  const Geometry cases[] = {{{16, 16, 16}, 1, 1, 8}, {{10, 8, 3}, 2, 2, 4}};
  for (const Geometry& g : cases) {
    SCOPED_TRACE(g.Args());
    fs::remove(Vxk());
    fs::remove(Mib());
    WriteWithOracle(Vxk(), g, "0:0 1:2 0:3:outdated");
    auto file = std::make_unique<MaskOctreeFile>();
    file->Init(Vxk(), g.Get());
    ASSERT_TRUE(file->IsUsable());
    // Sides are rounded up to a multiple of 4 by integer division: 10, 8 and 3 become 12, 8 and 4.
    const glm::ivec3 mask((g.brick + 3) / 4 * 4);
    if (g.frames > 1) {
      EXPECT_TRUE(HoldsPattern(file->GetMaskBlockFromFile(1, 2), 1, 2, mask));
    }
    EXPECT_TRUE(HoldsPattern(file->GetMaskBlockFromFile(0, 0), 0, 0, mask));
    // An outdated entry still names its record.
    EXPECT_TRUE(HoldsPattern(file->GetMaskBlockFromFile(0, 3), 0, 3, mask));
    // The offset has to come back even although the entry is marked as outdated, so the mark
    // doesn't show in its lowest bit.
    EXPECT_EQ(file->GetOctreeBlockEntryOffset(0, 3) % 2, 0u);
    const Raster absent = file->GetMaskBlockFromFile(0, 1);
    // A block without a record reads as a small 4-voxel raster and not as a full-sized one.
    EXPECT_EQ(absent.GetSize(), glm::ivec3(4));

    // Node 1 has no record and is left out, so three requests give two bricks. Each comes with its
    // node number, by which the check below picks the pattern.
    const auto bricks = file->LoadMaskBricks(0, {0, 3, 1});
    ASSERT_EQ(bricks.size(), 2u);
    EXPECT_TRUE(HoldsPattern(bricks[1].second, 0, bricks[1].first, mask));

    // Opening wrote the backup; clearing the flag reaches the file with
    // the table.
    Json::Value v = Check(Vxk(), g);
    ASSERT_TRUE(v["ok"].asBool()) << v.toStyledString();
    EXPECT_TRUE(v["mib"]["tableMatches"].asBool());
    // File and backup are checked again after this change, because both have to receive the new
    // table.
    file->MarkMaskBlockAsUpToDate(0, 3);
    file->AppendMaskOctreeIndex(true);
    v = Check(Vxk(), g);
    ASSERT_TRUE(v["ok"].asBool()) << v.toStyledString();
    for (const Json::Value& r : v["records"]) EXPECT_EQ(r["outdated"].asInt(), 0);
    EXPECT_TRUE(v["mib"]["tableMatches"].asBool());
  }
}

// A project that gained frames after its masks were written (a live
// acquisition) keeps them; masks of the new frames are added, and the file
// then describes every frame to an independent reader.
TEST_F(MaskFileFixture, AFileWrittenForFewerFramesIsKeptAndGrowsWithTheProject) {
  // One frame has 1 + 4 + 16 = 21 blocks here, and three frames have 63. The brick size, levels
  // and children stay the same, so the old records still fit the project.
  const Geometry written{{10, 8, 3}, 1, 2, 4};
  const Geometry grown{{10, 8, 3}, 3, 2, 4};
  WriteWithOracle(Vxk(), written, "0:0 0:3");
  TestSupport::LogCapture log;
  Open(grown);
  ASSERT_TRUE(m_file->IsUsable()) << log.Text();
  const glm::ivec3 mask((grown.brick + 3) / 4 * 4);
  EXPECT_TRUE(HoldsPattern(m_file->GetMaskBlockFromFile(0, 0), 0, 0, mask));
  EXPECT_TRUE(HoldsPattern(m_file->GetMaskBlockFromFile(0, 3), 0, 3, mask));
  // Lies at position 2 * 21 + 1 = 43, beyond the blocks of the single frame the file was written
  // for, so the table has to cover the added frames.
  Append(2, 1);
  // The script is given the grown layout, so the header's frame count must have been brought up to
  // date along with the table.
  const Json::Value v = Check(Vxk(), grown);
  ASSERT_TRUE(v["ok"].asBool()) << v.toStyledString();
  ASSERT_EQ(v["records"].size(), 3u);
  EXPECT_TRUE(v["mib"]["tableMatches"].asBool());
  auto reopened = Reopen();
  ASSERT_TRUE(reopened->IsUsable());
  EXPECT_TRUE(HoldsPattern(reopened->GetMaskBlockFromFile(0, 3), 0, 3, mask));
  const Raster added = reopened->GetMaskBlockFromFile(2, 1);
  ASSERT_TRUE(added.Valid());
  EXPECT_EQ(added.GetSize(), mask);
}

TEST_F(MaskFileFixture, FilesThatDoNotMatchTheProjectAreRefusedUntouched) {
  // Each word makes the script spoil one part of an otherwise complete file, so that each check
  // made on opening is tested by itself.
  const char* spoilers[] = {"magic", "version", "frames", "blocksize", "tableoffset", "count", "entrypast"};
  for (const char* spoil : spoilers) {
    SCOPED_TRACE(spoil);
    fs::remove(Vxk());
    fs::remove(Mib());
    WriteWithOracle(Vxk(), k_small, std::string("--break ") + spoil + " 0:0 0:5");
    const std::string before = TestSupport::ReadFileBytes(Vxk());
    TestSupport::LogCapture log;
    Open(k_small);
    EXPECT_FALSE(m_file->IsUsable());
    EXPECT_FALSE(log.Text().empty());
    // Appending a block and writing the table are the two ways to change the file, and both must
    // do nothing once it has been refused.
    Append(0, 7);
    m_file->AppendMaskOctreeIndex(true);
    EXPECT_TRUE(TestSupport::ReadFileBytes(Vxk()) == before);
    // No backup may be made from a refused file, or a later opening could find a table that was
    // never valid.
    EXPECT_FALSE(fs::exists(Mib()));
  }
}

TEST_F(MaskFileFixture, RecordsOfTheWrongSizeOrNodeAreRefused) {
  // Here the header and table are good and only the record of node 1 is spoiled, in its body size
  // or in the node it names.
  for (const char* spoil : {"bodysize", "node"}) {
    SCOPED_TRACE(spoil);
    fs::remove(Vxk());
    fs::remove(Mib());
    WriteWithOracle(Vxk(), k_small, std::string("--break ") + spoil + " 0:1 0:5");
    auto file = std::make_unique<MaskOctreeFile>();
    file->Init(Vxk(), k_small.Get());
    // A bad record doesn't make the whole file unusable, because records are checked when they are
    // read and not on opening.
    ASSERT_TRUE(file->IsUsable());
    TestSupport::LogCapture log;
    EXPECT_FALSE(file->GetMaskBlockFromFile(0, 1).Valid());
    EXPECT_TRUE(log.Has("Mask record at"));
    // The record of node 5 is still read in full, so the refusal stays with the one bad record.
    EXPECT_TRUE(HoldsPattern(file->GetMaskBlockFromFile(0, 5), 0, 5, glm::ivec3(16)));
    // Loading several bricks skips the bad one and returns the other.
    EXPECT_EQ(file->LoadMaskBricks(0, {1, 5}).size(), 1u);
  }
}
