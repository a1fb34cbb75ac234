// Writing native volume files through the back end and opening them again:
// every block of a conversion rebuilt by the independent Python reader,
// reopening and reading back, cut and corrupted files, growing a finished
// file by a frame, the edges of Init and FinalizeConversion, refused blocks,
// a disk that fills up, and the store's own log file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "platform/memorystatus.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/projectiotypes.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projecttypes.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/ifile.h"

namespace {

using Store = std::shared_ptr<ProjectIO::ProjectImplStandard>;
using TestSupport::TempDir;

const std::string k_name = "volume";

Raster::DataType BlockType() {
  return ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel);
}

// One 16-bit channel: rows padded to four bytes.
std::size_t RasterBytes(glm::ivec3 size) {
  return static_cast<std::size_t>((size.x * 2 + 3) / 4 * 4) * size.y * size.z;
}

enum class Fill { Random, Compressible, Zero };

std::string Content(Fill fill, std::size_t size, std::uint64_t seed) {
  switch (fill) {
    case Fill::Random: return TestSupport::PseudoRandomBytes(size, seed);
    case Fill::Compressible: return TestSupport::CompressibleBytes(size, seed);
    case Fill::Zero: return std::string(size, '\0');
  }
  return {};
}

Raster MakeRaster(glm::ivec3 size, const std::string& bytes, Raster::DataType type = BlockType()) {
  Raster raster = Raster::ConstructEmpty(type, size);
  EXPECT_EQ(raster.GetDataSize(), bytes.size());
  std::memcpy(raster.GetData(), bytes.data(), std::min(bytes.size(), raster.GetDataSize()));
  return raster;
}

std::string BytesOf(const Raster& raster) {
  if (raster.GetData() == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize());
}

Store MakeStore() {
  auto store = std::make_shared<ProjectIO::ProjectImplStandard>();
  store->SetPointer(store);
  store->InitMemoryReservation();
  return store;
}

Store OpenStore(const TempDir& dir, VF::IFile::MODE mode) {
  Store store = MakeStore();
  store->SetPaths(dir.Path(), k_name);
  EXPECT_TRUE(store->OpenVolumeFile(mode));
  return store;
}

Store CreateVolume(const TempDir& dir, glm::ivec3 blockSize, int frames, int levels) {
  Store store = OpenStore(dir, VF::IFile::FILE_APPEND_PLUS);
  store->Init(ProjectIO::UINT16, ProjectIO::SingleChannel, blockSize, frames, levels);
  EXPECT_EQ(store->GetStatus(), ProjectIO::PS_CONVERTING);
  return store;
}

// A fresh store over the file, opened and validated.
Store Reopen(const TempDir& dir) {
  Store store = OpenStore(dir, VF::IFile::FILE_READ_UPDATE);
  store->CreateIndex();
  return store;
}

bool Add(const Store& store, const Raster& raster, int frame, int path) {
  MemoryReservation reservation = store->GetReserver().MakeReservation(raster.GetDataSize());
  return store->AddBlock(raster, frame, path, reservation, false);
}

Raster ReadBlock(const Store& store, int frame, int path) {
  const std::size_t bytes = RasterBytes(store->GetBlockSize());
  // The record (at most the raster, its 8-byte prefix and a margin) and the
  // decoded block.
  MemoryReservation reservation = store->GetReserver().MakeReservation(2 * bytes + 1024);
  return store->GetBlockSynchronous(frame, path, reservation, false);
}

std::filesystem::path VolumePath(const TempDir& dir) { return dir / (k_name + ".vxg"); }

std::string FileBytes(const TempDir& dir) { return TestSupport::ReadFileBytes(VolumePath(dir)); }

bool EndsInIndx(const std::string& bytes) { return bytes.size() >= 4 && bytes.compare(bytes.size() - 4, 4, "INDX") == 0; }

