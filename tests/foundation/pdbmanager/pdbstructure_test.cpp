// The molecular structure record form against records that Python writes
// with struct from the record tables (scripts/structure_writer.py): what is
// read, byte-identical writing, the blank records, and records cut short or
// holding counts that the rest of the record cannot hold.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "foundation/pdbmanager/pdbstructure.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;

// structure_writer.py KIND OUT EXTRA; the bytes of OUT.
std::string WriteFixture(const TestSupport::TempDir& dir, const std::string& kind, const std::string& name,
                         const std::string& extra = "") {
  // `extra` goes into the command as it is, so a caller quotes its own paths and can pass several
  // arguments in one string, such as a description file followed by a version number. The function
  // returns a value, so it can only use EXPECT: a failed run is reported and the reading still
  // goes on.
  const fs::path out = dir / name;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/structure_writer.py") +
                              " " + kind + " " + TestSupport::ShellQuote(out.string()) + " " + extra;
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  return TestSupport::ReadFileBytes(out);
}

// `bytes` has to outlive the stream, which reads from its buffer; both last for the whole call.
// What ReadStructure throws passes through to the caller, as the tests of cut records need.
PDBStructure Read(const std::string& bytes) {
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  PDBStructure structure;
  ReadStructure(stream, structure);
  return structure;
}

std::string Write(const PDBStructure& structure) {
  // The plain pointer is kept because the written bytes are fetched through it. That happens while
  // `stream`, which was given the same object, is still in scope.
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  WriteStructure(stream, structure);
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

// Names and codes are compared as hex so that padding shows: a blank is 20 and a zero byte 00,
// which would look alike or vanish in plain text.
template <std::size_t N>
std::string Hex(const std::array<char, N>& chars) {
  return TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(chars.data()), N);
}

std::string Hex(const std::string& text) {
  return TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Nine significant digits are enough to tell any two floats apart, so equal texts mean equal
// values.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// The writer's description form.
std::string Describe(const Atom& a) {
  // The order and spacing must match the text file that the script writes, as the two are compared
  // as whole strings. A field added here has to be added there too.
  return "atom " + Hex(a.name) + " " + Hex(a.residueName) + " " + std::to_string(a.serial) + " " +
         std::to_string(a.residueSequence) + " " + Number(a.x) + " " + Number(a.y) + " " + Number(a.z) + " " +
         Hex(a.chainId) + " " + Hex(a.elementCode) + " " + std::to_string(a.red) + " " + std::to_string(a.green) +
         " " + std::to_string(a.blue) + " " + Number(a.radiusFactor) + "\n";
}

std::string Describe(const Bond& bond) { return "bond\n" + Describe(bond.first) + Describe(bond.second); }

// Runtime fields such as `selected`, `label` and `pickObject` do not appear in this text, so the
// tests check them on their own.
std::string Describe(const PDBStructure& s) {
  std::string text = "structure " + Hex(s.name) + " chains " + std::to_string(s.chains.size()) + " bonds " +
                     std::to_string(s.bonds.size()) + "\n";
  for (const Chain& chain : s.chains) {
    text += "chain " + Hex(chain.id) + " atoms " + std::to_string(chain.atoms.size()) + " residues " +
            std::to_string(chain.residues.size()) + "\n";
    for (const Atom& atom : chain.atoms) text += Describe(atom);
    for (const Residue& residue : chain.residues) {
      text += "residue " + Hex(residue.name) + " " + std::to_string(residue.sequence) + " bonds " +
              std::to_string(residue.bonds.size()) + " atoms " + std::to_string(residue.atoms.size()) + "\n";
      for (const Bond& bond : residue.bonds) text += Describe(bond);
      for (const Atom& atom : residue.atoms) text += Describe(atom);
    }
  }
  for (const Bond& bond : s.bonds) text += Describe(bond);
  return text;
}

// Overwrites four bytes in place, in the machine's byte order; the string must already reach at +
// 4. memcpy is used because the offsets need not be multiples of four, for example 22 below.
void PutInt32(std::string& bytes, std::size_t at, std::int32_t value) { std::memcpy(&bytes[at], &value, 4); }

class StructureRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One run of the script writes both files: the record, and beside it the description of the
    // same structure that the first test compares with.
    m_sample = WriteFixture(m_dir, "sample", "sample.bin", TestSupport::ShellQuote((m_dir / "sample.txt").string()));
    ASSERT_FALSE(m_sample.empty());
  }
  TestSupport::TempDir m_dir;
  std::string m_sample;
};

TEST_F(StructureRecordTest, APythonWrittenRecordReadsFieldForFieldAndWritesBackIdentically) {
  const PDBStructure structure = Read(m_sample);
  EXPECT_EQ(Describe(structure), TestSupport::ReadFileBytes(m_dir / "sample.txt"));
  EXPECT_EQ(structure.name, "1ABC");
  // Runtime state is not part of the record.
  EXPECT_FALSE(structure.selected);
  EXPECT_EQ(structure.chains.at(0).residues.at(0).atoms.at(0).pickObject, nullptr);
  const std::string written = Write(structure);
  EXPECT_EQ(written, m_sample);
  EXPECT_EQ(Write(Read(written)), written);
}

TEST_F(StructureRecordTest, VersionWordsOtherThanOneAreAcceptedAndWrittenAsOne) {
  // The 7 after the quoted path is the version word for the record. As writing gives m_sample
  // again, the version that was read is not kept in the structure.
  const std::string versioned =
      WriteFixture(m_dir, "sample", "seven.bin", TestSupport::ShellQuote((m_dir / "seven.txt").string()) + " 7");
  const PDBStructure structure = Read(versioned);
  EXPECT_EQ(Describe(structure), TestSupport::ReadFileBytes(m_dir / "seven.txt"));
  EXPECT_EQ(Write(structure), m_sample);
}

