// The PDB reader against the structures that scripts/pdb_model.py builds from
// gemmi's atoms (Biopython's for the files gemmi refuses, and as a second
// check of every file both read), on the real files that Biopython's and
// PyMOL's Debian packages ship; the reader's edge cases on hand-written
// files; the cache form of what it read.
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/pdbmanager/pdbparser.h"
#include "foundation/pdbmanager/pdbstructure.h"
#include "structuredescription.h"
#include "structurefiles.h"
#include "support/dataarchive.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;
using StructureTests::Describe;
using StructureTests::RecordBytes;
using StructureTests::SameDescription;
using StructureTests::SplitModels;

// Both roots end in a slash because the tests build a source by plain concatenation, as in
// k_biopython + "1A8O.pdb.gz".
const std::string k_biopython = "/usr/share/doc/python-biopython-doc/Tests/PDB/";
const std::string k_pymol = "/usr/share/pymol/";

class PDBParserTest : public StructureTests::StructureFileTest {
 protected:
  // With one argument a std::string also lands here, through its conversion to a path, and would
  // be quoted as one file name. A list of already quoted paths must therefore pass its options
  // explicitly, even when they are empty, to reach the other overload.
  static std::string Model(const std::filesystem::path& file, const std::string& options = "") {
    // The quoted text is a std::string, so this call picks the overload below and does not
    // recurse.
    return Model(TestSupport::ShellQuote(file.string()), options);
  }
  // `files`: quoted paths.
  static std::string Model(const std::string& files, const std::string& options) {
    return RunModel("pdb_model.py", files, options);
  }
};

// Written, read back and written again: the same bytes.
void ExpectCacheRoundTrip(const PDBStructure& structure) {
  // `first` has to be a named local: the stream below is built on its raw buffer and reads from it
  // until the end of the function.
  const std::string first = RecordBytes(structure);
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(first.data(), first.size()), VF::Path());
  // A new structure, so the second writing can hold nothing but blank defaults and what
  // ReadStructure put there. Only what the record form carries is compared.
  PDBStructure again;
  ReadStructure(stream, again);
  EXPECT_EQ(RecordBytes(again), first);
}

// With both flags false a file is checked against both readers. Setting both would leave only the
// progress check and the cache round trip, so a file sets at most one.
struct RealFile {
  std::string source;
  // gemmi refuses the file: Biopython is the model.
  bool biopythonOnly;
  // Biopython drops a repeated atom line: gemmi alone is the model.
  bool gemmiOnly;
};

// All files are placed first, then each model reader runs once over its whole list, and only then
// is each file parsed and compared. Of the 16 files gemmi gets 14 (two are Biopython's alone) and
// Biopython gets 15 (one is gemmi's alone).
TEST_F(PDBParserTest, RealFilesEqualTheModelOfGemmisAndBiopythonsAtoms) {
  const std::vector<RealFile> files = {
      {k_biopython + "1A8O.pdb.gz", false, false},
      {k_biopython + "1LCD.pdb.gz", false, false},
      {k_biopython + "2XHE.pdb.gz", false, false},
      {k_biopython + "7DDO.pdb.gz", false, false},
      {k_biopython + "2BEG.pdb.gz", false, false},
      {k_biopython + "a_structure.pdb.gz", false, true},
      {k_biopython + "disordered.pdb", false, false},
      {k_biopython + "occupancy.pdb", false, false},
      {k_biopython + "ions.pdb", false, false},
      {k_pymol + "data/tut/1hpv.pdb", true, false},
      {k_pymol + "data/demo/1tii.pdb", false, false},
      {k_pymol + "test/dat/3al1.pdb", false, false},
      {k_pymol + "test/dat/tiny.pdb", false, false},
      {k_pymol + "test/dat/names.pdb", false, false},
      {k_pymol + "test/dat/odd01.pdb", true, false},
      {k_pymol + "test/dat/odd02.pdb", false, false},
  };
  // One model run per reader for all files: "file PATH" before each.
  std::vector<fs::path> paths;
  std::string gemmiFiles;
  std::string biopythonFiles;
  for (const RealFile& file : files) {
    // Pushed for every file, whatever its flags, so that paths[i] stays the placed copy of
    // files[i] in the loop below.
    paths.push_back(Place(file.source));
    if (!file.biopythonOnly) gemmiFiles += " " + TestSupport::ShellQuote(paths.back().string());
    if (!file.gemmiOnly) biopythonFiles += " " + TestSupport::ShellQuote(paths.back().string());
  }
  // The models come back keyed by path, in the same spelling as path.string(), which is how the
  // loop looks them up. The empty second argument is needed: without it the list would be taken
  // for a single path.
  const std::map<std::string, std::string> byGemmi = SplitModels(Model(gemmiFiles, ""));
  const std::map<std::string, std::string> byBiopython = SplitModels(Model(biopythonFiles, "--biopython"));
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].source);
    const fs::path& path = paths[i];
    // The structure is used only while the parser that returned it is in scope, so each file has
    // its own parser and is described and round-tripped before the iteration ends.
    PDBParser parser;
    const PDBStructure* structure = parser.Parse(path.string());
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(parser.GetProgress(), 100);
    const std::string read = Describe(*structure);
    if (!files[i].biopythonOnly) {
      // Checked before at(), which would throw on a path that the model left out; the assertion
      // names the file through the trace instead.
      ASSERT_EQ(byGemmi.count(path.string()), 1u);
      EXPECT_TRUE(SameDescription(byGemmi.at(path.string()), read)) << "gemmi";
    }
    if (!files[i].gemmiOnly) {
      ASSERT_EQ(byBiopython.count(path.string()), 1u);
      EXPECT_TRUE(SameDescription(byBiopython.at(path.string()), read)) << "Biopython";
    }
    ExpectCacheRoundTrip(*structure);
  }
}

