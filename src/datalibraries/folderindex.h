#pragma once
// The index file of a library kept as a folder tree (the narration and the
// supplemental library): a JSON array of {"path", "index"} records that
// gives each entry its place among its siblings.
#include <string>
#include <utility>
#include <vector>

#include "vfframework/vffilesystem/vfpath.h"

namespace FolderIndex {

// The entries of an index file in its order; false with the problem named
// when the file is not an index of the library kept in `folder`. "{}" is the
// empty index that a first start writes. Paths written on Windows ("\")
// read as "/"; a path outside `folder` makes the file foreign.
bool Parse(const std::string& text, const std::string& folder, std::vector<std::pair<VF::Path, int>>& entries,
           std::string& problem);

}  // namespace FolderIndex
