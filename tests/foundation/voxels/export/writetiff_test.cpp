/*
 * Runs the TIFF stack writers on small rasters and checks the files, the return codes and the
 * decision between classic TIFF and BigTIFF. In the read-back tests a raster is filled, OracleCase
 * saves its memory as a raw file and names the TIFF, the writer under test creates that TIFF, and
 * ExpectAllAccepted hands the pair to TiffStackOracle for a verdict. The failure tests need no
 * oracle: they look at the result code, the printed or logged text and whether a file is left
 * behind. The layout tests mostly work on computed sizes, so stacks of several GiB cost nothing
 * there.
 */
#include "foundation/voxels/export/writetiff.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/export/tiffstackwriter.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "tiffstackoracle.h"

namespace fs = std::filesystem;

namespace {

struct TypeInfo {
  // The key that Info() searches for, so a type may appear in the table once only.
  Raster::DataType type;
  // Becomes part of file names and is the key of the verdict in EveryDataTypeReadsBackAsWritten,
  // so it has to be unique and usable in a path.
  const char* name;
  // Passed to both the writer and the oracle. A wrong count here would split the voxel into the
  // wrong samples: RGB16 has 6 bytes per voxel, and 3 channels make that 2 bytes per sample.
  int channels;
};

// Channel counts of the raster types, written out here rather than taken
// from the engine's own type maps.
const std::vector<TypeInfo> k_types = {
    {Raster::R8, "R8", 1},       {Raster::R16, "R16", 1},       {Raster::R32, "R32", 1},
    {Raster::RG8, "RG8", 2},     {Raster::RG16, "RG16", 2},     {Raster::RG32, "RG32", 2},
    {Raster::RGB8, "RGB8", 3},   {Raster::RGB16, "RGB16", 3},   {Raster::RGB32, "RGB32", 3},
    {Raster::RGBA8, "RGBA8", 4}, {Raster::RGBA16, "RGBA16", 4}, {Raster::RGBA32, "RGBA32", 4},
    {Raster::RF, "RF", 1},       {Raster::RGF, "RGF", 2},       {Raster::RGBF, "RGBF", 3},
    {Raster::RGBAF, "RGBAF", 4}, {Raster::RHF, "RHF", 1},       {Raster::RGHF, "RGHF", 2},
    {Raster::RGBHF, "RGBHF", 3}, {Raster::RGBAHF, "RGBAHF", 4},
};

// Linear search through k_types; the returned reference stays valid because the table is a
// constant with static lifetime.
const TypeInfo& Info(Raster::DataType type) {
  for (const TypeInfo& info : k_types) {
    if (info.type == type) return info;
  }
  // Reached when a test uses a raster type that has no row in k_types; the exception fails that
  // test instead of letting it run with a made-up channel count.
  throw std::logic_error("unknown type");
}

// Every byte random, the row padding included: padding that leaks into the
// file shows up as a mismatch.
Raster RandomRaster(Raster::DataType type, glm::ivec3 size, std::uint64_t seed) {
  Raster raster = Raster::ConstructEmpty(type, size);
  // GetDataSize counts the padded rows. Five R8 voxels take 5 bytes but fill a row of 8, so the 3
  // extra bytes are random as well.
  const std::string bytes = TestSupport::PseudoRandomBytes(raster.GetDataSize(), seed);
  std::memcpy(raster.GetData(), bytes.data(), bytes.size());
  return raster;
}

// Dumps the raster's memory as it lies, row padding included, so whoever reads the raw file has to
// step over the padding by itself.
void SaveRaw(const Raster& raster, const fs::path& path) {
  TestSupport::WriteFileBytes(path, std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize()));
}

