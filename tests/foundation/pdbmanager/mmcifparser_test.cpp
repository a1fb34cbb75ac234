// The mmCIF reader against the structures that scripts/mmcif_model.py builds
// from gemmi.cif's atom_site and struct_conn tables (Biopython's MMCIF2Dict
// for the file gemmi refuses), on the real files of Biopython's package; the
// same files without their audit categories (read value by value) give the
// same cache record; its failures and edge cases on hand-written files.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/pdbmanager/mmcifparser.h"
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

// The trailing slash is needed, because file names are appended to this string directly.
const std::string k_biopython = "/usr/share/doc/python-biopython-doc/Tests/PDB/";

class MMCIFParserTest : public StructureTests::StructureFileTest {
 protected:
  // `files` becomes part of a command line, so callers pass each path already quoted by ShellQuote
  // and put spaces between several paths.
  static std::string Model(const std::string& files, const std::string& options = "") {
    return RunModel("mmcif_model.py", files, options);
  }
};

// The audit categories renamed to one nobody reads: the value-by-value path.
std::string WithoutAudit(std::string text) {
  for (const std::string name : {"_audit_conform", "_audit_syntax"}) {
    // The search resumes one character further on, so every occurrence is renamed and the loop
    // ends once find gives npos.
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      // Index 2 is the letter after "_a", so "_audit_conform" becomes "_aXdit_conform".
      // Overwriting one letter in place keeps the length of the text, and every later byte stays
      // at its offset.
      text[at + 2] = 'X';
    }
  }
  return text;
}

// One run of the model describes all the files gemmi accepts, and its output is split into a map
// keyed by path. Each file is then parsed twice, as it is and with its audit categories renamed,
// and the two cache records must agree byte for byte.
TEST_F(MMCIFParserTest, RealFilesEqualTheModelOfGemmisTables) {
  const std::vector<std::string> names = {
      "1A8O.cif.gz", "2BEG.cif.gz", "1LCD.cif.gz", "2XHE.cif.gz", "1A7G.cif.gz", "1AS5.cif.gz",
      "2OFG.cif.gz", "3JQH.cif.gz", "4CUP.cif.gz", "4ZHL.cif.gz", "6WQA.cif.gz", "7CFN.cif.gz",
      "1MOM_min.cif", "4Q9R_min.cif", "1SSU_mod.cif", "a_structure.cif.gz"};
  std::vector<fs::path> paths;
  std::string gemmiFiles;
  for (const std::string& name : names) {
    paths.push_back(Place(k_biopython + name));
    // a_structure.cif.gz has to stay last in the list: it is left out of gemmi's run, and after
    // the loop paths.back() is taken to be its path. The leading space separates the quoted paths.
    if (name != "a_structure.cif.gz") gemmiFiles += " " + TestSupport::ShellQuote(paths.back().string());
  }
  std::map<std::string, std::string> models = SplitModels(Model(gemmiFiles));
  // It starts with a loop and no data_ line, which gemmi refuses.
  models[paths.back().string()] = Model(TestSupport::ShellQuote(paths.back().string()), "--biopython");
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    MMCIFParser parser;
    const PDBStructure* structure = parser.Parse(paths[i].string());
    ASSERT_NE(structure, nullptr);
    // Checked before at() is used below, so a path without a model fails here by name of the file
    // instead of throwing std::out_of_range.
    ASSERT_EQ(models.count(paths[i].string()), 1u);
    EXPECT_TRUE(SameDescription(models.at(paths[i].string()), Describe(*structure)));
    const std::string record = RecordBytes(*structure);
    const fs::path plain = Write("plain_" + paths[i].filename().string(),
                                 WithoutAudit(TestSupport::ReadFileBytes(paths[i])));
    MMCIFParser plainParser;
    const PDBStructure* again = plainParser.Parse(plain.string());
    ASSERT_NE(again, nullptr);
    // Shows that the renaming took effect and the second parse did not use the PDBx styling.
    EXPECT_FALSE(plainParser.IsPDBxStyling());
    EXPECT_EQ(RecordBytes(*again), record) << "without the audit categories";
  }
}