// Every residue is finished once, after its last atom, also when its
// chain's records resume after another chain's: the dictionary's bonds are
// there once, in the interrupted chain's last residue too.
TEST_F(PDBParserTest, ResidueBondsComeOnceWhenAChainResumes) {
  // The chains come in five runs: A, B, C, A, B. A and B are broken off after GLY 1 and resume
  // with waters, so their GLY is followed first by a change of chain and later by a new residue of
  // its own chain. Finishing it at both points would give its bond twice. C never resumes and is
  // the plain case.
  const std::string lines =
      "ATOM      1  N   GLY A   1       0.000   0.000   0.000  1.00  0.00           N\n"
      "ATOM      2  CA  GLY A   1       1.000   0.000   0.000  1.00  0.00           C\n"
      "ATOM      3  N   GLY B   1       0.000   1.000   0.000  1.00  0.00           N\n"
      "ATOM      4  CA  GLY B   1       1.000   1.000   0.000  1.00  0.00           C\n"
      "ATOM      5  N   GLY C   1       0.000   2.000   0.000  1.00  0.00           N\n"
      "ATOM      6  CA  GLY C   1       1.000   2.000   0.000  1.00  0.00           C\n"
      "HETATM    7  O   HOH A   2       5.000   0.000   0.000  1.00  0.00           O\n"
      "HETATM    8  O   HOH A   3       6.000   0.000   0.000  1.00  0.00           O\n"
      "HETATM    9  O   HOH B   2       5.000   1.000   0.000  1.00  0.00           O\n";
  const fs::path path = Write("resumed.pdb", lines);
  PDBParser parser;
  const PDBStructure* structure = parser.Parse(path.string());
  ASSERT_NE(structure, nullptr);
  EXPECT_TRUE(SameDescription(Model(path), Describe(*structure)));
  // Three chains from five runs: a resumed run joins the chain that is already there and does not
  // open a second one with the same letter.
  ASSERT_EQ(structure->chains.size(), 3u);
  for (const Chain& chain : structure->chains) {
    SCOPED_TRACE(std::string(chain.id.data(), 2));
    ASSERT_FALSE(chain.residues.empty());
    // residues[0] is the GLY in all three chains. It has only N and CA, so one bond is all that it
    // can have.
    EXPECT_EQ(chain.residues[0].bonds.size(), 1u) << "the N-CA bond of GLY, once";
  }
}

