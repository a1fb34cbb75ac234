/*
 * Exercises a raster's memory and file handling: row layout, buffer sharing between copies,
 * reservation accounting, export, import and file mapping. The tests fill rasters with
 * pseudo-random or patterned bytes, send them through one of these paths and compare the whole
 * buffer, row padding included. Exported files are also decoded by an external oracle command, so
 * that Export and Import cannot agree on a wrong format unnoticed. Tests that need files work
 * inside a temporary folder of their own, and refused operations are checked through captured log
 * lines as well as return values. The message box answer, the file-size limit and the signal
 * handler are process-wide, so the tests that change them put them back.
 */
#include "foundation/voxels/raster/raster.h"

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/memorymanagement/memoryreserver.h"
#include "platform/messagebox.h"
#include "projectfileio/projectiotypes.h"
#include "rastertestutil.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using RasterTests::Bytes;
using TestSupport::ReadFileBytes;
using TestSupport::TempDir;
using TestSupport::WriteFileBytes;

// Holds a fixed message box answer for the length of a scope. The destructor resets the answer to
// none rather than to the one set before, so an instance nested in another would leave the outer
// scope without an answer.
class HeadlessContinue {
 public:
  HeadlessContinue() { Platform::SetHeadlessAnswer(2); }
  ~HeadlessContinue() { Platform::SetHeadlessAnswer(std::nullopt); }
};

// The buffer is filled padding and all, so the string must have the full data size. A failed
// ASSERT_EQ returns from this helper only: the failure is recorded, but the calling test carries
// on with an unfilled raster.
void FillBytes(Raster& raster, const std::string& bytes) {
  ASSERT_EQ(bytes.size(), raster.GetDataSize());
  std::memcpy(raster.GetData(), bytes.data(), bytes.size());
}

