#pragma once
// The common base of the structure readers. It owns the structure the last
// parse built, publishes the parse's progress and a cancel flag to the
// loader's other threads, gives each atom its element style and completes
// the bonds inside known residues from the residue dictionary.
//
// Element styles sit in 27 x 27 slots indexed by the two symbol characters
// ((c1 mod 27) x 27 + (c0 mod 27)); the space and V share a remainder, so a
// blank symbol takes vanadium's style, and lower-case letters land in other
// letters' slots, so a mixed-case symbol such as "Fe" takes the default.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/pdbmanager/elementstyle.h"
#include "foundation/pdbmanager/pdbstructure.h"
#include "foundation/pdbmanager/residuedictionary.h"
#include "misc/vfexport.h"

class StructureParserProbe;

class VOXMIRA_API StructureParser {
 public:
  static constexpr int k_elementSlotCount = 27 * 27;

  StructureParser();
  virtual ~StructureParser();
  StructureParser(const StructureParser&) = delete;
  StructureParser& operator=(const StructureParser&) = delete;

  // The structure read from `path`, owned by the reader until its next parse
  // or its destruction; null for an empty, unreadable or malformed file and
  // for a cancelled parse (each but the cancel with a notification).
  virtual PDBStructure* Parse(const std::string& path) = 0;
  // From any thread; the parse stops at its next test of the flag.
  void Cancel() { m_cancel.exchange(true); }
  bool IsCancelled() const { return m_cancel.load(); }
  // Percent of the input consumed; readable from any thread while parsing.
  int GetProgress() const { return m_progress.load(); }
  PDBStructure* GetStructure() const { return m_structure.get(); }

  // Copies the code, colour and radius factor of the symbol's slot into the
  // atom, or the default style (code "  ", (0, 204, 0), 0.9) when the slot
  // is empty or a character is outside 0..127.
  void ApplyElementStyle(Atom& atom, const char symbol[2]) const;
  // The dictionary record of the first three characters of `name`, cached
  // once found; null when absent or when the parse is cancelled.
  const ResidueTemplate* FindResidueTemplate(const char* name);
  // Appends the dictionary's bonds among the residue's atoms, in the order
  // the dictionary lists them; logs a residue the dictionary lacks.
  void AddResidueBonds(Residue& residue);

  // The fixed-column integer form: read from the last character back, a
  // space ends the number, a minus negates it, anything else adds its
  // distance from '0' times the place value.
  static std::int64_t ParseIntField(std::string_view field);

 protected:
  std::unique_ptr<PDBStructure> m_structure;
  std::atomic<int> m_progress{0};
  std::atomic<bool> m_cancel{false};
  std::mutex m_residueMutex;

 private:
  friend class StructureParserProbe;
  const ResidueDictionary* m_dictionary;
  std::unordered_map<std::uint32_t, ResidueTemplate> m_residueTemplates;
  // Test seam (set only by StructureParserProbe): run after each dictionary
  // entry a residue's walk has taken, so that a test can cancel in the
  // middle of a walk without racing it.
  std::function<void()> m_afterEntryWalked;
  std::array<std::unique_ptr<ElementStyle>, k_elementSlotCount> m_elementStyles;
  ElementStyle m_defaultStyle;
};
