#pragma once
// The in-memory model of one molecular structure (chains, residues, atoms,
// bonds) and its record form. The record serves twice with the same bytes:
// the structure cache file "<name>.bin" that a load leaves in the machine's
// program data folder, and the value a project keeps under
// "embeddedPDBs::<name>", so that a project carries its structures along.
//
// Record form, little-endian, through the serialisation primitives: every
// record starts with a version word (written as 1, read and not checked);
// a list is an int32 count and its elements; character fields are their raw
// bytes.
//   structure: version, name (int32 length + bytes), chains, bonds
//   chain:     version, id[2], atoms, residues
//   residue:   version, name[3], sequence int64, bonds, atoms
//   bond:      version, first atom, second atom           (130 bytes)
//   atom:      version, name[4], residue name[3], serial int64, residue
//              sequence int64, x, y, z float32, chain id[2], then the element
//              part: version, element code[2], red, green, blue uint32,
//              radius factor float32                      (63 bytes)
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vfserialisation.h"

class InteractiveObject;

// A value record, freely copied; copies share the pick object.
struct VOXMIRA_API Atom {
  std::array<char, 4> name{' ', ' ', ' ', ' '};
  std::array<char, 3> residueName{' ', ' ', ' '};
  std::int64_t serial = 0;
  std::int64_t residueSequence = 0;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  // The chain identifier, then normally a blank.
  std::array<char, 2> chainId{' ', ' '};
  // Zeros while no element style applies.
  std::array<char, 2> elementCode{'\0', '\0'};
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
  float radiusFactor = 0.0f;
  // Made for picking once a project shows the structure; never stored.
  std::shared_ptr<InteractiveObject> pickObject;
};

// Holds copies of its atoms as they were when the bond was made.
struct VOXMIRA_API Bond {
  Bond() = default;
  Bond(const Atom& a, const Atom& b) : first(a), second(b) {}
  Atom first;
  Atom second;
};

struct VOXMIRA_API Residue {
  std::array<char, 3> name{' ', ' ', ' '};
  std::int64_t sequence = 0;
  // Bonds inside the residue only.
  std::vector<Bond> bonds;
  std::vector<Atom> atoms;
};

struct VOXMIRA_API Chain {
  std::array<char, 2> id{' ', ' '};
  // Every atom of the chain in file order; each is held again, as an
  // independent copy, in its residue.
  std::vector<Atom> atoms;
  std::vector<Residue> residues;
};

struct VOXMIRA_API PDBStructure {
  std::string name;
  std::vector<Chain> chains;
  // Explicit bonds between any two atoms.
  std::vector<Bond> bonds;

  // What the structure manager shows of the pointer's atom; never stored.
  Atom focusAtom;
  Residue focusResidue;
  bool selected = false;
  bool hovered = false;
  std::string label;

  // The first atom with this serial, chains in order and each chain's atom
  // list in order; a blank atom for serial 0 or no match.
  Atom FindAtomBySerial(std::int64_t serial) const;
};

// Encoded sizes of the fixed records and the least any list element takes,
// which bound every count read before room is reserved for it.
constexpr std::size_t k_atomRecordSize = 63;
constexpr std::size_t k_bondRecordSize = 4 + 2 * k_atomRecordSize;
constexpr std::size_t k_residueRecordMinSize = 4 + 3 + 8 + 4 + 4;
constexpr std::size_t k_chainRecordMinSize = 4 + 2 + 4 + 4;
constexpr std::size_t k_structureRecordMinSize = 4 + 4 + 4 + 4;

// One structure record at the handle's position. A failed primitive throws
// its std::runtime_error; what was written stays.
VOXMIRA_API void WriteStructure(VF::FileHandle& file, const PDBStructure& structure);
// Replaces the name, chains and bonds of `structure` with one record read
// at the handle's position; the runtime fields stay. A short record, or a
// count of more elements than the rest of the stream can hold, throws the
// primitive's std::runtime_error before anything is reserved for it, and
// leaves `structure` partly read.
VOXMIRA_API void ReadStructure(const VF::FileHandle& file, PDBStructure& structure);

namespace VFSerialisation {

template <>
struct Codec<PDBStructure> {
  static constexpr std::size_t k_minEncodedSize = k_structureRecordMinSize;
  static void Write(WriteContext& context, const PDBStructure& value) { WriteStructure(context.file, value); }
  static void Read(const VF::FileHandle& file, PDBStructure& value) { ReadStructure(file, value); }
};

}  // namespace VFSerialisation
