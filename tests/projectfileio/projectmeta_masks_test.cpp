// Mask names, tags, colour maps and the mask settings file. The stored
// records are read from each closed project's "<N>.vxm" by
// scripts/store_records_oracle.py (zipfile, LevelDB's Python binding,
// struct) and compared with its numpy model of the colour maps and its
// Python model of the settings file; the exported file is read with
// Python's csv module and the imported files are written by Python.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "databasegrowthlimit.h"
#include "metatestimpl.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projectfolderfixture.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using ProjectIO::Project;
using TestSupport::LogCapture;
using TestSupport::ShellQuote;
using Ids = std::vector<std::uint16_t>;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

// Looked for as part of the log text. Tests that count it put the level prefix "W: " in front.
const char* const k_unregistered = "Specified dbAccessor directory does not exist";

// Only the script's path is quoted here, so callers quote the paths in their arguments themselves.
// Error output is merged into the normal output, which puts a Python traceback into the text the
// caller gets.
int RunOracle(const std::string& arguments, std::string* output) {
  return TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                     ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/store_records_oracle.py") +
                                     " " + arguments + " 2>&1",
                                 output);
}

// Red is the lowest byte. The shifts are done unsigned because an alpha of 255 moved up by 24 bits
// does not fit a signed int: Packed(10, 20, 30, 255) has the bits 0xFF1E140A and is a negative
// int.
int Packed(int red, int green, int blue, int alpha = 0) {
  return static_cast<int>(static_cast<std::uint32_t>(red) | static_cast<std::uint32_t>(green) << 8 |
                          static_cast<std::uint32_t>(blue) << 16 | static_cast<std::uint32_t>(alpha) << 24);
}

// UpdateMaskColorMap's arguments and the oracle's line for them.
struct Update {
  Ids ids;
  // Four bytes for each entry of ids, in the same order: entry i owns bytes 4 * i to 4 * i + 3.
  Bytes colours;
  // Id 300 with the bytes 10, 20, 30, 99 becomes "300,10,20,30,99;" after the tab-separated
  // experiment and map number. Empty lists leave that last field empty. The colours are indexed
  // unchecked, so lists that are too short must not be passed through here.
  std::string Line(const std::string& experiment, int map) const {
    std::string line = "update\t" + experiment + "\t" + std::to_string(map) + "\t";
    for (std::size_t i = 0; i < ids.size(); ++i) {
      line += std::to_string(ids[i]);
      for (int k = 0; k < 4; ++k) line += "," + std::to_string(colours[4 * i + k]);
      line += ";";
    }
    return line + "\n";
  }
};

// The standard fixes the sequence of mt19937, so a seed gives the same update in each run. Random
// ids are cut to 16 bits and may repeat. With everyId the id is the index, so a count above 65536
// would start again at 0.
Update RandomUpdate(std::size_t count, std::uint32_t seed, bool everyId = false) {
  std::mt19937 random(seed);
  Update update;
  for (std::size_t i = 0; i < count; ++i) {
    update.ids.push_back(everyId ? static_cast<std::uint16_t>(i) : static_cast<std::uint16_t>(random()));
    for (int k = 0; k < 4; ++k) update.colours.push_back(static_cast<std::uint8_t>(random()));
  }
  return update;
}

// The tests that read the archive keep their Project in an inner block: it has to be gone before
// the script opens the file, so the checks through Oracle on the archive stand after that block.
class MaskArchiveTest : public ProjectFolderTesting::ProjectFolderTest {
 protected:
  Project OpenFresh() {
    WriteClosedProject("masks");
    return ProjectIO::OpenProject(ProjectPath());
  }
  fs::path File(const std::string& name) const { return m_dir.Path() / name; }
  // Returns text instead of a status so that a failed comparison with "ok" prints what the script
  // said.
  std::string Oracle(const std::string& arguments) {
    std::string output;
    const int status = RunOracle(arguments, &output);
    return status == 0 ? std::string("ok") : "exit " + std::to_string(status) + ":\n" + output;
  }
  // The file stays in the test's folder because lines of the operations file name it later.
  // EXPECT_EQ is used since gtest's ASSERT macros cannot stand in a function that returns a value.
  std::string WriteMap(const std::string& kind) {
    const fs::path file = File("map_" + kind + ".bin");
    EXPECT_EQ(Oracle("writemap " + kind + " " + ShellQuote(file.string())), "ok");
    return TestSupport::ReadFileBytes(file);
  }
};

