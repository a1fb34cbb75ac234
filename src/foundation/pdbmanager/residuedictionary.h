#pragma once
// The bonds inside known residues, from the two resource files
// "het_dictionary_header" (12-byte records sorted by residue name: the name,
// a byte not read, the offset of the residue's first atom entry in the body
// and the number of its entries, both little-endian uint32) and
// "het_dictionary" (per atom: a 4-character name, a byte count n, then n
// bonded names of 4 characters). Loaded once per process and only read
// afterwards, so every thread may use the loaded dictionary.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "misc/vfexport.h"

// One header record as the readers cache it.
struct ResidueTemplate {
  char name[3] = {' ', ' ', ' '};
  std::uint32_t offset = 0;
  std::uint32_t count = 0;
};

class VOXMIRA_API ResidueDictionary {
 public:
  static constexpr std::size_t k_headerRecordSize = 12;

  ResidueDictionary() = default;
  ResidueDictionary(std::string header, std::string body) : m_header(std::move(header)), m_body(std::move(body)) {}

  // The process's dictionary, read from the resources on the first call
  // (safe to race from several threads). A file that cannot be read leaves
  // its part empty, with one error line naming it, so every lookup misses.
  static const ResidueDictionary& Shared();
  // Both files read by name from the resources, as Shared does.
  static ResidueDictionary Load(const std::string& headerName, const std::string& bodyName);

  std::size_t GetRecordCount() const { return m_header.size() / k_headerRecordSize; }
  ResidueTemplate GetRecord(std::size_t index) const;
  const std::string& GetBody() const { return m_body; }

 private:
  std::string m_header;
  std::string m_body;
};
