#pragma once
// The text of one entry of an opened archive, or "(missing)".
#include <string>

#include "vfframework/vffilesystem/zipreader.h"

namespace TestSupport {

inline std::string ArchiveEntryText(VF::ZipReader& archive, const char* name) {
  VF::FileHandle file = archive.OpenFile(name);
  return file.Valid() ? file.ReadAll() : std::string("(missing)");
}

}  // namespace TestSupport
