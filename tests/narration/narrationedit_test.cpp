// Walking a narration's packet stream, retargeting it to another project
// and editing presentations, against the oracle's walk and retargeting
// (scripts/narration_file.py, which steps over items with the world-state
// model's table of state types).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "audio/mp3conversion.h"
#include "narration/narrationfile.h"
#include "narration/narrationfilewriter.h"
#include "narration/narrationpackets.h"
#include "narration/presentationfile.h"
#include "narration/presentationfilewriter.h"
#include "recordtesthelpers.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ReadFileBytes;
using TestSupport::ShellQuote;
using TestSupport::WriteFileBytes;
using ItemType = PresentationFile::PresentationItemType;
using namespace RecordTest;

// Binds narration_file.py, so callers pass just the subcommand and its arguments. The optional
// status receives the script's exit code.
std::string Oracle(const std::string& arguments, int* status = nullptr) {
  return RecordTest::RunOracle("narration_file.py", arguments, status);
}

// Item bytes.
std::string Int(std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// A string is its byte length as a 4-byte integer and then the characters, with no terminator:
// Str("A") is 5 bytes long.
std::string Str(const std::string& s) { return Int(static_cast<std::int32_t>(s.size())) + s; }
// An OpenedProject item: type 500 and the project's name. Opened("A") takes 4 + 4 + 1 = 9 bytes, a
// size that the offsets in the tests below build on.
std::string Opened(const std::string& name) { return Int(500) + Str(name); }
// Type 218, a slot and a colour, 4 bytes each. The item is 12 bytes whatever its values, so the
// size of UserColor(3, 0) stands for any other colour's too.
std::string UserColor(int slot, std::uint32_t argb) {
  return Int(218) + Int(slot) + std::string(reinterpret_cast<const char*>(&argb), 4);
}
// Type 700: a name, an 8-byte size and then that many raw bytes. Image("b.png", "xyz") is 4 + 9 +
// 8 + 3 = 24 bytes, and a walk has to skip the last 3 to reach the next item.
std::string Image(const std::string& name, const std::string& bytes) {
  const std::uint64_t size = bytes.size();
  return Int(700) + Str(name) + std::string(reinterpret_cast<const char*>(&size), 8) + bytes;
}
// One record of the stream: the time as a double, the packet's length in 4 bytes, then the packet,
// which may hold several items in a row. The header is 12 bytes, so Record(0, Opened("A")) has 21.
std::string Record(double time, const std::string& packet) {
  const auto length = static_cast<std::uint32_t>(packet.size());
  return std::string(reinterpret_cast<const char*>(&time), 8) + std::string(reinterpret_cast<const char*>(&length), 4) +
         packet;
}

// Writing leaves the position at the end; the seek takes it back so that reading starts at the
// first record.
VF::FileHandle Stream(const std::string& bytes) {
  VF::FileHandle stream = Growable();
  stream.Write(bytes.data(), bytes.size());
  stream.Seek(0);
  return stream;
}

NarrationFile ReadBytes(const std::string& bytes) {
  NarrationFile narration;
  narration.Read(MemoryOf(bytes));
  return narration;
}

std::string WriteBytes(const NarrationFile& narration) {
  VF::FileHandle stream = Growable();
  narration.Write(stream);
  return Content(stream);
}

// The name of the opened project as a state snapshot stores it. The swap test compares it apart
// from the other sections, since it is the one section a swap may change.
std::string Section0(const StateSync::WorldState& state) {
  std::string name;
  state.GetStateBuffer().Get(StateSync::StateBuffer::k_openedProjectSection, name);
  return name;
}

// Builds the oracle's one-line listing: {"A", "B"} under "projects" gives "projects 2 41 42". The
// set iterates in sorted order and the names are in hex, so neither the order of discovery nor a
// blank inside a name can alter the line.
std::string Names(const std::set<std::string>& names, const char* label) {
  std::string text = std::string(label) + " " + std::to_string(names.size());
  for (const std::string& name : names) text += " " + Hex(name);
  return text + "\n";
}

class NarrationEditTest : public ::testing::Test {
 protected:
  TestSupport::TempDir m_dir;

  // Has the oracle write a narration of the given version with that many seek index entries, and
  // returns its path. Both numbers are part of the file name, so different fixtures in one test do
  // not overwrite each other.
  fs::path Fixture(int version, int entries) {
    const fs::path file = m_dir / ("v" + std::to_string(version) + "e" + std::to_string(entries) + ".vxn");
    int status = 0;
    const std::string out = Oracle("write " + ShellQuote(file.string()) + " " + std::to_string(version) + " " +
                                       std::to_string(entries),
                                   &status);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_EQ(status, 0) << out;
    return file;
  }
};

TEST_F(NarrationEditTest, TheWalksListWhatTheOracleFinds) {
  // The walks are handed only the recording, so the number of index entries in the file must make
  // no difference to how they step through it.
  for (int entries : {0, 3}) {
    SCOPED_TRACE(entries);
    const fs::path file = Fixture(5, entries);
    const NarrationFile narration = ReadBytes(ReadFileBytes(file));
    EXPECT_EQ(Names(NarrationFileWriter::GetNarrationProjects(narration.narration.recording), "projects"),
              Oracle("projects " + ShellQuote(file.string())));
    EXPECT_EQ(Names(NarrationFileWriter::GetNarrationFiles(narration.narration.recording), "files"),
              Oracle("files " + ShellQuote(file.string())));
  }
}

TEST_F(NarrationEditTest, AWalkGivesEachNameOnceAndSkipsWhatFollowsAnUnknownType) {
  // A, then B, then A again: {A, B}.
  const VF::FileHandle abA = Stream(Record(0, Opened("A")) + Record(1, Opened("B") + UserColor(2, 0xff00ff00u)) +
                                    Record(1, Opened("A")));
  // The second packet has a UserColor item behind its OpenedProject, which the walk must step
  // over, and the last two records share the time 1, which must not make one of them disappear.
  EXPECT_EQ(NarrationFileWriter::GetNarrationProjects(abA), (std::set<std::string>{"A", "B"}));
  // The 700 items' names, the image bytes stepped over by the processor.
  const VF::FileHandle images =
      Stream(Record(0, Image("b.png", "xyz") + Opened("P") + Image("a.pdf", "")) + Record(2, Image("b.png", "1")));
  // The project "P" between the images is left out, an image of zero bytes still gives its name,
  // and "b.png" counts once although two records hold it.
  EXPECT_EQ(NarrationFileWriter::GetNarrationFiles(images), (std::set<std::string>{"a.pdf", "b.png"}));

  // Type 9999 has no processor: the rest of its packet (an OpenedProject
  // hidden behind it) is not read, the next record is, one warning names
  // the type and the record's time.
  const VF::FileHandle unknown =
      Stream(Record(2.5, Opened("Before") + Int(9999) + Opened("Hidden")) + Record(4.25, Opened("After")));
  // The capture has to exist before the walk starts, or the warning would be logged unseen.
  TestSupport::LogCapture log;
  // The record's length field makes it possible to go on: even with an item of unknown size, the
  // next record is known to start 12 bytes plus the length after the start of this one.
  EXPECT_EQ(NarrationFileWriter::GetNarrationProjects(unknown), (std::set<std::string>{"After", "Before"}));
  EXPECT_EQ(log.Count("item type 9999"), 1u) << log.Text();
  EXPECT_TRUE(log.Has("record at 2.500 s")) << log.Text();

  // A record whose length runs past the stream is refused.
  EXPECT_THROW(NarrationFileWriter::GetNarrationProjects(Stream(Record(0, Opened("A")).substr(0, 15))),
               std::runtime_error);
}

TEST_F(NarrationEditTest, CopyStatePacketCopiesOneItemAndAppliesIt) {
  // Bare items without record headers, at offsets 0, 9 and 21.
  VF::FileHandle source = Stream(Opened("X") + UserColor(3, 0x11223344u) + Opened("Y"));
  VF::FileHandle target = Growable();
  StateSync::WorldState state;
  state.Reset();
  const std::size_t second = Opened("X").size();
  // The third argument is where the item starts in the source. The item at 9 is 12 bytes long, so
  // the source should stand at 21 afterwards, with "Y" neither copied nor applied to the state.
  EXPECT_TRUE(NarrationPackets::CopyStatePacket(source, target, second, &state));
  EXPECT_EQ(Hex(Content(target)), Hex(UserColor(3, 0x11223344u)));
  EXPECT_EQ(source.Tell(), second + UserColor(3, 0).size());
  EXPECT_EQ(state.GetUserColors(3), 0x11223344u);
  // The source stands at 21 now, so this shows that the offset is absolute and may lie before the
  // current position. The target is appended to: its 12 bytes stay and the 9 of "X" follow them.
  EXPECT_TRUE(NarrationPackets::CopyStatePacket(source, target, 0, &state));
  EXPECT_EQ(Section0(state), "X");
  VF::FileHandle bad = Stream(Int(9999) + "junk");
  // With no processor for the type, the item's size is unknown. The call reports false instead of
  // throwing and leaves the target's 21 bytes as they were, without even the type number.
  EXPECT_FALSE(NarrationPackets::CopyStatePacket(bad, target, 0, &state));
  EXPECT_EQ(Hex(Content(target)), Hex(UserColor(3, 0x11223344u) + Opened("X")));
}

// Shorter, equal and longer names than the fixture's "Heart" (and "Brain
// scan ü"); its records share times now and then.
TEST_F(NarrationEditTest, SwapProjectReferenceEqualsTheOraclesRetargeting) {
  const fs::path file = Fixture(5, 3);
  // Each item that named "Heart" changes size by the difference in length: 2 - 5 = -3 bytes for
  // "Hi", 0 for "Lungs" and 26 - 5 = +21 for the last. Offsets must therefore be able to move both
  // ways or stay.
  for (const std::string name : {"Hi", "Lungs", "A much longer project name"}) {
    SCOPED_TRACE(name);
    const fs::path expected = m_dir / "swapped.vxn";
    const std::string dump = Oracle("swap " + ShellQuote(file.string()) + " " + ShellQuote(expected.string()) + " " +
                                    ShellQuote(name));
    // Read anew in each round, since the swap edits the narration it is given and the next name
    // has to start from the fixture again.
    NarrationFile narration = ReadBytes(ReadFileBytes(file));
    // Must be taken before the swap, as the loop below uses it to tell which snapshot sections
    // changed. Looking the entries up with at() also fails the test if the swap alters an entry's
    // time.
    const std::map<double, NarrationFile::NarrationIndexEntry> before = narration.narrationIndex;
    NarrationFileWriter::SwapProjectReference(narration, name);
    EXPECT_EQ(Hex(WriteBytes(narration)), Hex(ReadFileBytes(expected)));
    // The oracle replays the stream from every moved offset.
    for (const auto& [time, entry] : narration.narrationIndex) {
      // The oracle prints the section's stored bytes, which include the 4-byte length. That is why
      // the name goes through Str before Hex.
      EXPECT_NE(dump.find("replay " + std::to_string(entry.fileOffset) + " ok " + Hex(Str(name))), std::string::npos)
          << dump;
      EXPECT_EQ(Section0(entry.state), name);
      // Every other section as it was.
      for (int section = 1; section < StateSync::StateBuffer::k_sectionCount; ++section) {
        EXPECT_EQ(entry.state.GetStateBuffer().Bytes(section), before.at(time).state.GetStateBuffer().Bytes(section))
            << section;
      }
    }
    EXPECT_EQ(NarrationFileWriter::GetNarrationProjects(narration.narration.recording), std::set<std::string>{name});
  }
}

TEST_F(NarrationEditTest, SwapKeepsProjectsTheStreamDoesNotOpenAndEntriesBeforeAnyChange) {
  NarrationFile narration;
  narration.header.formatVersion = 5;
  // "O" is opened by the stream below and "P" is not, so just the first should be renamed, in its
  // place in the list.
  narration.projectNames = {"O", "P"};
  const std::string first = Record(0, UserColor(1, 5));
  const std::string second = Record(0, Opened("O") + Opened("O"));  // shares the first's time
  const std::string third = Record(1, UserColor(2, 6));
  narration.narration.recording = Stream(first + second + third);
  // The records are 12 + 12 = 24, 12 + 18 = 30 and 24 bytes long and so start at 0, 24 and 54. The
  // second entry's key is 0.5 although its record has the time 0: a map holds one entry per key,
  // and an offset is what ties an entry to its record.
  narration.narrationIndex[0.0].fileOffset = 0;
  narration.narrationIndex[0.5].fileOffset = first.size();
  narration.narrationIndex[1.0].fileOffset = first.size() + second.size();
  NarrationFileWriter::SwapProjectReference(narration, "Newer");
  EXPECT_EQ(narration.projectNames, (std::vector<std::string>{"Newer", "P"}));
  EXPECT_EQ(narration.narrationIndex.at(0.0).fileOffset, 0u);
  // This record's own packet grows, but behind its start, so its offset stays at 24. An offset
  // moves only by what changed in front of it.
  EXPECT_EQ(narration.narrationIndex.at(0.5).fileOffset, first.size());
  // Two OpenedProject items grew by 4 bytes each.
  EXPECT_EQ(narration.narrationIndex.at(1.0).fileOffset, first.size() + second.size() + 8);
  // Record works out the length field from the packet, so this also checks that the swap rewrote
  // it: from 18 to 2 * 13 = 26 bytes.
  EXPECT_EQ(Hex(Content(narration.narration.recording)),
            Hex(first + Record(0, Opened("Newer") + Opened("Newer")) + third));
}

TEST_F(NarrationEditTest, RetargetingACopyLeavesTheOriginalsSnapshotsAlone) {
  PresentationFile::Narration original;
  original.narrationFormatVersion = 5;
  original.narrationRecording = Stream(Record(0, Opened("Old")));
  original.narrationIndex[0.0].state.GetStateBuffer().Set(StateSync::StateBuffer::k_openedProjectSection,
                                                          std::string("Old"));
  const std::string before = StateBytes(original.narrationIndex.at(0.0).state);
  NarrationFile copy = NarrationFileWriter::GetAsNarrationFile(original);
  EXPECT_EQ(copy.header.formatVersion, 5);
  // The copy has no list of project names, and the swap below must still retarget the snapshot and
  // the recording without one.
  EXPECT_TRUE(copy.projectNames.empty());
  NarrationFileWriter::SwapProjectReference(copy, "New");
  EXPECT_EQ(Hex(StateBytes(original.narrationIndex.at(0.0).state)), Hex(before));
  EXPECT_EQ(Section0(copy.narrationIndex.at(0.0).state), "New");
  // The recording is replaced in the copy, never written over in place.
  EXPECT_EQ(Hex(Content(original.narrationRecording)), Hex(Record(0, Opened("Old"))));
}

TEST_F(NarrationEditTest, SerializedSizes) {
  // A list is a 4-byte count followed by its strings, each with a 4-byte length: 4 + (4 + 2) + (4
  // + 0) = 14. An empty list still takes the 4 bytes of its count.
  EXPECT_EQ(NarrationFileWriter::GetSerializedSize(std::vector<std::string>{"ab", ""}), 14);
  EXPECT_EQ(NarrationFileWriter::GetSerializedSize(std::vector<std::string>{}), 4);
  EXPECT_EQ(NarrationFileWriter::GetSerializedSize(std::string("abc")), 7);
}

TEST_F(NarrationEditTest, ASnapshotOfMoreThan31SectionsFailsTheReadNamingTheFile) {
  NarrationFile narration;
  narration.header.formatVersion = 5;
  // Creates an entry with a default state, which is enough: the test needs a snapshot in the file,
  // whatever it holds.
  narration.narrationIndex[1.0].fileOffset = 0;
  std::string bytes = WriteBytes(narration);
  // The stored block's size is what the state writes before its buffer.
  const StateSync::WorldState& state = narration.narrationIndex.at(1.0).state;
  // Writing the global state alone gives its serialised size, and with it the distance from the
  // start of the snapshot to the section count that follows.
  VF::FileHandle block = Growable();
  VFSerialisation::Write(block, *reinterpret_cast<const StateSync::GlobalState*>(state.GetGlobalStateBytes()));
  const std::size_t at = bytes.find(StateBytes(state));
  ASSERT_NE(at, std::string::npos);
  const std::uint64_t sections = 32;
  // The count is 8 bytes wide. Only this field is changed, so 32 sections are claimed while the
  // rest of the file stays as it was written.
  std::memcpy(bytes.data() + at + block.GetSize(), &sections, 8);
  const fs::path file = m_dir / "many.vxn";
  WriteFileBytes(file, bytes);
  try {
    NarrationFileWriter::ReadFileWorkingDir(file);
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
    EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
  }
}

// ---- Presentations -------------------------------------------------------

PresentationFile::Narration NarrationOpening(const std::string& project, const std::string& image) {
  // A narration of a single record at time 0 that opens the project and, unless the image name is
  // empty, carries one image. This recording is where the edits below find out which projects and
  // files are still in use.
  PresentationFile::Narration narration;
  narration.narrationName = "about " + project;
  narration.narrationFormatVersion = 5;
  std::string packet = Opened(project);
  if (!image.empty()) packet += Image(image, "x");
  narration.narrationRecording = Stream(Record(0, packet));
  return narration;
}

LearningModule Module(const std::string& name) {
  LearningModule module;
  module.version = 1;
  module.name = name;
  return module;
}

PresentationFile Presentation() {
  PresentationFile p;
  p.header.formatVersion = 5;
  p.header.title = "Tour";
  p.narrations = {NarrationOpening("A", "a.png"), NarrationOpening("B", "b.pdf")};
  p.learningModules = {Module("Quiz")};
  // The order lists types only: the n-th NarrationItem stands for the n-th narration. Scene 0 is
  // therefore "about A", scene 1 the quiz and scene 2 "about B".
  p.presentationOrder = {ItemType::NarrationItem, ItemType::LearningModuleItem, ItemType::NarrationItem};
  // "A" is listed twice with different hashes and "C" is opened by no narration, just as no
  // narration uses c.mp4 below. They show which entries an edit keeps and which it drops.
  p.projects = {{"A", "1", "u1"}, {"B", "2", "u2"}, {"A", "3", "u3"}, {"C", "4", "u4"}};
  for (const char* name : {"a.png", "b.pdf", "c.mp4"}) {
    PresentationFile::SupplementaryFile& file = p.files.emplace_back();
    file.name = name;
  }
  return p;
}

// Puts what an edit can change on one line, so that a case is a single string comparison. Projects
// appear as name:hash, which tells the two entries named "A" apart.
std::string Summary(const PresentationFile& p) {
  std::string text = "order";
  for (ItemType type : p.presentationOrder) text += type == ItemType::NarrationItem ? " n" : " m";
  text += " | narrations";
  for (const auto& n : p.narrations) text += " " + n.narrationName;
  text += " | modules";
  for (const auto& m : p.learningModules) text += " " + m.name;
  text += " | projects";
  for (const auto& project : p.projects) text += " " + project.name + ":" + project.hash;
  text += " | files";
  for (const auto& file : p.files) text += " " + file.name;
  return text;
}

TEST_F(NarrationEditTest, DeleteScenesCases) {
  // Scene indices to delete, the summary expected afterwards and how many warnings the call should
  // log.
  struct Case {
    std::vector<int> indices;
    std::string expected;
    std::size_t warnings;
  };
  // Indices refer to the order before any deletion: {0, 2} removes both narrations, though after
  // removing 0 only two scenes are left. A repeated index or one out of range costs one warning
  // each and the others still count, so {7, -1, 0} gives two. Projects and files no longer used go
  // in every case, even for an empty list, and of the two "A" entries the first, A:1, remains.
  const Case cases[] = {
      {{0, 2}, "order m | narrations | modules Quiz | projects | files", 0},
      {{1}, "order n n | narrations about A about B | modules | projects A:1 B:2 | files a.png b.pdf", 0},
      {{2}, "order n m | narrations about A | modules Quiz | projects A:1 | files a.png", 0},
      {{2, 0}, "order m | narrations | modules Quiz | projects | files", 0},
      {{0, 0, 2}, "order m | narrations | modules Quiz | projects | files", 1},
      {{7, -1, 0}, "order m n | narrations about B | modules Quiz | projects B:2 | files b.pdf", 2},
      {{}, "order n m n | narrations about A about B | modules Quiz | projects A:1 B:2 | files a.png b.pdf", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.indices));
    PresentationFile p = Presentation();
    TestSupport::LogCapture log;
    const PresentationFile result = PresentationFileWriter::DeleteScenes(p, c.indices);
    EXPECT_EQ(Summary(result), c.expected);
    // The presentation passed in is edited itself, and the returned one has the same content. That
    // is why each case starts from a new Presentation().
    EXPECT_EQ(Summary(p), c.expected);
    EXPECT_EQ(log.Count("W: "), c.warnings) << log.Text();
  }
}