// Copies the value in the byte order of the host. On a little-endian machine 7 becomes the bytes
// 07 00 00 00, which is what the header comparisons expect to find in the file.
std::string Int32(std::int32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// The expected properties of one raster type. The voxel size is the sample size times the channel
// count, so RGB16 has 2 x 3 = 6 bytes.
struct TypeRow {
  Raster::DataType type;
  ProjectIO::DataType sample;
  ProjectIO::Channels channels;
  std::size_t bytesPerVoxel;
};

// Twenty rows: integer samples of three widths, floats and half floats, each with one to four
// channels. A new raster type needs a row here, and the test of values outside the table, which
// takes 20 as unknown, has to move with it.
const TypeRow k_types[] = {
    {Raster::R8, ProjectIO::UINT8, ProjectIO::SingleChannel, 1},
    {Raster::R16, ProjectIO::UINT16, ProjectIO::SingleChannel, 2},
    {Raster::R32, ProjectIO::UINT32, ProjectIO::SingleChannel, 4},
    {Raster::RG8, ProjectIO::UINT8, ProjectIO::TwoChannels, 2},
    {Raster::RG16, ProjectIO::UINT16, ProjectIO::TwoChannels, 4},
    {Raster::RG32, ProjectIO::UINT32, ProjectIO::TwoChannels, 8},
    {Raster::RGB8, ProjectIO::UINT8, ProjectIO::ThreeChannels, 3},
    {Raster::RGB16, ProjectIO::UINT16, ProjectIO::ThreeChannels, 6},
    {Raster::RGB32, ProjectIO::UINT32, ProjectIO::ThreeChannels, 12},
    {Raster::RGBA8, ProjectIO::UINT8, ProjectIO::FourChannels, 4},
    {Raster::RGBA16, ProjectIO::UINT16, ProjectIO::FourChannels, 8},
    {Raster::RGBA32, ProjectIO::UINT32, ProjectIO::FourChannels, 16},
    {Raster::RF, ProjectIO::FLOAT, ProjectIO::SingleChannel, 4},
    {Raster::RGF, ProjectIO::FLOAT, ProjectIO::TwoChannels, 8},
    {Raster::RGBF, ProjectIO::FLOAT, ProjectIO::ThreeChannels, 12},
    {Raster::RGBAF, ProjectIO::FLOAT, ProjectIO::FourChannels, 16},
    {Raster::RHF, ProjectIO::HALF_FLOAT, ProjectIO::SingleChannel, 2},
    {Raster::RGHF, ProjectIO::HALF_FLOAT, ProjectIO::TwoChannels, 4},
    {Raster::RGBHF, ProjectIO::HALF_FLOAT, ProjectIO::ThreeChannels, 6},
    {Raster::RGBAHF, ProjectIO::HALF_FLOAT, ProjectIO::FourChannels, 8},
};

// Every type: its voxel size, its sample type and channels both ways, the
// padded row, and an export that our Import and python3-lz4 both read back
// byte for byte, in the compressed form and in the raw -1 form.
TEST(RasterTypes, EveryTypeHasItsLayoutAndSurvivesExportAndImport) {
  TempDir dir;
  // Keeps each exported raster until the oracle has run once over all the files. The stored copies
  // share their buffers with the rasters they came from, and each pass of the inner loop
  // constructs a new raster, so no entry is overwritten by a later one.
  std::vector<std::pair<std::string, Raster>> exported;
  for (const TypeRow& row : k_types) {
    SCOPED_TRACE(static_cast<int>(row.type));
    EXPECT_EQ(Raster::GetBytesPerVoxel(row.type), row.bytesPerVoxel);
    EXPECT_EQ(ProjectIO::DataTypeAndChannelToRasterType(row.sample, row.channels), row.type);
    ProjectIO::DataType sample;
    ProjectIO::Channels channels;
    ProjectIO::RasterTypeToDataTypeAndChannel(row.type, sample, channels);
    EXPECT_EQ(sample, row.sample);
    EXPECT_EQ(channels, row.channels);

    for (int width = 1; width <= 5; ++width) {
      const Raster raster = Raster::ConstructEmpty(row.type, {width, 3, 2});
      // Rounds the row up to a multiple of 4 bytes. RGB8 at width 5 has 15 bytes, and (15 + 3) / 4
      // * 4 gives 16; at width 4 it has 12 and stays at 12. Widths 1 to 5 bring every remainder
      // for the one-byte and three-byte voxels.
      const std::size_t padded = (width * row.bytesPerVoxel + 3) / 4 * 4;
      EXPECT_EQ(raster.GetScanLineSize(), width * row.bytesPerVoxel);
      EXPECT_EQ(raster.GetScanLineSizeAligned(), padded);
      EXPECT_EQ(padded % 4, 0u);
      // Three rows in each of two slices make six padded rows.
      EXPECT_EQ(raster.GetDataSize(), padded * 6);
      EXPECT_TRUE(raster.Valid());
      // Row 2 of slice 1 comes after the three rows of slice 0 and two rows of its own slice,
      // hence five rows from the start.
      EXPECT_EQ(raster.GetScanLinePtr(2, 1) - raster.GetData(), static_cast<std::ptrdiff_t>(padded * 5));
    }

    // Random bytes (padding included) do not compress; a repeating pattern
    // does.
    for (int form = 0; form < 2; ++form) {
      Raster raster = Raster::ConstructEmpty(row.type, {7, 5, 3});
      // Type times two plus form is different for every pair, so no two exports start from the
      // same seed, and a failing one can be repeated.
      const std::uint64_t seed = static_cast<std::uint64_t>(row.type) * 2 + static_cast<std::uint64_t>(form);
      std::string bytes = TestSupport::PseudoRandomBytes(raster.GetDataSize(), seed);
      if (form == 1) {
        // A cycle of seven byte values gives the compressor long matches to work with.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 7);
      }
      FillBytes(raster, bytes);
      const std::string path = (dir / ("raster" + std::to_string(row.type) + "_" + std::to_string(form) + ".bin")).string();
      ASSERT_TRUE(raster.Export(path));
      // Export goes through a file with this suffix, and a successful export must not leave it
      // behind.
      EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

      const std::string file = ReadFileBytes(path);
      // Five header integers and the stored size in front of the block take 24 bytes. The check
      // also keeps the substr below within the file.
      ASSERT_GE(file.size(), 24u);
      // The header is type, width, height, depth and data length, 4 bytes each. The length counts
      // the padding: R8 at 7 x 5 x 3 has 8-byte rows and so 120 bytes.
      EXPECT_EQ(file.substr(0, 20), Int32(row.type) + Int32(7) + Int32(5) + Int32(3) +
                                        Int32(static_cast<std::int32_t>(raster.GetDataSize())));

      // Starts as an empty raster, so the type and size checked below can only have come from the
      // file.
      Raster back;
      ASSERT_TRUE(back.Import(path));
      EXPECT_EQ(back.GetDataType(), row.type);
      EXPECT_EQ(back.GetSize(), glm::ivec3(7, 5, 3));
      EXPECT_TRUE(back.Valid());
      EXPECT_EQ(Bytes(back), bytes);
      exported.emplace_back(path, raster);
    }
  }

  // One oracle run covers all forty files, two per type. It prints one line for each file in the
  // order of the arguments, so the reading loop has to walk the same vector in the same order.
  std::string command = RasterTests::OracleCommand("exportbody");
  for (const auto& [path, raster] : exported) command += " " + TestSupport::ShellQuote(path);
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  std::istringstream lines(output);
  int compressed = 0;
  int raw = 0;
  for (const auto& [path, raster] : exported) {
    int type = 0, x = 0, y = 0, z = 0;
    std::size_t length = 0;
    std::string form;
    ASSERT_TRUE(lines >> type >> x >> y >> z >> length >> form);
    EXPECT_EQ(type, raster.GetDataType());
    EXPECT_EQ(glm::ivec3(x, y, z), raster.GetSize());
    EXPECT_EQ(length, raster.GetDataSize());
    // The oracle leaves the decoded block beside each export under this suffix. Comparing it with
    // the buffer checks the block itself, where the printed line covers only the header.
    EXPECT_EQ(ReadFileBytes(path + ".body"), Bytes(raster)) << path;
    (form == "lz4" ? compressed : raw) += 1;
  }
  // Without these two counts the test would still pass if every export took the same storage form,
  // and the other form would go untested.
  EXPECT_GT(compressed, 0);
  EXPECT_GT(raw, 0);
}

TEST(RasterTypes, ValuesOutsideTheTableHaveNoVoxelSizeAndNoMapping) {
  EXPECT_EQ(Raster::GetBytesPerVoxel(static_cast<Raster::DataType>(20)), 0u);
  EXPECT_EQ(Raster::GetBytesPerVoxel(static_cast<Raster::DataType>(-1)), 0u);
  EXPECT_EQ(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, static_cast<ProjectIO::Channels>(5)), -1);
  EXPECT_EQ(ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT8, static_cast<ProjectIO::Channels>(0)), -1);
  EXPECT_EQ(ProjectIO::DataTypeAndChannelToRasterType(static_cast<ProjectIO::DataType>(5), ProjectIO::SingleChannel),
            -1);
  for (const int bad : {-1, 20, 1000}) {
    // Both start from valid values, so the -1 found afterwards must have been written by the call.
    ProjectIO::DataType sample = ProjectIO::UINT8;
    ProjectIO::Channels channels = ProjectIO::SingleChannel;
    ProjectIO::RasterTypeToDataTypeAndChannel(static_cast<Raster::DataType>(bad), sample, channels);
    EXPECT_EQ(sample, -1);
    EXPECT_EQ(channels, -1);
  }
}