// Coordinates and styles of every atom equal the PDB reader's atom of the
// same entry's PDB file. Atoms are paired by residue number, trimmed name
// and occurrence (models and alternate locations in chain order), not by
// serial: Biopython's 1A8O.pdb renumbers its atoms, and the models of 1LCD
// repeat theirs.
using AtomKey = std::tuple<std::int64_t, std::string, int>;

// The map holds pointers into `structure`, which must therefore outlive it unchanged. Neither
// chain name nor serial is part of the key.
std::map<AtomKey, const Atom*> ByKey(const PDBStructure& structure) {
  std::map<AtomKey, const Atom*> atoms;
  std::map<std::pair<std::int64_t, std::string>, int> seen;
  for (const Chain& chain : structure.chains) {
    for (const Atom& atom : chain.atoms) {
      // The name is read as exactly four characters, blanks included, without relying on a
      // terminator.
      std::string name(atom.name.data(), 4);
      // " CA " becomes "CA". A name of four blanks is handled too: find_first_not_of gives npos,
      // which erases everything, and on the empty string npos + 1 wraps to 0, so the second erase
      // does nothing.
      name.erase(0, name.find_first_not_of(' '));
      name.erase(name.find_last_not_of(' ') + 1);
      // The count runs on across chains. If residue 5 has a CA in each of two models, the first
      // met gets {5, "CA", 0} and the second {5, "CA", 1}, so both readers must deliver repeated
      // atoms in the same order to be paired correctly.
      const int occurrence = seen[{atom.residueSequence, name}]++;
      // The occurrence makes each key unique, so no atom is dropped and the size of the map is the
      // number of atoms.
      atoms.emplace(AtomKey{atom.residueSequence, name, occurrence}, &atom);
    }
  }
  return atoms;
}

TEST_F(MMCIFParserTest, AtomsEqualThePDBReadersOfTheSameResidueAndName) {
  for (const std::string entry : {"1A8O", "1LCD", "2XHE"}) {
    SCOPED_TRACE(entry);
    MMCIFParser cifParser;
    const PDBStructure* cif = cifParser.Parse(Place(k_biopython + entry + ".cif.gz").string());
    PDBParser pdbParser;
    const PDBStructure* pdb = pdbParser.Parse(Place(k_biopython + entry + ".pdb.gz").string());
    ASSERT_NE(cif, nullptr);
    ASSERT_NE(pdb, nullptr);
    // These files keep their audit categories, so this confirms that the comparison covers the
    // reader's PDBx path, which the renamed copies of the test above do not take.
    EXPECT_TRUE(cifParser.IsPDBxStyling());
    const std::map<AtomKey, const Atom*> fromCif = ByKey(*cif);
    const std::map<AtomKey, const Atom*> fromPdb = ByKey(*pdb);
    // With equal sizes, finding each mmCIF key among the PDB keys is enough to prove the two sets
    // equal, so the loop below needs to run in one direction only.
    ASSERT_EQ(fromCif.size(), fromPdb.size());
    for (const auto& [key, atom] : fromCif) {
      ASSERT_EQ(fromPdb.count(key), 1u) << Describe(*atom);
      const Atom& a = *atom;
      const Atom& b = *fromPdb.at(key);
      // Coordinates are compared exactly, with no tolerance: both readers must arrive at the same
      // value for the same atom.
      ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.elementCode == b.elementCode && a.red == b.red &&
                  a.green == b.green && a.blue == b.blue && a.radiusFactor == b.radiusFactor)
          << "cif " << Describe(a) << "pdb " << Describe(b);
    }
  }
}

// A row re-spaced inside an archive file: the fixed-width path would cut it
// at the first row's columns; the rest of the loop is read value by value
// after one warning, and the structure is gemmi's.
TEST_F(MMCIFParserTest, ARowOfAnotherLayoutIsReadValueByValue) {
  std::string text = TestSupport::ReadFileBytes(Place(k_biopython + "1A8O.cif.gz"));
  const std::size_t row = text.find("\nATOM   10 ");
  ASSERT_NE(row, std::string::npos);
  // Both strings are 11 characters long, so the row keeps its length while the serial moves two
  // columns to the left.
  text.replace(row, 11, "\nATOM 10   ");
  const std::size_t next = text.find("\nATOM   11 ");
  ASSERT_NE(next, std::string::npos);
  // Here 11 characters become 9, so this row is also two bytes shorter than its neighbours.
  // Together the two edits cover a shifted row of the usual length and a row of another length.
  text.replace(next, 11, "\nATOM 11 ");
  const fs::path path = Write("respaced.cif", text);
  TestSupport::LogCapture log;
  MMCIFParser parser;
  const PDBStructure* structure = parser.Parse(path.string());
  ASSERT_NE(structure, nullptr);
  EXPECT_TRUE(SameDescription(Model(TestSupport::ShellQuote(path.string())), Describe(*structure)));
  // Two rows were changed, yet a single warning is expected for the loop.
  EXPECT_EQ(log.Count("change their layout"), 1u) << log.Text();
  EXPECT_TRUE(log.Has(path.string())) << log.Text();
}