TEST_F(PDBParserTest, FileWithoutAtomsIsAnEmptyStructureAndOtherSuffixesReadTheSame) {
  PDBParser parser;
  // A file that has content but no atoms is read as a structure without chains, whereas a file of
  // zero bytes is refused with a message (see the test of refused files).
  const PDBStructure* empty = parser.Parse(Place(k_biopython + "d256ba_.ent").string());
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->chains.empty());
  EXPECT_TRUE(empty->bonds.empty());
  // Four words of 4 bytes: version, name length, chain count and bond count, the last three all
  // zero.
  EXPECT_EQ(RecordBytes(*empty).size(), 16u);
  ExpectCacheRoundTrip(*empty);

  const fs::path pdb = Place(k_biopython + "1A8O.pdb.gz");
  PDBParser reference;
  const std::string expected = Describe(*reference.Parse(pdb.string()));
  // The loop variable is a std::string, not the literal's char pointer, so that "1A8O" + suffix
  // concatenates. Each suffix gives a new file name, as copy_file fails on a target that exists.
  for (const std::string suffix : {".ent", ".brk"}) {
    const fs::path copy = m_dir / ("1A8O" + suffix);
    fs::copy_file(pdb, copy);
    PDBParser other;
    const PDBStructure* structure = other.Parse(copy.string());
    ASSERT_NE(structure, nullptr) << suffix;
    EXPECT_EQ(Describe(*structure), expected) << suffix;
  }
}

// A line in the fixed columns: record, serial, name, residue, chain,
// sequence and insertion code, x, y, z, then the rest of the line as given.
std::string AtomLine(const std::string& record, int serial, const std::string& name, const std::string& residue,
                     char chain, int sequence, const std::string& coordinates, const std::string& rest = "",
                     char insertion = ' ') {
  // The fixed part is exactly 30 characters: record in columns 1-6, serial 7-11, name 13-16,
  // residue 18-20, chain 22, sequence 23-26, insertion code 27, then three blanks, so the
  // coordinates start in column 31. The name is padded on the right only: " CA" puts its C in
  // column 14, "CA" in column 13. A value wider than its field would shift all that follows.
  // `rest` is added outside the buffer and so is not cut by its size.
  char text[128];
  std::snprintf(text, sizeof text, "%-6s%5d %-4s %-3s %c%4d%c   %s", record.c_str(), serial, name.c_str(),
                residue.c_str(), chain, sequence, insertion, coordinates.c_str());
  return text + rest;
}

// Three fields of 8 characters, 24 in all: after AtomLine's 30 they fill columns 31-54, and a line
// without `rest` ends there.
const std::string k_xyz = "  11.104   6.134  -6.504";

