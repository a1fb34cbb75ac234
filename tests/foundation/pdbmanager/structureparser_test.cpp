// The structure readers' base: element styles from the slot table, and the
// residue dictionary: the packed files against gemmi's reading of their
// source (scripts/check_het_dictionary.py), lookups, the name matching rules
// and damaged dictionaries given to one reader through StructureParserProbe.
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/pdbmanager/pdbparser.h"
#include "foundation/pdbmanager/residuedictionary.h"
#include "support/dataarchive.h"
#include "support/logcapture.h"
#include "support/structureparserprobe.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

class StructureParserTest : public ::testing::Test {
 protected:
  // Runs before each test. The tests read the packed dictionary through the mounted archive, and a
  // fatal failure here keeps the test body from running without it.
  void SetUp() override { ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF)); }
};

TEST_F(StructureParserTest, ElementStylesComeFromTheSlotTable) {
  struct Case {
    const char* symbol;
    const char* code;
    std::uint32_t red, green, blue;
    float radius;
  };
  const Case cases[] = {
      {"C ", "C ", 35, 35, 35, 0.85f},    {"CA", "CA", 61, 255, 0, 0.9f},    {"CO", "CO", 240, 144, 160, 0.9f},
      {"CU", "CU", 200, 128, 51, 0.9f},   {"FE", "FE", 224, 102, 51, 0.9f},  {"H ", "H ", 255, 255, 255, 0.6f},
      {"K ", "K ", 143, 64, 212, 0.9f},   {"MG", "MG", 138, 255, 0, 0.9f},   {"MN", "MN", 156, 122, 199, 0.9f},
      {"N ", "N ", 135, 200, 255, 0.775f}, {"NA", "NA", 171, 92, 242, 0.9f}, {"O ", "O ", 255, 13, 13, 0.76f},
      {"P ", "P ", 254, 128, 0, 0.9f},    {"S ", "S ", 255, 255, 48, 0.9f},  {"V ", "V ", 166, 166, 171, 0.9f},
      {"ZN", "ZN", 125, 128, 176, 0.9f},
      // A blank symbol falls in vanadium's slot.
      {"  ", "V ", 166, 166, 171, 0.9f},
      // No entry: the default.
      {"XX", "  ", 0, 204, 0, 0.9f},      {"Fe", "  ", 0, 204, 0, 0.9f},
      // Characters above 127 are in no slot.
      {"\xC3" "A", "  ", 0, 204, 0, 0.9f}, {"A\xE9", "  ", 0, 204, 0, 0.9f}, {"\xFF\xFF", "  ", 0, 204, 0, 0.9f},
  };
  PDBParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    // A new atom for each case, so a colour or radius left by the previous symbol cannot make a
    // later case pass.
    Atom atom;
    parser.ApplyElementStyle(atom, c.symbol);
    EXPECT_EQ(std::string(atom.elementCode.data(), 2), c.code);
    EXPECT_EQ(atom.red, c.red);
    EXPECT_EQ(atom.green, c.green);
    EXPECT_EQ(atom.blue, c.blue);
    // An exact comparison of floats: the reader's radii have to be the same float values as the
    // literals above, not merely close to them.
    EXPECT_EQ(atom.radiusFactor, c.radius);
  }
}

TEST_F(StructureParserTest, ParseIntFieldReadsFromTheRight) {
  // Reading from the right ends at the first blank after a digit, so "1 2" gives 2. A letter
  // counts by its distance from '0': in " 52A" the A is 65 - 48 = 17, and 17 + 2 * 10 + 5 * 100 =
  // 537. Text without digits gives 0.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"", 0}, {"    1", 1}, {"12345", 12345}, {"  -42", -42}, {"1 2", 2}, {" 52A", 537}, {"-", 0}, {"   ", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(StructureParser::ParseIntField(text), value) << text;
}

// Reads a whole file of the mounted archive. A failed open is recorded as a test failure and gives
// an empty string; EXPECT is used because the ASSERT macros cannot return from a function with a
// result.
std::string Resource(const std::string& name) {
  VF::FileHandle file = VF::FileSystem::OpenFile(name);
  EXPECT_TRUE(file.Valid()) << name;
  if (!file.Valid()) return {};
  std::string bytes(file.GetSize(), '\0');
  EXPECT_TRUE(file.Read(bytes.data(), bytes.size()));
  return bytes;
}

