/*
 * Supplies what the structure readers share: element styles, the residue lookup, the walk that
 * adds a residue's bonds, and the fixed-column integer form. The constructor files each style
 * under ElementSlot, and ApplyElementStyle finds it again through the same function.
 * AddResidueBonds expects a residue whose atoms are complete; it gets the header record from
 * FindResidueTemplate and follows its offset into the dictionary body. The template cache is
 * filled without a lock, so one parser serves one parsing thread at a time.
 */
#include "foundation/pdbmanager/structureparser.h"

#include <cstring>

#include "misc/logging.h"

namespace {

struct StyleEntry {
  char code[2];
  std::uint32_t red, green, blue;
  float radiusFactor;
};

// Codes are left-aligned, as the reader shifts its symbols. Two codes with the same slot would
// replace each other in the constructor.
constexpr StyleEntry k_styles[] = {
    {{'C', ' '}, 35, 35, 35, 0.85f},     {{'C', 'A'}, 61, 255, 0, 0.9f},    {{'C', 'O'}, 240, 144, 160, 0.9f},
    {{'C', 'U'}, 200, 128, 51, 0.9f},    {{'F', 'E'}, 224, 102, 51, 0.9f},  {{'H', ' '}, 255, 255, 255, 0.6f},
    {{'K', ' '}, 143, 64, 212, 0.9f},    {{'M', 'G'}, 138, 255, 0, 0.9f},   {{'M', 'N'}, 156, 122, 199, 0.9f},
    {{'N', ' '}, 135, 200, 255, 0.775f}, {{'N', 'A'}, 171, 92, 242, 0.9f},  {{'O', ' '}, 255, 13, 13, 0.76f},
    {{'P', ' '}, 254, 128, 0, 0.9f},     {{'S', ' '}, 255, 255, 48, 0.9f},  {{'V', ' '}, 166, 166, 171, 0.9f},
    {{'Z', 'N'}, 125, 128, 176, 0.9f},
};

// -1 for a character whose signed code is negative: no slot holds it.
int ElementSlot(char c0, char c1) {
  const auto s0 = static_cast<std::int8_t>(c0);
  const auto s1 = static_cast<std::int8_t>(c1);
  if (s0 < 0 || s1 < 0) return -1;
  // "C " gives 5 * 27 + 13 = 148 and "FE" gives 15 * 27 + 16 = 421; the highest result, 26 * 27 +
  // 26 = 728, is the last slot.
  return (s1 % 27) * 27 + (s0 % 27);
}

// A dictionary name against an atom name: the dictionary's first three
// characters against the atom's last three when the atom's name starts
// with a space (one-letter elements), else all four.
bool NamesMatch(const char* dictionaryName, const std::array<char, 4>& atomName) {
  // The atom " CA " matches the dictionary's "CA  " here through "CA "; a dictionary name that
  // also starts with the space matches in the full comparison below.
  if (atomName[0] == ' ' && std::strncmp(dictionaryName, atomName.data() + 1, 3) == 0) return true;
  return std::strncmp(dictionaryName, atomName.data(), 4) == 0;
}

// The first match wins, so of several alternate locations with one name only the first gets the
// dictionary's bonds. The pointer lasts until the atom list changes.
const Atom* FindAtom(const Residue& residue, const char* dictionaryName) {
  for (const Atom& atom : residue.atoms) {
    if (NamesMatch(dictionaryName, atom.name)) return &atom;
  }
  return nullptr;
}

}  // namespace

// The first parser built in the process loads the dictionary.
StructureParser::StructureParser() : m_dictionary(&ResidueDictionary::Shared()) {
  for (const StyleEntry& entry : k_styles) {
    auto style = std::make_unique<ElementStyle>();
    style->elementCode = {entry.code[0], entry.code[1]};
    style->red = entry.red;
    style->green = entry.green;
    style->blue = entry.blue;
    style->radiusFactor = entry.radiusFactor;
    m_elementStyles[static_cast<std::size_t>(ElementSlot(entry.code[0], entry.code[1]))] = std::move(style);
  }
  m_defaultStyle.elementCode = {' ', ' '};
  m_defaultStyle.red = 0;
  m_defaultStyle.green = 204;
  m_defaultStyle.blue = 0;
  m_defaultStyle.radiusFactor = 0.9f;
}