// The expected texts are written out here and not taken from the model. Coordinates appear as the
// nearest float with nine significant digits, so 6.134 reads as 6.13399982.
TEST_F(PDBParserTest, EdgeCasesOfTheFixedColumns) {
  struct Case {
    std::string what;
    std::string bytes;
    // The description of the structure read.
    std::string expected;
  };
  // Neither line carries a line end: the first two cases add their own, so that the same two atoms
  // are read with each kind. The lines stop at column 54, so the elements N and C can come only
  // from the atom names.
  const std::string a1 = AtomLine("ATOM", 1, " N", "ALA", 'A', 1, k_xyz);
  const std::string a2 = AtomLine("ATOM", 2, " CA", "ALA", 'A', 1, k_xyz);
  const std::string alaAtoms =
      "atom 1 [ N  ] [ALA] [A ] 1 11.1040001 6.13399982 -6.50400019 [N ] 135 200 255 0.774999976\n"
      "atom 2 [ CA ] [ALA] [A ] 1 11.1040001 6.13399982 -6.50400019 [C ] 35 35 35 0.850000024\n";
  // The two atoms appear three times: in the chain's list, in the residue's list and as the two
  // ends of the residue's N-CA bond.
  const std::string alaTwo = "structure chains 1 bonds 0\nchain [A ] atoms 2 residues 1\n" + alaAtoms +
                             "residue [ALA] 1 atoms 2 bonds 1\n" + alaAtoms + "rbond\n" + alaAtoms;
  // Columns that a line does not reach count as absent: the 30-character line gives 0 0 0 for its
  // coordinates and is not refused. The 70-character lines (30 + 24 + 16) end before the element
  // columns, so columns 13-14 decide: " C" gives carbon, "CA" gives calcium with its own colour
  // and radius. Residues are told apart without the insertion code, so 52 and 52A share one
  // residue; it has no bond, as both of its atoms are N.
  const std::vector<Case> cases = {
      {"carriage returns only", a1 + "\r" + a2 + "\r", alaTwo},
      {"carriage return and line feed", a1 + "\r\n" + a2 + "\r\n", alaTwo},
      {"ATOM followed by a letter", AtomLine("ATOMX", 7, " O", "HOH", 'W', 5, k_xyz) + "\n",
       "structure chains 1 bonds 0\nchain [W ] atoms 1 residues 1\n"
       "atom 7 [ O  ] [HOH] [W ] 5 11.1040001 6.13399982 -6.50400019 [O ] 255 13 13 0.75999999\n"
       "residue [HOH] 5 atoms 1 bonds 0\n"
       "atom 7 [ O  ] [HOH] [W ] 5 11.1040001 6.13399982 -6.50400019 [O ] 255 13 13 0.75999999\n"},
      {"a 30-character line", AtomLine("ATOM", 12, " CB", "SER", 'B', 17, "").substr(0, 30) + "\n",
       "structure chains 1 bonds 0\nchain [B ] atoms 1 residues 1\n"
       "atom 12 [ CB ] [SER] [B ] 17 0 0 0 [C ] 35 35 35 0.850000024\n"
       "residue [SER] 17 atoms 1 bonds 0\n"
       "atom 12 [ CB ] [SER] [B ] 17 0 0 0 [C ] 35 35 35 0.850000024\n"},
      {"right-justified element", AtomLine("HETATM", 3, "C1", "XYZ", 'A', 1, k_xyz, "                       C") + "\n",
       "structure chains 1 bonds 0\nchain [A ] atoms 1 residues 1\n"
       "atom 3 [C1  ] [XYZ] [A ] 1 11.1040001 6.13399982 -6.50400019 [C ] 35 35 35 0.850000024\n"
       "residue [XYZ] 1 atoms 1 bonds 0\n"
       "atom 3 [C1  ] [XYZ] [A ] 1 11.1040001 6.13399982 -6.50400019 [C ] 35 35 35 0.850000024\n"},
      {"70 characters, CA from columns 13-14",
       AtomLine("HETATM", 4, " CA", "UNK", 'A', 1, k_xyz, "                ") + "\n" +
           AtomLine("HETATM", 5, "CA", " CA", 'A', 2, k_xyz, "                ") + "\n",
       "structure chains 1 bonds 0\nchain [A ] atoms 2 residues 2\n"
       "atom 4 [ CA ] [UNK] [A ] 1 11.1040001 6.13399982 -6.50400019 [C ] 35 35 35 0.850000024\n"
       "atom 5 [CA  ] [CA ] [A ] 2 11.1040001 6.13399982 -6.50400019 [CA] 61 255 0 0.899999976\n"
       "residue [UNK] 1 atoms 1 bonds 0\n"
       "atom 4 [ CA ] [UNK] [A ] 1 11.1040001 6.13399982 -6.50400019 [C ] 35 35 35 0.850000024\n"
       "residue [CA ] 2 atoms 1 bonds 0\n"
       "atom 5 [CA  ] [CA ] [A ] 2 11.1040001 6.13399982 -6.50400019 [CA] 61 255 0 0.899999976\n"},
      {"residues 52 and 52A are one",
       AtomLine("ATOM", 1, " N", "GLY", 'A', 52, k_xyz) + "\n" +
           AtomLine("ATOM", 2, " N", "GLY", 'A', 52, k_xyz, "", 'A') + "\n",
       "structure chains 1 bonds 0\nchain [A ] atoms 2 residues 1\n"
       "atom 1 [ N  ] [GLY] [A ] 52 11.1040001 6.13399982 -6.50400019 [N ] 135 200 255 0.774999976\n"
       "atom 2 [ N  ] [GLY] [A ] 52 11.1040001 6.13399982 -6.50400019 [N ] 135 200 255 0.774999976\n"
       "residue [GLY] 52 atoms 2 bonds 0\n"
       "atom 1 [ N  ] [GLY] [A ] 52 11.1040001 6.13399982 -6.50400019 [N ] 135 200 255 0.774999976\n"
       "atom 2 [ N  ] [GLY] [A ] 52 11.1040001 6.13399982 -6.50400019 [N ] 135 200 255 0.774999976\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = Write("case.pdb", c.bytes);
    PDBParser parser;
    const PDBStructure* structure = parser.Parse(path.string());
    ASSERT_NE(structure, nullptr);
    EXPECT_TRUE(SameDescription(c.expected, Describe(*structure)));
  }
}

// A pair counts as known in either direction, and a bond is made only if both atoms have been read
// when its CONECT line comes.
TEST_F(PDBParserTest, ConnectionRecordsGiveEachPairOnceAndOnlyWhatTheLineHolds) {
  std::string bytes;
  for (int serial = 1; serial <= 4; ++serial) {
    // All atoms share one position and one residue; the serials alone tell them apart in the pairs
    // below.
    bytes += AtomLine("HETATM", serial, "C" + std::to_string(serial), "LIG", 'A', 1, k_xyz) + "\n";
  }
  bytes += "CONECT    1    2    3\n";  // 1-2 and 1-3
  bytes += "CONECT    2    1    1\n";  // 2-1 again, reversed and twice
  // The fields are five characters wide: the atom in columns 7-11, its partners in 12-16 and
  // 17-21. This line ends in column 20, so its last field is incomplete and the 1 in it is not
  // used; otherwise 3-1 would be looked up.
  bytes += "CONECT    3    4   1\n";   // 3-4: 20 characters hold the first field only
  bytes += "CONECT    4    9\n";       // no atom 9
  bytes += "CONECT    4    5\n";       // atom 5 is read later
  bytes += AtomLine("HETATM", 5, "C5", "LIG", 'A', 1, k_xyz) + "\n";
  const fs::path path = Write("conect.pdb", bytes);
  PDBParser parser;
  const PDBStructure* structure = parser.Parse(path.string());
  ASSERT_NE(structure, nullptr);
  // The order is checked as well as the set: bonds stand in the order of the CONECT lines, each
  // with the line's own atom first.
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  for (const Bond& bond : structure->bonds) pairs.emplace_back(bond.first.serial, bond.second.serial);
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{1, 2}, {1, 3}, {3, 4}};
  EXPECT_EQ(pairs, expected);
  EXPECT_TRUE(SameDescription(Model(path), Describe(*structure)));
}