TEST_F(NarrationEditTest, SwapProjectReferencesCases) {
  PresentationFile p = Presentation();
  // The record of conversions is reached through free functions and outlives a test, so it is
  // emptied before anything is counted.
  MP3Conversion::ClearRecordedConversions();
  // Index 2 is the narration "about B", 1 is the quiz, which opens no project, and 9 is out of
  // range, so one narration is retargeted. B:2 and C:4 drop out of the list because nothing opens
  // them now, while the files all stay, c.mp4 included.
  const PresentationFile result = PresentationFileWriter::SwapProjectReferences(p, {2, 1, 9}, "A", "new");
  // The second narration opens A now; both entries named A are kept and the
  // new one is appended even though A was there.
  EXPECT_EQ(Summary(result),
            "order n m n | narrations about A about B | modules Quiz | projects A:1 A:3 A:new | files a.png b.pdf c.mp4");
  EXPECT_EQ(NarrationFileWriter::GetNarrationProjects(p.narrations[1].narrationRecording),
            std::set<std::string>{"A"});
  EXPECT_EQ(NarrationFileWriter::GetNarrationProjects(p.narrations[0].narrationRecording),
            std::set<std::string>{"A"});
  EXPECT_EQ(p.narrations[1].narrationFormatVersion, 5);
  // A single conversion for three indices, as only one of them names a narration.
  EXPECT_EQ(MP3Conversion::GetConversionCount(), 1u);
}