TEST(Raster, LayoutOfAPaddedRowAndValidity) {
  const Raster rgb = Raster::ConstructEmpty(Raster::RGB8, {5, 2, 3});
  // Five RGB8 voxels take 15 bytes and are padded to 16. Two rows in three slices then give 16 x 6
  // = 96 bytes of data, and size() reports 16 more than that.
  EXPECT_EQ(rgb.GetScanLineSizeAligned(), 16u);
  EXPECT_EQ(rgb.GetDataSize(), 96u);
  EXPECT_EQ(rgb.size(), 112u);
  EXPECT_TRUE(rgb.Valid());
  EXPECT_EQ(std::string(96, '\0'), Bytes(rgb));
  // The third argument chooses the stride: false steps by the bare 15 bytes, true by the padded
  // 16. Buffers are laid out with the padded one.
  EXPECT_EQ(rgb.GetScanLinePtr(1, 0, false) - rgb.GetData(), 15);
  EXPECT_EQ(rgb.GetScanLinePtr(1, 0, true) - rgb.GetData(), 16);

  EXPECT_FALSE(Raster::ConstructEmpty(Raster::R8, {0, 4, 4}).Valid());
  EXPECT_EQ(Raster::ConstructEmpty(Raster::R8, {0, 4, 4}).GetDataSize(), 0u);
  // A zero or negative extent gives an invalid raster instead of an error, and the zero extent has
  // no data either.
  EXPECT_FALSE(Raster::ConstructEmpty(Raster::R8, {-3, 4, 4}).Valid());
  EXPECT_FALSE(Raster().Valid());

  Raster retagged = Raster::ConstructEmpty(Raster::R8, {4, 4, 4});
  // Only the type label changes, not the buffer. R16 at 4 x 4 x 4 needs 8 x 16 = 128 bytes while
  // 64 are held, and Valid() detects that difference.
  retagged.SetDataType(Raster::R16);
  EXPECT_FALSE(retagged.Valid());
  EXPECT_EQ(retagged.GetDataSize(), 64u);
}

