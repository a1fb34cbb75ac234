/*
 * Builds a `PDBStructure` of chains, residues, atoms and bonds from the rows that the CIF reader
 * delivers. The constructor registers one callback for each of two categories, and `Parse` makes
 * an empty structure and runs `ParseFile`, which calls them as the categories turn up. Each
 * callback binds columns to small functions that fill local atoms, then pulls rows until none is
 * left or the parse is cancelled. `OnStructConn` only collects pairs of atom keys in
 * `m_pendingConnections`; `OnAtomSite` turns them into bonds after its last row, when the atoms
 * exist.
 */
#include "foundation/pdbmanager/mmcifparser.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "vfframework/vfassert.h"

namespace {

// The value's first characters, up to the field's width; the rest blank.
template <std::size_t N>
void CopyField(std::array<char, N>& field, const char* begin, const char* end) {
  // Blanks go in first so that short values are padded: with N = 4, "CA" becomes "CA" and two
  // blanks, while a five-character name loses its last character. Atoms and connection partners
  // are both cut here, so their keys still compare equal.
  field.fill(' ');
  const std::size_t length = std::min<std::size_t>(N, static_cast<std::size_t>(end - begin));
  std::memcpy(field.data(), begin, length);
}

Atom BlankAtom() { return Atom(); }

}  // namespace

MMCIFParser::MMCIFParser() {
  RegisterAuditCategories();
  // Neither category names a dependency, so each is delivered where it stands in the file.
  RegisterCategory("atom_site", [this] { OnAtomSite(); });
  RegisterCategory("struct_conn", [this] { OnStructConn(); });
}

// The structure stays owned by the parser, and the next call destroys it in its first statement: a
// pointer from an earlier call must no longer be in use by then.
PDBStructure* MMCIFParser::Parse(const std::string& path) {
  m_structure.reset();
  m_progress.store(0);
  try {
    // Inside the try: an allocation that fails here is the same refusal as
    // one during the rows.
    m_structure = std::make_unique<PDBStructure>();
    struct stat status {};
    // The size serves the percentage alone. If it cannot be had, it is 0, no percentage is ever
    // stored and the parse goes on.
    m_fileSize = ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    ParseFile(path);
  } catch (const std::exception& error) {
    NotificationMessage("Error parsing \"%s\".\n%s.", path.c_str(), error.what());
    return nullptr;
  }
  // A cancel ends the row loops without an exception, so a partly filled structure would otherwise
  // be returned as a whole one.
  if (IsCancelled()) return nullptr;
  return m_structure.get();
}

void MMCIFParser::UpdateProgress() {
  const std::size_t consumed = GetBytesConsumed();
  // With 50 of 200 bytes consumed this stores 25. The comparison also keeps a size of 0 out of the
  // division.
  if (consumed < m_fileSize) {
    m_progress.store(static_cast<int>(
        std::lround(static_cast<double>(consumed) * 100.0 / static_cast<double>(m_fileSize))));
  }
}