TEST_F(PDBParserTest, RefusedFilesSayWhyAndGiveNoStructure) {
  struct Case {
    std::string what;
    fs::path path;
    std::string message;
  };
  const fs::path empty = Write("empty.pdb", "");
  const fs::path missing = m_dir / "missing.pdb";
  // The bad line is the third of the file, and the message says 3: the count includes lines that
  // hold no atom, here the REMARK. Its x field is eight blanks, followed by y and z, unlike a line
  // too short to reach the coordinates, which is accepted.
  const fs::path malformed =
      Write("malformed.pdb", AtomLine("ATOM", 1, " N", "ALA", 'A', 1, k_xyz) + "\n" + "REMARK 1\n" +
                                 AtomLine("ATOM", 2, " CA", "ALA", 'A', 1, "           1.000   2.000") + "      \n");
  const fs::path hetatm = Write("hetatm.pdb", AtomLine("HETATM", 1, " O", "HOH", 'A', 1, "     1.0     abc     3.0") +
                                                  "                        \n");
  // 1e+99 is a valid number for a double, but the largest float is about 3.4e+38.
  const fs::path huge = Write("huge.pdb", AtomLine("ATOM", 1, " N", "ALA", 'A', 1, "   1e+99   2.000   3.000") + "\n");
  // Errors about the whole file continue on the message's first line; errors in a record start a
  // new line and name the record type and the line. The texts after "cannot be opened" are the
  // system's for a missing file and for a directory.
  const std::vector<Case> cases = {
      {"empty", empty, "Error parsing \"" + empty.string() + "\". File size is 0."},
      {"missing", missing,
       "Error parsing \"" + missing.string() + "\". The file cannot be opened: No such file or directory."},
      {"a folder", m_dir.Path(),
       "Error parsing \"" + m_dir.Path().string() + "\". The file cannot be opened: Is a directory."},
      {"blank x", malformed,
       "Error parsing \"" + malformed.string() + "\".\nATOM record is malformed on line 3."},
      {"no number in y", hetatm, "Error parsing \"" + hetatm.string() + "\".\nHETATM record is malformed on line 1."},
      {"beyond the float range", huge,
       "Error parsing \"" + huge.string() + "\".\nATOM record is malformed on line 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set up anew for each case and before the parse, so the one text counted below can come only
    // from this case.
    TestSupport::MessageBoxRecorder boxes;
    PDBParser parser;
    EXPECT_EQ(parser.Parse(c.path.string()), nullptr);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], c.message + "\n");
  }
}