TEST_F(StructureParserTest, PackedDictionaryHoldsGemmisBondsOfTheSource) {
  TestSupport::TempDir dir;
  // The script runs in a process of its own and takes paths, so both files are first copied out of
  // the archive to disk.
  TestSupport::WriteFileBytes(dir / "het_dictionary_header", Resource("het_dictionary_header"));
  TestSupport::WriteFileBytes(dir / "het_dictionary", Resource("het_dictionary"));
  std::string output;
  const std::string command =
      std::string(VOXMIRA_PYTHON) + " " +
      TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/check_het_dictionary.py") + " " +
      TestSupport::ShellQuote((dir / "het_dictionary_header").string()) + " " +
      TestSupport::ShellQuote((dir / "het_dictionary").string());
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  // The whole output is compared, so packed files for which the script prints other figures fail
  // here even when it exits with 0.
  EXPECT_EQ(output, "ok 100 2258\n");
}

TEST_F(StructureParserTest, FirstSecondAndLastResiduesOfTheHeaderAreFound) {
  const ResidueDictionary& dictionary = ResidueDictionary::Shared();
  // Three records at least keep the indexes 0, 1 and last distinct, and keep the subtraction below
  // from wrapping round on an empty dictionary.
  ASSERT_GE(dictionary.GetRecordCount(), 3u);
  PDBParser parser;
  for (const std::size_t index : {std::size_t{0}, std::size_t{1}, dictionary.GetRecordCount() - 1}) {
    const ResidueTemplate record = dictionary.GetRecord(index);
    SCOPED_TRACE(std::string(record.name, 3));
    const ResidueTemplate* found = parser.FindResidueTemplate(record.name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->offset, record.offset);
    EXPECT_EQ(found->count, record.count);
    // The second lookup comes from the cache, with the same record.
    EXPECT_EQ(parser.FindResidueTemplate(record.name), found);
  }
  EXPECT_EQ(parser.FindResidueTemplate("ZZZ"), nullptr);
  EXPECT_NE(parser.FindResidueTemplate("ALA"), nullptr);
}

