/*
 * Writes and reads the structure's binary record and finds atoms by serial. Each write function
 * has a read twin that must take the same fields in the same order and widths, because the stream
 * carries no tags to realign on. The list helpers receive the element function as an argument,
 * which is how a structure nests chains, residues, bonds and atoms. A bond stores both of its
 * atoms in full, so after a reload it again holds copies instead of links into the atom lists.
 */
#include "foundation/pdbmanager/pdbstructure.h"

#include <cstdint>

namespace {

// Shared by all record kinds. ReadVersion discards the word it reads, so this value selects no
// layout.
constexpr std::uint32_t k_recordVersion = 1;

// No length is written: N comes from the array's type, so resizing such an array changes the
// record and the size constants that depend on it.
template <std::size_t N>
void WriteChars(VF::FileHandle& file, const std::array<char, N>& chars) {
  for (char c : chars) VFSerialisation::WriteByte(file, static_cast<std::int8_t>(c));
}

template <std::size_t N>
void ReadChars(const VF::FileHandle& file, std::array<char, N>& chars) {
  for (char& c : chars) {
    std::int8_t byte = 0;
    VFSerialisation::ReadByte(file, byte);
    c = static_cast<char>(byte);
  }
}

void ReadVersion(const VF::FileHandle& file) {
  std::uint32_t version = 0;
  VFSerialisation::ReadUInt(file, version);
}

// The count of a list whose elements take at least `minSize` bytes each. A
// count the rest of the stream cannot hold fails as reading its elements
// would, at the end of the stream, before anything is reserved for them.
std::size_t ReadBoundedCount(const VF::FileHandle& file, std::size_t minSize) {
  // The count is unproven input: 1000 atoms would need at least 63,000 bytes after it.
  const std::size_t count = VFSerialisation::ReadCount(file);
  if (!VFSerialisation::CanReserve(file, count, minSize)) {
    file.Seek(file.GetSize());
    // Called only for its failure at the end of the stream, which keeps the bad count from being
    // returned.
    ReadVersion(file);
  }
  return count;
}

// The bytes must add up to k_atomRecordSize: 4 + 4 + 3 + 8 + 8 + 12 + 2 for the atom, then 4 + 2 +
// 12 + 4 for the element part, 63 in all.
void WriteAtom(VF::FileHandle& file, const Atom& atom) {
  VFSerialisation::WriteUInt(file, k_recordVersion);
  WriteChars(file, atom.name);
  WriteChars(file, atom.residueName);
  VFSerialisation::WriteInt64(file, atom.serial);
  VFSerialisation::WriteInt64(file, atom.residueSequence);
  VFSerialisation::WriteFloat(file, atom.x);
  VFSerialisation::WriteFloat(file, atom.y);
  VFSerialisation::WriteFloat(file, atom.z);
  WriteChars(file, atom.chainId);
  VFSerialisation::WriteUInt(file, k_recordVersion);
  WriteChars(file, atom.elementCode);
  VFSerialisation::WriteUInt(file, atom.red);
  VFSerialisation::WriteUInt(file, atom.green);
  VFSerialisation::WriteUInt(file, atom.blue);
  VFSerialisation::WriteFloat(file, atom.radiusFactor);
}

void ReadAtom(const VF::FileHandle& file, Atom& atom) {
  ReadVersion(file);
  ReadChars(file, atom.name);
  ReadChars(file, atom.residueName);
  VFSerialisation::ReadInt64(file, atom.serial);
  VFSerialisation::ReadInt64(file, atom.residueSequence);
  VFSerialisation::ReadFloat(file, atom.x);
  VFSerialisation::ReadFloat(file, atom.y);
  VFSerialisation::ReadFloat(file, atom.z);
  ReadChars(file, atom.chainId);
  // The element part has its own version word; leaving it out would shift every later field by
  // four bytes.
  ReadVersion(file);
  ReadChars(file, atom.elementCode);
  VFSerialisation::ReadUInt(file, atom.red);
  VFSerialisation::ReadUInt(file, atom.green);
  VFSerialisation::ReadUInt(file, atom.blue);
  VFSerialisation::ReadFloat(file, atom.radiusFactor);
}

void WriteBond(VF::FileHandle& file, const Bond& bond) {
  VFSerialisation::WriteUInt(file, k_recordVersion);
  WriteAtom(file, bond.first);
  WriteAtom(file, bond.second);
}

void ReadBond(const VF::FileHandle& file, Bond& bond) {
  ReadVersion(file);
  ReadAtom(file, bond.first);
  ReadAtom(file, bond.second);
}

template <typename T, typename WriteElement>
void WriteList(VF::FileHandle& file, const std::vector<T>& list, WriteElement writeElement) {
  VFSerialisation::WriteCount(file, list.size());
  for (const T& element : list) writeElement(file, element);
}

// Elements start blank and are then filled, so nothing of what `list` held
// survives (pick objects included).
template <typename T, typename ReadElement>
void ReadList(const VF::FileHandle& file, std::vector<T>& list, std::size_t minSize, ReadElement readElement) {
  // Read before the list is cleared, so a bad count leaves the old elements in place; a failure
  // further on leaves those read so far.
  const std::size_t count = ReadBoundedCount(file, minSize);
  list.clear();
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    list.emplace_back();
    readElement(file, list.back());
  }
}