// ---------------------------------------------------------------------------
// Colour maps

TEST_F(MaskArchiveTest, ColourMapsInTheArchiveEqualTheModel) {
  // Collects one line for each change made below, in the order of the calls. An update builds on
  // the map left by the one before it, so a new call needs its line at the same place.
  std::string ops;
  {
    Project project = OpenFresh();
    project.AddExperiment("e1");
    project.AddExperiment("e2");

    // The fourth byte is ignored; a later entry of an id wins.
    const Update first{{300}, {10, 20, 30, 99}};
    project.UpdateMaskColorMap("e1", first.ids, first.colours, 1);
    ops += first.Line("e1", 1);
    EXPECT_EQ(project.GetMaskIdColorMap("e1", {300}, 1),
              (std::map<std::uint16_t, int>{{300, Packed(10, 20, 30, 255)}}));
    // Id 300 is entry 2 with 9, 10, 11 and again entry 4 with 17, 18, 19; the later one is
    // expected. Id 1 is in neither update and must still show its palette colour.
    const Update second{{0, 65535, 300, 7, 300}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}};
    project.UpdateMaskColorMap("e1", second.ids, second.colours, 1);
    ops += second.Line("e1", 1);
    EXPECT_EQ(project.GetMaskIdColorMap("e1", {300, 1}, 1),
              (std::map<std::uint16_t, int>{{1, Packed(128, 255, 0, 255)}, {300, Packed(17, 18, 19, 255)}}));

    // Empty lists still create the map from the default palette.
    project.UpdateMaskColorMap("e1", {}, {}, 7);
    ops += Update{}.Line("e1", 7);

    // A map from elsewhere keeps the alpha bytes of its ids.
    const std::string alpha = WriteMap("alpha");
    // Written past UpdateMaskColorMap, which could not produce such alpha bytes itself: it makes
    // the ids it sets opaque, as the first update shows.
    ASSERT_TRUE(project.GetDBAccessor().PutRaw("e1::maskColorMap::2", alpha));
    ops += "base\te1\t2\t" + File("map_alpha.bin").string() + "\n";
    std::uint32_t stored = 0;
    // The colours start after 16 bytes and take four bytes per id, so id 9 lies at 16 + 36 = 52.
    // Copying avoids reading an int through a pointer that may not be aligned.
    std::memcpy(&stored, alpha.data() + 16 + 4 * 9, 4);
    EXPECT_EQ(project.GetMaskIdColorMap("e1", {9}, 2).at(9), static_cast<int>(stored));
    const Update third = RandomUpdate(500, 11);
    project.UpdateMaskColorMap("e1", third.ids, third.colours, 2);
    ops += third.Line("e1", 2);

    // Every id at once, in map 255.
    const Update all = RandomUpdate(65536, 12, true);
    // The highest map number a byte can hold, together with the full range of ids.
    project.UpdateMaskColorMap("e2", all.ids, all.colours, 255);
    ops += all.Line("e2", 255);

    // Maps of another shape, cut short or empty count as missing.
    int map = 3;
    // The four kinds use maps 3 to 6. Each is first read as damaged, then updated, so the script
    // can also check that the update started from the default palette and not from the damaged
    // bytes.
    for (const char* kind : {"small", "r8", "short", "empty"}) {
      ASSERT_TRUE(project.GetDBAccessor().PutRaw("e2::maskColorMap::" + std::to_string(map), WriteMap(kind)));
      ops += "base\te2\t" + std::to_string(map) + "\t" + File(std::string("map_") + kind + ".bin").string() + "\n";
      LogCapture log;
      EXPECT_EQ(project.GetMaskIdColorMap("e2", {0, 25}, static_cast<std::uint8_t>(map)),
                (std::map<std::uint16_t, int>{{0, Packed(255, 0, 0)}, {25, Packed(128, 255, 0, 255)}}))
          << kind;
      // Counted before the update below, so the single warning belongs to the read alone. The
      // capture is made anew in each round.
      EXPECT_EQ(log.Count("W: The mask colour map \"e2::maskColorMap::" + std::to_string(map) + "\""), 1u)
          << log.Text();
      const Update update = RandomUpdate(40, 20 + map);
      project.UpdateMaskColorMap("e2", update.ids, update.colours, static_cast<std::uint8_t>(map));
      ops += update.Line("e2", map);
      ++map;
    }

    // A colour list short of four bytes per id is refused before anything
    // is written: no map appears, and a stored one keeps its bytes.
    LogCapture log;
    // Two ids need eight bytes and get seven. Map 9 has no record yet, so it must still be absent
    // afterwards.
    project.UpdateMaskColorMap("e1", {1, 2}, {1, 2, 3, 4, 5, 6, 7}, 9);
    ops += "absent\te1\t9\n";
    ASSERT_TRUE(project.GetDBAccessor().PutRaw("e2::maskColorMap::8", alpha));
    // One id needs four bytes and gets three, this time over a stored map, whose bytes are
    // compared with the file they came from.
    project.UpdateMaskColorMap("e2", {1}, {1, 2, 3}, 8);
    ops += "raw\te2\t8\t" + File("map_alpha.bin").string() + "\n";
    EXPECT_EQ(log.Count("E: The colours for mask colour map"), 2u) << log.Text();
    // The experiment must exist.
    project.UpdateMaskColorMap("nope", {1}, {1, 2, 3, 4}, 1);
    ops += "absent\tnope\t1\n";
    EXPECT_TRUE(log.Has(k_unregistered));
  }
  // Written and checked only now, when the block above has destroyed the project.
  TestSupport::WriteFileBytes(File("ops.txt"), ops);
  EXPECT_EQ(Oracle("maps " + ShellQuote(Archive().string()) + " " + ShellQuote(File("ops.txt").string())), "ok");
}