const std::string k_header =
    "data_t\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
    "_atom_site.auth_comp_id\n_atom_site.auth_seq_id\n_atom_site.label_asym_id\n_atom_site.Cartn_x\n"
    "_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.pdbx_PDB_model_num\n";

TEST_F(MMCIFParserTest, HandWrittenFilesEqualTheModel) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"? coordinates and a . residue number",
       k_header + "ATOM 1 N N GLY . A ? ? ? 1\nATOM 2 C CA GLY . A 1 2 3 1\n"},
      {"two models share the chains",
       k_header + "ATOM 1 N N GLY 1 A 0 0 0 1\nATOM 2 C CA GLY 1 A 1 0 0 1\nATOM 3 N N GLY 2 B 0 0 0 1\n"
                  "ATOM 4 N N GLY 1 A 0 0 1 2\nATOM 5 C CA GLY 1 A 1 0 1 2\nATOM 6 N N GLY 2 B 0 0 1 2\n"},
      {"alternate locations and long chain names",
       k_header + "ATOM 1 N N GLY 1 AAA 0 0 0 1\nATOM 2 N N GLY 1 AAB 0 0 1 1\nATOM 3 C CA GLY 1 AB 1 0 0 1\n"},
      {"connections, twice, and one without a partner",
       "data_t\nloop_\n_struct_conn.id\n_struct_conn.ptnr1_label_atom_id\n_struct_conn.ptnr1_auth_seq_id\n"
       "_struct_conn.ptnr1_label_asym_id\n_struct_conn.ptnr2_label_atom_id\n_struct_conn.ptnr2_auth_seq_id\n"
       "_struct_conn.ptnr2_label_asym_id\nc1 N 1 A CA 2 B\nc2 N 1 A CA 2 B\nc3 N 1 A ZZ 2 B\n" +
           k_header.substr(7) + "ATOM 1 N N GLY 1 A 0 0 0 1\nATOM 2 C CA GLY 2 B 1 0 0 1\n"},
      {"no atom_site", "data_t\n_cell.length_a 1\n"},
      {"label_comp_id names the residues when auth_comp_id is absent",
       [] {
         // The edit is made on a copy, since k_header is shared by the other cases. The new name
         // is one character longer than the 12 it replaces, which replace allows for.
         std::string header = k_header;
         header.replace(header.find("auth_comp_id"), 12, "label_comp_id");
         return header + "ATOM 1 N N GLY 1 A 0 0 0 1\nATOM 2 C CA GLY 1 A 1 0 0 1\nATOM 3 N N ALA 2 A 2 0 0 1\n";
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = Write("case.cif", c.text);
    MMCIFParser parser;
    const PDBStructure* structure = parser.Parse(path.string());
    ASSERT_NE(structure, nullptr);
    EXPECT_TRUE(SameDescription(Model(TestSupport::ShellQuote(path.string())), Describe(*structure)));
  }
}