TEST_F(NarrationEditTest, PresentationsWithUnreadableExercisesAreNotEdited) {
  PresentationFile p = Presentation();
  p.learningModules.clear();
  p.presentationOrder.clear();
  // The length is given because the literal contains zero bytes; without it the string would end
  // after the first byte.
  p.unparsedLearningModuleTail = std::string("\1\0\0\0", 4);
  const std::string before = Summary(p);
  // Round 0 deletes and round 1 swaps, on the same presentation: each must leave it unchanged and
  // log exactly one error.
  for (int kind = 0; kind < 2; ++kind) {
    TestSupport::LogCapture log;
    if (kind == 0) {
      PresentationFileWriter::DeleteScenes(p, {0});
    } else {
      PresentationFileWriter::SwapProjectReferences(p, {0}, "Z", "z");
    }
    EXPECT_EQ(Summary(p), before);
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has("exercises, which this build cannot read")) << log.Text();
  }
}

TEST_F(NarrationEditTest, GetAsPresentationNarrationAndGetRaster) {
  NarrationFile file;
  file.header.formatVersion = 4;
  file.narration.narrationDurationSeconds = 12;
  file.narration.recording = Stream(Record(0, Opened("A")));
  file.preview = MemoryOf(SerialisedRaster(PatternRaster(Raster::RGB8, {2, 3, 1}, 4)));
  file.audioTrack = MemoryOf("RIFF....WAVE");
  file.narrationIndex[3.0].fileOffset = 0;
  file.seekThumbnails[3.0] = PatternRaster(Raster::R8, {1, 1, 1}, 1);
  MP3Conversion::ClearRecordedConversions();
  const PresentationFile::Narration n = PresentationFileWriter::GetAsPresentationNarration("Named", file);
  EXPECT_EQ(n.narrationName, "Named");
  EXPECT_EQ(n.narrationDurationSeconds, 12);
  EXPECT_EQ(n.narrationFormatVersion, 4);
  // The same underlying file and not an equal copy: the conversion hands over the stream itself,
  // as it does with the preview.
  EXPECT_EQ(n.narrationRecording.GetFile(), file.narration.recording.GetFile());
  EXPECT_EQ(n.narrationThumbnail.GetFile(), file.preview.GetFile());
  ASSERT_EQ(MP3Conversion::GetRecordedConversions().size(), 1u);
  EXPECT_EQ(MP3Conversion::GetRecordedConversions()[0].GetFile(), file.audioTrack.GetFile());
  EXPECT_EQ(n.narrationIndex.size(), 1u);
  EXPECT_EQ(n.seekThumbnails.size(), 1u);
  EXPECT_EQ(RasterText(n.GetRaster()), RasterText(PatternRaster(Raster::RGB8, {2, 3, 1}, 4)));
  // The thumbnail's stream has to be back at its start after GetRaster, so that whoever reads the
  // handle next gets the raster from its first byte.
  EXPECT_EQ(n.narrationThumbnail.Tell(), 0u);
  PresentationFile::Narration empty;
  // A narration without a thumbnail gives a raster with no data and does not throw.
  EXPECT_EQ(empty.GetRaster().GetDataSize(), 0u);
}

}  // namespace