TEST_F(MetaFixture, WithoutAStoredMapIdsShowTheDefaultPalette) {
  Project project(m_impl);
  project.AddExperiment("e");
  // Entry id % 24, packed red | green << 8 | blue << 16 | alpha << 24,
  // opaque but for id 0 (no mask); each distinct id once.
  EXPECT_EQ(project.GetMaskIdColorMap("e", {25, 0, 24, 25, 65535}, 1),
            (std::map<std::uint16_t, int>{{0, Packed(255, 0, 0)},
                                          {24, Packed(255, 0, 0, 255)},
                                          {25, Packed(128, 255, 0, 255)},
                                          {65535, Packed(255, 0, 192, 255)}}));
  EXPECT_TRUE(project.GetMaskIdColorMap("e", {}, 1).empty());
  LogCapture log;
  EXPECT_TRUE(project.GetMaskIdColorMap("nope", {1}, 1).empty());
  EXPECT_TRUE(log.Has(k_unregistered));
  // Reading creates nothing.
  std::string value;
  EXPECT_FALSE(Db().GetRaw("e::maskColorMap::1", value));
}

// The old map stays whole when the write of the new one fails: it is
// replaced in one write, not deleted first.
TEST_F(MetaFixture, AColourMapWhoseWriteFailsKeepsItsEarlierColours) {
  Project project(m_impl);
  project.AddExperiment("e");
  project.UpdateMaskColorMap("e", {5}, {50, 60, 70, 0}, 1);
  std::string before;
  // Kept as raw bytes so that the comparison after the failed write covers the whole record, not
  // just the ids that are asked for.
  ASSERT_TRUE(Db().GetRaw("e::maskColorMap::1", before));
  LogCapture log;
  {
    // The limit object lives only for this block, so the reads below run without it.
    const DatabaseGrowthLimit limit(m_temp.Path() / ".brain_meta", 300);
    // Id 5 gets another colour and id 6 is new, so an update that went through would change the
    // record in two places.
    project.UpdateMaskColorMap("e", {5, 6}, {1, 1, 1, 0, 2, 2, 2, 0}, 1);
  }
  EXPECT_TRUE(log.Has("E: The mask colour map \"e::maskColorMap::1\" could not be written")) << log.Text();
  std::string after;
  ASSERT_TRUE(Db().GetRaw("e::maskColorMap::1", after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(project.GetMaskIdColorMap("e", {5}, 1).at(5), Packed(50, 60, 70, 255));
}

// ---------------------------------------------------------------------------
// Names and tags

TEST_F(MaskArchiveTest, NamesAndTagsFollowTheirRulesAndAreStoredAsStringLists) {
  {
    Project project = OpenFresh();
    project.AddExperiment("e");
    project.AddExperiment("f");
    project.RenameMask("e", "Nucleus", 7);
    // An id without a name answers with its own number. The answer follows the request in order
    // and keeps repeats, unlike the colour map, which holds each id once.
    EXPECT_EQ(project.GetMaskNamesByIDs("e", {7, 300, 7}), (Strings{"Nucleus", "300", "Nucleus"}));
    project.ResetMaskNames("e", {7});
    EXPECT_EQ(project.GetMaskNamesByIDs("e", {7, 300}), (Strings{"7", "300"}));
    // An empty name reads like no name, but it is stored: the records below expect an empty string
    // for id 9, whereas the reset id 7 has no record at all.
    project.RenameMask("e", "", 9);
    EXPECT_EQ(project.GetMaskNamesByIDs("e", {9}), (Strings{"9"}));
    project.RenameMask("e", "Soma", 8);

    EXPECT_TRUE(project.CreateMaskTag("e", "a"));
    EXPECT_FALSE(project.CreateMaskTag("e", "a"));
    EXPECT_TRUE(project.CreateMaskTag("e", "b"));
    EXPECT_TRUE(project.CreateMaskTag("e", "c"));
    // An unknown tag refuses the whole call, also the known tag before it.
    EXPECT_FALSE(project.AddTagsToMask("e", {"a", "zzz"}, 5));
    EXPECT_TRUE(project.GetMaskTagsByID("e", 5).empty());
    EXPECT_TRUE(project.AddTagsToMask("e", {"a"}, 5));
    EXPECT_FALSE(project.AddTagsToMask("e", {"a"}, 5));
    EXPECT_FALSE(project.AddTagsToMask("e", {}, 5));
    // True means that at least one tag was added. The id already has "a", so "c" and "b" are
    // appended in the order given; the repeat and the empty list above add nothing and answer
    // false.
    EXPECT_TRUE(project.AddTagsToMask("e", {"c", "b", "a"}, 5));
    EXPECT_EQ(project.GetMaskTagsByID("e", 5), (Strings{"a", "c", "b"}));
    EXPECT_FALSE(project.DeleteMaskTags("e", {"none", "other"}));
    // One known tag is enough here, unlike in AddTagsToMask, where one unknown tag refuses the
    // call.
    EXPECT_TRUE(project.DeleteMaskTags("e", {"c", "none"}));
    EXPECT_EQ(project.GetMaskTags("e"), (Strings{"a", "b"}));
    // The id keeps its copy of a deleted tag; removal needs no vocabulary.
    EXPECT_EQ(project.GetMaskTagsByID("e", 5), (Strings{"a", "c", "b"}));
    // Removing "c" succeeds although the vocabulary lost it above, and "zzz" is passed over. The
    // second call finds nothing left to remove and answers false.
    EXPECT_TRUE(project.RemoveTagsFromMask("e", {"c", "zzz"}, 5));
    EXPECT_FALSE(project.RemoveTagsFromMask("e", {"c"}, 5));
    EXPECT_TRUE(project.AddTagsToMask("e", {"b"}, 6));

    // In the current experiment only; the colours stay.
    project.RenameMask("e", "Gone", 6);
    project.UpdateMaskColorMap("e", {6}, {1, 2, 3, 4}, 1);
    project.RenameMask("f", "Other", 6);
    // RemoveMaskNameAndTagsByID takes no experiment, so the one selected last decides. This call
    // names "e" after the rename in "f"; without it the removal would no longer be sure to hit
    // "e", whose name and tags for id 6 must go while "f" keeps "Other".
    ASSERT_TRUE(project.CreateMaskTag("e", "x"));
    project.RemoveMaskNameAndTagsByID(6);
    EXPECT_EQ(project.GetMaskIdColorMap("e", {6}, 1).at(6), Packed(1, 2, 3, 255));

    // A tag list of a mask in another experiment is its own.
    EXPECT_TRUE(project.GetMaskTags("f").empty());
    // The tag "a" exists only in the vocabulary of "e", so "f" refuses it.
    EXPECT_FALSE(project.AddTagsToMask("f", {"a"}, 5));
  }
  // Bars separate the entries of a list. The vocabulary has lost "c" and gained "x", while id 5
  // lost its own "c" by the explicit removal. The current experiment is "f" because the last calls
  // name it, even though the very last one was refused.
  const std::string expect =
      "e::mask::7\tmissing\n"
      "e::mask::9\tstring\t\n"
      "e::mask::8\tstring\tSoma\n"
      "e::mask::6\tmissing\n"
      "e::maskSpecificTags::6\tmissing\n"
      "f::mask::6\tstring\tOther\n"
      "e::maskTags\tstrings\ta|b|x\n"
      "e::maskSpecificTags::5\tstrings\ta|b\n"
      "f::maskTags\tmissing\n"
      "currentExp\tstring\tf\n";
  TestSupport::WriteFileBytes(File("expect.txt"), expect);
  EXPECT_EQ(Oracle("records " + ShellQuote(Archive().string()) + " " + ShellQuote(File("expect.txt").string())),
            "ok");
}

TEST_F(MetaFixture, UnregisteredExperimentsAnswerNothingAndWriteNothing) {
  Project project(m_impl);
  LogCapture log;
  EXPECT_TRUE(project.GetMaskNamesByIDs("nope", {1}).empty());
  EXPECT_TRUE(project.GetMaskTags("nope").empty());
  EXPECT_FALSE(project.CreateMaskTag("nope", "a"));
  EXPECT_FALSE(project.DeleteMaskTags("nope", {"a"}));
  EXPECT_FALSE(project.AddTagsToMask("nope", {"a"}, 1));
  EXPECT_FALSE(project.RemoveTagsFromMask("nope", {"a"}, 1));
  EXPECT_TRUE(project.GetMaskTagsByID("nope", 1).empty());
  project.RenameMask("nope", "x", 1);
  project.ResetMaskNames("nope", {1});
  EXPECT_FALSE(project.ImportMaskSettingsCSV("nope", (m_temp.Path() / "none.csv").string()));
  EXPECT_FALSE(project.ExportMaskSettingsCSV("nope", {1}, (m_temp.Path() / "out.csv").string()));
  // One warning for each of the eleven calls above, so adding or dropping a call changes this
  // number.
  EXPECT_EQ(log.Count(std::string("W: ") + k_unregistered), 11u) << log.Text();
  // The experiment has to be checked before the file is opened, or an empty file would be left
  // behind.
  EXPECT_FALSE(std::filesystem::exists(m_temp.Path() / "out.csv"));
  std::string value;
  EXPECT_FALSE(Db().GetRaw("nope::mask::1", value));
  EXPECT_FALSE(Db().GetRaw("nope::maskTags", value));
}

// Records from other programs: short, empty or with counts that lie read as
// missing with one warning each, and nothing throws.
TEST_F(MetaFixture, DamagedMaskRecordsReadAsMissingWithOneWarning) {
  Project project(m_impl);
  project.AddExperiment("e");
  ProjectIO::DBAccessor db = Db();
  // Two bytes are too few for a four-byte length. The explicit size is needed because the zero
  // byte would otherwise end the literal.
  ASSERT_TRUE(db.PutRaw("e::mask::7", std::string("\x05\x00", 2)));
  // The length says nine bytes and only three follow.
  ASSERT_TRUE(db.PutRaw("e::mask::8", std::string("\x09\x00\x00\x00Nuc", 7)));
  ASSERT_TRUE(db.PutRaw("e::maskTags", ""));
  // A count of 2147483647 with no entries behind it. Reserving memory for it before checking the
  // size of the record could throw.
  ASSERT_TRUE(db.PutRaw("e::maskSpecificTags::3", std::string("\xff\xff\xff\x7f", 4)));
  LogCapture log;
  EXPECT_NO_THROW({
    EXPECT_EQ(project.GetMaskNamesByIDs("e", {7, 8}), (Strings{"7", "8"}));
    EXPECT_TRUE(project.GetMaskTags("e").empty());
    EXPECT_TRUE(project.GetMaskTagsByID("e", 3).empty());
  });
  // These counts must come before the CreateMaskTag call below, which works on the damaged
  // e::maskTags again while the same capture is open.
  for (const char* key : {"e::mask::7", "e::mask::8", "e::maskTags", "e::maskSpecificTags::3"}) {
    EXPECT_EQ(log.Count(std::string("W: The metadata record \"") + key + "\" cannot be read"), 1u) << key;
  }
  // A write replaces what could not be read.
  EXPECT_NO_THROW(EXPECT_TRUE(project.CreateMaskTag("e", "a")));
  EXPECT_EQ(project.GetMaskTags("e"), (Strings{"a"}));
}

// ---------------------------------------------------------------------------
// Settings file

TEST_F(MaskArchiveTest, TheExportedSettingsFileReadsWithPythonsCsvModule) {
  const fs::path csv = File("settings.csv");
  const fs::path many = File("many.csv");
  {
    Project project = OpenFresh();
    project.AddExperiment("e");
    project.RenameMask("e", "Two", 2);
    project.RenameMask("e", "Five", 5);
    project.RenameMask("e", "Inner; part", 40000);
    project.UpdateMaskColorMap("e", {2}, {9, 8, 7, 6}, 1);
    // Another colour map does not reach the file.
    project.UpdateMaskColorMap("e", {5}, {1, 1, 1, 1}, 2);
    ASSERT_TRUE(project.ExportMaskSettingsCSV("e", {5, 2, 5}, csv.string()));
    // The ids 5, 2, 5 come out ascending and once each. Id 2 has its colour from map 1 without the
    // fourth byte; id 5 shows its palette colour, since its 1, 1, 1 went into map 2.
    EXPECT_EQ(TestSupport::ReadFileBytes(csv), "id,name,r,g,b\n2,Two,9,8,7\n5,Five,112,255,64\n");
    // Mixes named and unnamed ids with both ends of the id range. This file is checked only by the
    // script below.
    ASSERT_TRUE(project.ExportMaskSettingsCSV("e", {40000, 3, 65535, 0, 2}, many.string()));
    // A folder that does not exist opens no file.
    LogCapture log;
    EXPECT_FALSE(project.ExportMaskSettingsCSV("e", {1}, (File("no folder") / "x.csv").string()));
    EXPECT_TRUE(log.Has("E: The mask settings file")) << log.Text();
  }
  const std::string archive = ShellQuote(Archive().string());
  // The script gets the ids as the export got them, unsorted and with the repeat.
  EXPECT_EQ(Oracle("csv " + ShellQuote(csv.string()) + " " + archive + " e 5 2 5"), "ok");
  EXPECT_EQ(Oracle("csv " + ShellQuote(many.string()) + " " + archive + " e 40000 3 65535 0 2"), "ok");
}

TEST_F(MaskArchiveTest, ImportsOfPythonWrittenSettingsFiles) {
  struct Case {
    // Names the variant the script writes, the file and the experiment it is imported into. An
    // experiment of its own keeps the result of one file out of the next.
    const char* kind;
    bool imported;
  };
  const Case cases[] = {{"crlf", true},     {"noheader", true},  {"sixth", true},
                        {"red300", true},   {"nodigits", false}, {"beyond32", false}};
  {
    Project project = OpenFresh();
    for (const Case& c : cases) {
      const fs::path file = File(std::string(c.kind) + ".csv");
      ASSERT_EQ(Oracle(std::string("writecsv ") + c.kind + " " + ShellQuote(file.string())), "ok");
      project.AddExperiment(c.kind);
      LogCapture log;
      EXPECT_EQ(project.ImportMaskSettingsCSV(c.kind, file.string()), c.imported) << c.kind;
      if (!c.imported) {
        EXPECT_EQ(log.Count("E: The mask settings file " + file.string() + " was not imported: line 3"), 1u)
            << log.Text();
      }
    }
    // A red of 300 is cut to one byte: 300 - 256 = 44.
    EXPECT_EQ(project.GetMaskIdColorMap("red300", {12}, 1).at(12), Packed(44, 0, 0, 255));
    EXPECT_EQ(project.GetMaskNamesByIDs("red300", {5}), (Strings{"Wrapped"}));
    EXPECT_EQ(project.GetMaskNamesByIDs("noheader", {4, 5}), (Strings{"4", "Kept"}));
    EXPECT_EQ(project.GetMaskNamesByIDs("sixth", {6, 7}), (Strings{"6", "Seven"}));
    EXPECT_EQ(project.GetMaskIdColorMap("sixth", {7}, 1).at(7), Packed(10, 20, 30, 255));
    // After the refused import id 1 still answers with its number.
    EXPECT_EQ(project.GetMaskNamesByIDs("nodigits", {1}), (Strings{"1"}));
    EXPECT_FALSE(project.ImportMaskSettingsCSV("crlf", File("missing.csv").string()));
  }
  // Runs over the refused kinds too, so the script also checks what the archive holds for an
  // experiment whose import failed.
  for (const Case& c : cases) {
    EXPECT_EQ(Oracle("import " + ShellQuote(Archive().string()) + " " + c.kind + " " +
                     ShellQuote(File(std::string(c.kind) + ".csv").string())),
              "ok")
        << c.kind;
  }
}

}  // namespace
