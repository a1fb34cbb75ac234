#pragma once
// One record, shared by the whole shell, of the constructions, destructions
// and operations of the managers that Core owns while they are stand-ins:
// the order in which Core builds, wires and tears them down, and what the
// frame update asks of them, is what a reader checks. Entries read "Name"
// (constructed), "~Name" (destroyed) and "Name::Operation" with the
// arguments that the caller fixes. Queries that only answer are not
// recorded. Kept to the newest entries (BoundedRecord): a host runs frames
// for hours. Guarded by its own mutex, so a stand-in may record from any
// thread.
#include <cstddef>
#include <string>
#include <vector>

#include "misc/vfexport.h"

class VOXMIRA_API ShellTrace {
 public:
  static constexpr std::size_t k_limit = 8192;

  static void Add(std::string entry);
  // printf-style; floats print as %g.
  static void AddFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // Oldest first.
  static std::vector<std::string> Entries();
  static void Clear();
};