void WriteResidue(VF::FileHandle& file, const Residue& residue) {
  VFSerialisation::WriteUInt(file, k_recordVersion);
  WriteChars(file, residue.name);
  VFSerialisation::WriteInt64(file, residue.sequence);
  WriteList(file, residue.bonds, WriteBond);
  WriteList(file, residue.atoms, WriteAtom);
}

void ReadResidue(const VF::FileHandle& file, Residue& residue) {
  ReadVersion(file);
  ReadChars(file, residue.name);
  VFSerialisation::ReadInt64(file, residue.sequence);
  // Bonds precede atoms here, whereas a chain puts its atoms before its residues.
  ReadList(file, residue.bonds, k_bondRecordSize, ReadBond);
  ReadList(file, residue.atoms, k_atomRecordSize, ReadAtom);
}

void WriteChain(VF::FileHandle& file, const Chain& chain) {
  VFSerialisation::WriteUInt(file, k_recordVersion);
  WriteChars(file, chain.id);
  WriteList(file, chain.atoms, WriteAtom);
  WriteList(file, chain.residues, WriteResidue);
}

void ReadChain(const VF::FileHandle& file, Chain& chain) {
  ReadVersion(file);
  ReadChars(file, chain.id);
  ReadList(file, chain.atoms, k_atomRecordSize, ReadAtom);
  // The least a residue takes is 23 bytes: version 4, name 3, sequence 8 and two empty lists of 4
  // each.
  ReadList(file, chain.residues, k_residueRecordMinSize, ReadResidue);
}

}  // namespace

Atom PDBStructure::FindAtomBySerial(std::int64_t serial) const {
  // An atom may itself carry serial 0, the value of a blank field, but it cannot be found by it.
  if (serial == 0) return Atom();
  for (const Chain& chain : chains) {
    // PDBParser's serial map imitates this search order for CONECT records; changing one means
    // changing the other.
    for (const Atom& atom : chain.atoms) {
      if (atom.serial == serial) return atom;
    }
  }
  return Atom();
}

void WriteStructure(VF::FileHandle& file, const PDBStructure& structure) {
  VFSerialisation::WriteUInt(file, k_recordVersion);
  VFSerialisation::WriteString(file, structure.name);
  WriteList(file, structure.chains, WriteChain);
  // These are the explicit bonds only; the bonds inside residues have already gone out with their
  // chains.
  WriteList(file, structure.bonds, WriteBond);
}

void ReadStructure(const VF::FileHandle& file, PDBStructure& structure) {
  ReadVersion(file);
  VFSerialisation::ReadString(file, structure.name);
  ReadList(file, structure.chains, k_chainRecordMinSize, ReadChain);
  ReadList(file, structure.bonds, k_bondRecordSize, ReadBond);
}
