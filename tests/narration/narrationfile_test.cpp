#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "narration/narrationfile.h"
#include "narration/narrationfilewriter.h"
#include "recordtesthelpers.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationraster.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;
using TestSupport::WriteFileBytes;
using namespace RecordTest;

std::string Oracle(const std::string& arguments, int* status = nullptr) {
  return RecordTest::RunOracle("narration_file.py", arguments, status);
}

// The oracle's dump format, printed from the record in memory.
std::string Dump(const NarrationFile& n) {
  std::string text = "version " + std::to_string(n.header.formatVersion) + "\n";
  text += "build " + std::to_string(n.header.minBuildNumber) + "\n";
  text += "projects " + std::to_string(n.projectNames.size());
  for (const auto& name : n.projectNames) text += " " + Hex(name);
  text += "\nsupplementary " + std::to_string(n.supplementaryFilePaths.size());
  for (const auto& path : n.supplementaryFilePaths) text += " " + Hex(path);
  text += "\nduration " + std::to_string(n.narration.narrationDurationSeconds) + "\n";
  text += "recording " + Hex(Content(n.narration.recording)) + "\n";
  const std::string preview = Content(n.preview);
  text += "preview " + Hex(preview) + "\n";
  if (!preview.empty()) {
    Raster raster;
    VFSerialisation::Read(MemoryOf(preview), raster);
    text += "previewraster " + RasterText(raster) + "\n";
  }
  text += "audio " + (n.header.formatVersion > 1 ? Hex(Content(n.audioTrack)) : std::string("absent")) + "\n";
  text += "index " + std::to_string(n.narrationIndex.size()) + "\n";
  text += "thumbnails " + std::to_string(n.seekThumbnails.size()) + "\n";
  for (const auto& [time, raster] : n.seekThumbnails) text += "thumb " + TimeHex(time) + " " + RasterText(raster) + "\n";
  text += "tail " + Hex(n.unparsedIndexTail) + "\n";
  return text;
}

NarrationFile ReadBytes(const std::string& bytes) {
  NarrationFile narration;
  const VF::FileHandle stream = MemoryOf(bytes);
  VFSerialisation::Read(stream, narration);
  EXPECT_EQ(stream.Tell(), bytes.size());
  return narration;
}

std::string WriteBytes(const NarrationFile& narration) {
  VF::FileHandle stream = Growable();
  VFSerialisation::Write(stream, narration);
  return Content(stream);
}

// A record of the given version with content of its own.
NarrationFile Sample(std::uint16_t version) {
  NarrationFile n;
  n.header.formatVersion = version;
  n.header.minBuildNumber = 70000u + version;
  n.projectNames = {"Lung", std::string("with\0nul", 8), ""};
  if (version % 2 == 0) n.supplementaryFilePaths = {"Slides/intro.pdf"};
  n.narration.narrationDurationSeconds = -3 + version;
  n.narration.recording = Growable();
  const std::string recording = TestSupport::PseudoRandomBytes(777, version);
  n.narration.recording.Write(recording.data(), recording.size());
  n.preview = MemoryOf(SerialisedRaster(PatternRaster(Raster::RGB16, {3, 1, 2}, 40 + version)));
  if (version > 1) n.audioTrack = MemoryOf(TestSupport::PseudoRandomBytes(123, 90 + version));
  if (version > 3) {
    n.seekThumbnails[0.1] = PatternRaster(Raster::R8, {5, 2, 1}, 7);
    n.seekThumbnails[-2.5] = PatternRaster(Raster::RGBAF, {1, 1, 1}, 8);
  }
  return n;
}

class NarrationFileTest : public ::testing::Test {
 protected:
  TestSupport::TempDir m_dir;

  // A narration written by the oracle; its dump.
  std::string PythonWrite(const fs::path& out, int version, int indexEntries = 0) {
    int status = 0;
    const std::string dump =
        Oracle("write " + ShellQuote(out.string()) + " " + std::to_string(version) + " " + std::to_string(indexEntries),
               &status);
    EXPECT_EQ(status, 0) << dump;
    return dump;
  }
  std::string PythonRead(const fs::path& file) { return Oracle("read " + ShellQuote(file.string())); }
};

