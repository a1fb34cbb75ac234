// Reading a presentation to play it, from files the presentation oracle
// writes: a whole one, one cut short or lying about a count (marked
// partial, the reason logged with the path), a missing one, and one marked
// enciphered with no key to read it.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "datalibraries/presentationlibrary.h"
#include "presentations/presentationreading.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

// Gives only the start of a shell command; the caller appends the verb and its arguments. The
// script path is quoted as one word, and it climbs two directories from the test scripts to reach
// the narration scripts.
std::string Oracle() {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../narration/scripts/presentation_file.py");
}

// The options are added unquoted so that the shell splits them: "5 --modules 1" reaches the script
// as three arguments. A failed run is recorded with EXPECT, since ASSERT cannot be used in a
// function that returns a value, so the path comes back even when no file was written.
fs::path Write(const TestSupport::TempDir& dir, const std::string& name, const std::string& options) {
  const fs::path file = dir / name;
  std::string output;
  const std::string line = Oracle() + " write " + TestSupport::ShellQuote(file.string()) + " " + options;
  EXPECT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
  return file;
}

TEST(PresentationReading, AWholeFileIsReadAndADamagedOneIsMarkedPartial) {
  TestSupport::TempDir dir;
  const fs::path whole = Write(dir, "whole.vxp", "5 --modules 1");
  TestSupport::LogCapture log;
  const PresentationReading::Result read = PresentationReading::Read(whole, VF::Location::WorkingDir, nullptr);
  EXPECT_FALSE(read.partial) << log.Text();
  EXPECT_EQ(read.presentation.header.GetVersion(), 5);
  EXPECT_FALSE(read.presentation.narrations.empty());
  EXPECT_EQ(read.presentation.learningModules.size(), 1u);

  // The same bytes cut in half.
  const std::string bytes = TestSupport::ReadFileBytes(whole);
  const fs::path cut = dir / "cut.vxp";
  TestSupport::WriteFileBytes(cut, bytes.substr(0, bytes.size() / 2));
  // Drops what the whole file's read logged, so the checks below can only match messages from the
  // cut one.
  log.Clear();
  const PresentationReading::Result partial = PresentationReading::Read(cut, VF::Location::WorkingDir, nullptr);
  EXPECT_TRUE(partial.partial);
  EXPECT_TRUE(log.Has("Failed to open narration \"" + cut.string() + "\" because its file is corrupt: ")) << log.Text();
  EXPECT_TRUE(log.Has("presentations/presentationmanager")) << log.Text();

  // A count larger than the file can hold.
  const fs::path lying = Write(dir, "lying.vxp", "5 --lie narrations");
  log.Clear();
  EXPECT_TRUE(PresentationReading::Read(lying, VF::Location::WorkingDir, nullptr).partial);
  EXPECT_TRUE(log.Has("because its file is corrupt: ")) << log.Text();
}

TEST(PresentationReading, MissingAndKeylessFilesGiveNothing) {
  TestSupport::TempDir dir;
  TestSupport::LogCapture log;
  const PresentationReading::Result missing =
      PresentationReading::Read(dir / "none.vxp", VF::Location::WorkingDir, nullptr);
  // A file that cannot be opened is not partial, so a false flag alone does not mean success; here
  // the empty narrations and the log tell the difference.
  EXPECT_FALSE(missing.partial);
  EXPECT_TRUE(missing.presentation.narrations.empty());
  EXPECT_TRUE(log.Has("Failed to open selected vxp file")) << log.Text();

  // 0x8005 is the encrypted bit 0x8000 together with format 5, the same format as the plain files
  // above.
  const fs::path enciphered = Write(dir, "locked.vxp", "5 --word 0x8005");
  log.Clear();
  const PresentationReading::Result locked = PresentationReading::Read(enciphered, VF::Location::WorkingDir, nullptr);
  EXPECT_FALSE(locked.partial);
  EXPECT_TRUE(locked.presentation.narrations.empty());
  EXPECT_TRUE(log.Has("Cannot open encrypted presentation " + enciphered.string() + " without key.")) << log.Text();
}

TEST(PresentationReading, AnEncipheredFileIsReadWithTheLibrarysKey) {
  TestSupport::TempDir dir;
  const fs::path file = Write(dir, "cells.vxp", "5 --modules 1");
  PresentationLibrary library;
  library.SetEncryptionKey("lecture key");
  // Encrypts the file in place, under the path read below. This has to be an ASSERT: if the file
  // stayed plain, the reads that follow would succeed without using the key at all.
  ASSERT_TRUE(library.EncryptPresentationFileByPath(file.string()));
  TestSupport::LogCapture log;
  const PresentationReading::Result read = PresentationReading::Read(file, VF::Location::WorkingDir, &library);
  EXPECT_FALSE(read.partial) << log.Text();
  EXPECT_FALSE(read.presentation.narrations.empty());
  EXPECT_EQ(read.presentation.learningModules.size(), 1u);
  library.SetEncryptionKey("");
  // The first read left the file enciphered on disk, so reading it again depends on the key the
  // library holds now.
  EXPECT_TRUE(PresentationReading::Read(file, VF::Location::WorkingDir, &library).presentation.narrations.empty());
  EXPECT_TRUE(log.Has("Cannot open encrypted presentation " + file.string() + " without key.")) << log.Text();
}

}  // namespace