TEST_F(MMCIFParserTest, FailuresNotifyAndGiveNull) {
  // Another column takes the place of Cartn_z, so the row still has as many values as there are
  // columns and the missing name is the only thing wrong with it.
  const std::string noZ = k_header.substr(0, k_header.find("_atom_site.Cartn_z")) + "_atom_site.other\n" +
                          "_atom_site.pdbx_PDB_model_num\nATOM 1 N N GLY 1 A 0 0 0 1\n";
  struct Case {
    const char* what;
    std::string text;
    std::string reason;
  };
  std::string noResidueName = k_header;
  // The substitute has the same 12 characters and no meaning to the reader, so the column count
  // and the line numbers stay those of k_header.
  noResidueName.replace(noResidueName.find("auth_comp_id"), 12, "auth_xxxx_id");
  const std::vector<Case> cases = {
      {"neither auth_comp_id nor label_comp_id", noResidueName + "ATOM 1 N N GLY 1 A 0 0 0 1\n",
       "Missing column 'auth_comp_id' near line 14"},
      {"no Cartn_z", noZ, "Missing column 'Cartn_z' near line 14"},
      {"save_", "data_t\nsave_x\n", "unexpected save_ keyword near line 2"},
      {"global_", "global_\n", "unexpected global_ keyword near line 1"},
      {"text field never closed", "data_t\n_x.y\n;open\n", "incomplete multiline data value near line 3"},
      {"short row", k_header + "ATOM 1 N N GLY 1 A 0 0\n", "not enough data values, found End of input near line 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = Write("bad.cif", c.text);
    // A new recorder for each case, set up before the parse, so that the count of one below covers
    // this parse alone.
    TestSupport::MessageBoxRecorder boxes;
    MMCIFParser parser;
    EXPECT_EQ(parser.Parse(path.string()), nullptr);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Error parsing \"" + path.string() + "\".\n" + c.reason + ".\n");
  }
  TestSupport::MessageBoxRecorder boxes;
  MMCIFParser parser;
  // This file is not created, so the failure comes from opening it, and the reason carries the
  // system's error text instead of a line number.
  const fs::path absent = m_dir / "absent.cif";
  EXPECT_EQ(parser.Parse(absent.string()), nullptr);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0],
            "Error parsing \"" + absent.string() + "\".\nopening file for reading: No such file or directory.\n");
}

// Sizes that fill whole pages have no zero byte inside the file's own view.
TEST_F(MMCIFParserTest, FilesOfWholePagesAndEmptyFilesParse) {
  // The last row deliberately lacks a line feed, so its model number is the last byte of the file.
  const std::string rows = k_header + "ATOM 1 N N GLY 1 A 0 0 0 1\nATOM 2 C CA GLY 1 A 1 0 0 1";
  for (const std::size_t size : {std::size_t{4096}, std::size_t{8192}, std::size_t{3 * 4096}}) {
    SCOPED_TRACE(size);
    // Padded with a comment before the rows, so that the last row ends the
    // file without a line end.
    std::string text = "#" + std::string(size - rows.size() - 2, 'p') + "\n" + rows;
    // The 2 subtracted above accounts for the '#' and the line feed: 1 + (size - rows.size() - 2)
    // + 1 + rows.size() = size. The rows must stay shorter than the smallest page size, or the
    // unsigned subtraction would wrap.
    ASSERT_EQ(text.size(), size);
    const fs::path path = Write("page.cif", text);
    MMCIFParser parser;
    const PDBStructure* structure = parser.Parse(path.string());
    ASSERT_NE(structure, nullptr);
    ASSERT_EQ(structure->chains.size(), 1u);
    // The second atom shows that the row ending at the page boundary was read and kept.
    EXPECT_EQ(structure->chains[0].atoms.size(), 2u);
    EXPECT_EQ(structure->chains[0].atoms[1].x, 1.0f);
  }
  MMCIFParser parser;
  const PDBStructure* empty = parser.Parse(Write("empty.cif", "").string());
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->chains.empty());
}

// The cancel comes from another thread while rows are read; the test
// waits for the progress to move before cancelling, so no timing is assumed.
TEST_F(MMCIFParserTest, ACancelDuringAtomSiteGivesNull) {
  std::string text = k_header;
  // Enough rows that the cancel can arrive while they are still being read.
  for (int i = 1; i <= 200000; ++i) {
    text += "ATOM " + std::to_string(i) + " C CA GLY " + std::to_string(i / 4) + " A 1 2 3 1\n";
  }
  const fs::path path = Write("large.cif", text);
  MMCIFParser parser;
  // Lets the canceller leave its wait if the parse ends before the progress reaches 5.
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    while (!done.load() && parser.GetProgress() < 5) std::this_thread::yield();
    parser.Cancel();
  });
  TestSupport::MessageBoxRecorder boxes;
  const PDBStructure* structure = parser.Parse(path.string());
  // Must come before join, or a parse that ended early could leave the canceller waiting for good.
  // The checks follow the join because an ASSERT that returned earlier would destroy a joinable
  // thread, which calls std::terminate.
  done.store(true);
  canceller.join();
  EXPECT_EQ(structure, nullptr);
  // A cancel returns null as a failure does, but without a notification.
  EXPECT_TRUE(boxes.Texts().empty());
  // Although Parse returned null, the parser still holds what it had read, here one chain with
  // part of the atoms.
  ASSERT_NE(parser.GetStructure(), nullptr);
  ASSERT_EQ(parser.GetStructure()->chains.size(), 1u);
  EXPECT_LT(parser.GetStructure()->chains[0].atoms.size(), 200000u);
}

}  // namespace