// Describes one comparison and, as a side effect, writes the raw file at once. The raster must
// therefore have its final content before this call. The TIFF is only named here: the caller has
// to write it to c.tiff before the oracle runs.
TiffStackOracle::Case OracleCase(const std::string& name, const fs::path& folder, const Raster& raster, int channels) {
  TiffStackOracle::Case c;
  // The name is used for both files and for finding the verdict, so two cases in the same folder
  // must not share it.
  c.name = name;
  c.tiff = folder / (name + ".tif");
  c.raw = folder / (name + ".raw");
  c.width = raster.GetSize().x;
  c.height = raster.GetSize().y;
  c.pages = raster.GetSize().z;
  c.bytesPerVoxel = static_cast<int>(raster.GetBytesPerVoxel());
  c.channels = channels;
  SaveRaw(raster, c.raw);
  return c;
}

// Checks all cases with one oracle call and expects the verdict "OK" for each. The entry under the
// empty name, if there is one, is shown as the oracle's own output when a verdict is missing.
void ExpectAllAccepted(const std::vector<TiffStackOracle::Case>& cases, const fs::path& folder) {
  const auto verdicts = TiffStackOracle::Check(cases, folder);
  for (const auto& c : cases) {
    const auto found = verdicts.find(c.name);
    // A fatal assertion in a helper leaves only the helper: the remaining cases go unchecked, but
    // the calling test continues after the call.
    ASSERT_NE(found, verdicts.end()) << "no verdict for " << c.name << "; oracle said:\n"
                                     << (verdicts.count("") ? verdicts.at("") : std::string());
    EXPECT_EQ(found->second, "OK") << c.name;
  }
}

