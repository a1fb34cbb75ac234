#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/statvfs.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/voxels/export/writetiff.h"
#include "support/testfiles.h"
#include "tiffstackoracle.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t k_4GiB = std::uint64_t{1} << 32;

// A zero-filled source of any size: untouched pages of an anonymous mapping
// cost no memory.
class ZeroSource {
 public:
  explicit ZeroSource(std::uint64_t bytes) : m_bytes(bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    m_data = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
  }
  ~ZeroSource() {
    if (m_data) munmap(m_data, m_bytes);
  }
  std::uint8_t* Data() const { return m_data; }

 private:
  std::uint64_t m_bytes;
  std::uint8_t* m_data;
};

std::uint64_t FreeBytes(const fs::path& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// A few marked bytes in the first and the last plane; the rest stays zero.
void Mark(std::uint8_t* data, std::uint64_t planeBytes, int pages) {
  const std::uint64_t last = planeBytes * static_cast<std::uint64_t>(pages - 1);
  for (int i = 0; i < 64; ++i) {
    data[static_cast<std::uint64_t>(i) * 4099] = static_cast<std::uint8_t>(i + 1);
    data[last + planeBytes - 1 - static_cast<std::uint64_t>(i) * 4099] = static_cast<std::uint8_t>(200 - i);
  }
}

std::string Magic(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char header[4] = {};
  in.read(header, 4);
  return std::string(header, 4);
}

}  // namespace

// From 4 GiB of data on, the stack goes into a BigTIFF; just under it, a
// classic file still holds it. Each needs 4 GiB of free disk.
TEST(WriteTiffSlow, FourGiBOfDataMakeABigTiffAndLessAClassicTiff) {
  TestSupport::TempDir dir;
  if (FreeBytes(dir.Path()) < k_4GiB + (std::uint64_t{2} << 30)) {
    GTEST_SKIP() << "needs 6 GiB free in " << dir.Path();
  }
  struct Stack {
    const char* name;
    int height;
    bool bigTiff;
  };
  const Stack stacks[] = {{"big", 8192, true}, {"classic", 8191, false}};
  constexpr int k_width = 8192;
  constexpr int k_pages = 64;
  for (const Stack& s : stacks) {
    const std::uint64_t plane = std::uint64_t{k_width} * s.height;
    ZeroSource source(plane * k_pages);
    ASSERT_NE(source.Data(), nullptr);
    Mark(source.Data(), plane, k_pages);
    const fs::path path = dir / (std::string(s.name) + ".tif");
    ASSERT_EQ(WriteTiff(source.Data(), k_width, s.height, k_pages, 1, 1, path.wstring()), k_tiffWritten) << s.name;
    EXPECT_EQ(Magic(path), s.bigTiff ? std::string("II\x2B\0", 4) : std::string("II\x2A\0", 4)) << s.name;
    EXPECT_GT(fs::file_size(path), plane * k_pages);

    // A raw copy of the whole source would be another 4 GiB: the oracle
    // compares the samples of the first and the last plane only.
    TiffStackOracle::Case c;
    c.name = s.name;
    c.tiff = path;
    c.raw = dir / (std::string(s.name) + ".raw");
    c.width = k_width;
    c.height = s.height;
    c.pages = k_pages;
    c.bytesPerVoxel = 1;
    c.channels = 1;
    c.bigTiff = s.bigTiff;
    c.checkedPages = {0, k_pages - 1};
    {
      std::ofstream raw(c.raw, std::ios::binary);
      for (const int page : c.checkedPages) {
        raw.write(reinterpret_cast<const char*>(source.Data() + plane * page), static_cast<std::streamsize>(plane));
      }
    }
    const auto verdicts = TiffStackOracle::Check({c}, dir.Path());
    ASSERT_TRUE(verdicts.count(s.name)) << (verdicts.count("") ? verdicts.at("") : std::string());
    EXPECT_EQ(verdicts.at(s.name), "OK");
    fs::remove(c.raw);
    fs::remove(path);
  }
}
