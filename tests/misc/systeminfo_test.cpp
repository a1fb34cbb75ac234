/*
 * Checks the working directory and memory queries against what the system itself reports. The
 * directory tests run inside a temporary directory made for each of them, and the fixture returns
 * to the old one afterwards. The memory tests compare with sysconf and with a block of known size
 * that the test writes.
 */
#include "misc/systeminfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the test body in another working directory and always comes back.
class WorkingDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previous = fs::current_path();
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/voxmira_cwd_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
  }
  void TearDown() override {
    // The working directory belongs to the whole process, so it is restored for later tests, and
    // before the tree it may lie in is deleted.
    fs::current_path(m_previous);
    fs::remove_all(m_root);
  }

  fs::path m_previous;
  fs::path m_root;
};

}  // namespace

TEST_F(WorkingDirectoryTest, GivesTheCurrentDirectory) {
  fs::current_path(m_root);
  // canonical resolves symbolic links, in case the temporary directory is reached through one.
  EXPECT_EQ(GetWorkingDirectory(), fs::canonical(m_root).string());
}

TEST_F(WorkingDirectoryTest, GivesPathsLongerThanTheClassicLimit) {
  fs::path deep = m_root;
  // Six names of 60 characters, each with a separator, add 366 characters to the root, while every
  // single name stays within the usual 255-byte limit.
  for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(deep);
  fs::current_path(deep);
  const std::string expected = fs::canonical(deep).string();
  ASSERT_GT(expected.size(), 260u);
  EXPECT_EQ(GetWorkingDirectory(), expected);
}

TEST_F(WorkingDirectoryTest, RemovedDirectoryGivesEmpty) {
  const fs::path gone = m_root / "gone";
  fs::create_directory(gone);
  fs::current_path(gone);
  // Linux lets a process remove the directory it stands in; its path can then no longer be found.
  fs::remove(gone);
  EXPECT_EQ(GetWorkingDirectory(), "");
}

TEST(GetSystemMemoryStatus, PhysicalTotalMatchesTheKernelPageCount) {
  const SystemMemoryStatus status = GetSystemMemoryStatus();
  const std::uint64_t pages = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES));
  const std::uint64_t pageSize = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(status.totalPhysical, pages * pageSize);
  EXPECT_GT(status.availablePhysical, 0u);
  EXPECT_LE(status.availablePhysical, status.totalPhysical);
  EXPECT_LE(status.memoryLoad, 100u);
  EXPECT_GE(status.totalPageFile, status.totalPhysical);
}

TEST(GetProcessPrivateBytes, GrowsByWhatTheProcessWrites) {
  constexpr std::size_t k_size = 64u << 20;
  const std::uint64_t before = GetProcessPrivateBytes();
  EXPECT_GT(before, 0u);
  std::vector<unsigned char> block(k_size);
  // One nonzero byte in each 4096; the "| 1" keeps the value from being zero, as it would be for
  // page 256 after the cast.
  for (std::size_t i = 0; i < k_size; i += 4096) block[i] = static_cast<unsigned char>(i >> 12 | 1);
  // Reading it back keeps the writes from being optimised away.
  volatile unsigned sum = 0;
  for (std::size_t i = 0; i < k_size; i += 4096) sum = sum + block[i];
  const std::uint64_t after = GetProcessPrivateBytes();
  // Allows 4 MiB of slack, so at least 60 of the 64 MiB must show up.
  EXPECT_GE(after, before + k_size - (4u << 20)) << "before " << before << " after " << after;
}
