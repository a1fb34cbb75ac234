// The TIFF reader maps each file once, whatever the number of handles
// reading it on whatever threads: the maps of the file are counted in
// /proc/self/maps while and after they read. Planes are compared with
// tifffile's decoding of the same files. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/memorymanagement/bufferrecycler.h"
#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/readers/tiff/tiffreader.h"
#include "packedrows.h"
#include "support/testfiles.h"

namespace {

constexpr int k_threads = 8;

struct FileId {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned long long inode = 0;
};

FileId IdOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {major(status.st_dev), minor(status.st_dev), static_cast<unsigned long long>(status.st_ino)};
}

bool SameFile(const std::string& device, unsigned long long inode, const FileId& id) {
  unsigned major = 0;
  unsigned minor = 0;
  return std::sscanf(device.c_str(), "%x:%x", &major, &minor) == 2 && major == id.major && minor == id.minor &&
         inode == id.inode;
}

// Each map of the file is one line of /proc/self/maps: the reader advises
// the whole map at once, so the kernel has no reason to split it.
int MapsOf(const FileId& id) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int count = 0;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device;
    unsigned long long inode = 0;
    if (fields >> range >> permissions >> offset >> device >> inode && SameFile(device, inode, id)) ++count;
  }
  return count;
}

// The resident bytes of the file's maps, from /proc/self/smaps.
std::uint64_t ResidentBytesOf(const FileId& id) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inFile = false;
  std::uint64_t kilobytes = 0;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first.find('-') != std::string::npos && first.back() != ':') {
      std::string permissions, offset, device;
      unsigned long long inode = 0;
      inFile = fields >> permissions >> offset >> device >> inode && SameFile(device, inode, id);
    } else if (inFile && first == "Rss:") {
      std::uint64_t value = 0;
      fields >> value;
      kilobytes += value;
    }
  }
  return kilobytes * 1024;
}

std::string ReadPlane(TIFFReader& reader, int z) {
  const glm::ivec3 size = reader.GetSize();
  const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
  return plane.Valid() ? PackedRows(plane) : std::string("invalid");
}

// Every plane matches the raw planes tifffile wrote.
void ExpectPlanesOf(TIFFReader& reader, const std::string& raw) {
  const int depth = reader.GetSize().z;
  ASSERT_GT(depth, 0);
  const std::size_t planeBytes = raw.size() / static_cast<std::size_t>(depth);
  for (int z = 0; z < depth; ++z) {
    ASSERT_TRUE(ReadPlane(reader, z) == raw.substr(static_cast<std::size_t>(z) * planeBytes, planeBytes)) << "plane " << z;
  }
}

class TIFFReaderMappingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TestSupport::TempDir();
    const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tiffmapping_fixtures.py") +
                                " " + TestSupport::ShellQuote(s_dir->Path().string());
    s_status = TestSupport::RunCommand(command, &s_output);
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  void SetUp() override { ASSERT_EQ(s_status, 0) << s_output; }
  static std::string Path(const std::string& name) { return (s_dir->Path() / name).string(); }

  static TestSupport::TempDir* s_dir;
  static int s_status;
  static std::string s_output;
};

TestSupport::TempDir* TIFFReaderMappingTest::s_dir = nullptr;
int TIFFReaderMappingTest::s_status = -1;
std::string TIFFReaderMappingTest::s_output;

// Readers of one file on eight threads: through one reader, and through two
// readers of the same file with four threads each.
TEST_F(TIFFReaderMappingTest, EightThreadsShareOneMapOfTheFile) {
  const std::string path = Path("stack.tif");
  const std::string raw = TestSupport::ReadFileBytes(Path("stack.raw"));
  const FileId id = IdOf(path);
  for (const int readerCount : {1, 2}) {
    SCOPED_TRACE("readers: " + std::to_string(readerCount));
    std::vector<std::unique_ptr<TIFFReader>> readers;
    for (int r = 0; r < readerCount; ++r) {
      readers.push_back(std::make_unique<TIFFReader>());
      readers.back()->OpenFile(path);
    }
    EXPECT_EQ(MapsOf(id), 0) << "opening keeps no handle";
    const int depth = readers.front()->GetSize().z;
    ASSERT_EQ(depth, 32);
    const std::size_t planeBytes = raw.size() / static_cast<std::size_t>(depth);

    std::atomic<int> running{k_threads};
    std::vector<int> wrongPlanes(k_threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
      threads.emplace_back([&, t] {
        TIFFReader& reader = *readers[static_cast<std::size_t>(t % readerCount)];
        // Each thread starts elsewhere, so that handles open and close on
        // every thread while the others read.
        for (int i = 0; i < depth; ++i) {
          const int z = (t * depth / k_threads + i) % depth;
          if (ReadPlane(reader, z) != raw.substr(static_cast<std::size_t>(z) * planeBytes, planeBytes)) {
            ++wrongPlanes[static_cast<std::size_t>(t)];
          }
        }
        --running;
      });
    }
    int most = 0;
    while (running.load() > 0) most = std::max(most, MapsOf(id));
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < k_threads; ++t) EXPECT_EQ(wrongPlanes[static_cast<std::size_t>(t)], 0) << "thread " << t;
    EXPECT_LE(most, 1);
    // The pooled handles of every reader keep the one map.
    EXPECT_EQ(MapsOf(id), 1);

    // The pages read are let go of: what stays resident after reading the
    // 16 MB file eight times over is a small share of it.
    const std::uint64_t fileBytes = std::filesystem::file_size(path);
    EXPECT_LT(ResidentBytesOf(id), fileBytes / 4);

    readers.clear();
    EXPECT_EQ(MapsOf(id), 0);
  }
}