StructureParser::~StructureParser() = default;

void StructureParser::ApplyElementStyle(Atom& atom, const char symbol[2]) const {
  const int slot = ElementSlot(symbol[0], symbol[1]);
  const ElementStyle* style = slot >= 0 ? m_elementStyles[static_cast<std::size_t>(slot)].get() : nullptr;
  if (style == nullptr) style = &m_defaultStyle;
  atom.elementCode = style->elementCode;
  atom.red = style->red;
  atom.green = style->green;
  atom.blue = style->blue;
  atom.radiusFactor = style->radiusFactor;
}

const ResidueTemplate* StructureParser::FindResidueTemplate(const char* name) {
  // The three bytes packed into one number, the first lowest: "ALA" gives 0x414C41.
  const std::uint32_t key = static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 8 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 16;
  const auto cached = m_residueTemplates.find(key);
  if (cached != m_residueTemplates.end()) return &cached->second;
  // Binary search over [low, high), which needs the header sorted in strncmp's byte order. An
  // empty dictionary skips the loop.
  std::size_t low = 0;
  std::size_t high = m_dictionary->GetRecordCount();
  while (low < high) {
    if (IsCancelled()) return nullptr;
    const std::size_t middle = low + (high - low) / 2;
    const ResidueTemplate record = m_dictionary->GetRecord(middle);
    const int order = std::strncmp(name, record.name, 3);
    // References into an unordered_map survive later insertions, so the pointer stays good while
    // the cache grows. A miss is not stored and is searched again next time.
    if (order == 0) return &m_residueTemplates.emplace(key, record).first->second;
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return nullptr;
}

void StructureParser::AddResidueBonds(Residue& residue) {
  const ResidueTemplate* record = FindResidueTemplate(residue.name.data());
  if (record == nullptr) {
    Print(0, "Residue information for \"%.3s\" not found in HET Dictionary\n", residue.name.data());
    return;
  }
  const std::string& body = m_dictionary->GetBody();
  std::size_t at = record->offset;
  for (std::uint32_t entry = 0; entry < record->count && !IsCancelled(); ++entry) {
    // An entry needs at least five bytes, four of name and one of count. The first comparison
    // keeps the unsigned subtraction from wrapping when the offset lies past the end.
    if (at > body.size() || body.size() - at < 5) {
      Print(2, "The residue dictionary's entries of \"%.3s\" run past its end: the residue's bonds stop there.",
            residue.name.data());
      return;
    }
    const char* atomName = body.data() + at;
    // Unsigned, so counts from 128 to 255 do not turn negative.
    const std::size_t bondedCount = static_cast<unsigned char>(body[at + 4]);
    at += 5;
    if (body.size() - at < 4 * bondedCount) {
      Print(2, "The residue dictionary's entries of \"%.3s\" run past its end: the residue's bonds stop there.",
            residue.name.data());
      return;
    }
    const Atom* first = FindAtom(residue, atomName);
    if (first != nullptr) {
      for (std::size_t i = 0; i < bondedCount; ++i) {
        const Atom* second = FindAtom(residue, body.data() + at + 4 * i);
        // The atoms are copied before the append can move the atom list's
        // neighbour, the bond list.
        if (second != nullptr) residue.bonds.emplace_back(*first, *second);
      }
    }
    // Also done when the residue lacks the atom, as the next entry is found only by stepping over
    // this one: with three bonded names it takes 5 + 12 = 17 bytes.
    at += 4 * bondedCount;
    if (m_afterEntryWalked) m_afterEntryWalked();
  }
}

std::int64_t StructureParser::ParseIntField(std::string_view field) {
  std::int64_t value = 0;
  std::int64_t place = 1;
  // " 123" adds 3, 20 and 100, then stops at the space; "-12" adds up to 12 and is negated. An
  // empty field or one ending in a space gives 0. Characters are not checked: "A000" gives 17 *
  // 1000, as 'A' lies 17 above '0'. PDBParser's fields of four or five characters stay far inside
  // 64 bits.
  for (std::size_t i = field.size(); i-- > 0;) {
    const char c = field[i];
    if (c == ' ') return value;
    if (c == '-') return -value;
    value += static_cast<std::int64_t>(c - '0') * place;
    place *= 10;
  }
  return value;
}
