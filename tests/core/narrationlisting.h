#pragma once
// The narration library's lists as the engine hands them out, one entry a
// line, "folder|file TAB path TAB index": the form scripts/narration_home.py
// prints, written by the test and by its second engine process alike.
#include <string>

#include "datalibraries/narrationlibrary.h"

namespace CoreTesting {

inline std::string NarrationListing(NarrationLibrary& library) {
  std::string text;
  const auto add = [&](const char* kind, const PathList& paths) {
    for (const VF::Path& path : paths)
      text += std::string(kind) + "\t" + path.string() + "\t" + std::to_string(library.GetIndexByPath(path)) + "\n";
  };
  add("folder", library.GetFolders());
  add("file", library.GetFiles());
  return text;
}

}  // namespace CoreTesting