// A file replaced under the same name (another inode, same size and layout)
// is read with its new samples by a new reader, while an old reader still
// holds a map of the old file.
TEST_F(TIFFReaderMappingTest, AFileReplacedUnderItsNameIsReadAnew) {
  const std::string live = Path("live.tif");
  std::filesystem::copy_file(Path("old.tif"), live, std::filesystem::copy_options::overwrite_existing);
  const FileId oldId = IdOf(live);

  auto oldReader = std::make_unique<TIFFReader>();
  oldReader->OpenFile(live);
  ExpectPlanesOf(*oldReader, TestSupport::ReadFileBytes(Path("old.raw")));
  ASSERT_EQ(MapsOf(oldId), 1);

  std::filesystem::copy_file(Path("new.tif"), Path("live.tif.part"));
  std::filesystem::rename(Path("live.tif.part"), live);
  const FileId newId = IdOf(live);
  ASSERT_NE(newId.inode, oldId.inode);
  ASSERT_EQ(std::filesystem::file_size(live), std::filesystem::file_size(Path("old.tif")));

  TIFFReader newReader;
  newReader.OpenFile(live);
  ExpectPlanesOf(newReader, TestSupport::ReadFileBytes(Path("new.raw")));
  EXPECT_EQ(MapsOf(oldId), 1);
  EXPECT_EQ(MapsOf(newId), 1);

  oldReader.reset();
  EXPECT_EQ(MapsOf(oldId), 0);
  EXPECT_EQ(MapsOf(newId), 1);
  ExpectPlanesOf(newReader, TestSupport::ReadFileBytes(Path("new.raw")));
}

// A plane is read into a buffer that may hold another block's bytes: its
// samples and its row padding (rows of 1023 and 2046 bytes are padded to 4)
// are all written. The buffer is made dirty and left with the recycler,
// which hands it to the plane read.
TEST_F(TIFFReaderMappingTest, APlaneReadIntoARecycledBufferHasZeroRowPadding) {
  struct Case {
    const char* name;
    int channels;
  };
  for (const Case& c : {Case{"gray", 1}, Case{"hyper", 2}}) {
    SCOPED_TRACE(c.name);
    MemoryReserver reserver([] {}, [] {});
    reserver.SetCacheSize(std::size_t{256} << 20);
    BufferRecycler::Scope recycling(reserver);

    TIFFReader reader;
    reader.OpenFile(Path(std::string(c.name) + ".tif"));
    const glm::ivec3 size = reader.GetSize();
    ASSERT_EQ(size, glm::ivec3(1023, 1024, 2));
    ASSERT_EQ(static_cast<int>(reader.GetChannelsCount()), c.channels);
    const std::size_t rowBytes = static_cast<std::size_t>(size.x) * static_cast<std::size_t>(c.channels);
    const std::size_t paddedRowBytes = (rowBytes + 3) & ~std::size_t{3};
    const std::size_t planeBytes = paddedRowBytes * static_cast<std::size_t>(size.y);
    const std::string raw = TestSupport::ReadFileBytes(Path(std::string(c.name) + ".raw"));

    for (int z = 0; z < size.z; ++z) {
      {
        const std::shared_ptr<std::uint8_t> dirty = BufferRecycler::Take(planeBytes);
        std::memset(dirty.get(), 0xA5, planeBytes);
      }
      const std::uint64_t reusedBefore = BufferRecycler::ReuseCount();
      const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
      ASSERT_TRUE(plane.Valid());
      EXPECT_GT(BufferRecycler::ReuseCount(), reusedBefore) << "the plane did not take the dirty buffer";
      const std::size_t rawPlane = rowBytes * static_cast<std::size_t>(size.y);
      EXPECT_TRUE(PackedRows(plane) == raw.substr(static_cast<std::size_t>(z) * rawPlane, rawPlane)) << "plane " << z;
      int dirtyPadding = 0;
      for (int y = 0; y < size.y; ++y) {
        const std::uint8_t* row = plane.GetScanLinePtr(y, 0);
        for (std::size_t b = rowBytes; b < paddedRowBytes; ++b) dirtyPadding += row[b] != 0;
      }
      EXPECT_EQ(dirtyPadding, 0) << "plane " << z;
    }
  }
}

}  // namespace