// GoogleTest redirects the output at the file descriptor, so text printed by C code is caught too.
// Only one capture of stdout can be active at a time, so calls must not be nested.
std::string CapturedStdout(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(WriteTiff, EveryDataTypeReadsBackAsWritten) {
  TestSupport::TempDir dir;
  std::vector<TiffStackOracle::Case> cases;
  std::uint64_t seed = 1;
  // 5 wide: every voxel size from 1 to 16 bytes gets a different padding.
  for (const TypeInfo& info : k_types) {
    // Each type gets its own seed, so a file mixed up with that of another type would not match by
    // having the same content.
    const Raster raster = RandomRaster(info.type, {5, 3, 4}, seed++);
    cases.push_back(OracleCase(info.name, dir.Path(), raster, info.channels));
    // The writer gets bare memory and numbers, not the raster; 5, 3 and 4 must repeat the size
    // used to build it, or the writer would step through the data with the wrong row length.
    EXPECT_EQ(WriteTiff(raster.GetData(), 5, 3, 4, static_cast<int>(raster.GetBytesPerVoxel()), info.channels,
                        cases.back().tiff.wstring()),
              k_tiffWritten)
        << info.name;
  }
  ExpectAllAccepted(cases, dir.Path());
}

TEST(WriteTiff, ShapesWithSeveralStripsOrOnePage) {
  // Width, height and pages in x, y and z. With as many rows per strip as the width, 3 x 7 gives
  // strips of 3, 3 and 1 rows, while 33 x 17 fits into a single strip.
  struct Shape {
    Raster::DataType type;
    glm::ivec3 size;
  };
  // Rows per strip are the width, so narrow tall pages hold several strips;
  // 3 x 2 x 4 R8 is the smallest padded stack.
  const Shape shapes[] = {
      {Raster::R8, {3, 2, 4}},   {Raster::R8, {3, 7, 2}},  {Raster::RGB16, {2, 9, 3}},  {Raster::RGBAF, {1, 5, 2}},
      {Raster::RG32, {7, 3, 1}}, {Raster::RHF, {1, 1, 1}}, {Raster::RGB8, {33, 17, 3}},
  };
  TestSupport::TempDir dir;
  std::vector<TiffStackOracle::Case> cases;
  std::uint64_t seed = 100;
  for (const Shape& shape : shapes) {
    const TypeInfo& info = Info(shape.type);
    const Raster raster = RandomRaster(shape.type, shape.size, seed++);
    // The size belongs in the name because R8 occurs twice: R8_3x2x4 and R8_3x7x2 would otherwise
    // share their files and their verdict.
    const std::string name = std::string(info.name) + "_" + std::to_string(shape.size.x) + "x" +
                             std::to_string(shape.size.y) + "x" + std::to_string(shape.size.z);
    cases.push_back(OracleCase(name, dir.Path(), raster, info.channels));
    EXPECT_EQ(WriteTiff(raster.GetData(), shape.size.x, shape.size.y, shape.size.z,
                        static_cast<int>(raster.GetBytesPerVoxel()), info.channels, cases.back().tiff.wstring()),
              k_tiffWritten)
        << name;
  }
  ExpectAllAccepted(cases, dir.Path());
}

TEST(WriteTiffChannels, WritesTheMaskedChannelsInChannelOrder) {
  // Bit i of the mask selects channel i. 0b101 on RGBA8 keeps channels 0 and 2, so the file has
  // two samples per pixel. 0xF2 on RGB8 has bits 1 and 4 to 7 set, of which only bit 1 names an
  // existing channel. 0x104 on RGBA32 leaves channel 2 alone, since bit 8 does not count.
  struct MaskCase {
    const char* name;
    Raster::DataType type;
    int mask;
  };
  const MaskCase maskCases[] = {
      {"rgba8_first_and_third", Raster::RGBA8, 0b101},
      {"rgba8_alpha_only", Raster::RGBA8, 0b1000},
      {"rgba16_all", Raster::RGBA16, 0b1111},
      {"rgb32_last_two", Raster::RGB32, 0b110},
      {"rgf_second", Raster::RGF, 0b10},
      {"rgbahf_outer", Raster::RGBAHF, 0b1001},
      // Bits of channels the voxel does not have are ignored.
      {"rgb8_high_bits_ignored", Raster::RGB8, 0xF2},
      {"r16_single", Raster::R16, 0x1},
      {"rgba32_bit8_not_read", Raster::RGBA32, 0x104},
  };
  TestSupport::TempDir dir;
  std::vector<TiffStackOracle::Case> cases;
  std::uint64_t seed = 200;
  for (const MaskCase& m : maskCases) {
    const TypeInfo& info = Info(m.type);
    const Raster raster = RandomRaster(m.type, {5, 4, 3}, seed++);
    cases.push_back(OracleCase(m.name, dir.Path(), raster, info.channels));
    // The raw file still holds every channel, so the oracle needs the mask to pick the samples it
    // should find. It gets the same unfiltered mask as the writer.
    cases.back().channelMask = m.mask;
    EXPECT_EQ(WriteTiffChannels(raster.GetData(), 5, 4, 3, static_cast<int>(raster.GetBytesPerVoxel()), info.channels,
                                m.mask, cases.back().tiff.wstring()),
              k_tiffWritten)
        << m.name;
  }
  ExpectAllAccepted(cases, dir.Path());
}

TEST(WriteTiff16, ExcludedValuesAreWrittenAsZero) {
  struct ExclusionCase {
    const char* name;
    std::vector<int> excluded;
  };
  const ExclusionCase exclusionCases[] = {
      {"seven", {7}},
      // Value 0 is 0 whatever its bit says; the last value of the set is
      // reachable.
      {"zero_three_max", {0, 3, 65535}},
      {"none", {}},
      {"every_small_value", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
  };
  TestSupport::TempDir dir;
  std::vector<TiffStackOracle::Case> cases;
  // A fixed seed, and one generator shared by the cases: adding or reordering cases changes the
  // values that the later ones see.
  std::mt19937 generator(300);
  for (const ExclusionCase& e : exclusionCases) {
    // Mostly small values so that every excluded one occurs, some large.
    Raster raster = Raster::ConstructEmpty(Raster::R16, {7, 5, 3});
    for (int z = 0; z < 3; ++z) {
      for (int y = 0; y < 5; ++y) {
        std::uint8_t* row = raster.GetScanLinePtr(y, z);
        for (int x = 0; x < 7; ++x) {
          // About a quarter of the samples are 65533 to 65535, the rest 0 to 15. Both ends of the
          // exclusion set are hit, and values that are not excluded occur beside the excluded
          // ones.
          const std::uint16_t value = generator() % 4 == 0 ? static_cast<std::uint16_t>(65535 - generator() % 3)
                                                           : static_cast<std::uint16_t>(generator() % 16);
          // Copies the two bytes instead of storing through a cast pointer, which would break the
          // aliasing rules for a byte buffer.
          std::memcpy(row + 2 * x, &value, 2);
        }
        // Seven 16-bit values end at byte 14 and the row is padded to 16, so indices 14 and 15 are
        // the padding.
        row[14] = 0xAB;  // padding must not be written
        row[15] = 0xCD;
      }
    }
    // One bit for each 16-bit value: 8192 bytes times 8 gives 65536 bits.
    std::string set(8192, '\0');
    // Value v lives in byte v / 8 at bit v % 8, lowest bit first. For {0, 3, 65535} byte 0 becomes
    // 0x09 and the last byte, 8191, becomes 0x80.
    for (int v : e.excluded) set[v / 8] = static_cast<char>(set[v / 8] | (1 << (v % 8)));
    cases.push_back(OracleCase(e.name, dir.Path(), raster, 1));
    // The oracle gets the same set as a file, so it can work out which samples have to be zero;
    // the raw file keeps the values as they were before exclusion.
    cases.back().exclusion = dir / (std::string(e.name) + ".excluded");
    TestSupport::WriteFileBytes(*cases.back().exclusion, set);
    EXPECT_EQ(WriteTiff16(raster.GetData(), 7, 5, 3, reinterpret_cast<const std::uint8_t*>(set.data()),
                          cases.back().tiff.wstring()),
              k_tiffWritten)
        << e.name;
  }
  ExpectAllAccepted(cases, dir.Path());
}

TEST(WriteTiff, ReplacesALargerFileAtThePath) {
  TestSupport::TempDir dir;
  const Raster raster = RandomRaster(Raster::RGB8, {6, 4, 2}, 400);
  auto c = OracleCase("replaced", dir.Path(), raster, 3);
  // The old content is 1 MiB at the very path the writer is given, hence after OracleCase has
  // chosen that path.
  TestSupport::WriteFileBytes(c.tiff, TestSupport::PseudoRandomBytes(1 << 20, 401));
  ASSERT_EQ(WriteTiff(raster.GetData(), 6, 4, 2, 3, 3, c.tiff.wstring()), k_tiffWritten);
  // The stack has only 6 x 4 x 2 x 3 = 144 bytes of samples. A writer that overwrote the start
  // without truncating would leave the file at 1 MiB.
  EXPECT_LT(fs::file_size(c.tiff), 4096u);
  ExpectAllAccepted({c}, dir.Path());
}

TEST(WriteTiff, MissingFolderPrintsTheOpenErrorAndCreatesNothing) {
  TestSupport::TempDir dir;
  const fs::path path = dir / "absent" / "stack.tif";
  // Two 2-byte voxels fill a row of 4 bytes without padding; 2 rows and 2 pages make 16 bytes,
  // enough for each of the calls below.
  const std::vector<std::uint8_t> data(4 * 2 * 2, 1);
  const std::vector<std::uint8_t> excluded(8192, 0);
  const std::vector<std::pair<const char*, std::function<int()>>> writers = {
      {"WriteTiff", [&] { return WriteTiff(data.data(), 2, 2, 2, 2, 1, path.wstring()); }},
      {"WriteTiffChannels", [&] { return WriteTiffChannels(data.data(), 2, 2, 2, 2, 2, 1, path.wstring()); }},
      {"WriteTiff16", [&] { return WriteTiff16(data.data(), 2, 2, 2, excluded.data(), path.wstring()); }},
  };
  for (const auto& [name, write] : writers) {
    // Starts at a value that is not the expected code, so the check below depends on the call
    // having stored its result.
    int result = -1;
    const std::string printed = CapturedStdout([&] { result = write(); });
    EXPECT_EQ(result, k_tiffOpenFailed) << name;
    EXPECT_NE(printed.find("TIFFOpen Error: " + path.string() + "\n"), std::string::npos) << name << ": " << printed;
    // Checks the parent folder rather than the file: the writer must not create missing folders on
    // the way.
    EXPECT_FALSE(fs::exists(path.parent_path())) << name;
  }
  // A folder in place of the file cannot be opened either, and stays.
  int result = -1;
  const std::string printed =
      CapturedStdout([&] { result = WriteTiff(data.data(), 2, 2, 2, 2, 1, dir.Path().wstring()); });
  EXPECT_EQ(result, k_tiffOpenFailed);
  EXPECT_NE(printed.find("TIFFOpen Error: " + dir.Path().string()), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir.Path()));
}

TEST(WriteTiff, RefusesArgumentsThatDescribeNoStack) {
  TestSupport::TempDir dir;
  const fs::path path = dir / "stack.tif";
  const std::vector<std::uint8_t> data(256, 7);
  const std::vector<std::uint8_t> excluded(8192, 0);
  const std::uint8_t* d = data.data();
  const std::wstring p = path.wstring();
  // The numbers after the data are width, height, pages, bytes per voxel and channels;
  // WriteTiffChannels adds the mask, and WriteTiff16 takes the set in place of the last two. Each
  // row spoils one aspect: 3 bytes in 2 channels is no whole sample, and 0b11111000 selects only
  // channels from 3 up where the voxel has 0 to 2.
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"no data", [&] { return WriteTiff(nullptr, 2, 2, 2, 1, 1, p); }},
      // Would divide by zero computing the bits per sample.
      {"no channels", [&] { return WriteTiff(d, 2, 2, 2, 4, 0, p); }},
      {"negative channels", [&] { return WriteTiff(d, 2, 2, 2, 4, -2, p); }},
      {"no bytes per voxel", [&] { return WriteTiff(d, 2, 2, 2, 0, 1, p); }},
      {"voxel not whole samples", [&] { return WriteTiff(d, 2, 2, 2, 3, 2, p); }},
      {"zero width", [&] { return WriteTiff(d, 0, 2, 2, 1, 1, p); }},
      {"zero height", [&] { return WriteTiff(d, 2, 0, 2, 1, 1, p); }},
      // A TIFF file without pages is no TIFF file.
      {"zero pages", [&] { return WriteTiff(d, 2, 2, 0, 1, 1, p); }},
      {"negative width", [&] { return WriteTiff(d, -2, 2, 2, 1, 1, p); }},
      {"size beyond 64 bits", [&] { return WriteTiff(d, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 1, p); }},
      {"channels: no data", [&] { return WriteTiffChannels(nullptr, 2, 2, 2, 2, 2, 1, p); }},
      {"channels: no channels", [&] { return WriteTiffChannels(d, 2, 2, 2, 2, 0, 1, p); }},
      {"channels: empty mask", [&] { return WriteTiffChannels(d, 2, 2, 2, 2, 2, 0, p); }},
      {"channels: only bit 8", [&] { return WriteTiffChannels(d, 2, 2, 2, 2, 2, 0x100, p); }},
      {"channels: only absent channels", [&] { return WriteTiffChannels(d, 2, 2, 2, 3, 3, 0b11111000, p); }},
      {"channels: zero pages", [&] { return WriteTiffChannels(d, 2, 2, 0, 2, 2, 1, p); }},
      {"16: no data", [&] { return WriteTiff16(nullptr, 2, 2, 2, excluded.data(), p); }},
      {"16: no exclusion set", [&] { return WriteTiff16(d, 2, 2, 2, nullptr, p); }},
      {"16: zero height", [&] { return WriteTiff16(d, 2, 0, 2, excluded.data(), p); }},
  };
  for (const auto& [name, call] : calls) {
    // A new capture for each call, so a message logged by an earlier row cannot satisfy the check
    // of this one.
    TestSupport::LogCapture log;
    EXPECT_EQ(call(), k_tiffInvalidArguments) << name;
    EXPECT_TRUE(log.Has("nothing was written")) << name << ": " << log.Text();
    // Holds only if the arguments are checked before the file is opened, since opening for writing
    // would already create it.
    EXPECT_FALSE(fs::exists(path)) << name;
  }
}