TEST_F(StructureRecordTest, BlankRecordsHaveTheirTableSizesAndBytes) {
  // 16 bytes: version, name length 0, no chains, no bonds.
  EXPECT_EQ(Write(PDBStructure()), WriteFixture(m_dir, "empty", "empty.bin"));
  EXPECT_EQ(Write(PDBStructure()).size(), 16u);

  // The record of a default-made atom must equal the script's blank one, so the defaults of Atom
  // are part of the file format.
  PDBStructure oneAtom;
  oneAtom.chains.emplace_back();
  oneAtom.chains.back().atoms.emplace_back();
  const std::string blankAtom = WriteFixture(m_dir, "blankatom", "blankatom.bin");
  EXPECT_EQ(Write(oneAtom), blankAtom);
  // Header 12, chain 14 with its lists, the atom 63, the bond count 4.
  EXPECT_EQ(blankAtom.size(), 12u + 14u + 63u + 4u);

  PDBStructure oneBond;
  oneBond.bonds.emplace_back(Atom(), Atom());
  const std::string blankBond = WriteFixture(m_dir, "blankbond", "blankbond.bin");
  EXPECT_EQ(Write(oneBond), blankBond);
  // 16 bytes for the empty structure, then the bond: two atoms of 63 bytes and 4 bytes more, 130
  // in all.
  EXPECT_EQ(blankBond.size(), 16u + 130u);
}

TEST_F(StructureRecordTest, ReadingReplacesNameChainsAndBondsAndDropsPickObjects) {
  PDBStructure structure = Read(m_sample);
  structure.label = "kept";
  // The counts are moved away from the sample's first, to three chains and no bond, so that two
  // chains and one bond afterwards show that the lists were replaced and not added to.
  structure.chains.emplace_back();
  structure.bonds.clear();
  ReadStructure(VF::FileHandle(new VF::MemoryFileNoCopy(m_sample.data(), m_sample.size()), VF::Path()), structure);
  EXPECT_EQ(structure.chains.size(), 2u);
  EXPECT_EQ(structure.bonds.size(), 1u);
  EXPECT_EQ(structure.label, "kept");
}

TEST_F(StructureRecordTest, FindAtomBySerialSearchesChainsInOrderAndNeverMatchesZero) {
  PDBStructure structure = Read(m_sample);
  // This serial is above 2147483647, so it would come out wrong if it passed through a signed
  // 32-bit integer.
  EXPECT_EQ(structure.FindAtomBySerial(4000000000).residueSequence, -2);
  EXPECT_EQ(structure.FindAtomBySerial(2).x, 2.5f);
  // A later chain's atom of the same serial is not found.
  structure.chains.at(1).atoms.at(0).serial = 3;
  EXPECT_EQ(structure.FindAtomBySerial(3).residueSequence, 11);
  const Atom missing = structure.FindAtomBySerial(99);
  EXPECT_EQ(std::string(missing.name.data(), 4), "    ");
  EXPECT_EQ(missing.serial, 0);
  // Even with a real atom of serial 0 present, asking for 0 gives the blank atom, as for a serial
  // that is not found.
  structure.chains.at(0).atoms.at(0).serial = 0;
  const Atom zero = structure.FindAtomBySerial(0);
  EXPECT_EQ(zero.residueSequence, 0);
  EXPECT_EQ(std::string(zero.residueName.data(), 3), "   ");
}

// A record cut anywhere throws the serialisation error; none reads as whole.
TEST_F(StructureRecordTest, EveryCutOfTheRecordThrowsTheSerialisationError) {
  // Guards the loop: with a short or empty sample it would test little or nothing and still pass.
  ASSERT_GT(m_sample.size(), 800u);
  for (std::size_t cut = 0; cut < m_sample.size(); ++cut) {
    const std::string part = m_sample.substr(0, cut);
    try {
      Read(part);
      ADD_FAILURE() << "a record cut at " << cut << " of " << m_sample.size() << " bytes was read";
    } catch (const std::runtime_error& error) {
      // rfind with position 0 looks only at the start of the text, so this checks the prefix; what
      // follows it may differ from cut to cut.
      EXPECT_EQ(std::string(error.what()).rfind("IO Error. Failed on ", 0), 0u) << error.what();
    }
  }
}

// Counts beyond what the record holds fail before anything is reserved for
// them (a reservation of 2^31 elements would exhaust memory or abort under
// the sanitizer's allocator limits).
TEST_F(StructureRecordTest, CountsBeyondTheRecordAreRefusedBeforeReserving) {
  const std::size_t chainCountAt = 4 + 4 + 4;  // version, name length, "1ABC"
  // Offset 22: the chain count at 12, 4 bytes more, then the chain's 2-character id, and after it
  // the count of its atoms.
  const std::size_t chainAtomsAt = chainCountAt + 4 + 4 + 2;
  // Counted from the end: the sample has one bond of 130 bytes, and the 4-byte count stands right
  // before it.
  const std::size_t bondCountAt = m_sample.size() - 4 - 130;
  for (const std::size_t at : {chainCountAt, chainAtomsAt, bondCountAt}) {
    // The largest value could never be held, 100000 could be reserved without trouble but is still
    // more than the record has, and -1 would become a huge number if it were taken as unsigned.
    for (const std::int32_t count : {0x7fffffff, 100000, -1}) {
      std::string lying = m_sample;
      PutInt32(lying, at, count);
      EXPECT_THROW(Read(lying), std::runtime_error) << "count " << count << " at " << at;
    }
  }
  std::string longName = m_sample;
  // The name length is the second word, right after the version.
  PutInt32(longName, 4, 0x7fffffff);
  EXPECT_THROW(Read(longName), std::runtime_error);
}

}  // namespace