template <typename T>
T Get(const std::string& bytes, std::size_t at) {
  T value{};
  if (at + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

template <typename T>
void Put(std::string& bytes, std::size_t at, T value) {
  ASSERT_LE(at + sizeof(T), bytes.size());
  std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// Where the table of a finished file starts and where entry i sits in it.
std::uint64_t TableOffset(const std::string& bytes) { return Get<std::uint64_t>(bytes, bytes.size() - 12); }
std::uint64_t EntryAt(const std::string& bytes, std::size_t i) { return TableOffset(bytes) + 12 + 8 * i; }
std::uint64_t RecordOf(const std::string& bytes, std::size_t i) { return Get<std::uint64_t>(bytes, EntryAt(bytes, i)); }

// What a test wrote: the shape and every block's raster.
struct Volume {
  glm::ivec3 blockSize{0, 0, 0};
  int frames = 0;
  int levels = 0;
  struct Block {
    int frame;
    int path;
    std::string bytes;
    std::optional<bool> stored;  // whether the body must be raw; unset: either
  };
  std::vector<Block> blocks;

  int BlocksPerFrame() const { return static_cast<int>(ProjectIO::BlocksPerFrame(levels)); }
  const Block* Find(int frame, int path) const {
    for (const Block& b : blocks) {
      if (b.frame == frame && b.path == path) return &b;
    }
    return nullptr;
  }
  // Random blocks must be stored raw and zero blocks compressed; whether a
  // compressible one shrinks is the oracle's to check (raw exactly when LZ4
  // does not make it smaller).
  void AddBlock(int frame, int path, Fill fill, std::uint64_t seed) {
    std::optional<bool> stored;
    if (fill != Fill::Compressible) stored = fill == Fill::Random;
    blocks.push_back({frame, path, Content(fill, RasterBytes(blockSize), seed), stored});
  }
};

// Runs the Python reader on the volume file; the rasters go through a raw
// side file, the expectations through a JSON manifest.
std::string CheckWithOracle(const TempDir& dir, const Volume& volume, bool packed,
                            std::optional<std::uint64_t> indexOffset = std::nullopt) {
  std::string raw;
  std::ostringstream json;
  json << "{\"file\": \"" << VolumePath(dir).string() << "\", \"mask\": false, \"version\": 2, \"main\": ["
       << volume.blockSize.x << ", " << volume.blockSize.y << ", " << volume.blockSize.z << ", " << volume.frames
       << ", " << volume.levels << ", 1, 1], \"packed\": " << (packed ? "true" : "false")
       << ", \"data_file\": \"" << (dir / "rasters.raw").string() << "\"";
  if (indexOffset) json << ", \"index_offset\": " << *indexOffset;
  json << ", \"blocks\": [";
  for (std::size_t i = 0; i < volume.blocks.size(); ++i) {
    const Volume::Block& b = volume.blocks[i];
    json << (i ? ", " : "") << "{\"frame\": " << b.frame << ", \"path\": " << b.path
         << ", \"record_frame\": " << b.frame << ", \"stored\": "
         << (b.stored ? (*b.stored ? "true" : "false") : "null") << ", \"data_at\": " << raw.size()
         << ", \"data_len\": " << b.bytes.size() << "}";
    raw += b.bytes;
  }
  json << "]}\n";
  TestSupport::WriteFileBytes(dir / "rasters.raw", raw);
  TestSupport::WriteFileBytes(dir / "manifest.json", json.str());
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/volume_oracle.py") + " check " +
          TestSupport::ShellQuote((dir / "manifest.json").string()),
      &output);
  EXPECT_EQ(status, 0) << output;
  std::filesystem::remove(dir / "rasters.raw");
  return output;
}

// Reads every block of the volume back through a store and compares it.
void ExpectBlocksReadBack(const Store& store, const Volume& volume) {
  for (const Volume::Block& b : volume.blocks) {
    const Raster raster = ReadBlock(store, b.frame, b.path);
    ASSERT_TRUE(raster.Valid()) << "frame " << b.frame << " path " << b.path;
    EXPECT_EQ(raster.GetSize(), volume.blockSize);
    EXPECT_EQ(raster.GetDataType(), BlockType());
    EXPECT_TRUE(BytesOf(raster) == b.bytes) << "frame " << b.frame << " path " << b.path;
  }
}

// Writes every block of `volume` in a shuffled order from `threads` threads
// and finalises the conversion.
void Convert(const TempDir& dir, const Volume& volume, int threads) {
  Store store = CreateVolume(dir, volume.blockSize, volume.frames, volume.levels);
  std::vector<const Volume::Block*> order;
  for (const Volume::Block& b : volume.blocks) order.push_back(&b);
  std::shuffle(order.begin(), order.end(), std::mt19937(20240611));
  std::atomic<int> refused{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (std::size_t i = static_cast<std::size_t>(t); i < order.size(); i += static_cast<std::size_t>(threads)) {
        const Volume::Block& b = *order[i];
        if (!Add(store, MakeRaster(volume.blockSize, b.bytes), b.frame, b.path)) ++refused;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(refused.load(), 0);
  store->FinalizeConversion();
  EXPECT_EQ(store->GetStatus(), ProjectIO::PS_CONVERSION_DONE);
}

// Two frames of pyramid height 2 of 64^3 blocks: random blocks (stored raw,
// among them both roots), all-zero blocks and compressible ones.
Volume LargeVolume() {
  Volume volume;
  volume.blockSize = {64, 64, 64};
  volume.frames = 2;
  volume.levels = 2;
  for (int frame = 0; frame < volume.frames; ++frame) {
    for (int path = 0; path < volume.BlocksPerFrame(); ++path) {
      const Fill fill = path % 3 == 0 ? Fill::Random : path % 7 == 5 ? Fill::Zero : Fill::Compressible;
      volume.AddBlock(frame, path, fill, 1000 * static_cast<std::uint64_t>(frame) + path + 1);
    }
  }
  return volume;
}

// One frame of height 1 of small blocks: even paths compress, odd ones do not.
Volume SmallVolume() {
  Volume volume;
  volume.blockSize = {16, 8, 4};
  volume.frames = 1;
  volume.levels = 1;
  for (int path = 0; path < volume.BlocksPerFrame(); ++path) {
    volume.AddBlock(0, path, path % 2 == 0 ? Fill::Compressible : Fill::Random, 77 + path);
  }
  return volume;
}

TEST(ProjectImplStandardWrite, OracleRebuildsEveryBlockAddedOutOfOrderFromSeveralThreads) {
  TempDir dir;
  const Volume volume = LargeVolume();
  Convert(dir, volume, 4);

  const std::string output = CheckWithOracle(dir, volume, true);
  EXPECT_NE(output.find("ok 146 records"), std::string::npos) << output;
  // The table of 2 x 73 blocks holds 256 entries and ends the file.
  const std::string bytes = FileBytes(dir);
  ASSERT_TRUE(EndsInIndx(bytes));
  const std::uint64_t table = TableOffset(bytes);
  EXPECT_EQ(Get<std::int32_t>(bytes, table), 256);
  EXPECT_EQ(Get<std::int32_t>(bytes, table + 4), 73);
  EXPECT_EQ(Get<std::int32_t>(bytes, table + 8), 256);
  EXPECT_EQ(bytes.size(), table + 24 + 8 * 256);
}

TEST(ProjectImplStandardWrite, FinishedFileReopensValidAndEveryBlockReadsBackAsWritten) {
  TempDir dir;
  const Volume volume = LargeVolume();
  Convert(dir, volume, 3);
  const std::string written = FileBytes(dir);
  {
    Store store = Reopen(dir);
    ASSERT_EQ(store->GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(store->GetFrameCount(), 2);
    EXPECT_EQ(store->GetPyramidHeight(), 2);
    EXPECT_EQ(store->GetBlockSize(), glm::ivec3(64, 64, 64));
    EXPECT_EQ(store->GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(store->GetChannelCount(), ProjectIO::SingleChannel);
    EXPECT_FALSE(store->IsSigned());
    ExpectBlocksReadBack(store, volume);
  }
  // Opening and closing a complete file leaves it as it was.
  EXPECT_TRUE(FileBytes(dir) == written);
}

TEST(ProjectImplStandardWrite, ClosingAnUnfinishedConversionAppendsTheTableOfWhatWasWritten) {
  TempDir dir;
  Volume volume = SmallVolume();
  {
    Store store = CreateVolume(dir, volume.blockSize, volume.frames, volume.levels);
    for (const Volume::Block& b : volume.blocks) ASSERT_TRUE(Add(store, MakeRaster(volume.blockSize, b.bytes), 0, b.path));
    store->Wait();
    EXPECT_FALSE(EndsInIndx(FileBytes(dir)));
  }
  CheckWithOracle(dir, volume, true);
  Store store = Reopen(dir);
  ASSERT_EQ(store->GetStatus(), ProjectIO::PS_VALID);
  ExpectBlocksReadBack(store, volume);
}

TEST(ProjectImplStandardWrite, AnAbandonedConversionIsNotCompletedByClosing) {
  TempDir dir;
  Volume volume = SmallVolume();
  {
    Store store = CreateVolume(dir, volume.blockSize, volume.frames, volume.levels);
    for (const Volume::Block& b : volume.blocks) ASSERT_TRUE(Add(store, MakeRaster(volume.blockSize, b.bytes), 0, b.path));
    store->Wait();
    store->AbandonConversion();
    EXPECT_FALSE(Add(store, MakeRaster(volume.blockSize, volume.blocks.front().bytes), 0, volume.blocks.front().path));
  }
  EXPECT_FALSE(EndsInIndx(FileBytes(dir)));
  TestSupport::LogCapture log;
  Store store = Reopen(dir);
  EXPECT_EQ(store->GetStatus(), ProjectIO::PS_CONVERSION_WAS_INTERRUPTED);
}

// --- cut and corrupted files ------------------------------------------------

struct OpenResult {
  ProjectIO::ProjectStatus status = ProjectIO::PS_INVALID;
  std::string log;
  bool threw = false;
  bool unchanged = false;  // the file is as it was once the store is gone
};

OpenResult OpenBytes(const TempDir& dir, const std::string& bytes) {
  TestSupport::WriteFileBytes(VolumePath(dir), bytes);
  OpenResult result;
  {
    TestSupport::LogCapture capture;
    Store store = OpenStore(dir, VF::IFile::FILE_READ_UPDATE);
    try {
      store->CreateIndex();
    } catch (const std::exception&) {
      result.threw = true;
    }
    result.status = store->GetStatus();
    result.log = capture.Text();
  }
  result.unchanged = FileBytes(dir) == bytes;
  return result;
}

TEST(ProjectImplStandardOpen, FileCutAfterItsHeadersIsAnInterruptedConversion) {
  TempDir dir;
  const Volume volume = SmallVolume();
  Convert(dir, volume, 1);
  const OpenResult result = OpenBytes(dir, FileBytes(dir).substr(0, 36));
  EXPECT_FALSE(result.threw);
  EXPECT_EQ(result.status, ProjectIO::PS_CONVERSION_WAS_INTERRUPTED);
  EXPECT_NE(result.log.find("Vxg file is broken."), std::string::npos) << result.log;
  // Closing a store that found no table must not append one of nothing: the
  // file would then pass for complete and open as invalid.
  EXPECT_TRUE(result.unchanged);
}

TEST(ProjectImplStandardOpen, EveryCutOfAFinishedFileIsAnInterruptedConversion) {
  TempDir dir;
  const Volume volume = SmallVolume();
  Convert(dir, volume, 1);
  const std::string bytes = FileBytes(dir);
  const std::uint64_t table = TableOffset(bytes);
  // The named cuts, then a sweep through every record and the table.
  std::vector<std::size_t> cuts = {36,        37,        36 + 20,        table - 4, table, table + 12,
                                   table + 40, bytes.size() - 12, bytes.size() - 4, bytes.size() - 1};
  for (std::size_t cut = 40; cut < bytes.size(); cut += 53) cuts.push_back(cut);
  for (const std::size_t cut : cuts) {
    const OpenResult result = OpenBytes(dir, bytes.substr(0, cut));
    EXPECT_FALSE(result.threw) << "cut at " << cut;
    EXPECT_EQ(result.status, ProjectIO::PS_CONVERSION_WAS_INTERRUPTED) << "cut at " << cut;
    EXPECT_TRUE(result.unchanged) << "cut at " << cut;
  }
}

TEST(ProjectImplStandardOpen, FileShorterThanItsHeadersIsRefusedWithoutACrash) {
  TempDir dir;
  const Volume volume = SmallVolume();
  Convert(dir, volume, 1);
  const std::string bytes = FileBytes(dir);
  for (const std::size_t cut : {0, 3, 8, 20, 35}) {
    // A short header read may throw the primitive's IO Error; the status must
    // not claim a usable file either way.
    const OpenResult result = OpenBytes(dir, bytes.substr(0, cut));
    EXPECT_NE(result.status, ProjectIO::PS_VALID) << "cut at " << cut;
    EXPECT_NE(result.status, ProjectIO::PS_CONVERTING) << "cut at " << cut;
  }
}

struct Corruption {
  const char* name;
  std::function<void(std::string&)> apply;
  ProjectIO::ProjectStatus status;
  const char* message;  // expected in the log; null: any report
};

TEST(ProjectImplStandardOpen, CorruptedHeadersTablesAndFirstRecordsAreRefused) {
  TempDir dir;
  const Volume volume = SmallVolume();
  Convert(dir, volume, 1);
  const std::string bytes = FileBytes(dir);
  const std::uint64_t table = TableOffset(bytes);
  const std::uint64_t first = RecordOf(bytes, 0);
  const std::uint64_t tail = bytes.size() - 12;
  const std::vector<Corruption> cases = {
      {"magic", [](std::string& b) { b[0] = 'X'; }, ProjectIO::PS_INVALID, "Not a Halvenor project file."},
      {"version 3", [](std::string& b) { Put<std::uint32_t>(b, 4, 3); }, ProjectIO::PS_INVALID,
       "The file was created by a newer version of Voxmira."},
      {"tail offset 8 bytes on", [&](std::string& b) { Put<std::uint64_t>(b, tail, table + 8); },
       ProjectIO::PS_INVALID, nullptr},
      {"tail offset 8 bytes back", [&](std::string& b) { Put<std::uint64_t>(b, tail, table - 8); },
       ProjectIO::PS_INVALID, nullptr},
      {"tail offset past the file", [&](std::string& b) { Put<std::uint64_t>(b, tail, b.size() + 4096); },
       ProjectIO::PS_INVALID, nullptr},
      {"tail offset huge", [&](std::string& b) { Put<std::uint64_t>(b, tail, ~std::uint64_t{0} - 3); },
       ProjectIO::PS_INVALID, nullptr},
      {"tail offset 0", [&](std::string& b) { Put<std::uint64_t>(b, tail, 0); }, ProjectIO::PS_INVALID, nullptr},
      {"n huge", [&](std::string& b) { Put<std::int32_t>(b, table + 8, 0x7FFFFFFF); }, ProjectIO::PS_INVALID,
       nullptr},
      {"n negative", [&](std::string& b) { Put<std::int32_t>(b, table + 8, -16); }, ProjectIO::PS_INVALID, nullptr},
      {"n disagrees with size", [&](std::string& b) { Put<std::int32_t>(b, table + 8, 8); }, ProjectIO::PS_INVALID,
       nullptr},
      {"first entry empty", [&](std::string& b) { Put<std::uint64_t>(b, table + 12, 0); }, ProjectIO::PS_INVALID,
       "Specified file is corrupted."},
      {"first entry past the file", [&](std::string& b) { Put<std::uint64_t>(b, table + 12, b.size() + 100); },
       ProjectIO::PS_INVALID, "Specified file is corrupted."},
      {"first entry inside the table", [&](std::string& b) { Put<std::uint64_t>(b, table + 12, table + 4); },
       ProjectIO::PS_INVALID, "Specified file is corrupted."},
      {"first record's start marker", [&](std::string& b) { b[first] ^= 0x20; }, ProjectIO::PS_INVALID,
       "Specified file is corrupted."},
      {"first record's end marker",
       [&](std::string& b) { b[first + 20 + static_cast<std::size_t>(Get<std::int32_t>(b, first + 4))] ^= 0x20; },
       ProjectIO::PS_INVALID, "Specified file is corrupted."},
      {"first record's size 0", [&](std::string& b) { Put<std::int32_t>(b, first + 4, 0); }, ProjectIO::PS_INVALID,
       "Specified file is corrupted."},
      {"first record's size negative", [&](std::string& b) { Put<std::int32_t>(b, first + 4, -8); },
       ProjectIO::PS_INVALID, "Specified file is corrupted."},
      {"first record's size 2^30", [&](std::string& b) { Put<std::int32_t>(b, first + 4, 1 << 30); },
       ProjectIO::PS_INVALID, "Specified file is corrupted."},
      {"first record's size past 2^30", [&](std::string& b) { Put<std::int32_t>(b, first + 4, (1 << 30) + 1); },
       ProjectIO::PS_INVALID, "Specified file is corrupted."},
  };
  for (const Corruption& c : cases) {
    std::string corrupted = bytes;
    c.apply(corrupted);
    ASSERT_NE(corrupted, bytes) << c.name;
    const OpenResult result = OpenBytes(dir, corrupted);
    EXPECT_FALSE(result.threw) << c.name;
    EXPECT_TRUE(result.unchanged) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.log;
    if (c.message != nullptr) {
      EXPECT_NE(result.log.find(c.message), std::string::npos) << c.name << "\n" << result.log;
    } else {
      EXPECT_FALSE(result.log.empty()) << c.name;
    }
  }
}

// A main header that disagrees with the table or with the first record
// would open and then fail every block read, or read blocks in another
// shape: opening refuses it and says which field is wrong, in the log and
// as the reason noted for the opening thread.
TEST(ProjectImplStandardOpen, HeaderThatContradictsTheTableOrTheFirstRecordIsRefusedNamingTheField) {
  TempDir dir;
  Volume volume;
  volume.blockSize = {16, 8, 4};
  volume.frames = 2;
  volume.levels = 1;
  for (int frame = 0; frame < 2; ++frame) {
    for (int path = 0; path < volume.BlocksPerFrame(); ++path) {
      volume.AddBlock(frame, path, path % 2 == 0 ? Fill::Compressible : Fill::Random, 11 * frame + path);
    }
  }
  Convert(dir, volume, 1);
  const std::string bytes = FileBytes(dir);
  // 2 x 9 blocks in a table of 32 entries.
  ASSERT_EQ(Get<std::int32_t>(bytes, TableOffset(bytes)), 32);
  struct Case {
    const char* name;
    std::function<void(std::string&)> apply;
    const char* reason;  // part of the noted reason
  };
  const auto field = [](std::size_t at, std::int32_t value) {
    return [at, value](std::string& b) { Put<std::int32_t>(b, at, value); };
  };
  const std::vector<Case> cases = {
      {"block size x 8", field(8, 8), "block size (8, 8, 4), 1 channel and data type UINT16 make blocks of 512 bytes, "
                                      "but the first block holds 1024"},
      {"block size x 17 (rows padded)", field(8, 17), "block size (17, 8, 4)"},
      {"block size y 16", field(12, 16), "make blocks of 2048 bytes"},
      {"block size z 0", field(16, 0), "block size (16, 8, 0) is not positive"},
      {"frame count 0", field(20, 0), "frame count 0 is below 1"},
      {"frame count 1", field(20, 1), "root block of frame 1, beyond the main header's frame count 1"},
      {"frame count 3", field(20, 3), "no root block of frame 2, the last of the 3 frames"},
      {"frame count 4", field(20, 4), "frame count 4 needs 36 block table entries, the table has 32"},
      {"frame count negative", field(20, -5), "frame count -5"},
      {"pyramid height 0", field(24, 0), "pyramid height 0 (1 blocks per frame) disagrees with the block table's 9"},
      {"pyramid height 2", field(24, 2), "pyramid height 2 (73 blocks per frame)"},
      {"pyramid height 40", field(24, 40), "pyramid height 40 is not 0 to 9"},
      {"two channels", field(28, 2), "2 channels and data type UINT16 make blocks of 2048 bytes"},
      {"five channels", field(28, 5), "channel count 5 is not 1 to 4"},
      {"data type UINT8", field(32, ProjectIO::UINT8), "data type UINT8 make blocks of 512 bytes"},
      {"data type FLOAT", field(32, ProjectIO::FLOAT), "data type FLOAT make blocks of 2048 bytes"},
      {"data type 9", field(32, 9), "data type 9 is not one of"},
      {"entry of another block past the file",
       [](std::string& b) { Put<std::uint64_t>(b, EntryAt(b, 12), b.size() + 64); }, "block 3 of frame 1 at"},
      {"entry of another block in the headers", [](std::string& b) { Put<std::uint64_t>(b, EntryAt(b, 5), 8); },
       "block 5 of frame 0 at 8, outside the records"},
      {"first record of another block", [](std::string& b) { Put<std::uint64_t>(b, EntryAt(b, 0), RecordOf(b, 4)); },
       "the first block's record belongs to frame 0, block 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = bytes;
    c.apply(damaged);
    ReaderRefusal::Clear();
    const OpenResult result = OpenBytes(dir, damaged);
    const std::string reason = ReaderRefusal::Reason();
    EXPECT_FALSE(result.threw);
    EXPECT_TRUE(result.unchanged);
    EXPECT_EQ(result.status, ProjectIO::PS_INVALID) << result.log;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    // The log line names the file as well.
    EXPECT_NE(result.log.find(VolumePath(dir).string() + " cannot be opened: " + reason), std::string::npos)
        << result.log;
  }
  ReaderRefusal::Clear();
  const OpenResult intact = OpenBytes(dir, bytes);
  EXPECT_EQ(intact.status, ProjectIO::PS_VALID) << intact.log;
  EXPECT_EQ(ReaderRefusal::Reason(), "");
}

// Records of other blocks than the first are only read on demand: a broken
// one gives an empty raster, is reported, and leaves the others readable.
TEST(ProjectImplStandardRead, CorruptedRecordReadsBackAsAnEmptyRaster) {
  TempDir dir;
  Volume volume;
  volume.blockSize = {16, 16, 16};
  volume.frames = 1;
  volume.levels = 1;
  for (int path = 0; path < volume.BlocksPerFrame(); ++path) {
    volume.AddBlock(0, path, path == 3 ? Fill::Zero : path % 2 ? Fill::Random : Fill::Compressible, 300 + path);
  }
  Convert(dir, volume, 1);
  const std::string bytes = FileBytes(dir);
  // Path 2: compressible, path 3: all zero (a long match run), path 1: raw.
  const std::uint64_t packed = RecordOf(bytes, 2);
  const std::uint64_t zero = RecordOf(bytes, 3);
  const std::uint64_t raw = RecordOf(bytes, 1);
  const std::int32_t packedSize = Get<std::int32_t>(bytes, packed + 4);
  const std::int32_t zeroSize = Get<std::int32_t>(bytes, zero + 4);
  ASSERT_GT(Get<std::int32_t>(bytes, packed + 20), 0);
  ASSERT_GT(Get<std::int32_t>(bytes, zero + 20), 0);
  ASSERT_EQ(Get<std::int32_t>(bytes, raw + 20), -1);
  auto lz4Data = [](std::uint64_t record) { return record + 20 + 8; };

  struct RecordCorruption {
    const char* name;
    int path;
    std::function<void(std::string&)> apply;
  };
  const std::vector<RecordCorruption> cases = {
      {"LZ4 data all 0xFF", 2,
       [&](std::string& b) { std::memset(b.data() + lz4Data(packed), 0xFF, static_cast<std::size_t>(packedSize - 8)); }},
      {"LZ4 byte flipped where the lz4 library finds the block broken", 2,
       [&](std::string& b) {
         const auto side = dir / "damaged.vxg";
         TestSupport::WriteFileBytes(side, b);
         std::string output;
         EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                               TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                       "/volume_oracle.py") +
                                               " corrupt " + TestSupport::ShellQuote(side.string()) + " " +
                                               std::to_string(packed) + " lz4",
                                           &output),
                   0)
             << output;
         b = TestSupport::ReadFileBytes(side);
       }},
      {"LZ4 match run of a zero block flipped", 3,
       [&](std::string& b) {
         for (std::int32_t i = zeroSize / 3; i < zeroSize / 3 + 4; ++i) b[lz4Data(zero) + static_cast<std::size_t>(i)] ^= 0xFF;
       }},
      {"LZ4 match reaching before the output", 2,
       [&](std::string& b) {
         // One literal, then a match 65535 bytes back.
         const char sequence[] = {0x10, 'A', static_cast<char>(0xFF), static_cast<char>(0xFF)};
         std::memcpy(b.data() + lz4Data(packed), sequence, sizeof(sequence));
       }},
      {"compressed size larger than the body", 2,
       [&](std::string& b) { Put<std::int32_t>(b, packed + 20, packedSize); }},
      {"compressed size 1", 2, [&](std::string& b) { Put<std::int32_t>(b, packed + 20, 1); }},
      {"compressed size negative", 2, [&](std::string& b) { Put<std::int32_t>(b, packed + 20, -7); }},
      {"raster size halved", 2, [&](std::string& b) { Put<std::int32_t>(b, packed + 24, 4096); }},
      {"raster size huge", 2, [&](std::string& b) { Put<std::int32_t>(b, packed + 24, 0x7FFFFFFF); }},
      {"compressed body marked stored", 2, [&](std::string& b) { Put<std::int32_t>(b, packed + 20, -1); }},
      {"stored body with a smaller raster size", 1, [&](std::string& b) { Put<std::int32_t>(b, raw + 24, 100); }},
      {"record size past the file", 2,
       [&](std::string& b) { Put<std::int32_t>(b, packed + 4, static_cast<std::int32_t>(b.size())); }},
      {"record size 2^30", 2, [&](std::string& b) { Put<std::int32_t>(b, packed + 4, 1 << 30); }},
      {"end marker", 2,
       [&](std::string& b) { b[packed + 20 + static_cast<std::size_t>(packedSize)] ^= 0x01; }},
      {"entry into the middle of a record", 2,
       [&](std::string& b) { Put<std::uint64_t>(b, EntryAt(b, 2), packed + 9); }},
  };
  for (const RecordCorruption& c : cases) {
    std::string corrupted = bytes;
    c.apply(corrupted);
    TestSupport::WriteFileBytes(VolumePath(dir), corrupted);
    TestSupport::LogCapture capture;
    Store store = Reopen(dir);
    ASSERT_EQ(store->GetStatus(), ProjectIO::PS_VALID) << c.name;
    const Raster broken = ReadBlock(store, 0, c.path);
    EXPECT_FALSE(broken.Valid()) << c.name;
    EXPECT_EQ(broken.GetDataSize(), 0u) << c.name;
    EXPECT_FALSE(capture.Text().empty()) << c.name;
    // Asking again and asking the asynchronous road give nothing either.
    EXPECT_FALSE(ReadBlock(store, 0, c.path).Valid()) << c.name;
    EXPECT_FALSE(store->GetBlock(0, c.path, true).Valid()) << c.name;
    store->Wait();
    EXPECT_FALSE(store->GetBlock(0, c.path, true).Valid()) << c.name;
    store->Wait();
    // The untouched blocks still read back.
    for (const int path : {0, 4, 5}) {
      EXPECT_TRUE(BytesOf(ReadBlock(store, 0, path)) == volume.Find(0, path)->bytes) << c.name << " path " << path;
    }
  }
}

// --- growing a finished file ------------------------------------------------

struct GrowCase {
  const char* name;
  int frames;
  int levels;
  Fill fill;               // of the new frame's blocks
  std::vector<int> paths;  // of the new frame, root last
};

void PrintTo(const GrowCase& c, std::ostream* out) { *out << c.name; }

class ProjectImplStandardGrow : public ::testing::TestWithParam<GrowCase> {};

TEST_P(ProjectImplStandardGrow, FileGrownByAFrameReopensWithOldAndNewBlocks) {
  const GrowCase& c = GetParam();
  TempDir dir;
  Volume volume;
  volume.blockSize = {16, 16, 16};
  volume.frames = c.frames;
  volume.levels = c.levels;
  for (int frame = 0; frame < c.frames; ++frame) {
    for (int path = 0; path < volume.BlocksPerFrame(); ++path) {
      volume.AddBlock(frame, path, path % 2 ? Fill::Random : Fill::Compressible, 50 * frame + path + 9);
    }
  }
  Convert(dir, volume, 2);
  const std::size_t oldTable = FileBytes(dir).size() - TableOffset(FileBytes(dir));

  const int newFrame = c.frames;
  volume.frames = c.frames + 1;
  {
    Store store = Reopen(dir);
    ASSERT_EQ(store->GetStatus(), ProjectIO::PS_VALID);
    for (const int path : c.paths) {
      volume.AddBlock(newFrame, path, c.fill, 7000 + path);
      ASSERT_TRUE(Add(store, MakeRaster(volume.blockSize, volume.blocks.back().bytes), newFrame, path));
      store->Wait();
      // Only the root block of the new frame raises the frame count.
      EXPECT_EQ(store->GetFrameCount(), path == 0 ? c.frames + 1 : c.frames) << "after path " << path;
      // The old table has been overwritten, by a record that may be shorter
      // than it: the file must not pass for a complete one before the new
      // table is written.
      EXPECT_FALSE(EndsInIndx(FileBytes(dir))) << "after path " << path;
    }
    // The blocks are served while the store stays open.
    ExpectBlocksReadBack(store, volume);
  }
  const std::string final = FileBytes(dir);
  ASSERT_TRUE(EndsInIndx(final));
  if (c.fill == Fill::Zero) {
    std::size_t newRecords = 0;
    for (const int path : c.paths) {
      const std::uint64_t at = RecordOf(final, static_cast<std::size_t>(newFrame * volume.BlocksPerFrame() + path));
      newRecords += 24 + static_cast<std::size_t>(Get<std::int32_t>(final, at + 4));
    }
    EXPECT_LT(newRecords, oldTable) << "the case is meant to write less than the old table";
  }
  CheckWithOracle(dir, volume, false);
  Store store = Reopen(dir);
  ASSERT_EQ(store->GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(store->GetFrameCount(), c.frames + 1);
  ExpectBlocksReadBack(store, volume);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectImplStandardGrow,
    ::testing::Values(
        // 9 -> 18 blocks: the table grows from 16 to 32 entries.
        GrowCase{"CompressibleFrameGrowsTheTable", 1, 1, Fill::Compressible, {1, 2, 3, 4, 5, 6, 7, 8, 0}},
        GrowCase{"RandomFrame", 2, 1, Fill::Random, {8, 3, 0}},
        // Zero blocks compress to a few bytes: the new records are shorter
        // than the old table of 256 entries they overwrite.
        GrowCase{"ZeroRootOnly", 2, 2, Fill::Zero, {0}},
        GrowCase{"ZeroBlocksGrowTheTable", 1, 2, Fill::Zero, {9, 1, 72, 0}}),
    [](const ::testing::TestParamInfo<GrowCase>& info) { return std::string(info.param.name); });

// --- Init and FinalizeConversion -------------------------------------------

TEST(ProjectImplStandardWrite, FinalizingRightAfterInitWritesHeadersAndAnEmptyTable) {
  TempDir dir;
  Store store = CreateVolume(dir, {64, 64, 64}, 1, 2);
  store->Wait();
  EXPECT_EQ(FileBytes(dir).size(), 36u);
  TestSupport::LogCapture capture;
  store->FinalizeConversion();
  EXPECT_EQ(store->GetStatus(), ProjectIO::PS_CONVERSION_DONE);
  const std::string bytes = FileBytes(dir);
  ASSERT_EQ(bytes.size(), 36u + 24 + 8 * 128);
  EXPECT_EQ(bytes.substr(0, 4), "vxgl");
  EXPECT_EQ(Get<std::uint32_t>(bytes, 4), 2u);
  const std::vector<std::int32_t> main = {64, 64, 64, 1, 2, 1, 1};
  for (std::size_t i = 0; i < main.size(); ++i) EXPECT_EQ(Get<std::int32_t>(bytes, 8 + 4 * i), main[i]) << i;
  EXPECT_EQ(Get<std::int32_t>(bytes, 36), 128);
  EXPECT_EQ(Get<std::int32_t>(bytes, 40), 73);
  EXPECT_EQ(Get<std::int32_t>(bytes, 44), 128);
  EXPECT_EQ(bytes.substr(48, 8 * 128), std::string(8 * 128, '\0'));
  EXPECT_EQ(Get<std::uint64_t>(bytes, 48 + 8 * 128), 36u);
  EXPECT_TRUE(EndsInIndx(bytes));
  const std::string message = "Project is not in conversion state, but 'FinalizeConversion' was called.";
  EXPECT_EQ(capture.Count(message), 0u);

  store->FinalizeConversion();
  // One assertion (its warning line and its unanswered box), and only that.
  EXPECT_EQ(capture.Count("W: " + message), 1u) << capture.Text();
  EXPECT_EQ(capture.Count(" - is false"), 1u) << capture.Text();
  EXPECT_EQ(store->GetStatus(), ProjectIO::PS_CONVERSION_DONE);
  EXPECT_TRUE(FileBytes(dir) == bytes);
  store.reset();
  EXPECT_TRUE(FileBytes(dir) == bytes);

  Volume volume;
  volume.blockSize = {64, 64, 64};
  volume.frames = 1;
  volume.levels = 2;
  CheckWithOracle(dir, volume, true, 36);
  // With no root block the file has nothing to validate against.
  EXPECT_EQ(Reopen(dir)->GetStatus(), ProjectIO::PS_INVALID);
}

// The queued tasks keep the store alive: dropping the last handle while
// blocks are still in flight loses none of them, and the closing, which then
// runs on a worker thread, still appends the table.
TEST(ProjectImplStandardWrite, DroppingTheStoreWithBlocksInFlightLosesNoBlock) {
  TempDir dir;
  Volume volume;
  volume.blockSize = {32, 32, 32};
  volume.frames = 1;
  volume.levels = 1;
  for (int path = 0; path < volume.BlocksPerFrame(); ++path) {
    volume.AddBlock(0, path, path % 2 ? Fill::Random : Fill::Compressible, 4000 + path);
  }
  std::weak_ptr<ProjectIO::ProjectImplStandard> watch;
  {
    Store store = CreateVolume(dir, volume.blockSize, volume.frames, volume.levels);
    watch = store;
    for (const Volume::Block& b : volume.blocks) ASSERT_TRUE(Add(store, MakeRaster(volume.blockSize, b.bytes), 0, b.path));
  }
  for (int i = 0; i < 3000 && !watch.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(watch.expired());
  CheckWithOracle(dir, volume, true);
  Store store = Reopen(dir);
  ASSERT_EQ(store->GetStatus(), ProjectIO::PS_VALID);
  ExpectBlocksReadBack(store, volume);
}

TEST(ProjectImplStandardWrite, VolumeTooLargeForAnIndexIsReportedAndTakesNoBlock) {
  TempDir dir;
  TestSupport::LogCapture capture;
  // 300 frames of height 7: more than 2^29 blocks.
  Store store = CreateVolume(dir, {8, 8, 8}, 300, 7);
  EXPECT_TRUE(capture.Has("Something went wrong, index is too big.")) << capture.Text();
  EXPECT_FALSE(Add(store, MakeRaster({8, 8, 8}, Content(Fill::Compressible, RasterBytes({8, 8, 8}), 1)), 0, 0));
  store->FinalizeConversion();
  EXPECT_NE(store->GetStatus(), ProjectIO::PS_CONVERSION_DONE);
  store.reset();
  EXPECT_EQ(FileBytes(dir).size(), 36u);
}

// A back end whose volume file could not be created (the facade of a failed
// CreateProject) may still be given Init by the conversion driver.
TEST(ProjectImplStandardWrite, InitWithoutAVolumeFileDoesNotCrash) {
  TempDir dir;
  Store store = MakeStore();
  store->SetPaths(dir.Path(), k_name);
  try {
    store->Init(ProjectIO::UINT16, ProjectIO::SingleChannel, {8, 8, 8}, 1, 1);
  } catch (const std::exception&) {
    // The header writes' IO Error is an acceptable answer.
  }
  EXPECT_FALSE(Add(store, MakeRaster({8, 8, 8}, std::string(RasterBytes({8, 8, 8}), '\x01')), 0, 0));
  store->FinalizeConversion();
  EXPECT_NE(store->GetStatus(), ProjectIO::PS_CONVERSION_DONE);
}

// --- refused blocks ----------------------------------------------------------

TEST(ProjectImplStandardWrite, BlocksOfTheWrongShapeOrPlaceAreRefusedAndNeverReachTheFile) {
  TempDir dir;
  Volume volume;
  volume.blockSize = {32, 16, 8};
  volume.frames = 2;
  volume.levels = 1;
  Store store = CreateVolume(dir, volume.blockSize, volume.frames, volume.levels);
  const std::string good = Content(Fill::Compressible, RasterBytes(volume.blockSize), 5);
  struct Refusal {
    const char* name;
    Raster raster;
    int frame;
    int path;
    std::vector<std::string> messages;  // one of them is reported
  };
  const std::vector<Refusal> cases = {
      {"short in z", Raster::ConstructEmpty(BlockType(), {32, 16, 4}), 0, 1, {"Block size is wrong"}},
      {"long in x", Raster::ConstructEmpty(BlockType(), {64, 16, 8}), 0, 1, {"Block size is wrong"}},
      {"axes swapped", Raster::ConstructEmpty(BlockType(), {8, 16, 32}), 0, 1, {"Block size is wrong"}},
      {"8-bit", Raster::ConstructEmpty(Raster::R8, {32, 16, 8}), 0, 1, {"Raster has wrong data type."}},
      {"two channels", Raster::ConstructEmpty(Raster::RG16, {32, 16, 8}), 0, 1, {"Raster has wrong data type."}},
      {"16-bit tag on 8-bit bytes",
       [] {
         Raster r = Raster::ConstructEmpty(Raster::R8, {32, 16, 8});
         r.SetDataType(BlockType());
         return r;
       }(),
       0, 1, {"Added block is invalid.", "Got invalid raster block"}},
      {"empty raster", Raster(), 0, 1, {"Added block is invalid.", "Got invalid raster block"}},
      {"frame outside the table", MakeRaster(volume.blockSize, good), 40, 0, {}},
      {"negative path", MakeRaster(volume.blockSize, good), 0, -1, {}},
      {"negative frame", MakeRaster(volume.blockSize, good), -1, 3, {}},
  };
  for (const Refusal& c : cases) {
    TestSupport::LogCapture capture;
    EXPECT_FALSE(Add(store, c.raster, c.frame, c.path)) << c.name;
    store->Wait();
    EXPECT_EQ(FileBytes(dir).size(), 36u) << c.name;
    EXPECT_FALSE(capture.Text().empty()) << c.name;
    if (!c.messages.empty()) {
      EXPECT_TRUE(std::any_of(c.messages.begin(), c.messages.end(),
                              [&](const std::string& m) { return capture.Has(m); }))
          << c.name << "\n" << capture.Text();
    }
  }
  // A refused block does not spoil the store: the next good one is written.
  volume.blocks.push_back({1, 4, good, false});
  EXPECT_TRUE(Add(store, MakeRaster(volume.blockSize, good), 1, 4));
  store->FinalizeConversion();
  EXPECT_EQ(store->GetStatus(), ProjectIO::PS_CONVERSION_DONE);
  store.reset();
  const std::string output = CheckWithOracle(dir, volume, true);
  EXPECT_NE(output.find("ok 1 records"), std::string::npos) << output;
}

// --- a full disk ------------------------------------------------------------

// A volume in memory that refuses to grow past a limit, as a full disk does:
// a write that crosses it stores what fits and fails. Raising the limit
// afterwards stands for space freed later, so that anything written after
// the failure would show.
class FullDiskFile : public VF::IFile {
 public:
  explicit FullDiskFile(std::size_t limit, std::string bytes = {}) : m_bytes(std::move(bytes)), m_limit(limit) {}

  void SetLimit(std::size_t limit) { m_limit = limit; }
  const std::string& Bytes() const { return m_bytes; }
  int FailedWrites() const { return m_failedWrites; }

  const char* GetPointerConst() const override { return nullptr; }
  char* GetPointer() override { return nullptr; }
  bool Open(const VF::Path&, MODE) override { return false; }
  bool Valid() const override { return true; }
  void Seek(std::size_t position) const override { m_position = position; }
  std::size_t Tell() const override { return m_position; }
  std::size_t GetSize() const override { return m_bytes.size(); }
  bool Read(char* buffer, std::size_t length, std::size_t* bytesRead) const override {
    const std::size_t count = m_position < m_bytes.size() ? std::min(length, m_bytes.size() - m_position) : 0;
    std::memcpy(buffer, m_bytes.data() + std::min(m_position, m_bytes.size()), count);
    m_position += count;
    if (bytesRead != nullptr) *bytesRead = count;
    return count == length;
  }
  bool Write(const wchar_t* data, std::size_t length) override {
    return Write(reinterpret_cast<const char*>(data), length);
  }
  bool Write(const char* data, std::size_t length) override {
    const std::size_t fits = m_position < m_limit ? std::min(length, m_limit - m_position) : 0;
    if (m_position + fits > m_bytes.size()) m_bytes.resize(m_position + fits, '\0');
    std::memcpy(m_bytes.data() + m_position, data, fits);
    m_position += fits;
    if (fits == length) return true;
    ++m_failedWrites;
    return false;
  }

 private:
  std::string m_bytes;
  mutable std::size_t m_position = 0;
  std::size_t m_limit;
  int m_failedWrites = 0;
};

struct FullDiskCase {
  const char* name;
  int recordsThatFit;      // whole records before the disk is full
  std::size_t extraBytes;  // of the next record that still fit
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class ProjectImplStandardFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(ProjectImplStandardFullDisk, FailedRecordWriteStopsTheStoreAndNoTableIsWritten) {
  const FullDiskCase& c = GetParam();
  TempDir dir;
  const glm::ivec3 blockSize{16, 16, 16};
  // Random blocks are stored raw: every record has the same size.
  const std::size_t record = 24 + 8 + RasterBytes(blockSize);
  auto disk = std::make_shared<FullDiskFile>(36 + c.recordsThatFit * record + c.extraBytes);
  Store store = MakeStore();
  store->SetPaths(dir.Path(), k_name);
  store->SetVolumeFile(VF::FileHandle(std::shared_ptr<VF::IFile>(disk), VolumePath(dir)));
  store->Init(ProjectIO::UINT16, ProjectIO::SingleChannel, blockSize, 1, 1);
  ASSERT_EQ(disk->Bytes().size(), 36u);

  TestSupport::LogCapture capture;
  int path = 0;
  for (; path < c.recordsThatFit; ++path) {
    ASSERT_TRUE(Add(store, MakeRaster(blockSize, Content(Fill::Random, RasterBytes(blockSize), 900 + path)), 0, path));
    store->Wait();
  }
  ASSERT_EQ(disk->FailedWrites(), 0);
  // This record meets the full disk.
  Add(store, MakeRaster(blockSize, Content(Fill::Random, RasterBytes(blockSize), 900 + path)), 0, path);
  store->Wait();
  ASSERT_GT(disk->FailedWrites(), 0);
  EXPECT_TRUE(capture.Has("Failed to write image data to the file")) << capture.Text();
  const std::string atFailure = disk->Bytes();
  disk->SetLimit(SIZE_MAX);

  EXPECT_FALSE(Add(store, MakeRaster(blockSize, Content(Fill::Random, RasterBytes(blockSize), 5)), 0, path + 1));
  store->Wait();
  store->FinalizeConversion();
  EXPECT_NE(store->GetStatus(), ProjectIO::PS_CONVERSION_DONE);
  // No table that would name a record the disk never got.
  EXPECT_TRUE(disk->Bytes() == atFailure);
  store.reset();
  EXPECT_TRUE(disk->Bytes() == atFailure) << "closing appended " << disk->Bytes().size() - atFailure.size();
  EXPECT_FALSE(EndsInIndx(disk->Bytes()));

  // What the disk holds opens as an interrupted conversion.
  const OpenResult result = OpenBytes(dir, disk->Bytes());
  EXPECT_EQ(result.status, ProjectIO::PS_CONVERSION_WAS_INTERRUPTED);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProjectImplStandardFullDisk,
                         ::testing::Values(FullDiskCase{"FirstRecord", 0, 10}, FullDiskCase{"ThirdRecord", 2, 3000},
                                           FullDiskCase{"SecondRecordsEndMarker", 1, 24 + 8 + 8192 - 4}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) {
                           return std::string(info.param.name);
                         });

// Growing a finished project on a disk that fills up: the first new record
// goes over the old table, so a failed write there must not cost the frames
// the file already held. Once space is free again, closing has to leave a
// file that opens with them (the failed block has no offset to point at).
TEST(ProjectImplStandardFullDisk, FailedGrowthKeepsTheFramesTheFileAlreadyHeld) {
  TempDir dir;
  Volume volume;
  volume.blockSize = {16, 16, 16};
  volume.frames = 1;
  volume.levels = 1;
  for (int path = 0; path < volume.BlocksPerFrame(); ++path) volume.AddBlock(0, path, Fill::Compressible, 60 + path);
  Convert(dir, volume, 1);
  const std::string finished = FileBytes(dir);

  // Room for a few bytes more than the file: the new random record (larger
  // than the old table) does not fit.
  auto disk = std::make_shared<FullDiskFile>(finished.size() + 100, finished);
  {
    Store store = MakeStore();
    store->SetPaths(dir.Path(), k_name);
    store->SetVolumeFile(VF::FileHandle(std::shared_ptr<VF::IFile>(disk), VolumePath(dir)));
    store->CreateIndex();
    ASSERT_EQ(store->GetStatus(), ProjectIO::PS_VALID);
    Add(store, MakeRaster(volume.blockSize, Content(Fill::Random, RasterBytes(volume.blockSize), 61)), 1, 0);
    store->Wait();
    ASSERT_GT(disk->FailedWrites(), 0);
    EXPECT_FALSE(Add(store, MakeRaster(volume.blockSize, Content(Fill::Zero, RasterBytes(volume.blockSize), 0)), 1, 1));
    store->Wait();
    disk->SetLimit(SIZE_MAX);
  }
  const OpenResult result = OpenBytes(dir, disk->Bytes());
  ASSERT_EQ(result.status, ProjectIO::PS_VALID) << result.log;
  Store store = Reopen(dir);
  EXPECT_EQ(store->GetFrameCount(), 1);
  ExpectBlocksReadBack(store, volume);
}

// --- the store's log file ---------------------------------------------------

// Stages the machine's free memory for the log lines.
class StagedMemory {
 public:
  explicit StagedMemory(const std::string& meminfo) {
    Platform::SetMemoryInfoSource([meminfo] { return meminfo; });
  }
  ~StagedMemory() { Platform::SetMemoryInfoSource(nullptr); }
};

TEST(ProjectImplStandardWrite, LogFileStartsAnewAndGetsOneLinePerAddedBlock) {
  TempDir dir;
  TestSupport::WriteFileBytes(dir / "log.txt", "an older conversion's log\n");
  // 8 GiB free.
  StagedMemory memory("MemTotal:       16777216 kB\nMemAvailable:    8388608 kB\n");
  const glm::ivec3 blockSize{8, 8, 8};
  Store store = CreateVolume(dir, blockSize, 1, 1);
  for (int path = 0; path < 5; ++path) {
    ASSERT_TRUE(Add(store, MakeRaster(blockSize, Content(Fill::Compressible, RasterBytes(blockSize), path)), 0, path));
  }
  store->FinalizeConversion();

  const std::string log = TestSupport::ReadFileBytes(dir / "log.txt");
  ASSERT_EQ(log.rfind("Starting log.\n", 0), 0u) << log;
  std::istringstream lines(log.substr(std::string("Starting log.\n").size()));
  std::string line;
  const auto isClock = [](const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  };
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_TRUE(isClock(line)) << line;
  const std::string entry = "Added block. Free ram: 8589934592";
  int added = 0;
  while (std::getline(lines, line)) {
    const std::size_t at = line.find("Added block.");
    if (at == std::string::npos) continue;
    // The clock, then the text with no space between.
    EXPECT_TRUE(isClock(line.substr(0, at)) && line.substr(at) == entry) << line;
    ++added;
  }
  EXPECT_EQ(added, 5) << log;
  EXPECT_EQ(log.find("older conversion"), std::string::npos);
}

}  // namespace
