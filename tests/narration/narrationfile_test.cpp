/*
 * Reads and writes narrations in format versions 1 to 5 and holds the result against a Python
 * script that handles the same format. Either the script writes a file that is read here, or it
 * reads one written here, and the two sides meet in the text of Dump or in the raw bytes. Tests
 * that damage a file find their place by writing the same record as version 2, whose layout ends
 * where the seek index begins. The writer tests also need VOXMIRA_HOME_ROOT, and several of them
 * write the same Tour.vxn there, so each has to leave that path writable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/drawingmanager/vfserialisationdrawing.h"
#include "narration/narrationfile.h"
#include "narration/narrationfilewriter.h"
#include "narration/narrationpackets.h"
#include "narration/presentationfile.h"
#include "recordtesthelpers.h"
#include "statesync/statebuffer.h"
#include "support/fuzzbatches.h"
#include "support/logcapture.h"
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

// Binds the script's name for the tests below; the exit code is available through status.
std::string Oracle(const std::string& arguments, int* status = nullptr) {
  return RecordTest::RunOracle("narration_file.py", arguments, status);
}

// The oracle's dump format, printed from the record in memory.
std::string Dump(const NarrationFile& n) {
  // Tests compare this text with the script's as a whole, so labels, order and line ends have to
  // match exactly. Names and contents are in hex, which keeps zero bytes and line breaks inside
  // them from disturbing the lines.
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
  // Only a preview that has content can be decoded, so an empty one gets no previewraster line.
  if (!preview.empty()) {
    Raster raster;
    VFSerialisation::Read(MemoryOf(preview), raster);
    text += "previewraster " + RasterText(raster) + "\n";
  }
  // Version 1 does not store an audio track, which is different from storing an empty one, so the
  // two print differently.
  text += "audio " + (n.header.formatVersion > 1 ? Hex(Content(n.audioTrack)) : std::string("absent")) + "\n";
  text += IndexDump(n.narrationIndex);
  text += "thumbnails " + std::to_string(n.seekThumbnails.size()) + "\n";
  // The map iterates by ascending time, whatever order the thumbnails were inserted in.
  for (const auto& [time, raster] : n.seekThumbnails) text += "thumb " + TimeHex(time) + " " + RasterText(raster) + "\n";
  return text;
}

NarrationFile ReadBytes(const std::string& bytes) {
  NarrationFile narration;
  const VF::FileHandle stream = MemoryOf(bytes);
  VFSerialisation::Read(stream, narration);
  // The whole input must be used up. A reader that stops early or leaves out a trailing field
  // would otherwise pass with every value looking right.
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
  // 70001 to 70005 are beyond 65535, so a build number squeezed into 16 bits would not survive the
  // round trip.
  n.header.minBuildNumber = 70000u + version;
  // The explicit length of 8 keeps the zero byte and what follows it. Together with the empty name
  // this checks that strings go by their stored length and not by a terminator.
  n.projectNames = {"Lung", std::string("with\0nul", 8), ""};
  // Versions 2 and 4 get a path and 1, 3 and 5 an empty list, so both kinds of list are written.
  if (version % 2 == 0) n.supplementaryFilePaths = {"Slides/intro.pdf"};
  // Runs from -2 for version 1 through 0 for version 3 to 2 for version 5, which covers negative,
  // zero and positive durations.
  n.narration.narrationDurationSeconds = -3 + version;
  n.narration.recording = Growable();
  const std::string recording = TestSupport::PseudoRandomBytes(777, version);
  n.narration.recording.Write(recording.data(), recording.size());
  n.preview = MemoryOf(SerialisedRaster(PatternRaster(Raster::RGB16, {3, 1, 2}, 40 + version)));
  // Set only for versions that store the field. Otherwise the record in memory would hold more
  // than its file, and its dump could not equal that of the record read back. The thumbnails below
  // follow the same rule.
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
    // A non-fatal check, since a function that returns a value cannot use ASSERT. The script's
    // output is printed to show why it failed.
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
    // The position must be at the end of the file, which shows that nothing of the version's
    // layout was left unread.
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
    // The left side is what the script found in our bytes and the right side what we meant to
    // write, so a mistake that our own reader and writer share would still show.
    EXPECT_EQ(PythonRead(file), Dump(narration));
  }
}

// Every version with and without index entries: the oracle's bytes read
// give every field, our bytes of what we read equal the oracle's, and a
// second read keeps every field.
TEST_F(NarrationFileTest, EveryVersionWithIndexEntriesReadsAndWritesAsTheOracle) {
  // A format version and the number of seek index entries the script should write.
  struct Case {
    int version;
    int entries;
  };
  // Versions 1 and 2 come without entries because their layouts have no seek index; it starts with
  // version 3.
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{3, 1}, Case{4, 0}, Case{4, 3}, Case{5, 0}, Case{5, 1},
                        Case{5, 3}}) {
    SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.entries));
    const fs::path file = m_dir / "indexed.vxn";
    const std::string dump = PythonWrite(file, c.version, c.entries);
    const std::string bytes = ReadFileBytes(file);
    const NarrationFile narration = ReadBytes(bytes);
    EXPECT_EQ(narration.narrationIndex.size(), static_cast<std::size_t>(c.entries));
    EXPECT_EQ(Dump(narration), dump);
    // Equal dumps alone would not notice a field that the dump leaves out; equal bytes do.
    EXPECT_EQ(Hex(WriteBytes(narration)), Hex(bytes));
    EXPECT_EQ(Dump(ReadBytes(WriteBytes(narration))), dump);
    // A copy holds snapshots of its own and writes the same bytes.
    const NarrationFile copy = narration;
    EXPECT_EQ(WriteBytes(copy), bytes);
  }
}

TEST_F(NarrationFileTest, EdgeCasesOfTheLayouts) {
  // Version 1: no audio, no index, no thumbnails, even when the record holds them.
  {
    // The record's own version decides what is written, not what it happens to hold: the audio
    // track and the index entry set here must be missing after the round trip.
    NarrationFile n = Sample(1);
    n.audioTrack = MemoryOf("RIFFxxxx");
    n.narrationIndex[1.0].fileOffset = 3;
    const NarrationFile read = ReadBytes(WriteBytes(n));
    EXPECT_EQ(read.audioTrack.GetSize(), 0u);
    EXPECT_TRUE(read.narrationIndex.empty());
    EXPECT_TRUE(read.seekThumbnails.empty());
  }
  // Version 3 keeps the index without drawing lists and has no thumbnails;
  // version 4 has thumbnails but still no drawing lists; 5 keeps them.
  for (std::uint16_t version : {3, 4, 5}) {
    SCOPED_TRACE(version);
    NarrationFile n = Sample(version);
    // Sample already gives versions 4 and 5 two thumbnails, so this is the third there. For
    // version 3 it is the only one and must be dropped in writing.
    n.seekThumbnails[7.0] = PatternRaster(Raster::R8, {2, 2, 1}, 3);
    NarrationFile::NarrationIndexEntry& entry = n.narrationIndex[2.5];
    entry.fileOffset = 99;
    entry.state.GetStateBuffer().Set(StateSync::StateBuffer::k_openedProjectSection, std::string("Lung"));
    // The first stroke stays empty and the second has three nodes with a mark on the last. Reading
    // back then shows that an empty stroke keeps its place and that the nodes keep their order.
    entry.drawingNodes.resize(2);
    entry.drawingNodes[1].resize(3);
    entry.drawingNodes[1][2].strokeId = 7;
    const NarrationFile read = ReadBytes(WriteBytes(n));
    ASSERT_EQ(read.narrationIndex.size(), 1u);
    const NarrationFile::NarrationIndexEntry& back = read.narrationIndex.at(2.5);
    EXPECT_EQ(back.fileOffset, 99u);
    std::string project;
    EXPECT_TRUE(back.state.GetStateBuffer().Get(StateSync::StateBuffer::k_openedProjectSection, project));
    EXPECT_EQ(project, "Lung");
    EXPECT_EQ(read.seekThumbnails.size(), version > 3 ? 2u + 1u : 0u);
    if (version < 5) {
      EXPECT_TRUE(back.drawingNodes.empty());
    } else {
      ASSERT_EQ(back.drawingNodes.size(), 2u);
      ASSERT_EQ(back.drawingNodes[1].size(), 3u);
      EXPECT_EQ(back.drawingNodes[1][2].strokeId, 7);
    }
  }
  // A zero-length preview or audio track is eight zero bytes.
  {
    NarrationFile n = Sample(2);
    n.preview = Growable();
    n.audioTrack = Growable();
    const std::string bytes = WriteBytes(n);
    // Version 2 ends with the preview and the audio track, each an 8-byte length followed by its
    // content. With both empty, the last 16 bytes are the two zero lengths.
    EXPECT_EQ(bytes.substr(bytes.size() - 16), std::string(16, '\0'));
    const NarrationFile read = ReadBytes(bytes);
    EXPECT_EQ(read.preview.GetSize(), 0u);
    EXPECT_EQ(read.audioTrack.GetSize(), 0u);
  }
}

TEST_F(NarrationFileTest, ARepeatedIndexTimeReplacesTheEntry) {
  NarrationFile n = Sample(5);
  n.narrationIndex[1.0].fileOffset = 10;
  n.narrationIndex[2.0].fileOffset = 20;
  // The second entry differs from the first in both its offset and its state, so the checks can
  // tell whether the later entry replaced the earlier one as a whole.
  n.narrationIndex[2.0].state.GetStateBuffer().Set(StateSync::StateBuffer::k_openedProjectSection, std::string("B"));
  std::string bytes = WriteBytes(n);
  // The second entry's time becomes the first's: both are stored in order,
  // and the later one wins as the map's assignment does. The index starts
  // where a version-2 layout of the same record ends.
  NarrationFile prefix = n;
  prefix.header.formatVersion = 2;
  // Adds up what lies before the second entry's time: the version-2 part, the index count (4),
  // then the first entry's time (8), state, offset (8) and stroke count (4). This holds only
  // because the first entry has no strokes.
  const std::size_t second =
      WriteBytes(prefix).size() + 4 + 8 + StateBytes(n.narrationIndex.at(1.0).state).size() + 8 + 4;
  double time = 0.0;
  std::memcpy(&time, bytes.data() + second, sizeof time);
  // Makes sure the computed place really holds the second time before it is overwritten. If the
  // layout changes, the test stops here and does not damage some other field.
  ASSERT_EQ(time, 2.0);
  time = 1.0;
  std::memcpy(bytes.data() + second, &time, sizeof time);
  const NarrationFile read = ReadBytes(bytes);
  // The stored count still says 2, but both entries have the key 1.0 and a map keeps one per key.
  ASSERT_EQ(read.narrationIndex.size(), 1u);
  EXPECT_EQ(read.narrationIndex.at(1.0).fileOffset, 20u);
  std::string project;
  read.narrationIndex.at(1.0).state.GetStateBuffer().Get(StateSync::StateBuffer::k_openedProjectSection, project);
  EXPECT_EQ(project, "B");
}

TEST_F(NarrationFileTest, ConstructionAndCopiesShareTheStreams) {
  NarrationFile narration;
  EXPECT_TRUE(narration.narration.recording.Valid());
  EXPECT_EQ(narration.preview.GetSize(), 0u);
  EXPECT_EQ(narration.audioTrack.GetSize(), 0u);
  NarrationFile copy = narration;
  // Copying the record copies its handles, and both then refer to one stream, so a write through
  // the copy shows in the original. The index snapshots behave differently: each copy has its own.
  copy.narration.recording.Write("abc", 3);
  EXPECT_EQ(Content(narration.narration.recording), "abc");
}

// Every proper prefix of a narration is short somewhere: each read throws,
// none crashes or reads past the buffer (the asan build checks that).
TEST_F(NarrationFileTest, EveryCutFileIsRefused) {
  const fs::path file = m_dir / "whole.vxn";
  PythonWrite(file, 5, 2);
  const std::string bytes = ReadFileBytes(file);
  // Guards the loop below, which steps by 97: with more than 500 bytes there are at least six
  // cuts, starting with the empty input.
  ASSERT_GT(bytes.size(), 500u);
  for (std::size_t cut = 0; cut < bytes.size(); cut += 97) {
    SCOPED_TRACE(cut);
    NarrationFile narration;
    EXPECT_THROW(narration.Read(MemoryOf(bytes.substr(0, cut))), std::runtime_error);
  }
}

TEST_F(NarrationFileTest, LyingSizesAreRefusedBeforeAllocating) {
  NarrationFile plain = Sample(5);
  // With both lists empty, the counts at 6 and 10 are followed directly by the duration at 14 and
  // the recording's length at 18. The fixed offsets in the table depend on this.
  plain.projectNames.clear();
  plain.supplementaryFilePaths.clear();
  NarrationFile::NarrationIndexEntry& entry = plain.narrationIndex[1.0];
  // One stroke with one node, so that the file has both a stroke count and a node count to
  // falsify.
  entry.drawingNodes = {{DrawingManager::DrawingNode{}}};
  const std::string bytes = WriteBytes(plain);
  NarrationFile prefix = plain;
  prefix.header.formatVersion = 2;
  // Where the index count lies, since a version-2 layout has everything in front of the index and
  // nothing more.
  const std::size_t index = WriteBytes(prefix).size();
  // Skips the index count (4), the time (8), the state and the offset (8) to reach the stroke
  // count. The node count comes 4 bytes later and the nodes, 50 bytes each, start at strokes + 8.
  const std::size_t strokes = index + 4 + 8 + StateBytes(entry.state).size() + 8;
  // One field to overwrite: its place, the false value, its width in bytes and a part of the
  // message expected. The message tells which check refused the file. The last case takes the
  // bytes left after the node count, divides them by 50 and adds one, giving the smallest count
  // that cannot fit.
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint64_t value;
    std::size_t width;
    const char* message;
  };
  // Header 6 bytes, the two counts, the duration, then the recording length.
  const Case cases[] = {
      {"project count 2^31-1", 6, 0x7fffffffu, 4, "IO Error"},
      {"negative file count", 10, 0xffffffffu, 4, "IO Error"},
      {"recording length 2^63", 18, std::uint64_t{1} << 63, 8, "recording claims"},
      {"recording length one past the end", 18, bytes.size(), 8, "recording claims"},
      {"index count 2^31-1", index, 0x7fffffffu, 4, "seek index claims 2147483647 entries"},
      {"stroke count 2^31-1", strokes, 0x7fffffffu, 4, "stroke list claims"},
      {"node count 2^31-1", strokes + 4, 0x7fffffffu, 4, "stroke claims"},
      {"node count one more than the bytes", strokes + 4, (bytes.size() - strokes - 8) / 50 + 1, 4, "stroke claims"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string lying = bytes;
    // Copies the low c.width bytes of the 64-bit value, which relies on little-endian order for
    // the 4-byte fields.
    std::memcpy(lying.data() + c.offset, &c.value, c.width);
    NarrationFile narration;
    try {
      narration.Read(MemoryOf(lying));
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// Adds to the base fixture what the program data forms need: the home directory they write below
// and a helper that writes a complete narration.
class NarrationFileWriterTest : public NarrationFileTest {
 protected:
  void SetUp() override {
    const char* home = std::getenv("VOXMIRA_HOME_ROOT");
    // A fatal failure in SetUp keeps gtest from running the test body, so nothing is written when
    // the home directory is not set.
    ASSERT_NE(home, nullptr) << "run through ctest";
    m_home = fs::absolute(home);
  }

  // Where a path relative to the library's program data ends up on disk.
  static fs::path Target(const std::string& libraryPath) {
    return VF::FileSystem::GetAbsolutePath(libraryPath, VF::Location::ProgramData);
  }

  // Writes narration/Tour.vxn through the form of WriteFile that takes the parts one by one, with
  // the audio track coming from a real file on disk. Calling it again replaces the earlier file.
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
    // WriteFile has finished copying by now. The handle is closed before its file is removed, as
    // some platforms refuse to delete an open file.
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
  // rfind with position 0 matches only at the start, so this asks whether the target lies below
  // the home directory.
  EXPECT_EQ(target.string().rfind(m_home.string(), 0), 0u) << target;
  EXPECT_EQ(target.filename(), "Tour.vxn");
  EXPECT_EQ(target.parent_path().filename(), "narration");
  // The content goes to a temporary path first; after a successful write nothing may remain there.
  EXPECT_FALSE(fs::exists(NarrationFileWriter::TemporaryPath(target)));

  const std::string dump = PythonRead(target);
  const std::string expectedStart = "version 5\nbuild 4321\nprojects 2 " + Hex("Heart") + " " + Hex("Brain") +
                                    "\nsupplementary 1 " + Hex("a.pdf") + "\nduration 60\nrecording " +
                                    Hex("recorded") + "\n";
  EXPECT_EQ(dump.substr(0, expectedStart.size()), expectedStart) << dump;
  EXPECT_NE(dump.find("\npreviewraster 9 2 2 1 "), std::string::npos) << dump;
  EXPECT_NE(dump.find("\naudio " + Hex(audio) + "\n"), std::string::npos) << dump;
  // The line breaks on both sides pin the match to whole lines, so "index 0" cannot match as part
  // of a longer line.
  EXPECT_NE(dump.find("\nindex 0\nthumbnails 1\nthumb " + TimeHex(3.0) + " " +
                      RasterText(PatternRaster(Raster::RG8, {3, 3, 1}, 5)) + "\n"),
            std::string::npos)
      << dump;
}

TEST_F(NarrationFileWriterTest, TheSecondFormWritesTheRecordUnchanged) {
  const fs::path source = m_dir / "indexed.vxn";
  PythonWrite(source, 4, 2);
  const std::string bytes = ReadFileBytes(source);
  // The record keeps its version 4, whereas the form that takes the parts writes version 5.
  // Nothing in the test creates the folder Sub.
  NarrationFileWriter::WriteFile(ReadBytes(bytes), "narration/Sub/Copy.vxn");
  EXPECT_EQ(ReadFileBytes(Target("narration/Sub/Copy.vxn")), bytes);
}

TEST_F(NarrationFileWriterTest, AFailedWriteKeepsTheEarlierFileAndNamesIt) {
  WriteTour("first");
  const fs::path target = Target("narration/Tour.vxn");
  const std::string before = ReadFileBytes(target);
  const fs::path blocker = NarrationFileWriter::TemporaryPath(target);
  // A directory in the place of the temporary file makes opening it for writing fail, before the
  // target has been touched.
  fs::create_directory(blocker);
  try {
    WriteTour("second, longer audio");
    FAIL() << "written";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos) << error.what();
  }
  EXPECT_EQ(ReadFileBytes(target), before);
  // The other tests write to the same target and so use the same temporary path; the directory
  // would make them fail too.
  fs::remove(blocker);
}

TEST_F(NarrationFileWriterTest, IndexEntriesAreWrittenAndThePythonReaderReadsThem) {
  std::map<double, NarrationFile::NarrationIndexEntry> index;
  index[0.5].fileOffset = 0;
  index[0.5].state.GetStateBuffer().Set(StateSync::StateBuffer::k_openedProjectSection, std::string("Heart"));
  index[0.5].drawingNodes = {{DrawingManager::DrawingNode{}}};
  // The index is passed by value, so the local map is still complete for the comparison with
  // IndexDump below.
  WriteTour("audio", index);
  const fs::path target = Target("narration/Tour.vxn");
  const std::string dump = PythonRead(target);
  EXPECT_NE(dump.find(IndexDump(index)), std::string::npos) << dump;
}

TEST_F(NarrationFileWriterTest, ANameThatIsNoPlainFileNameWritesNothing) {
  // A name that climbs out of the folder, one that leads into a subfolder, an empty one and the
  // parent directory itself. The remaining arguments are plain or empty, so the name is what gets
  // refused.
  for (const char* name : {"../evil", "a/b", "", ".."}) {
    SCOPED_TRACE(name);
    try {
      NarrationFileWriter::WriteFile(1, name, Growable(), 1, {}, {}, Growable(), Growable(), {}, {});
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("not a plain file name"), std::string::npos) << error.what();
    }
  }
  // Where "../evil" would have ended up: one level above the narration folder.
  EXPECT_FALSE(fs::exists(Target("evil.vxn")));
  EXPECT_FALSE(fs::exists(Target("narration/a/b.vxn")));
}

TEST_F(NarrationFileWriterTest, TheWorkingDirFormsRoundTripAndNameTheFileTheyCannotRead) {
  const fs::path source = m_dir / "v5.vxn";
  const std::string dump = PythonWrite(source, 5, 2);
  const NarrationFile narration = NarrationFileWriter::ReadFileWorkingDir(source);
  const fs::path copy = m_dir / "copy.vxn";
  NarrationFileWriter::WriteFileWorkingDir(narration, copy);
  // Read and written again without changes, a version-5 file with two index entries must come out
  // byte for byte the same.
  EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(source));
  // Cut inside the index: the error names the file.
  WriteFileBytes(copy, ReadFileBytes(source).substr(0, fs::file_size(source) - 300));
  try {
    NarrationFileWriter::ReadFileWorkingDir(copy);
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(copy.string()), std::string::npos) << error.what();
  }
  try {
    // A file that does not exist is an exception as well, not an empty narration.
    NarrationFileWriter::ReadFileWorkingDir(m_dir / "missing.vxn");
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("missing.vxn"), std::string::npos) << error.what();
  }
}

TEST_F(NarrationFileWriterTest, LearningModuleFilesRoundTrip) {
  LearningModule module;
  module.version = 3;
  module.name = "Cells";
  const fs::path file = m_dir / "m.vxa";
  NarrationFileWriter::WriteVXAWorkingDir(module, file);
  // Int32 version, string name, Int32 exercise count 0, nothing more.
  EXPECT_EQ(Hex(ReadFileBytes(file)), "03000000" "05000000" + Hex("Cells") + "00000000");
  const LearningModule read = NarrationFileWriter::ReadVXAWorkingDir(file);
  EXPECT_EQ(read.version, 3);
  EXPECT_EQ(read.name, "Cells");
  // An exercise count of zero leaves nothing unread.
  EXPECT_FALSE(read.HasUnparsedExercises());
  // Exercises this build cannot read come back byte for byte.
  const std::string withExercises = ReadFileBytes(file).substr(0, 13) + std::string("\x02\0\0\0\x05\0\0\0\x01\0\0\0body", 16);
  // The first 13 bytes, 4 for the version, 4 for the length and 5 for "Cells", are those of the
  // earlier file. In place of its zero count come 16 bytes that start with a count of 2.
  WriteFileBytes(file, withExercises);
  const LearningModule kept = NarrationFileWriter::ReadVXAWorkingDir(file);
  EXPECT_TRUE(kept.HasUnparsedExercises());
  const fs::path again = m_dir / "again.vxa";
  // Written to a second file, so the comparison cannot pass merely because the input was left in
  // place.
  NarrationFileWriter::WriteVXAWorkingDir(kept, again);
  EXPECT_EQ(Hex(ReadFileBytes(again)), Hex(withExercises));
}

}  // namespace