namespace {

// Whether a failed parse told why: the notification's reason ends with a
// line number or names the file step.
bool Explained(const std::string& text) {
  // The last occurrence is the one that counts, since the text also contains the file's path.
  const std::size_t near = text.rfind(" near line ");
  if (near != std::string::npos) {
    std::size_t at = near + 11;
    // The cast matters because isdigit is undefined for negative char values.
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(at) == ".\n";
  }
  return text.find("opening file for reading: ") != std::string::npos;
}

}  // namespace

// Cut and flipped real files and hand-written damage: a structure, or the
// notification with its line.
TEST_F(MMCIFParserTest, DamagedFilesGiveAStructureOrAnExplainedRefusal) {
  std::vector<std::string> texts;
  for (const std::string name : {"1A8O.cif.gz", "2BEG.cif.gz"}) {
    const std::string whole = TestSupport::ReadFileBytes(Place(k_biopython + name));
    // Prefixes of 1/61 to 60/61 of the file, so neither an empty text nor the whole file is among
    // them.
    for (std::size_t i = 1; i <= 60; ++i) texts.push_back(whole.substr(0, whole.size() * i / 61));
    // A fixed start makes the damage the same in every run, so a failing index can be reproduced.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 30; ++i) {
      // Each copy starts from the undamaged file, while the seed carries on, so damage does not
      // add up from copy to copy.
      std::string flipped = whole;
      for (int k = 0; k < 4; ++k) {
        seed = seed * 1664525u + 1013904223u;
        // Flips a single bit. The remainder picks the byte and the top eight bits pick the bit: a
        // top byte of 13 gives 13 % 8 = 5, the mask 32.
        flipped[seed % flipped.size()] ^= static_cast<char>(1u << ((seed >> 24) % 8));
      }
      texts.push_back(flipped);
    }
  }
  std::string wide = "data_w\nloop_\n";
  // A very wide loop whose only row has 3 values for 100000 columns.
  for (int i = 0; i < 100000; ++i) wide += "_atom_site.c" + std::to_string(i) + "\n";
  texts.push_back(wide + "1 2 3\n");
  texts.push_back("data_n\n_" + std::string(1 << 20, 'c') + ".x 1\n");
  std::string blocks;
  for (int i = 0; i < 10000; ++i) blocks += "data_b" + std::to_string(i) + "\n_cell.a 1\n";
  texts.push_back(blocks);
  texts.push_back("data_t\n_x.y\n;never closed\n");
  // A file with the audit categories in front of its atoms, whose second row breaks off after 4 of
  // 11 values.
  texts.push_back(
      "data_t\n_audit_conform.dict_name mmcif_pdbx.dic\n_audit_conform.dict_version 5.3\n" + k_header.substr(7) +
      "ATOM 1 N N GLY 1 A 0 0 0 1\nATOM 2 C CA\n");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The index tells which damage failed: 0 to 59 are cuts and 60 to 89 flips of 1A8O, 90 to 149
    // and 150 to 179 the same for 2BEG, and 180 to 184 the hand-written texts in the order they
    // were added.
    SCOPED_TRACE(i);
    const fs::path path = Write("damaged.cif", texts[i]);
    TestSupport::MessageBoxRecorder boxes;
    MMCIFParser parser;
    // Either outcome is accepted for any text. What is fixed is the pairing: null comes with
    // exactly one explained notification, a structure with none.
    if (parser.Parse(path.string()) == nullptr) {
      ASSERT_EQ(boxes.Texts().size(), 1u);
      EXPECT_TRUE(Explained(boxes.Texts()[0])) << boxes.Texts()[0];
    } else {
      EXPECT_TRUE(boxes.Texts().empty());
    }
  }
}
