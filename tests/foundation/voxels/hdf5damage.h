#pragma once
// Damaged copies of an HDF5 fixture for the readers' fuzz tests: `cases`
// evenly spaced cuts, then as many four-byte overwrites, half of them over
// the start, where the superblock and the object headers are. Each copy is
// written to `damaged` before `read` is called.
#include <algorithm>
#include <cstddef>
#include <string>

#include "support/testfiles.h"

namespace HDF5Damage {

template <typename Read>
void ForEachDamagedCopy(const std::string& bytes, const std::string& damaged, std::size_t cases, Read read) {
  for (std::size_t i = 0; i < cases; ++i) {
    TestSupport::WriteFileBytes(damaged, bytes.substr(0, i * bytes.size() / cases));
    read();
  }
  for (std::size_t i = 0; i < cases; ++i) {
    std::string copy = bytes;
    const std::size_t at = i < cases / 2 ? i * 8 : (i * 7919) % bytes.size();
    for (std::size_t k = at; k < std::min(at + 4, copy.size()); ++k) copy[k] = static_cast<char>(0xFF - copy[k]);
    TestSupport::WriteFileBytes(damaged, copy);
    read();
  }
}

}  // namespace HDF5Damage