void MMCIFParser::OnAtomSite() {
  Atom atom;
  std::vector<CIFColumnBinding> bindings;
  bindings.reserve(10);
  // A missing required column throws out of the callback and becomes the notification in `Parse`.
  // The returned reference is used before the next binding is added.
  auto bind = [&](const char* name) -> CIFColumnBinding& {
    bindings.emplace_back();
    bindings.back().column = GetColumnIndex(name, true);
    return bindings.back();
  };
  bind("id").range = [&atom](const char* begin, const char*) { atom.serial = ParseCIFInteger(begin); };
  bind("type_symbol").range = [this, &atom](const char* begin, const char*) {
    // Two characters at the value's start: a one-letter symbol brings the
    // character after it, a blank in archive files.
    const char symbol[2] = {begin[0], begin[0] == '\0' || begin[1] == '\0' ? ' ' : begin[1]};
    ApplyElementStyle(atom, symbol);
  };
  bind("label_atom_id").range = [&atom](const char* begin, const char* end) { CopyField(atom.name, begin, end); };
  // auth_comp_id is optional in the PDBx dictionary and some archive files
  // (models from structure prediction among them) carry only label_comp_id,
  // which names the same residue there: refusing them would refuse files
  // every other reader opens.
  bindings.emplace_back();
  bindings.back().column = GetColumnIndex("auth_comp_id", false);
  if (bindings.back().column < 0) bindings.back().column = GetColumnIndex("label_comp_id", false);
  // Reached with neither name present; called for its exception, which names auth_comp_id.
  if (bindings.back().column < 0) GetColumnIndex("auth_comp_id", true);
  bindings.back().range = [&atom](const char* begin, const char* end) { CopyField(atom.residueName, begin, end); };
  bind("auth_seq_id").text = [&atom](const char* text) { atom.residueSequence = ParseCIFInteger(text); };
  bind("label_asym_id").range = [&atom](const char* begin, const char* end) { CopyField(atom.chainId, begin, end); };
  bind("Cartn_x").text = [&atom](const char* text) { atom.x = static_cast<float>(ParseCIFFloat(text)); };
  bind("Cartn_y").text = [&atom](const char* text) { atom.y = static_cast<float>(ParseCIFFloat(text)); };
  bind("Cartn_z").text = [&atom](const char* text) { atom.z = static_cast<float>(ParseCIFFloat(text)); };

  PDBStructure& structure = *m_structure;
  Chain* chain = nullptr;
  while (!IsCancelled() && ReadRow(bindings)) {
    // The search through the chains runs only when the identifier differs from the previous row's.
    // A chain may come up again later in the file, and its rows then join the existing entry.
    if (chain == nullptr || chain->id != atom.chainId) {
      Chain* found = nullptr;
      for (Chain& candidate : structure.chains) {
        if (candidate.id == atom.chainId) {
          found = &candidate;
          break;
        }
      }
      if (found == nullptr) {
        if (chain != nullptr && !chain->residues.empty()) AddResidueBonds(chain->residues.back());
        structure.chains.emplace_back();
        found = &structure.chains.back();
        found->id = atom.chainId;
      }
      chain = found;
    }
    if (chain->residues.empty() || chain->residues.back().sequence != atom.residueSequence) {
      // A new number means the chain's previous residue has all its atoms so far, so its bonds can
      // be made now.
      if (!chain->residues.empty()) AddResidueBonds(chain->residues.back());
      std::lock_guard<std::mutex> lock(m_residueMutex);
      Residue residue;
      residue.sequence = atom.residueSequence;
      residue.name = atom.residueName;
      chain->residues.push_back(std::move(residue));
    }
    chain->residues.back().atoms.push_back(atom);
    // The chain's flat list holds a second copy of the atom; the connection search below goes
    // through it.
    chain->atoms.push_back(atom);
    // Blank again but for the element fields, which every row sets.
    Atom blank = BlankAtom();
    blank.elementCode = atom.elementCode;
    blank.red = atom.red;
    blank.green = atom.green;
    blank.blue = atom.blue;
    blank.radiusFactor = atom.radiusFactor;
    atom = blank;
    UpdateProgress();
  }

  for (const Bond& pending : m_pendingConnections) {
    Atom partners[2];
    const Atom* wanted[2] = {&pending.first, &pending.second};
    for (int i = 0; i < 2; ++i) {
      bool matched = false;
      for (const Chain& candidate : structure.chains) {
        if (candidate.id != wanted[i]->chainId) continue;
        for (const Atom& a : candidate.atoms) {
          // The first atom in file order wins where several share chain, residue number and name.
          if (a.residueSequence == wanted[i]->residueSequence && a.name == wanted[i]->name) {
            partners[i] = a;
            matched = true;
            break;
          }
        }
        if (matched) break;
      }
    }
    // A partner that was not found is still a blank atom, and serial 0 marks it; the connection is
    // then dropped without a message.
    if (partners[0].serial != 0 && partners[1].serial != 0) structure.bonds.emplace_back(partners[0], partners[1]);
  }
  // No later row closes the residue that was being filled last, so it is done here.
  if (!IsCancelled() && chain != nullptr && !chain->residues.empty()) AddResidueBonds(chain->residues.back());
}

void MMCIFParser::OnStructConn() {
  Atom first;
  Atom second;
  std::vector<CIFColumnBinding> bindings;
  bindings.reserve(10);
  auto bind = [&](const char* name) -> CIFColumnBinding& {
    bindings.emplace_back();
    bindings.back().column = GetColumnIndex(name, true);
    return bindings.back();
  };
  bind("ptnr1_label_atom_id").range = [&first](const char* begin, const char* end) {
    CopyField(first.name, begin, end);
  };
  bind("ptnr1_auth_seq_id").text = [&first](const char* text) { first.residueSequence = ParseCIFInteger(text); };
  bind("ptnr1_label_asym_id").range = [&first](const char* begin, const char* end) {
    CopyField(first.chainId, begin, end);
  };
  bind("ptnr2_label_atom_id").range = [&second](const char* begin, const char* end) {
    CopyField(second.name, begin, end);
  };
  bind("ptnr2_auth_seq_id").text = [&second](const char* text) { second.residueSequence = ParseCIFInteger(text); };
  bind("ptnr2_label_asym_id").range = [&second](const char* begin, const char* end) {
    CopyField(second.chainId, begin, end);
  };
  while (!IsCancelled() && ReadRow(bindings)) {
    // These atoms carry only chain, residue number and name. They are search keys, replaced by the
    // full atoms in `OnAtomSite`.
    m_pendingConnections.emplace_back(first, second);
    UpdateProgress();
    first = Atom();
    second = Atom();
  }
}