TEST(Raster, CopiesShareTheBufferAndMovesEmptyTheSource) {
  Raster raster = RasterTests::MakeRaster(Raster::R8, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
  Raster copy = raster;
  EXPECT_EQ(copy.GetData(), raster.GetData());
  // Copying a raster does not detach it. The write through the copy shows up in the original, and
  // whoever needs independent voxels has to construct a new raster.
  copy.Clear({0, 0, 0}, {1, 1, 1});
  EXPECT_EQ(RasterTests::GetSample(raster, 0), 0);
  EXPECT_EQ(RasterTests::GetSample(raster, 1), 2);

  // The move hands over the buffer pointer itself and leaves the source with null data, which
  // Valid() reports as invalid.
  Raster moved = std::move(copy);
  EXPECT_EQ(moved.GetData(), raster.GetData());
  EXPECT_EQ(copy.GetData(), nullptr);  // NOLINT: the moved-from state is specified
  EXPECT_FALSE(copy.Valid());

  // A raster made like another gets a fresh zeroed buffer.
  const Raster like = Raster::ConstructEmpty(raster);
  // This overload takes over type and size but no voxel values, and the source keeps its own
  // contents.
  EXPECT_NE(like.GetData(), raster.GetData());
  EXPECT_EQ(like.GetSize(), raster.GetSize());
  EXPECT_EQ(Bytes(like), std::string(like.GetDataSize(), '\0'));
  EXPECT_EQ(RasterTests::GetSample(raster, 7), 8);
}

TEST(Raster, ClearZeroesTheBoxButKeepsRowPadding) {
  HeadlessContinue answer;
  Raster raster = Raster::ConstructEmpty(Raster::RGB8, {5, 2, 3});
  std::memset(raster.GetData(), 0xAB, raster.GetDataSize());
  raster.Clear({0, 0, 0}, {5, 2, 3});
  // Each row has 15 voxel bytes and one padding byte, so indices 15, 31, 47 and so on must still
  // hold the fill value although the box covered the whole raster.
  for (std::size_t i = 0; i < raster.GetDataSize(); ++i) {
    EXPECT_EQ(raster.GetData()[i], (i % 16) < 15 ? 0 : 0xAB) << i;
  }

  std::memset(raster.GetData(), 0xAB, raster.GetDataSize());
  const std::string before = Bytes(raster);
  TestSupport::LogCapture log;
  // The second argument is a size, not an end corner: 1 + 5 = 6 exceeds the width of 5. The next
  // call reaches 2 + 2 = 4 in a depth of 3, and the last one starts below zero.
  raster.Clear({1, 0, 0}, {5, 1, 1});
  raster.Clear({0, 0, 2}, {1, 1, 2});
  raster.Clear({-1, 0, 0}, {1, 1, 1});
  EXPECT_EQ(log.Count("W: Can not clear region, out of bounds!"), 3u) << log.Text();
  // A refused box is not clipped to the part that would fit; nothing at all is written.
  EXPECT_EQ(Bytes(raster), before);

  raster.Clear({4, 1, 2}, {1, 1, 1});
  // Voxel (4, 1, 2) lies in row 2 x 2 + 1 = 5, twelve bytes in, at offset 92. Byte 91 is the last
  // one of its left neighbour and must survive.
  EXPECT_EQ(raster.GetData()[(2 * 2 + 1) * 16 + 12], 0);
  EXPECT_EQ(raster.GetData()[(2 * 2 + 1) * 16 + 11], 0xAB);
}

TEST(Raster, OctantMasks) {
  const glm::ivec3 expected[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                 {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  // Bit 0 of the octant gives x, bit 1 y and bit 2 z, so octant 5, binary 101, is (1, 0, 1).
  // Numbers outside 0 to 7 give -1000 in every component.
  for (int octant = 0; octant < 8; ++octant) EXPECT_EQ(Raster::GetMask(octant), expected[octant]);
  EXPECT_EQ(Raster::GetMask(8), glm::ivec3(-1000));
  EXPECT_EQ(Raster::GetMask(-1), glm::ivec3(-1000));
}

TEST(Raster, AssignedReservationIsChargedUntilTheLastCopyGoes) {
  MemoryReserver reserver([] {}, [] {});
  // The limit of 1048576 bytes leaves ample room for the 5000 reserved below.
  reserver.SetCacheSize(1 << 20);
  {
    // A row of ten 16-bit voxels takes 20 bytes, already a multiple of 4, so the raster holds 20 x
    // 100 = 2000 bytes.
    Raster raster = Raster::ConstructEmpty(Raster::R16, {10, 10, 10});
    {
      MemoryReservation pool = reserver.MakeReservation(5000);
      EXPECT_EQ(reserver.GetMemoryInUse(), 5000u);
      // Moves the raster's share out of the pool. The pool goes out of scope right after, so what
      // is still charged from then on belongs to the raster.
      raster.AssignMemoryReservation(pool);
    }
    // The pool's remaining 3000 bytes went back; the raster keeps its 2000.
    EXPECT_EQ(reserver.GetMemoryInUse(), 2000u);
    Raster copy = raster;
    // Lets go of one of the two holders. The charge belongs to the shared buffer, so it stays in
    // full while the copy lives and is neither halved nor returned early.
    raster = Raster();
    EXPECT_EQ(reserver.GetMemoryInUse(), 2000u);
  }
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
}

// Export ------------------------------------------------------------------

Raster RandomRaster(Raster::DataType type, glm::ivec3 size, std::uint64_t seed) {
  // Padding receives random bytes too, so comparing two such buffers also shows whether the
  // padding was carried along. The same type, size and seed give the same raster.
  Raster raster = Raster::ConstructEmpty(type, size);
  const std::string bytes = TestSupport::PseudoRandomBytes(raster.GetDataSize(), seed);
  std::memcpy(raster.GetData(), bytes.data(), bytes.size());
  return raster;
}

TEST(RasterExport, ReplacesAnExistingFile) {
  TempDir dir;
  const std::string path = (dir / "r.bin").string();
  // The file already exists when Export runs, so the final step has to replace it and not merely
  // create it.
  WriteFileBytes(path, "old content");
  const Raster raster = RandomRaster(Raster::RG16, {9, 4, 2}, 3);
  ASSERT_TRUE(raster.Export(path));
  Raster back;
  ASSERT_TRUE(back.Import(path));
  EXPECT_EQ(Bytes(back), Bytes(raster));
}

// A write that fails part way (the file-size limit stands in for a full
// disk) leaves the previous file whole and no temporary file behind.
TEST(RasterExport, FailedWriteKeepsThePreviousFile) {
  TempDir dir;
  const std::string path = (dir / "r.bin").string();
  const Raster good = RandomRaster(Raster::R8, {8, 8, 8}, 1);
  ASSERT_TRUE(good.Export(path));
  const std::string before = ReadFileBytes(path);

  // 64 x 64 x 8 voxels of 2 bytes make 65536 bytes of noise, which cannot be compressed to fit the
  // limit of 4096 set below.
  const Raster big = RandomRaster(Raster::R16, {64, 64, 8}, 2);
  TestSupport::LogCapture log;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored the write returns an error instead, and Export gets to handle it.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  // Starts from the saved limits so that the hard limit stays as it is. Only the soft limit drops,
  // which lets the process raise it again afterwards.
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked later, because the limit holds for the whole process and would
  // also cut off other files written in the meantime.
  const bool exported = big.Export(path);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(exported);
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  EXPECT_TRUE(log.Has("E: ")) << log.Text();
  // The error names the temporary file, which shows that the failing write went there and not to
  // the previous export.
  EXPECT_TRUE(log.Has(path + ".tmp")) << log.Text();
}

TEST(RasterExport, UnwritablePlacesFailWithoutLeavingFiles) {
  TempDir dir;
  const Raster raster = RandomRaster(Raster::R8, {4, 4, 4}, 5);
  TestSupport::LogCapture log;
  // The parent folder does not exist, so no temporary file can be created.
  EXPECT_FALSE(raster.Export((dir / "missing" / "r.bin").string()));
  // A folder in the way of the rename.
  std::filesystem::create_directory(dir / "folder");
  // Here the temporary file can be written next to the folder, and only the rename onto the folder
  // fails. Export then has to remove the temporary file itself.
  EXPECT_FALSE(raster.Export((dir / "folder").string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "folder.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  EXPECT_EQ(log.Count("E: "), 2u) << log.Text();

  // A raster whose length no longer matches its type has no file form.
  Raster retagged = RandomRaster(Raster::R8, {4, 4, 4}, 5);
  // The buffer has 64 bytes, while RGB32 at this size needs 48 x 16 = 768. Export has to refuse
  // before it creates the target file.
  retagged.SetDataType(Raster::RGB32);
  EXPECT_FALSE(retagged.Export((dir / "retagged.bin").string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "retagged.bin"));
}

TEST(RasterExport, EmptyRasterRoundTrips) {
  TempDir dir;
  const std::string path = (dir / "empty.bin").string();
  ASSERT_TRUE(Raster().Export(path));
  // Starts with data so that the import is seen to drop it. An empty raster is a legitimate file:
  // the import succeeds even though the result is not Valid().
  Raster back = RandomRaster(Raster::R8, {2, 2, 2}, 9);
  ASSERT_TRUE(back.Import(path));
  EXPECT_EQ(back.GetDataSize(), 0u);
  EXPECT_FALSE(back.Valid());
}

// Import ------------------------------------------------------------------

TEST(RasterImport, MissingFileLeavesTheRasterUnchanged) {
  TempDir dir;
  Raster raster = RandomRaster(Raster::R8, {3, 3, 3}, 4);
  const std::string before = Bytes(raster);
  // With no file to open, the raster keeps its contents. That differs from a file that opens but
  // proves bad, which empties the raster.
  EXPECT_FALSE(raster.Import((dir / "none.bin").string()));
  EXPECT_EQ(Bytes(raster), before);
  EXPECT_EQ(raster.GetSize(), glm::ivec3(3));
}

// Writes the five header fields without checking that they agree, which the false headers below
// depend on. The length is unsigned so that values above the signed range can be passed.
std::string Header(std::int32_t type, glm::ivec3 size, std::uint32_t length) {
  return Int32(type) + Int32(size.x) + Int32(size.y) + Int32(size.z) + Int32(static_cast<std::int32_t>(length));
}

// Headers that lie about the data, and blocks that do not hold what the
// header promises: each gives an empty raster and an error line.
TEST(RasterImport, LyingFilesGiveAnEmptyRaster) {
  TempDir dir;
  // A stored size of -1 marks an uncompressed block, followed here by exactly the 64 bytes that an
  // R8 raster of 4 x 4 x 4 needs. Cases that reuse it are therefore wrong in their header alone.
  const std::string raw64 = Int32(-1) + std::string(64, 'x');
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each row spoils one thing. Five RGB8 voxels need 16 bytes, not 15. 65536 x 65536 is 2^32,
  // which is 0 in 32 bits and would match the stated length. 1024 x 1024 x 1000 does equal
  // 1048576000, so only the file's size gives that header away. Eight LZ4 bytes cannot expand to
  // 100000000, and cutting at 13 bytes ends the header inside its fourth field.
  const Case cases[] = {
      {"unknown type", Header(20, {4, 4, 4}, 64) + raw64},
      {"negative type", Header(-1, {4, 4, 4}, 64) + raw64},
      {"negative size", Header(0, {-4, 4, 4}, 64) + raw64},
      {"length off the layout", Header(0, {4, 4, 4}, 68) + raw64},
      {"unpadded length", Header(Raster::RGB8, {5, 1, 1}, 15) + Int32(-1) + std::string(15, 'x')},
      {"length wrapping at 32 bits", Header(0, {65536, 65536, 1}, 0) + Int32(-1)},
      {"huge size, short file", Header(0, {1024, 1024, 1000}, 1048576000u) + raw64},
      {"raw block too short", Header(0, {4, 4, 4}, 64) + Int32(-1) + std::string(63, 'x')},
      {"stored size beyond the file", Header(0, {4, 4, 4}, 64) + Int32(40) + std::string(20, 'x')},
      {"stored size too small for the length", Header(0, {1000, 1000, 100}, 100000000u) + Int32(8) + std::string(8, 'x')},
      {"garbage block", Header(0, {4, 4, 4}, 64) + Int32(16) + std::string(16, '\xFF')},
      {"no block", Header(0, {4, 4, 4}, 64)},
      {"short header", Header(0, {4, 4, 4}, 64).substr(0, 13)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / "lying.bin").string();
    WriteFileBytes(path, c.bytes);
    // Begins as a valid raster, so an import that failed but left the old contents in place would
    // be caught by the checks below.
    Raster raster = RandomRaster(Raster::R8, {2, 2, 2}, 8);
    TestSupport::LogCapture log;
    EXPECT_FALSE(raster.Import(path));
    EXPECT_FALSE(raster.Valid());
    EXPECT_EQ(raster.GetDataSize(), 0u);
    EXPECT_EQ(raster.GetSize(), glm::ivec3(0));
    EXPECT_TRUE(log.Has("E: Can not import raster from \"" + path + "\"")) << log.Text();
  }
}

// Every cut of a real file, compressed and raw, fails cleanly.
TEST(RasterImport, TruncatedFilesGiveAnEmptyRaster) {
  TempDir dir;
  Raster compressible = Raster::ConstructEmpty(Raster::RGBA16, {16, 8, 4});
  // Runs of five equal bytes, repeating after 1280 bytes, give a compressed file; the random
  // raster below gives a raw one.
  for (std::size_t i = 0; i < compressible.GetDataSize(); ++i) compressible.GetData()[i] = static_cast<std::uint8_t>(i / 5);
  const Raster noise = RandomRaster(Raster::RGB8, {7, 5, 3}, 6);
  for (const Raster* source : std::initializer_list<const Raster*>{&compressible, &noise}) {
    const std::string full = (dir / "full.bin").string();
    ASSERT_TRUE(source->Export(full));
    const std::string bytes = ReadFileBytes(full);
    const std::size_t step = bytes.size() / 500 + 1;
    const std::string cut = (dir / "cut.bin").string();
    // The first 40 lengths are tried one by one, covering the header, the stored size and the
    // start of the block. After that the step keeps the count near 500 for large files; a file
    // under 500 bytes has step 1 and is cut at every length.
    for (std::size_t length = 0; length < bytes.size(); length += (length < 40 ? 1 : step)) {
      WriteFileBytes(cut, bytes.substr(0, length));
      Raster raster = RandomRaster(Raster::R8, {2, 2, 2}, 8);
      TestSupport::LogCapture log;
      EXPECT_FALSE(raster.Import(cut)) << length;
      EXPECT_FALSE(raster.Valid()) << length;
    }
    // The control: the same file uncut must import, otherwise the failures above would prove
    // nothing about truncation.
    Raster whole;
    EXPECT_TRUE(whole.Import(full));
    EXPECT_EQ(Bytes(whole), Bytes(*source));
  }
}

// File mapping ------------------------------------------------------------

TEST(RasterFileMapping, TwoMappedRastersLiveAtOnceAndRemoveTheirFiles) {
  TempDir dir;
  const std::string pathA = (dir / "a.map").string();
  const std::string pathB = (dir / "b.map").string();
  {
    // RGB8 has padded rows and R16 does not, so the two mapped files differ in length as well: 96
    // bytes against 128.
    Raster a = Raster::ConstructEmptyFileMapped(Raster::RGB8, {5, 2, 3}, pathA);
    Raster b = Raster::ConstructEmptyFileMapped(Raster::R16, {4, 4, 4}, pathB);
    ASSERT_TRUE(a.Valid());
    ASSERT_TRUE(b.Valid());
    EXPECT_TRUE(a.IsFileMapped());
    EXPECT_EQ(a.GetDataSize(), 96u);
    EXPECT_EQ(Bytes(a), std::string(96, '\0'));
    // Written through the pointers only, without any export or flush call, and then read back
    // through the file system.
    std::memset(a.GetData(), 0x11, a.GetDataSize());
    std::memset(b.GetData(), 0x22, b.GetDataSize());
    // The views are the files.
    EXPECT_EQ(ReadFileBytes(pathA), std::string(96, '\x11'));
    EXPECT_EQ(ReadFileBytes(pathB), std::string(128, '\x22'));

    Raster copy = a;
    EXPECT_TRUE(copy.IsFileMapped());
    // A raster made like a mapped one is mapped as well. This one is a temporary and is gone by
    // the end of the statement.
    EXPECT_TRUE(Raster::ConstructEmpty(a).IsFileMapped());
    // The copy still holds the mapping, so the file has to stay. Releasing the copy, the last
    // holder, is what deletes it.
    a = Raster();
    EXPECT_TRUE(std::filesystem::exists(pathA));
    copy = Raster();
    EXPECT_FALSE(std::filesystem::exists(pathA));
    EXPECT_TRUE(std::filesystem::exists(pathB));
    // Both bytes of the sample are 0x22, so the expected value is the same in either byte order.
    // It shows that b outlived the removal of a's file.
    EXPECT_EQ(RasterTests::GetSample(b, 0), 0x2222);
  }
  EXPECT_FALSE(std::filesystem::exists(pathB));
}

TEST(RasterFileMapping, ExistingFileIsMappedAsItIs) {
  TempDir dir;
  const std::string path = (dir / "existing.map").string();
  WriteFileBytes(path, "abcdefgh");
  Raster raster = Raster::ConstructEmptyFileMapped(Raster::R8, {4, 4, 1}, path);
  ASSERT_TRUE(raster.Valid());
  // The file had 8 bytes and the raster needs 16. The old contents stay in front, the file grows
  // to full size and the added part reads as zeros.
  EXPECT_EQ(Bytes(raster), std::string("abcdefgh") + std::string(8, '\0'));
  EXPECT_EQ(std::filesystem::file_size(path), 16u);
}

TEST(RasterFileMapping, SecondMappingOfTheSameFileIsRefused) {
  HeadlessContinue answer;
  TempDir dir;
  const std::string path = (dir / "one.map").string();
  Raster first = Raster::ConstructEmptyFileMapped(Raster::R8, {4, 4, 4}, path);
  ASSERT_TRUE(first.Valid());
  // A marker in the live mapping, checked again after the refusal to show that the second attempt
  // did not clear the file.
  first.GetData()[0] = 42;
  TestSupport::LogCapture log;
  const Raster second = Raster::ConstructEmptyFileMapped(Raster::R8, {4, 4, 4}, path);
  EXPECT_FALSE(second.Valid());
  EXPECT_TRUE(log.Has("Could not create file mapping object")) << log.Text();
  // The refused raster must not delete a file that the first one still uses.
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(first.GetData()[0], 42);

  // The folder in this path does not exist, so the file cannot be created and the result is an
  // invalid raster.
  const Raster nowhere = Raster::ConstructEmptyFileMapped(Raster::R8, {4, 4, 4}, (dir / "no" / "x.map").string());
  EXPECT_FALSE(nowhere.Valid());
}

}  // namespace