TEST_F(NarrationFileTest, ReadsEveryVersionThePythonWriterWrites) {
  for (int version = 1; version <= 5; ++version) {
    SCOPED_TRACE(version);
    const fs::path file = m_dir / ("v" + std::to_string(version) + ".vxn");
    const std::string expected = PythonWrite(file, version);
    // Through a file on disk, as the library reads it.
    VF::FileHandle stream = VF::FileSystem::OpenFile(file, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    ASSERT_TRUE(stream.Valid());
    NarrationFile narration;
    VFSerialisation::Read(stream, narration);
    EXPECT_EQ(stream.Tell(), fs::file_size(file));
    EXPECT_EQ(Dump(narration), expected);
  }
}

TEST_F(NarrationFileTest, PythonReadsWhatEveryVersionWrites) {
  for (std::uint16_t version = 1; version <= 5; ++version) {
    SCOPED_TRACE(version);
    const NarrationFile narration = Sample(version);
    const fs::path file = m_dir / ("c" + std::to_string(version) + ".vxn");
    WriteFileBytes(file, WriteBytes(narration));
    EXPECT_EQ(PythonRead(file), Dump(narration));
  }
}

TEST_F(NarrationFileTest, ANonEmptyIndexRoundTripsByteForByte) {
  struct Case {
    int version;
    int entries;
  };
  for (const Case& c : {Case{3, 1}, Case{4, 3}, Case{5, 1}, Case{5, 3}}) {
    SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.entries));
    const fs::path file = m_dir / "indexed.vxn";
    const std::string dump = PythonWrite(file, c.version, c.entries);
    const std::string bytes = ReadFileBytes(file);
    const NarrationFile narration = ReadBytes(bytes);
    EXPECT_TRUE(narration.narrationIndex.empty());
    EXPECT_TRUE(narration.seekThumbnails.empty());
    EXPECT_NE(dump.find("\ntail " + Hex(narration.unparsedIndexTail) + "\n"), std::string::npos);
    EXPECT_EQ(narration.header.formatVersion, c.version);
    EXPECT_EQ(WriteBytes(narration), bytes);
    // A copy shares the streams and keeps the tail.
    const NarrationFile copy = narration;
    EXPECT_EQ(WriteBytes(copy), bytes);
  }
}

TEST_F(NarrationFileTest, AnIndexInMemoryIsRefusedBeforeAnyByteIsWritten) {
  NarrationFile narration = Sample(5);
  narration.narrationIndex[1.5].fileOffset = 12;
  VF::FileHandle stream = Growable();
  try {
    VFSerialisation::Write(stream, narration);
    FAIL() << "written";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("no stream form of the world state"), std::string::npos) << error.what();
  }
  EXPECT_EQ(stream.GetSize(), 0u);
}

TEST_F(NarrationFileTest, ConstructionAndCopiesShareTheStreams) {
  NarrationFile narration;
  EXPECT_TRUE(narration.narration.recording.Valid());
  EXPECT_EQ(narration.preview.GetSize(), 0u);
  EXPECT_EQ(narration.audioTrack.GetSize(), 0u);
  NarrationFile copy = narration;
  copy.narration.recording.Write("abc", 3);
  EXPECT_EQ(Content(narration.narration.recording), "abc");
}

// Every proper prefix of a narration is short somewhere: each read throws,
// none crashes or reads past the buffer (the asan build checks that).
TEST_F(NarrationFileTest, EveryCutFileIsRefused) {
  const fs::path file = m_dir / "whole.vxn";
  PythonWrite(file, 5);
  const std::string bytes = ReadFileBytes(file);
  ASSERT_GT(bytes.size(), 500u);
  for (std::size_t cut = 0; cut < bytes.size(); cut += 97) {
    SCOPED_TRACE(cut);
    NarrationFile narration;
    EXPECT_THROW(narration.Read(MemoryOf(bytes.substr(0, cut))), std::runtime_error);
  }
}

TEST_F(NarrationFileTest, LyingSizesAreRefusedBeforeAllocating) {
  NarrationFile plain = Sample(5);
  plain.projectNames.clear();
  plain.supplementaryFilePaths.clear();
  const std::string bytes = WriteBytes(plain);
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint64_t value;
    std::size_t width;
  };
  // Header 6 bytes, the two counts, the duration, then the recording length.
  const Case cases[] = {
      {"project count 2^31-1", 6, 0x7fffffffu, 4},
      {"negative file count", 10, 0xffffffffu, 4},
      {"recording length 2^63", 18, std::uint64_t{1} << 63, 8},
      {"recording length one past the end", 18, bytes.size(), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string lying = bytes;
    std::memcpy(lying.data() + c.offset, &c.value, c.width);
    NarrationFile narration;
    EXPECT_THROW(narration.Read(MemoryOf(lying)), std::runtime_error);
  }
}

class NarrationFileWriterTest : public NarrationFileTest {
 protected:
  void SetUp() override {
    const char* home = std::getenv("VOXMIRA_HOME_ROOT");
    ASSERT_NE(home, nullptr) << "run through ctest";
    m_home = fs::absolute(home);
  }

