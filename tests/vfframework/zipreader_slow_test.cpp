// Unzipping an entry far larger than the memory the reader may use: the
// extraction runs in a child process (this program, re-run on one test) so
// that its peak resident size can be measured on its own.
#include "vfframework/vffilesystem/zipreader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "misc/logging.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/nativefile.h"

namespace fs = std::filesystem;
using TestSupport::ShellQuote;

namespace {

// The parent test has a script make a deflated archive, then starts this same executable under
// /usr/bin/time with a filter that names the child test, handing over two paths through
// environment variables. The child unzips the archive and prints a closing line. The parent reads
// the peak memory from the child's combined output, then compares the size and SHA-256 of the
// extracted file with what the script was asked to make. In an ordinary run the child finds no
// variables and skips itself.
constexpr int k_entryMiB = 300;
// 102,400 KiB is a third of the entry's size, so a reader that held the whole entry in memory
// would go over it.
constexpr long k_rssLimitKiB = 100 * 1024;

void StdoutSink(const char* format, va_list arguments) { std::vfprintf(stdout, format, arguments); }

fs::path SelfPath() {
  char buffer[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

// The child's half: runs only when the parent passes it an archive.
TEST(ZipReaderLargeChild, UnzipToFolder) {
  const char* archive = std::getenv("VOXMIRA_ZIP_CHILD_ARCHIVE");
  const char* target = std::getenv("VOXMIRA_ZIP_CHILD_TARGET");
  if (archive == nullptr || target == nullptr) GTEST_SKIP() << "child-process half: run by ZipReaderLarge only";
  LoggingFunc = &StdoutSink;
  VF::ZipReader reader(VF::FileHandle(new VF::NativeFile(archive, VF::IFile::FILE_READ), archive));
  ASSERT_TRUE(reader.IsValid());
  float last = 0.0f;
  reader.UnzipTo(target, [&](float value) { last = value; });
  std::printf("child done, progress %.3f\n", last);
}

TEST(ZipReaderLarge, UnzipsA300MiBDeflatedEntryWithLittleMemory) {
  TestSupport::TempDir dir;
  const fs::space_info space = fs::space(dir.Path());
  // The shift applies to the sum: (300 + 64) << 20 is 381,681,664 bytes, the extracted entry and
  // 64 MiB to spare.
  if (space.available < (std::uintmax_t(k_entryMiB) + 64) << 20) GTEST_SKIP() << "not enough free disk space";

  const fs::path archive = dir / "big.zip";
  std::string digest;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/make_zip_fixtures.py") +
                                        " big-deflate " + ShellQuote(archive.string()) + " " +
                                        std::to_string(k_entryMiB),
                                    &digest),
            0);
  // SHA-256 in hex is 64 characters; the cut drops the line end that follows.
  digest = digest.substr(0, 64);
  ASSERT_LT(fs::file_size(archive), std::uintmax_t(k_entryMiB) << 20);

  const fs::path target = dir / "out";
  std::string output;
  // time reports on stderr, so 2>&1 is what brings its figures into the captured output.
  const std::string command = "VOXMIRA_ZIP_CHILD_ARCHIVE=" + ShellQuote(archive.string()) +
                              " VOXMIRA_ZIP_CHILD_TARGET=" + ShellQuote(target.string()) + " /usr/bin/time -v " +
                              ShellQuote(SelfPath().string()) +
                              " --gtest_filter=ZipReaderLargeChild.UnzipToFolder 2>&1";
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  ASSERT_NE(output.find("child done"), std::string::npos) << output;
  // This line would mean the entry went through memory instead of being streamed to disk.
  EXPECT_EQ(output.find("Trying with intermediate"), std::string::npos) << output;
  EXPECT_EQ(output.find("E: "), std::string::npos) << output;

  const std::string key = "Maximum resident set size (kbytes): ";
  const std::size_t at = output.find(key);
  ASSERT_NE(at, std::string::npos) << output;
  const long peakKiB = std::stol(output.substr(at + key.size()));
  EXPECT_LT(peakKiB, k_rssLimitKiB) << "peak resident size " << peakKiB << " KiB";

  const fs::path extracted = target / "big.bin";
  ASSERT_EQ(fs::file_size(extracted), std::uintmax_t(k_entryMiB) << 20);
  std::string sum;
  ASSERT_EQ(TestSupport::RunCommand("sha256sum " + ShellQuote(extracted.string()), &sum), 0);
  EXPECT_EQ(sum.substr(0, 64), digest);
}

}  // namespace
