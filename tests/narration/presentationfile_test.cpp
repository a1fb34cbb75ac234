/*
 * Checks the reading and writing of presentation records against an independent Python script,
 * using one text dump as the common form of comparison. A test gets a file either from the script
 * or from an in-memory sample, passes it through the C++ reader or writer, and compares dumps, raw
 * bytes or both. Further tests feed in cut files, false counts and conflicting records, and expect
 * a std::runtime_error with a recognisable message. The second fixture builds on the first and
 * drives the file writer, whose named output goes to the program data folder rather than the
 * fixture's temporary one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "narration/narrationfilewriter.h"
#include "narration/presentationfile.h"
#include "narration/presentationfilewriter.h"
#include "recordtesthelpers.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;
using TestSupport::WriteFileBytes;
using Format = PresentationFile::SupplementaryFileFormat;
using ItemType = PresentationFile::PresentationItemType;
using namespace RecordTest;

// The text returned includes the script's stderr, so a script that fails shows its error wherever
// the output is compared or printed, even when the caller passes no status.
std::string Oracle(const std::string& arguments, int* status = nullptr) {
  return RecordTest::RunOracle("presentation_file.py", arguments, status);
}

// The oracle's dump format, printed from the record in memory. The fields
// that the record's format does not store print as "absent".
std::string Dump(const PresentationFile& p) {
  const PresentationFile::PresentationFileHeader& h = p.header;
  // GetVersion leaves out bit 15, so a marked word such as 0x8005 takes the version 5 branches
  // below, while the first dump line still prints the whole word.
  const int version = h.GetVersion();
  std::string text = "version " + std::to_string(h.formatVersion) + "\nbuild " + std::to_string(h.minBuildNumber) +
                     "\ntitle " + Hex(h.title) + "\nauthor " + Hex(h.author) + "\ndate " +
                     Hex(h.creationDateString) + "\ndescription " + Hex(h.description) + "\n";
  text += "tags " + std::to_string(p.tags.size());
  for (const std::string& tag : p.tags) text += " " + Hex(tag);
  text += "\npreview " + Hex(Content(p.preview)) + "\nprojects " + std::to_string(p.projects.size()) + "\n";
  for (const auto& project : p.projects) {
    text += "project " + Hex(project.name) + " " + Hex(project.hash) + " " + Hex(project.url) + "\n";
  }
  text += "files " + std::to_string(p.files.size()) + "\n";
  for (const auto& file : p.files) {
    text += "file " + Hex(file.name) + " " + std::to_string(static_cast<int>(file.format)) + " " +
            Hex(Content(file.file)) + "\n";
  }
  text += "narrations " + std::to_string(p.narrations.size()) + "\n";
  for (const auto& n : p.narrations) {
    text += "narration " + Hex(n.narrationName) + " " + std::to_string(n.narrationDurationSeconds) + " " +
            std::to_string(n.narrationFormatVersion) + "\n";
    text += "recording " + Hex(Content(n.narrationRecording)) + "\n";
    // "absent" means that the format has no such field, whereas Hex prints "-" for a field that is
    // stored but empty. The two must stay distinct for the dumps to match.
    text += "thumbnail " + (version < 2 ? std::string("absent") : Hex(Content(n.narrationThumbnail))) + "\n";
    text += "audio " + (version < 4 ? std::string("absent") : Hex(Content(n.narrationAudioTrack))) + "\n";
    text += IndexDump(n.narrationIndex);
    text += "thumbs " + std::to_string(n.seekThumbnails.size()) + "\n";
    for (const auto& [time, raster] : n.seekThumbnails) text += "thumb " + TimeHex(time) + " " + RasterText(raster) + "\n";
  }
  // Modules or an order held in memory are printed even below version 3, so a record that wrongly
  // carries them differs from the script's "absent" lines instead of hiding them.
  const bool stored = version >= 3 || !p.learningModules.empty() || !p.presentationOrder.empty();
  text += stored ? "modules " + std::to_string(p.learningModules.size()) + "\n" : "modules absent\n";
  for (const LearningModule& module : p.learningModules) {
    // The closing 0 is a constant. Modules with exercises never reach this loop in these tests,
    // because the reader leaves them in the unparsed tail.
    text += "module " + std::to_string(module.version) + " " + Hex(module.name) + " 0\n";
  }
  if (stored) {
    text += "order " + std::to_string(p.presentationOrder.size());
    for (ItemType type : p.presentationOrder) text += " " + std::to_string(static_cast<int>(type));
    text += "\n";
  } else {
    text += "order absent\n";
  }
  return text + "tail " + Hex(p.unparsedLearningModuleTail) + "\n";
}

// The dump's lines before the narrations: what the stand-in parses of a
// presentation whose items it keeps as raw bytes.
std::string HeadOf(const std::string& dump) { return dump.substr(0, dump.find("\nnarrations ")); }
// Finds the first line that starts with the key and a space, and returns it without its newline,
// or an empty string if there is none. The search needs a newline before the key, so the very
// first line of a dump is found only if the caller puts "\n" in front.
std::string LineOf(const std::string& dump, const std::string& key) {
  const std::size_t start = dump.find("\n" + key + " ");
  if (start == std::string::npos) return {};
  return dump.substr(start + 1, dump.find('\n', start + 1) - start - 1);
}

PresentationFile ReadBytes(const std::string& bytes) {
  PresentationFile presentation;
  const VF::FileHandle stream = MemoryOf(bytes);
  PresentationFile::Read(stream, presentation);
  // The reader must consume the input exactly, with no bytes left over. This is an EXPECT because
  // gtest's ASSERT macros return without a value and cannot be used in a function that returns
  // one.
  EXPECT_EQ(stream.Tell(), bytes.size());
  return presentation;
}

// Content reads the whole stream whatever its position, so no seek back to the start is needed
// after the write.
std::string WriteBytes(const PresentationFile& presentation) {
  VF::FileHandle stream = Growable();
  PresentationFile::Write(stream, presentation);
  return Content(stream);
}

// Makes two contrasting narrations: k = 0 takes the edge values and k = 1 the ordinary ones.
// Fields that the given version does not store keep their defaults, since a value set there would
// be lost on writing and the dumps would differ after reading back.
PresentationFile::Narration SampleNarration(int k, std::uint16_t version) {
  PresentationFile::Narration n;
  // The explicit length of 7 keeps the zero byte and the "x" after it; built from the bare
  // literal, the string would end at "Intro". This shows that names are stored by length and not
  // by terminator.
  n.narrationName = k == 0 ? std::string("Intro\0x", 7) : "Heart, left side";
  n.narrationDurationSeconds = k == 0 ? -1 : 3600;
  n.narrationRecording = MemoryOf(TestSupport::PseudoRandomBytes(200 + k, 10 + k));
  // Narration 0 keeps an empty thumbnail even where the format stores one, so both the empty and
  // the filled case are written.
  if (version >= 2 && k == 1) n.narrationThumbnail = MemoryOf(SerialisedRaster(PatternRaster(Raster::RGB8, {3, 2, 1}, k)));
  if (version >= 4) {
    n.narrationAudioTrack = MemoryOf("ID3" + TestSupport::PseudoRandomBytes(50, 20 + k));
    n.narrationFormatVersion = static_cast<std::uint16_t>(4 + k);
    // The keys are 0.0 for the first narration and 0.5 for the second.
    n.seekThumbnails[0.5 * k] = PatternRaster(Raster::R16, {3, 1, 1}, 30 + k);
  }
  return n;
}

// A record of the given version with content of its own.
PresentationFile Sample(std::uint16_t version) {
  PresentationFile p;
  p.header.formatVersion = version;
  // The sum lies above 2147483647, the largest signed 32-bit value, so a build number handled as
  // signed anywhere on the way would come back changed.
  p.header.minBuildNumber = 4000000000u + version;
  p.header.title = "Lung tour";
  // Odd versions get an empty author and even ones a name with a two-byte UTF-8 character, so both
  // cases occur across the versions.
  p.header.author = version % 2 ? "" : "B. \xc3\x9f";
  p.header.creationDateString = "2023-12-31T23:59:59Z";
  // Ten bytes, counting the newline inside and the zero byte at the end. The dump prints texts in
  // hex, so the newline cannot break its line structure.
  p.header.description = std::string("two\nlines\0", 10);
  p.tags = {"anatomy", ""};
  if (version != 3) p.preview = MemoryOf(SerialisedRaster(PatternRaster(Raster::RGBA8, {2, 1, 1}, version)));
  p.projects = {{"Lung", "00ff", "https://example.org/l"}};
  for (Format format : {Format::PNG, Format::JPEG, Format::MP4, Format::Unknown}) {
    PresentationFile::SupplementaryFile& file = p.files.emplace_back();
    file.name = "file" + std::to_string(static_cast<int>(format));
    file.format = format;
    // The enum's number doubles as the count of bytes written. The literal offers six readable
    // bytes with its terminator, so a format numbered above 6 must not be added to this loop.
    file.file.Write("bytes", static_cast<std::size_t>(format));
  }
  p.narrations = {SampleNarration(0, version), SampleNarration(1, version)};
  // One entry for each of the two narrations. Older versions do not store the order, so setting it
  // there would make Dump print lines that a record read back lacks.
  if (version >= 3) p.presentationOrder = {ItemType::NarrationItem, ItemType::NarrationItem};
  return p;
}

// Gives each test its own temporary folder, since gtest builds a new fixture object per test, and
// wraps the script's write and read commands. Both commands yield the same dump format as Dump, so
// their results can be compared directly.
class PresentationFileTest : public ::testing::Test {
 protected:
  TestSupport::TempDir m_dir;

  // A presentation written by the oracle; its dump.
  std::string PythonWrite(const fs::path& out, int version, const std::string& options = "") {
    int status = 0;
    const std::string dump =
        Oracle("write " + ShellQuote(out.string()) + " " + std::to_string(version) + " " + options, &status);
    // The dump is streamed into the message because it also holds the script's stderr, which tells
    // why the write failed.
    EXPECT_EQ(status, 0) << dump;
    return dump;
  }
  // No status is checked here: if the script fails, its error text takes the place of the dump and
  // the caller's comparison fails on it.
  std::string PythonRead(const fs::path& file) { return Oracle("read " + ShellQuote(file.string())); }
};

TEST_F(PresentationFileTest, ReadsEveryVersionThePythonWriterWrites) {
  struct Case {
    int version;
    const char* word;
  };
  // A set bit 15 over a plain body is what a deciphered stream holds: the
  // low bits select the layout. Formats above 5 are laid out as 5.
  const Case cases[] = {{0, ""}, {1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}, {2, "0x8002"}, {5, "0x8005"}, {5, "7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.word);
    const fs::path file = m_dir / "p.vxp";
    // The version picks the layout the script writes, and the word, if given, replaces the number
    // stored in the file: {5, "7"} is a version 5 body under the number 7. An empty word adds no
    // option.
    const std::string expected = PythonWrite(file, c.version, *c.word ? std::string("--word ") + c.word : "");
    // Through a file on disk, as the library reads it.
    VF::FileHandle stream = VF::FileSystem::OpenFile(file, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    ASSERT_TRUE(stream.Valid());
    PresentationFile presentation;
    PresentationFile::Read(stream, presentation);
    EXPECT_EQ(stream.Tell(), fs::file_size(file));
    EXPECT_EQ(Dump(presentation), expected);
    // Written back unchanged, word included.
    EXPECT_EQ(WriteBytes(presentation), ReadFileBytes(file));
  }
}

// Goes the other way from the test above: C++ writes, then both Python and C++ read. Reading back
// with C++ alone would miss an error made alike in the writer and the reader.
TEST_F(PresentationFileTest, PythonReadsWhatEveryVersionWrites) {
  for (std::uint16_t version = 0; version <= 5; ++version) {
    SCOPED_TRACE(version);
    const PresentationFile presentation = Sample(version);
    const fs::path file = m_dir / ("c" + std::to_string(version) + ".vxp");
    WriteFileBytes(file, WriteBytes(presentation));
    EXPECT_EQ(PythonRead(file), Dump(presentation));
    EXPECT_EQ(Dump(ReadBytes(ReadFileBytes(file))), Dump(presentation));
  }
}

TEST_F(PresentationFileTest, SeekEntriesAndModulesReadWholeAndExercisesComeBackByteForByte) {
  struct Case {
    int version;
    const char* options;
    bool exercises;
  };
  const Case cases[] = {{4, "--seek 1", false},
                        {5, "--seek 2", false},
                        {3, "--modules 1", false},
                        {5, "--seek 1 --modules 1", false},
                        {3, "--modules 2", true},
                        {5, "--seek 2 --modules 2", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.options);
    const fs::path file = m_dir / "items.vxp";
    const std::string dump = PythonWrite(file, c.version, c.options);
    const std::string bytes = ReadFileBytes(file);
    const PresentationFile presentation = ReadBytes(bytes);
    const std::string ours = Dump(presentation);
    // Compared as hex so that a mismatch prints readable text instead of raw binary.
    EXPECT_EQ(Hex(WriteBytes(presentation)), Hex(bytes));
    // Without exercises the modules are parsed in full, so the complete dumps must agree, also
    // after another write and read.
    if (!c.exercises) {
      EXPECT_EQ(ours, dump);
      EXPECT_EQ(Dump(ReadBytes(WriteBytes(presentation))), dump);
      continue;
    }
    // Everything up to the modules is read; the modules and the order are
    // kept raw.
    EXPECT_EQ(ours.substr(0, ours.find("\nmodules ")), dump.substr(0, dump.find("\nmodules ")));
    EXPECT_EQ(LineOf(ours, "tail"), LineOf(dump, "tail"));
    EXPECT_NE(LineOf(dump, "tail"), "tail -");
    EXPECT_TRUE(presentation.learningModules.empty());
    EXPECT_TRUE(presentation.presentationOrder.empty());

    // What the library does to such a file: a new title page and preview
    // over the same items, read back by Python.
    PresentationFile edited = presentation;
    edited.header.title = "Renamed";
    edited.preview = MemoryOf(SerialisedRaster(PatternRaster(Raster::RGB8, {1, 1, 1}, 3)));
    const fs::path editedFile = m_dir / "edited.vxp";
    WriteFileBytes(editedFile, WriteBytes(edited));
    const std::string editedDump = PythonRead(editedFile);
    // Only the head is compared with our own dump, because Dump cannot show the raw modules as the
    // script does. The next check takes the rest, from the narrations on, from the script's dump
    // of the file before the edit.
    EXPECT_EQ(HeadOf(editedDump), HeadOf(Dump(edited)));
    EXPECT_EQ(editedDump.substr(HeadOf(editedDump).size()), dump.substr(HeadOf(dump).size()));
  }
}

TEST_F(PresentationFileTest, WriteRefusesATailBesideModulesOrAnOrderBeforeWritingAByte) {
  struct Case {
    const char* what;
    void (*change)(PresentationFile&);
  };
  const Case cases[] = {
      {"tail and modules",
       [](PresentationFile& p) {
         // The sample has an order but no modules, so this case adds a module and clears the order
         // to test modules alone. The second case leaves the order as it is and so tests that
         // alone.
         p.unparsedLearningModuleTail = std::string(4, '\1');
         p.learningModules.emplace_back();
         p.presentationOrder.clear();
       }},
      {"tail and order", [](PresentationFile& p) { p.unparsedLearningModuleTail = std::string(4, '\1'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresentationFile presentation = Sample(5);
    c.change(presentation);
    VF::FileHandle stream = Growable();
    try {
      PresentationFile::Write(stream, presentation);
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("the unparsed bytes"), std::string::npos) << error.what();
    }
    // An empty stream shows that the conflict is found before even the header is written, so a
    // refused write leaves no partial output.
    EXPECT_EQ(stream.GetSize(), 0u);
  }
}

TEST_F(PresentationFileTest, TheHeaderAndTheThumbnailReadersStopWhereTheirFieldsEnd) {
  const fs::path file = m_dir / "p.vxp";
  const std::string dump = PythonWrite(file, 5);
  const std::string bytes = ReadFileBytes(file);
  std::istringstream offsets(Oracle("offsets " + ShellQuote(file.string())));
  std::string word;
  std::size_t headerEnd = 0;
  std::size_t previewEnd = 0;
  // The script prints a word before each number, and the words are read only to be skipped. If its
  // output is something else, the offsets stay 0 and the assertions below end the test before they
  // are used.
  offsets >> word >> headerEnd >> word >> previewEnd;
  ASSERT_GT(headerEnd, 22u);
  ASSERT_GT(previewEnd, headerEnd + 20);

  VF::FileHandle stream = VF::FileSystem::OpenFile(file, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  ASSERT_TRUE(stream.Valid());
  PresentationFile::PresentationFileHeader header;
  PresentationFile::PresentationFileHeader::Read(stream, header);
  EXPECT_EQ(stream.Tell(), headerEnd);
  // The version is the dump's first line, so it needs the newline in front for LineOf to find it.
  EXPECT_EQ(LineOf("\n" + dump, "version"), "version " + std::to_string(header.formatVersion));
  EXPECT_EQ(LineOf(dump, "title"), "title " + Hex(header.title));
  EXPECT_EQ(LineOf(dump, "description"), "description " + Hex(header.description));
  VF::FileHandle out = Growable();
  PresentationFile::PresentationFileHeader::Write(out, header);
  EXPECT_EQ(Content(out), bytes.substr(0, headerEnd));

  // Nothing after the preview is needed: a file cut right there still
  // gives its thumbnail, and the stream stops at the cut.
  const VF::FileHandle cut = MemoryOf(bytes.substr(0, previewEnd));
  PresentationFile::ThumbnailGrabber grabber;
  PresentationFile::ThumbnailGrabber::Read(cut, grabber);
  EXPECT_EQ(cut.Tell(), previewEnd);
  EXPECT_EQ("preview " + Hex(Content(grabber.thumbnail)), LineOf(dump, "preview"));

  struct Short {
    const char* what;
    std::size_t size;
    bool header;
  };
  // Each size is one byte short of what its reader needs: the header reader gets headerEnd - 1
  // bytes and the thumbnail reader previewEnd - 1. Together with the successful reads above, this
  // pins the exact end of both.
  for (const Short& s : {Short{"header", headerEnd - 1, true}, Short{"preview", previewEnd - 1, false}}) {
    SCOPED_TRACE(s.what);
    const VF::FileHandle shortStream = MemoryOf(bytes.substr(0, s.size));
    try {
      if (s.header) {
        PresentationFile::PresentationFileHeader::Read(shortStream, header);
      } else {
        PresentationFile::ThumbnailGrabber::Read(shortStream, grabber);
      }
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& error) {
      // rfind with position 0 can match only at the start, so this requires the message to begin
      // with the prefix, not merely to contain it.
      EXPECT_EQ(std::string(error.what()).rfind("IO Error. ", 0), 0u) << error.what();
    }
  }
}

TEST_F(PresentationFileTest, TheVersionWordKeepsTheEncryptionBitApart) {
  struct Case {
    std::uint16_t word;
    std::uint16_t version;
    bool encrypted;
    bool set;
    std::uint16_t after;
  };
  // The columns are the word, its low 15 bits, its top bit, the value passed to SetEncrypted and
  // the word afterwards. 0x8005 cleared gives 0x0005 and 0x0003 set gives 0x8003. The last two
  // rows set a bit already set and clear one already clear, which must change nothing.
  const Case cases[] = {{0x8005, 5, true, false, 0x0005},
                        {0x0003, 3, false, true, 0x8003},
                        {0x8000, 0, true, true, 0x8000},
                        {0x7FFF, 0x7FFF, false, false, 0x7FFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    PresentationFile::PresentationFileHeader header;
    header.formatVersion = c.word;
    EXPECT_EQ(header.GetVersion(), c.version);
    EXPECT_EQ(header.IsEncrypted(), c.encrypted);
    header.SetEncrypted(c.set);
    EXPECT_EQ(header.formatVersion, c.after);
  }
}

TEST_F(PresentationFileTest, NewRecordsHoldEmptyGrowableStreamsAndMovesKeepThem) {
  PresentationFile::Narration narration;
  EXPECT_EQ(narration.narrationFormatVersion, 1);
  EXPECT_TRUE(narration.narrationName.empty());
  PresentationFile::SupplementaryFile supplementary;
  PresentationFile::ThumbnailGrabber grabber;
  PresentationFile presentation;
  // Each size is checked before its own write, so two members sharing one stream would show up as
  // a size of 4 where 0 is expected.
  for (VF::FileHandle* stream : {&narration.narrationRecording, &narration.narrationThumbnail,
                                 &narration.narrationAudioTrack, &supplementary.file, &grabber.thumbnail,
                                 &presentation.preview}) {
    EXPECT_EQ(stream->GetSize(), 0u);
    EXPECT_TRUE(stream->Write("grow", 4));
    EXPECT_EQ(stream->GetSize(), 4u);
  }
  EXPECT_NE(narration.narrationRecording.GetFile(), narration.narrationAudioTrack.GetFile());
  // This copies the narration, and the copy's handle refers to the same underlying stream as the
  // original. The last check of the test relies on that.
  presentation.narrations.push_back(narration);
  // The pointer is taken before the move, because the moved-from record can no longer be relied on
  // to hold it.
  const std::shared_ptr<VF::IFile> preview = presentation.preview.GetFile();
  const PresentationFile moved = std::move(presentation);
  EXPECT_EQ(moved.preview.GetFile(), preview);
  EXPECT_EQ(moved.narrations[0].narrationRecording.GetFile(), narration.narrationRecording.GetFile());
}

// Every proper prefix of a presentation is short somewhere: each read
// throws, none crashes or reads past its buffer (the asan build checks).
TEST_F(PresentationFileTest, EveryCutFileIsRefused) {
  for (int version : {2, 5}) {
    SCOPED_TRACE(version);
    const fs::path file = m_dir / "whole.vxp";
    PythonWrite(file, version);
    const std::string bytes = ReadFileBytes(file);
    ASSERT_GT(bytes.size(), 600u);
    // Its content differs from the file's, so a failed read that had already assigned some fields
    // would show in the dump. Read must leave its target unchanged when it throws.
    const PresentationFile untouched = Sample(3);
    for (std::size_t k = 0; k < 1000; ++k) {
      // Spreads 1000 cuts evenly from 0 up to just below the full size: in a file of 2000 bytes, k
      // = 999 cuts at 1998. The result is always less than the size, so the whole file is never
      // tried; in files of up to 1000 bytes every length occurs.
      const std::size_t cut = k * bytes.size() / 1000;
      SCOPED_TRACE(cut);
      PresentationFile presentation = untouched;
      EXPECT_THROW(PresentationFile::Read(MemoryOf(bytes.substr(0, cut)), presentation), std::runtime_error);
      if (k % 100 == 0) {
        EXPECT_EQ(Dump(presentation), Dump(untouched));
      }
    }
  }
}

TEST_F(PresentationFileTest, LyingCountsAndLengthsAreRefusedBeforeAllocating) {
  struct Case {
    const char* field;
    const char* message;  // part of the refusal, when it is ours
  };
  // Counts of 2^31 - 1, lengths of 2^63, a file format of 99, an item type
  // of 7. Under asan a reservation that believed one would abort the run.
  // A lying count runs the element reads into the end or into bytes that
  // are no element: either is refused.
  const Case cases[] = {{"title", "IO Error. Failed on "},
                        {"tags", "IO Error. "},
                        {"preview", "preview claims 9223372036854775808 bytes"},
                        {"projects", "IO Error. "},
                        {"files", "IO Error. "},
                        {"format", "Unknown format 99 of the supplementary file \"slides.pdf\""},
                        {"file", "supplementary file \"slides.pdf\" claims 9223372036854775808 bytes"},
                        {"narrations", "IO Error. "},
                        {"recording", "narration recording claims 9223372036854775808 bytes"},
                        {"thumbnails", "IO Error. "},
                        {"order", "IO Error. "},
                        {"itemtype", "Unknown presentation item type 7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const fs::path file = m_dir / "lying.vxp";
    // The script writes a version 5 file in which only the named field is false, for example
    // "--lie tags", so the refusal can be traced to that field.
    PythonWrite(file, 5, std::string("--lie ") + c.field);
    const std::string bytes = ReadFileBytes(file);
    PresentationFile presentation;
    try {
      PresentationFile::Read(MemoryOf(bytes), presentation);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& error) {
      // The messages for false lengths must quote 2^63 as a positive number. Handled as a signed
      // 64-bit value it would be negative and could slip past a simple comparison with the bytes
      // that remain.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

// Adds what the writer tests need: the path a title is stored under, a short form of the writer's
// long call, and a record that matches what that call can store.
class PresentationFileWriterTest : public PresentationFileTest {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so without this variable no test here
  // gets as far as writing into the program data folder.
  void SetUp() override { ASSERT_NE(std::getenv("VOXMIRA_HOME_ROOT"), nullptr) << "run through ctest"; }

  static fs::path Target(const std::string& title) {
    return VF::FileSystem::GetAbsolutePath(VF::Path("presentation") / (title + ".vxp"), VF::Location::ProgramData);
  }

  static void Write(const std::string& title, const PresentationFile& content,
                    const std::vector<LearningModule>& modules = {}) {
    // The call has no argument for the format version, tags, preview or creation date, so those
    // fields of the content are ignored. Modules come from the separate parameter and not from the
    // content's own list.
    PresentationFileWriter::WriteFile(title, content.header.author, content.header.description,
                                      content.header.minBuildNumber, content.projects, content.files,
                                      content.presentationOrder, content.narrations, modules);
  }

  // What the writer is given, as the record it should store (without the
  // creation date).
  static PresentationFile Given(const std::string& title) {
    // Starts from the full version 5 sample and empties what WriteFile has no argument for.
    // Otherwise the dump of the stored file could not equal the dump of this record.
    PresentationFile given = Sample(5);
    given.header.title = title;
    given.header.minBuildNumber = 31337;
    given.header.creationDateString.clear();
    given.tags.clear();
    given.preview = Growable();
    return given;
  }
};

TEST_F(PresentationFileWriterTest, WritesAVersionFivePresentationDatedNowInProgramData) {
  PresentationFile given = Given("Cells");
  Write("Cells", given);
  const fs::path target = Target("Cells");
  ASSERT_TRUE(fs::is_regular_file(target)) << target;
  EXPECT_EQ(target.parent_path().filename(), "presentation");
  // No temporary file may remain beside the target after a successful write.
  EXPECT_FALSE(fs::exists(NarrationFileWriter::TemporaryPath(target)));

  const std::string dump = PythonRead(target);
  const std::string dateLine = LineOf(dump, "date");
  ASSERT_FALSE(dateLine.empty()) << dump;
  // Skips the five characters of "date " and turns the hex back into text.
  const std::string date = TestSupport::HexToBytes(dateLine.substr(5));
  ASSERT_TRUE(std::regex_match(date, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)"))) << date;
  std::tm utc{};
  std::istringstream(date) >> std::get_time(&utc, "%Y-%m-%dT%H:%M:%SZ");
  // timegm reads the fields as UTC, as the closing Z demands. mktime would apply the local time
  // zone and could shift the result by hours.
  const auto written = std::chrono::system_clock::from_time_t(timegm(&utc));
  EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - written), std::chrono::minutes(1)) << date;

  // The date is known only from the file, so it is copied into the expected record after its own
  // checks. The whole dumps can then be compared.
  given.header.creationDateString = date;
  EXPECT_EQ(dump, Dump(given));
}

TEST_F(PresentationFileWriterTest, AFailedWriteKeepsTheEarlierFileAndNamesIt) {
  Write("Cells", Given("Cells"));
  const fs::path target = Target("Cells");
  const std::string before = ReadFileBytes(target);
  const fs::path blocker = NarrationFileWriter::TemporaryPath(target);
  // A folder at the temporary path keeps the writer from creating its file there, which forces a
  // failure without touching the target.
  fs::create_directory(blocker);
  PresentationFile longer = Given("Cells");
  // The different length ensures that the earlier file would change visibly if the writer had
  // written to it directly.
  longer.header.description = "a much longer description than before";
  try {
    Write("Cells", longer);
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos) << error.what();
  }
  EXPECT_EQ(ReadFileBytes(target), before);
  // The blocker lies beside the target and not in the fixture's temporary folder, so it has to be
  // removed here or later writes of this title would fail too.
  fs::remove(blocker);
}

TEST_F(PresentationFileWriterTest, RefusesWhatItCannotStoreAndWritesNothing) {
  // A successful write first ensures that the folder exists and holds a file, so the comparison
  // below also notices a change to existing content.
  Write("Kept", Given("Kept"));
  const fs::path folder = Target("Kept").parent_path();
  const TestSupport::FolderState before = TestSupport::ReadFolderState(folder);
  struct Case {
    std::string title;
    std::size_t modules;
    std::string message;
  };
  const Case cases[] = {{"", 0, "not a plain file name"},
                        {"..", 0, "not a plain file name"},
                        {"../Escaped", 0, "not a plain file name"},
                        {"a/b", 0, "not a plain file name"},
                        {"a\\b", 0, "not a plain file name"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    try {
      Write(c.title, Given(c.title), std::vector<LearningModule>(c.modules));
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(TestSupport::ReadFolderState(folder), before);
  }
  // From the presentation folder, "../Escaped" leads to its parent, which the folder comparison
  // does not cover, so that place is checked separately.
  EXPECT_FALSE(fs::exists(folder.parent_path() / "Escaped.vxp"));
}

TEST_F(PresentationFileWriterTest, EveryFormWritesAMarkedHeaderPlainWithTheMarkClearedAndWarns) {
  PresentationFile marked = Given("Marked");
  marked.header.formatVersion = 0x8005;
  PresentationFile plain = marked;
  plain.header.formatVersion = 5;
  const fs::path working = m_dir / "working.vxp";
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form);
    // Created anew for each form, so the count of one warning applies to that form alone.
    TestSupport::LogCapture log;
    fs::path target;
    if (form == 0) {
      // This form takes no title: the file name comes from the record's header, hence the target
      // "Marked".
      PresentationFileWriter::WriteFile(marked);
      target = Target("Marked");
    } else {
      PresentationFileWriter::WriteFileWorkingDir(marked, working);
      target = working;
    }
    // The bytes equal a direct write of the plain record, whose date is empty. Unlike the form
    // with separate arguments, these two store the header's date as given and add none.
    EXPECT_EQ(Hex(ReadFileBytes(target)), Hex(WriteBytes(plain)));
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has("written unencrypted with the mark cleared")) << log.Text();
  }
  // The mark is cleared only in what is written; the caller's record keeps its word.
  EXPECT_EQ(marked.header.formatVersion, 0x8005);
}

TEST_F(PresentationFileWriterTest, ReadFileWorkingDirReadsPlainFilesAndRefusesScrambledOnes) {
  const fs::path file = m_dir / "plain.vxp";
  const std::string dump = PythonWrite(file, 5, "--seek 1 --modules 1");
  EXPECT_EQ(Dump(PresentationFileWriter::ReadFileWorkingDir(file)), dump);
  // Bit 15 set: the body is scrambled and must not be parsed as plain.
  std::string bytes = ReadFileBytes(file);
  // The file starts with the version word in little-endian order, so its second byte holds bit 15:
  // the bytes 05 00 become 05 80, which is 0x8005.
  bytes[1] = static_cast<char>(bytes[1] | 0x80);
  WriteFileBytes(file, bytes);
  TestSupport::LogCapture log;
  // Refusal for lack of a key does not throw. It logs an error and returns an empty record, so a
  // caller cannot rely on an exception here, unlike for the cut and missing files below.
  const PresentationFile refused = PresentationFileWriter::ReadFileWorkingDir(file);
  EXPECT_TRUE(log.Has("E: Cannot open encrypted presentation " + file.string() + " without key.\n")) << log.Text();
  EXPECT_TRUE(refused.narrations.empty());
  EXPECT_TRUE(refused.header.title.empty());
  // A cut file and a missing one name themselves.
  bytes[1] = static_cast<char>(bytes[1] & 0x7f);
  // The mark must be cleared first, or the reader would refuse the file as encrypted before it
  // came to the missing 40 bytes.
  WriteFileBytes(file, bytes.substr(0, bytes.size() - 40));
  for (const fs::path& bad : {file, m_dir / "absent.vxp"}) {
    try {
      PresentationFileWriter::ReadFileWorkingDir(bad);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(bad.string()), std::string::npos) << error.what();
    }
  }
}

TEST_F(PresentationFileWriterTest, AVersionTwoPresentationsNarrationsHaveFormatOne) {
  const fs::path file = m_dir / "v2.vxp";
  PythonWrite(file, 2);
  const PresentationFile read = PresentationFileWriter::ReadFileWorkingDir(file);
  ASSERT_EQ(read.narrations.size(), 2u);
  // Version 2 stores no narration format, so the value is the 1 that a new narration starts with.
  for (const auto& narration : read.narrations) EXPECT_EQ(narration.narrationFormatVersion, 1);
  EXPECT_TRUE(read.presentationOrder.empty());
}

}  // namespace