  static fs::path Target(const std::string& libraryPath) {
    return VF::FileSystem::GetAbsolutePath(libraryPath, VF::Location::ProgramData);
  }

  void WriteTour(const std::string& audio, std::map<double, NarrationFile::NarrationIndexEntry> index = {}) {
    const fs::path audioFile = m_dir / "audio.raw";
    WriteFileBytes(audioFile, audio);
    VF::FileHandle audioTrack = VF::FileSystem::OpenFile(audioFile, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    ASSERT_TRUE(audioTrack.Valid());
    audioTrack.Seek(audio.size() / 2);  // the whole content is copied, wherever the position is
    VF::FileHandle recording = Growable();
    recording.Write("recorded", 8);
    std::map<double, Raster> thumbnails;
    thumbnails[3.0] = PatternRaster(Raster::RG8, {3, 3, 1}, 5);
    NarrationFileWriter::WriteFile(4321, "Tour", recording, 60, {"Heart", "Brain"}, {"a.pdf"},
                                   MemoryOf(SerialisedRaster(PatternRaster(Raster::RGBA8, {2, 2, 1}, 6))), audioTrack,
                                   std::move(index), std::move(thumbnails));
    audioTrack.Close();
    fs::remove(audioFile);
  }

  fs::path m_home;
};

TEST_F(NarrationFileWriterTest, TheFirstFormWritesAVersionFiveNarrationInProgramData) {
  const std::string audio = TestSupport::PseudoRandomBytes(1001, 3);
  WriteTour(audio);
  const fs::path target = Target("narration/Tour.vxn");
  ASSERT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(target.string().rfind(m_home.string(), 0), 0u) << target;
  EXPECT_EQ(target.filename(), "Tour.vxn");
  EXPECT_EQ(target.parent_path().filename(), "narration");
  EXPECT_FALSE(fs::exists(NarrationFileWriter::TemporaryPath(target)));

  const std::string dump = PythonRead(target);
  const std::string expectedStart = "version 5\nbuild 4321\nprojects 2 " + Hex("Heart") + " " + Hex("Brain") +
                                    "\nsupplementary 1 " + Hex("a.pdf") + "\nduration 60\nrecording " +
                                    Hex("recorded") + "\n";
  EXPECT_EQ(dump.substr(0, expectedStart.size()), expectedStart) << dump;
  EXPECT_NE(dump.find("\npreviewraster 9 2 2 1 "), std::string::npos) << dump;
  EXPECT_NE(dump.find("\naudio " + Hex(audio) + "\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\nindex 0\nthumbnails 1\nthumb " + TimeHex(3.0) + " " +
                      RasterText(PatternRaster(Raster::RG8, {3, 3, 1}, 5)) + "\ntail -\n"),
            std::string::npos)
      << dump;
}

TEST_F(NarrationFileWriterTest, TheSecondFormWritesTheRecordUnchanged) {
  const fs::path source = m_dir / "indexed.vxn";
  PythonWrite(source, 4, 2);
  const std::string bytes = ReadFileBytes(source);
  NarrationFileWriter::WriteFile(ReadBytes(bytes), "narration/Sub/Copy.vxn");
  EXPECT_EQ(ReadFileBytes(Target("narration/Sub/Copy.vxn")), bytes);
}

TEST_F(NarrationFileWriterTest, AFailedWriteKeepsTheEarlierFileAndNamesIt) {
  WriteTour("first");
  const fs::path target = Target("narration/Tour.vxn");
  const std::string before = ReadFileBytes(target);
  const fs::path blocker = NarrationFileWriter::TemporaryPath(target);
  fs::create_directory(blocker);
  try {
    WriteTour("second, longer audio");
    FAIL() << "written";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos) << error.what();
  }
  EXPECT_EQ(ReadFileBytes(target), before);
  fs::remove(blocker);
}

TEST_F(NarrationFileWriterTest, AnIndexInMemoryWritesNoFileAndNamesIt) {
  std::map<double, NarrationFile::NarrationIndexEntry> index;
  index[0.5].fileOffset = 1;
  const fs::path target = Target("narration/Tour.vxn");
  fs::remove(target);
  try {
    WriteTour("audio", index);
    FAIL() << "written";
  } catch (const std::runtime_error& error) {
    const std::string what = error.what();
    EXPECT_NE(what.find(target.string()), std::string::npos) << what;
    EXPECT_NE(what.find("world state"), std::string::npos) << what;
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(NarrationFileWriter::TemporaryPath(target)));
}

}  // namespace