namespace {

// Runs `write` in a child whose files may grow to `limit` bytes only, so
// that the writer meets a real write error part way; returns its result.
int ResultUnderFileSizeLimit(rlim_t limit, const std::function<int()>& write) {
  // Empties the stdio buffers before the fork; the child would otherwise inherit pending text and
  // could print it a second time.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // Going past the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
    // the write call fails with an error instead, and that is the path the writer has to handle.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{limit, limit};
    // The limit holds for the rest of a process's life here, which is why it is set in a child.
    // Exit code 100 marks a failed setup and must stay different from the writers' result codes.
    if (setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(100);
    // The result travels as the exit status, which carries 8 bits, so only codes from 0 to 255
    // arrive unchanged. _exit skips the exit handlers and static destructors inherited from the
    // test process.
    _exit(write());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal yields -1, which an exit status can never be, so a crash is not
  // taken for a result code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(WriteTiff, AFailedWriteReportsFailureAndRemovesTheFile) {
  TestSupport::TempDir dir;
  const fs::path path = dir / "stack.tif";
  // Several strips per page and many pages, so limits land in rows, in
  // strip flushes and in directories.
  const Raster raster = RandomRaster(Raster::RGBA16, {16, 40, 12}, 500);
  // WriteTiff16 needs one 16-bit channel, so it gets its own raster of the same shape. Sixteen
  // rows per strip cut the 40 rows into strips of 16, 16 and 8.
  const Raster plane16 = RandomRaster(Raster::R16, {16, 40, 12}, 501);
  const std::vector<std::uint8_t> excluded(8192, 0);
  const std::vector<std::pair<const char*, std::function<int()>>> writers = {
      {"WriteTiff", [&] { return WriteTiff(raster.GetData(), 16, 40, 12, 8, 4, path.wstring()); }},
      {"WriteTiffChannels",
       [&] { return WriteTiffChannels(raster.GetData(), 16, 40, 12, 8, 4, 0b1011, path.wstring()); }},
      {"WriteTiff16", [&] { return WriteTiff16(plane16.GetData(), 16, 40, 12, excluded.data(), path.wstring()); }},
  };
  for (const auto& [name, write] : writers) {
    // A first run without a limit shows that the call works and supplies the full size from which
    // the limits below are derived.
    ASSERT_EQ(write(), k_tiffWritten) << name;
    const auto fullSize = static_cast<rlim_t>(fs::file_size(path));
    // Clears the path, so that a file found after a limited run can only come from that run.
    fs::remove(path);
    // libtiff writes the 8-byte header while opening: a file too small for
    // it fails to open, and the empty file it was created as goes too.
    const std::pair<rlim_t, int> limits[] = {
        {0, k_tiffOpenFailed},
        {7, k_tiffOpenFailed},
        {9, k_tiffWriteFailed},
        {100, k_tiffWriteFailed},
        {fullSize / 3, k_tiffWriteFailed},
        {fullSize / 2, k_tiffWriteFailed},
        {fullSize - 200, k_tiffWriteFailed},
        {fullSize - 1, k_tiffWriteFailed},
    };
    for (const auto& [limit, expected] : limits) {
      // The child shares the file system with this process, so the file it leaves or removes can
      // be checked here. One byte short of the full size is the hardest case: the error may come
      // only with the last write.
      EXPECT_EQ(ResultUnderFileSizeLimit(limit, write), expected) << name << " limit " << limit;
      EXPECT_FALSE(fs::exists(path)) << name << " limit " << limit;
    }
    // The limit that fits the whole file lets it through.
    EXPECT_EQ(ResultUnderFileSizeLimit(fullSize, write), k_tiffWritten) << name;
    // The same size as without a limit shows that the child wrote the whole stack and did not
    // merely return success.
    EXPECT_EQ(fs::file_size(path), fullSize) << name;
    fs::remove(path);
  }
}

TEST(WriteTiff, WidePathIsConvertedWithTheLocale) {
  TestSupport::TempDir dir;
  const Raster raster = RandomRaster(Raster::RG16, {3, 3, 2}, 600);
  const std::wstring name = L"stack-\u00e9\u4e2d.tif";
  // Copied into a string at once, because the pointer that setlocale returns may be overwritten by
  // the next call to it.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);

  // The C locale has no form for these characters: nothing can be opened.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
  int result = -1;
  // The capture only keeps the expected error message out of the test output; its text is dropped.
  CapturedStdout([&] { result = WriteTiff(raster.GetData(), 3, 3, 2, 4, 2, dir.Path().wstring() + L"/" + name); });
  EXPECT_EQ(result, k_tiffOpenFailed);

  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  result = WriteTiff(raster.GetData(), 3, 3, 2, 4, 2, dir.Path().wstring() + L"/" + name);
  // Restored before the results are checked, so a failed check on them does not leave the changed
  // locale to later tests.
  std::setlocale(LC_CTYPE, previous.c_str());
  EXPECT_EQ(result, k_tiffWritten);
  // The same name spelled in UTF-8 bytes: U+00E9 becomes C3 A9 and U+4E2D becomes E4 B8 AD.
  const fs::path utf8Path = dir / "stack-\xc3\xa9\xe4\xb8\xad.tif";
  ASSERT_TRUE(fs::exists(utf8Path));

  auto c = OracleCase("wide", dir.Path(), raster, 2);
  // Moves the file to the plain name that OracleCase chose, where the oracle will look for it.
  fs::rename(utf8Path, c.tiff);
  ExpectAllAccepted({c}, dir.Path());
}

TEST(TiffStackWriter, ChoosesBigTiffFromTheComparedSize) {
  // compareOutput picks the size held against 4 GiB: false takes the source planes with padded
  // rows, true takes the bytes written. For one of four channels at 32768 x 65536, the source has
  // 8 GiB but the output 2 GiB, so a classic file is enough.
  struct Decision {
    const char* name;
    int width, height, pages;
    std::uint64_t sourceBytesPerVoxel, outputBytesPerPixel;
    int samplesPerPixel;
    bool compareOutput;
    bool bigTiff;
  };
  // The 64-bit type comes before the shift; shifting a 32-bit int by 32 is undefined.
  constexpr std::uint64_t k_4GiB = std::uint64_t{1} << 32;
  const Decision decisions[] = {
      // Copying writers compare the padded source planes.
      {"exactly 4 GiB", 65536, 65536, 1, 1, 1, 1, false, true},
      {"one row less", 65536, 65535, 1, 1, 1, 1, false, false},
      {"4 GiB over pages", 8192, 8192, 64, 1, 1, 1, false, true},
      {"RGBA16 past 4 GiB", 8192, 8192, 9, 8, 8, 4, false, true},
      // One-byte rows padded to four: 1 GiB written, 4 GiB compared.
      {"padding counts", 1, 32768, 32768, 1, 1, 1, false, true},
      {"16-bit padding counts", 1, 32768, 32768, 2, 2, 1, false, true},
      // The channel writer compares what it writes.
      {"channels: one of four over 4 GiB of source", 32768, 65536, 1, 4, 1, 1, true, false},
      {"channels: 4 GiB written", 65536, 65536, 1, 4, 1, 1, true, true},
      // Under 4 GiB of data, but 2^28 - 1 directories would push a classic
      // file past its 32-bit offsets.
      {"directories push past 4 GiB", 4, 4, (1 << 28) - 1, 1, 1, 1, false, true},
      {"small stack", 5, 3, 4, 3, 3, 3, false, false},
  };
  for (const Decision& d : decisions) {
    const auto layout = TiffStackWriter::MakeLayout(d.width, d.height, d.pages, d.sourceBytesPerVoxel,
                                                    d.outputBytesPerPixel, 8, d.samplesPerPixel, d.compareOutput);
    // Has to be fatal, because the layout is dereferenced right after it.
    ASSERT_TRUE(layout) << d.name;
    // Two sizes enter the decision: the compared data and the upper bound of a classic file. In
    // the case with 2^28 - 1 pages of 4 x 4, the data stays 16 bytes below 4 GiB, so only the
    // bound can demand a BigTIFF.
    EXPECT_EQ(TiffStackWriter::NeedsBigTiff(layout->comparedBytes, TiffStackWriter::ClassicFileSizeBound(*layout)),
              d.bigTiff)
        << d.name << ": compared " << layout->comparedBytes << ", classic bound "
        << TiffStackWriter::ClassicFileSizeBound(*layout);
  }
  // The data size alone decides from 4 GiB up, whatever the bound says.
  EXPECT_TRUE(TiffStackWriter::NeedsBigTiff(k_4GiB, 0));
  // Both values one below the threshold still give a classic file; the next check raises the bound
  // alone by one and the answer flips.
  EXPECT_FALSE(TiffStackWriter::NeedsBigTiff(k_4GiB - 1, k_4GiB - 1));
  EXPECT_TRUE(TiffStackWriter::NeedsBigTiff(k_4GiB - 1, k_4GiB));
}

TEST(TiffStackWriter, ClassicBoundIsNeverBelowTheRealFile) {
  struct Shape {
    Raster::DataType type;
    glm::ivec3 size;
    int channels;
  };
  // One strip and many strips per page; 4 samples put the bits per sample
  // out of line.
  const Shape shapes[] = {
      {Raster::R8, {64, 2, 5}, 1},   {Raster::R8, {1, 200, 3}, 1},  {Raster::RGBA16, {3, 50, 4}, 4},
      {Raster::RGB8, {2, 99, 7}, 3}, {Raster::RGBAF, {9, 9, 9}, 4},
  };
  TestSupport::TempDir dir;
  for (const Shape& s : shapes) {
    const Raster raster = RandomRaster(s.type, s.size, 700);
    // All shapes share this path; each write replaces the file of the previous shape.
    const fs::path path = dir / "bound.tif";
    const int bpv = static_cast<int>(raster.GetBytesPerVoxel());
    ASSERT_EQ(WriteTiff(raster.GetData(), s.size.x, s.size.y, s.size.z, bpv, s.channels, path.wstring()),
              k_tiffWritten);
    // Must describe the same file that WriteTiff has just produced. The source and output voxel
    // sizes are equal because all channels are copied, and the bits per sample follow from the
    // voxel: RGBA16 has 8 bytes / 4 channels * 8 = 16.
    const auto layout =
        TiffStackWriter::MakeLayout(s.size.x, s.size.y, s.size.z, bpv, bpv, bpv / s.channels * 8, s.channels, false);
    ASSERT_TRUE(layout);
    // Sample bytes without row padding: the RGBA16 shape gives 3 x 8 x 50 x 4 = 4800. The real
    // file has to lie above this, since header and directories come on top, and at or below the
    // bound.
    const std::uint64_t written = static_cast<std::uint64_t>(s.size.x) * bpv * s.size.y * s.size.z;
    EXPECT_GE(TiffStackWriter::ClassicFileSizeBound(*layout), fs::file_size(path)) << Info(s.type).name;
    EXPECT_GT(fs::file_size(path), written) << Info(s.type).name;
  }
}