TEST_F(PDBParserTest, ParsingAgainFreesTheFirstStructureAndARefusalKeepsIt) {
  const fs::path path = Place(k_biopython + "1A8O.pdb.gz");
  PDBParser parser;
  const PDBStructure* first = parser.Parse(path.string());
  ASSERT_NE(first, nullptr);
  // Kept as text because `first` must not be used once the same parser parses again.
  const std::string description = Describe(*first);
  const PDBStructure* second = parser.Parse(path.string());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Describe(*second), description);
  TestSupport::MessageBoxRecorder boxes;
  EXPECT_EQ(parser.Parse((m_dir / "none.pdb").string()), nullptr);
  // The refused parse returns null, yet the parser still holds the structure of the last
  // successful one.
  ASSERT_NE(parser.GetStructure(), nullptr);
  EXPECT_EQ(Describe(*parser.GetStructure()), description);
}

TEST_F(PDBParserTest, ACancelledReaderReadsNoLine) {
  const fs::path path = Place(k_biopython + "1A8O.pdb.gz");
  PDBParser parser;
  // The cancel comes before Parse and still holds in it, so a parser that was cancelled stays
  // cancelled. It is no error either: nothing is logged.
  parser.Cancel();
  TestSupport::LogCapture log;
  EXPECT_EQ(parser.Parse(path.string()), nullptr);
  EXPECT_EQ(parser.GetStructure(), nullptr);
  EXPECT_EQ(parser.GetProgress(), 0);
  EXPECT_EQ(log.Text(), "");
}

// Another thread reads the progress while the parse runs, and cancels a
// second parse part-way: that one returns null.
TEST_F(PDBParserTest, ProgressRisesToHundredWhileAnotherThreadReadsIt) {
  const fs::path source = Place(k_biopython + "2BEG.pdb.gz");
  std::string tiled;
  const std::string once = TestSupport::ReadFileBytes(source);
  // Twenty copies of the file in one make the parse last long enough for the other thread to see
  // it in progress. What the structure then holds is not compared.
  for (int i = 0; i < 20; ++i) tiled += once;
  const fs::path path = Write("tiled.pdb", tiled);
  {
    PDBParser parser;
    std::atomic<bool> done{false};
    // A plain vector is enough: only the reader thread touches it before the join, and only this
    // thread after it.
    std::vector<int> seen;
    std::thread reader([&] {
      while (!done.load()) seen.push_back(parser.GetProgress());
      // One more reading after `done` is seen. It is taken after Parse has returned, so `seen` is
      // never empty and its last value is the final progress.
      seen.push_back(parser.GetProgress());
    });
    const PDBStructure* structure = parser.Parse(path.string());
    done.store(true);
    // The join must come before any ASSERT: a failing one returns at once, and destroying a thread
    // that is still joinable terminates the program.
    reader.join();
    ASSERT_NE(structure, nullptr);
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LE(seen[i - 1], seen[i]);
    EXPECT_EQ(seen.back(), 100);
  }
  // The canceller reads the progress after it cancels: a reading below 90
  // means the parse had not reached its last lines when the cancel was
  // stored, so at most the line then being read follows and the parse must
  // return null. A canceller that a loaded machine scheduled only after the
  // parse was nearly done tells nothing, and the parse is run again.
  bool cancelledPartWay = false;
  for (int attempt = 0; attempt < 50 && !cancelledPartWay; ++attempt) {
    // Each attempt needs its own parser, since a cancel given earlier would still stop the next
    // parse.
    PDBParser parser;
    int seenAfterCancel = 0;
    std::atomic<bool> returned{false};
    // Waiting for 30 percent makes sure that lines have been read before the cancel. `returned`
    // ends the wait if the parse stops before reaching that; without it the loop could spin for
    // ever and the join below would hang.
    std::thread canceller([&] {
      while (parser.GetProgress() < 30 && !returned.load()) std::this_thread::yield();
      parser.Cancel();
      seenAfterCancel = parser.GetProgress();
    });
    const PDBStructure* structure = parser.Parse(path.string());
    returned.store(true);
    canceller.join();
    // A reading of 95 may belong to a parse that had all but finished, so neither result would be
    // wrong and the attempt does not count. A reading of 45 does count, and the parse must then
    // have returned null.
    if (seenAfterCancel >= 90) continue;
    cancelledPartWay = true;
    SCOPED_TRACE("cancelled at " + std::to_string(seenAfterCancel) + " %");
    EXPECT_EQ(structure, nullptr);
    EXPECT_LT(parser.GetProgress(), 100);
  }
  // Without this the test would pass with nothing checked if all 50 attempts came too late.
  EXPECT_TRUE(cancelledPartWay) << "the canceller never ran before the parse's last tenth";
}

}  // namespace
