/*
 * Turns a structure into text so that two readings of it can be compared as strings. The Describe
 * for a structure writes each chain with its atoms and then its residues, each residue with its
 * own atoms and bonds, and puts the structure's bonds last. It calls the Describe for an atom for
 * each atom line, so an atom looks the same wherever it stands. SameDescription then walks two
 * such texts in step and stops at the first difference. Spacing and order are part of the format:
 * a change here must be matched in the text it is compared with.
 */
#pragma once
// The description form the structure tests compare with what
// scripts/pdb_model.py prints: one line per chain, atom, residue and bond.
#include <cstdio>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "foundation/pdbmanager/pdbstructure.h"

namespace StructureTests {

inline std::string Number(float value) {
  char text[64];
  // Nine significant digits tell any two different floats apart, so a rounding difference in the
  // last bit still shows: 0.1f prints as 0.100000001.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

template <std::size_t N>
std::string Chars(const std::array<char, N>& chars) {
  // The explicit length keeps blanks and zero bytes, and the brackets make them visible: a name of
  // " CA " prints as [ CA ].
  return "[" + std::string(chars.data(), N) + "]";
}

inline std::string Describe(const Atom& a) {
  return "atom " + std::to_string(a.serial) + " " + Chars(a.name) + " " + Chars(a.residueName) + " " +
         Chars(a.chainId) + " " + std::to_string(a.residueSequence) + " " + Number(a.x) + " " + Number(a.y) + " " +
         Number(a.z) + " " + Chars(a.elementCode) + " " + std::to_string(a.red) + " " + std::to_string(a.green) +
         " " + std::to_string(a.blue) + " " + Number(a.radiusFactor) + "\n";
}

inline std::string Describe(const PDBStructure& s) {
  std::string text =
      "structure chains " + std::to_string(s.chains.size()) + " bonds " + std::to_string(s.bonds.size()) + "\n";
  for (const Chain& chain : s.chains) {
    text += "chain " + Chars(chain.id) + " atoms " + std::to_string(chain.atoms.size()) + " residues " +
            std::to_string(chain.residues.size()) + "\n";
    for (const Atom& atom : chain.atoms) text += Describe(atom);
    for (const Residue& residue : chain.residues) {
      text += "residue " + Chars(residue.name) + " " + std::to_string(residue.sequence) + " atoms " +
              std::to_string(residue.atoms.size()) + " bonds " + std::to_string(residue.bonds.size()) + "\n";
      for (const Atom& atom : residue.atoms) text += Describe(atom);
      // Both ends are written in full, not as serials, so a bond whose copy of an atom differs
      // from the chain's atom shows up.
      for (const Bond& bond : residue.bonds) text += "rbond\n" + Describe(bond.first) + Describe(bond.second);
    }
  }
  for (const Bond& bond : s.bonds) text += "bond\n" + Describe(bond.first) + Describe(bond.second);
  return text;
}

// The first line where two descriptions part, with its number, rather than
// two texts of thousands of lines.
inline ::testing::AssertionResult SameDescription(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected);
  std::istringstream b(actual);
  std::string lineA;
  std::string lineB;
  for (int number = 1;; ++number) {
    // Both texts are read before either result is tested, which keeps them on the same line
    // number. The flags tell an ended text from an empty line. A line end missing only after the
    // last line makes no difference.
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    if (!moreA && !moreB) return ::testing::AssertionSuccess();
    if (!moreA || !moreB || lineA != lineB) {
      return ::testing::AssertionFailure() << "line " << number << ": expected \"" << (moreA ? lineA : "<end>")
                                           << "\", read \"" << (moreB ? lineB : "<end>") << "\"";
    }
  }
}

}  // namespace StructureTests