// Hand-made dictionaries: header records and atom entries.
std::string Record(const char* name, std::uint32_t offset, std::uint32_t count) {
  // Builds one header record of 12 bytes: three of the name, a blank, then offset and count. The
  // name must have at least three characters, since three are read whatever its length.
  std::string bytes(name, 3);
  bytes += ' ';
  for (const std::uint32_t value : {offset, count}) {
    // Low byte first, whatever the host's byte order: an offset of 1000, or 0x3E8, becomes E8 03
    // 00 00.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// Builds one body entry: a name of four bytes, one byte with the number of bonded atoms, then four
// bytes for each of them. Entry("CA  ", {"N   ", "OXT "}) is therefore 4 + 1 + 8 = 13 bytes. Names
// have to be padded to four characters, and the count byte holds at most 255.
std::string Entry(const char* name, const std::vector<const char*>& bonded) {
  std::string bytes(name, 4);
  bytes += static_cast<char>(bonded.size());
  for (const char* other : bonded) bytes.append(other, 4);
  return bytes;
}

// Keeps the atoms in the order given, which matters because the first matching atom wins. Atom
// names are copied as four bytes, so their blanks decide the column the name stands in.
Residue MakeResidue(const char* name, const std::vector<std::pair<std::int64_t, const char*>>& atoms) {
  Residue residue;
  std::memcpy(residue.name.data(), name, 3);
  for (const auto& [serial, atomName] : atoms) {
    Atom atom;
    atom.serial = serial;
    std::memcpy(atom.name.data(), atomName, 4);
    residue.atoms.push_back(atom);
  }
  return residue;
}

// Reduces bonds to their serials but keeps order, direction and duplicates, so the comparisons
// below check all three.
std::vector<std::pair<std::int64_t, std::int64_t>> Pairs(const Residue& residue) {
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  for (const Bond& bond : residue.bonds) pairs.emplace_back(bond.first.serial, bond.second.serial);
  return pairs;
}

using PairList = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST_F(StructureParserTest, DictionaryNamesMatchAsTheTwoRulesSayAndTheFirstAtomWins) {
  // XYZ: "CA  " bonded to "N   " and "OXT " (absent), then "N   " to "CA  "
  // once more: bonds are added as listed, duplicates included. "QQ  " is
  // absent: the entries after it still count.
  const std::string body = Entry("QQ  ", {"CA  "}) + Entry("CA  ", {"N   ", "OXT "}) + Entry("N   ", {"CA  "});
  const ResidueDictionary dictionary(Record("XYZ", 0, 3), body);
  struct Case {
    const char* what;
    std::vector<std::pair<std::int64_t, const char*>> atoms;
    PairList expected;
  };
  // A dictionary name matches an atom name as it stands or moved one column right: "CA  " matches
  // "CA  " and " CA " but not "  CA". In the third case CA resolves to 7 and N to 9, so the CA
  // entry gives {7, 9}, its absent OXT nothing, and the N entry {9, 7}.
  const Case cases[] = {
      {"one-letter element names", {{1, " CA "}, {2, " N  "}}, {{1, 2}, {2, 1}}},
      {"two-letter names", {{1, "CA  "}, {2, "N   "}}, {{1, 2}, {2, 1}}},
      {"both forms, the first in file order wins", {{7, "CA  "}, {8, " CA "}, {9, " N  "}}, {{7, 9}, {9, 7}}},
      {"the other order", {{8, " CA "}, {7, "CA  "}, {9, " N  "}}, {{8, 9}, {9, 8}}},
      {"alternate positions resolve to the first", {{1, " CA "}, {2, " CA "}, {3, " N  "}, {4, " N  "}},
       {{1, 3}, {3, 1}}},
      {"names of other columns do not match", {{1, "  CA"}, {2, " N  "}}, {}},
      {"without the first listed atom", {{2, " N  "}, {3, " C  "}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PDBParser parser;
    StructureParserProbe::UseDictionary(parser, dictionary);
    Residue residue = MakeResidue("XYZ", c.atoms);
    parser.AddResidueBonds(residue);
    EXPECT_EQ(Pairs(residue), c.expected);
  }
}

TEST_F(StructureParserTest, AResidueLackingTheFirstListedAtomGetsTheOthersBonds) {
  const std::string body = Entry("N   ", {"CA  "}) + Entry("CA  ", {"C   ", "CB  "}) + Entry("C   ", {"O   "});
  const ResidueDictionary dictionary(Record("ALA", 0, 3), body);
  PDBParser parser;
  StructureParserProbe::UseDictionary(parser, dictionary);
  Residue residue = MakeResidue("ALA", {{2, " CA "}, {3, " C  "}, {4, " O  "}, {5, " CB "}});
  parser.AddResidueBonds(residue);
  // The order is that of the dictionary, not of the atoms: the N entry is passed over, CA gives
  // 2-3 and then 2-5 as its list names C before CB, and C gives 3-4 last.
  EXPECT_EQ(Pairs(residue), (PairList{{2, 3}, {2, 5}, {3, 4}}));
}

TEST_F(StructureParserTest, AShortHeaderMakesEveryResidueUnknownWithItsLine) {
  // One byte short of the 12 of a record, so the header holds no complete record and the intact
  // body is never reached.
  const ResidueDictionary dictionary(Record("ALA", 0, 1).substr(0, 11), Entry("N   ", {"CA  "}));
  EXPECT_EQ(dictionary.GetRecordCount(), 0u);
  PDBParser parser;
  StructureParserProbe::UseDictionary(parser, dictionary);
  TestSupport::LogCapture log;
  for (int i = 0; i < 2; ++i) {
    Residue residue = MakeResidue("ALA", {{1, " N  "}, {2, " CA "}});
    parser.AddResidueBonds(residue);
    EXPECT_TRUE(residue.bonds.empty());
  }
  Residue other = MakeResidue("GLY", {{1, " N  "}});
  parser.AddResidueBonds(other);
  // Two calls give two lines: an unknown residue is reported each time, not once per name.
  EXPECT_EQ(log.Count("Residue information for \"ALA\" not found in HET Dictionary\n"), 2u) << log.Text();
  EXPECT_EQ(log.Count("Residue information for \"GLY\" not found in HET Dictionary\n"), 1u) << log.Text();
}

// A record whose offset or count runs past the body ends that residue's
// walk with a line; the entries before the end still give their bonds.
TEST_F(StructureParserTest, EntriesRunningPastTheBodyEndTheWalkWithALine) {
  const std::string body = Entry("N   ", {"CA  "}) + Entry("CA  ", {"C   "});
  struct Case {
    const char* what;
    std::string header;
    std::string body;
    PairList expected;
  };
  // Each entry takes 4 + 1 + 4 = 9 bytes, so the body has 18. Cutting two bytes leaves the second
  // entry half of its bonded name; keeping 11 leaves it two bytes of its own name. In both cases
  // the first entry is whole and still gives 1-2. A count of 5 walks both entries before it runs
  // out.
  const Case cases[] = {
      {"offset past the end", Record("ALA", 1000, 1), body, {}},
      {"offset at the end", Record("ALA", static_cast<std::uint32_t>(body.size()), 1), body, {}},
      {"count past the end", Record("ALA", 0, 5), body, {{1, 2}, {2, 3}}},
      {"bonded names cut short", Record("ALA", 0, 2), body.substr(0, body.size() - 2), {{1, 2}}},
      {"entry cut inside its name", Record("ALA", 0, 2), body.substr(0, 11), {{1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ResidueDictionary dictionary(c.header, c.body);
    PDBParser parser;
    StructureParserProbe::UseDictionary(parser, dictionary);
    TestSupport::LogCapture log;
    Residue residue = MakeResidue("ALA", {{1, " N  "}, {2, " CA "}, {3, " C  "}});
    parser.AddResidueBonds(residue);
    EXPECT_EQ(Pairs(residue), c.expected);
    EXPECT_EQ(log.Count("The residue dictionary's entries of \"ALA\" run past its end"), 1u) << log.Text();
  }
}

TEST_F(StructureParserTest, ACancelStopsLookupsAndTheWalk) {
  const ResidueDictionary dictionary(Record("ALA", 0, 1) + Record("GLY", 0, 1), Entry("N   ", {"CA  "}));
  PDBParser parser;
  StructureParserProbe::UseDictionary(parser, dictionary);
  // This lookup has to come before the cancel: it puts ALA in the cache, so that the walk further
  // down is stopped by the cancel and not by a missing record. GLY is in the header too, so its
  // null result also comes from the cancel.
  ASSERT_NE(parser.FindResidueTemplate("ALA"), nullptr);
  parser.Cancel();
  // A miss of the cache searches no more; the cached record is still there,
  // but the walk stops before its first entry.
  EXPECT_EQ(parser.FindResidueTemplate("GLY"), nullptr);
  Residue residue = MakeResidue("ALA", {{1, " N  "}, {2, " CA "}});
  parser.AddResidueBonds(residue);
  EXPECT_TRUE(residue.bonds.empty());
}

// A cancel during a walk stops it after the entry being walked: of three
// entries, the bonds of the first stand and the next two are not read.
TEST_F(StructureParserTest, ACancelDuringAWalkStopsAfterTheCurrentEntry) {
  const ResidueDictionary dictionary(Record("ALA", 0, 3),
                                     Entry("N   ", {"CA  "}) + Entry("CA  ", {"C   "}) + Entry("C   ", {"O   "}));
  PDBParser parser;
  StructureParserProbe::UseDictionary(parser, dictionary);
  int walked = 0;
  StructureParserProbe::AfterEachEntry(parser, [&] {
    // Cancelling from the callback, on the walking thread itself, fixes the moment exactly; a
    // second thread would make the number of walked entries depend on timing. Without the cancel
    // the bonds would be 1-2, 2-3 and 3-4.
    if (++walked == 1) parser.Cancel();
  });
  Residue residue = MakeResidue("ALA", {{1, " N  "}, {2, " CA "}, {3, " C  "}, {4, " O  "}});
  parser.AddResidueBonds(residue);
  EXPECT_EQ(walked, 1);
  EXPECT_EQ(Pairs(residue), (PairList{{1, 2}}));
}

TEST_F(StructureParserTest, AMissingDictionaryFileIsEmptyWithOneLineNamingIt) {
  TestSupport::LogCapture log;
  // Only the header's name is wrong. The body must still be loaded, so one missing file does not
  // discard the other.
  const ResidueDictionary dictionary = ResidueDictionary::Load("no_such_dictionary_header", "het_dictionary");
  EXPECT_EQ(dictionary.GetRecordCount(), 0u);
  EXPECT_FALSE(dictionary.GetBody().empty());
  EXPECT_EQ(log.Count("no_such_dictionary_header"), 1u) << log.Text();
  // The closing quote is part of the searched text, so this finds the body's name only where it is
  // quoted in full, not as the start of a longer name.
  EXPECT_EQ(log.Count("het_dictionary\""), 0u) << log.Text();
}

// The first readers of a process, made at once on several threads, load the
// dictionary once and all see it whole.
TEST_F(StructureParserTest, ReadersMadeAtOnceShareOneLoadedDictionary) {
  constexpr int k_threads = 6;
  // Both vectors get their full size before a thread starts. Each thread writes only its own
  // elements, so no lock is needed as long as neither vector is resized.
  std::vector<const ResidueTemplate*> found(k_threads, nullptr);
  std::vector<std::uint32_t> counts(k_threads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < k_threads; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([i, &found, &counts] {
      PDBParser parser;
      found[static_cast<std::size_t>(i)] = parser.FindResidueTemplate("ALA");
      if (found[static_cast<std::size_t>(i)] != nullptr) {
        // The count is copied while this thread's parser still lives; after the join the pointers
        // are not followed, only the counts are read.
        counts[static_cast<std::size_t>(i)] = found[static_cast<std::size_t>(i)]->count;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // A count stays 0 when that thread did not find ALA, so this catches a reader that saw an empty
  // or partly loaded dictionary.
  for (int i = 0; i < k_threads; ++i) EXPECT_GT(counts[static_cast<std::size_t>(i)], 0u) << i;
  EXPECT_EQ(&ResidueDictionary::Shared(), &ResidueDictionary::Shared());
}

}  // namespace
