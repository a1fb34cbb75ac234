#include "projectfileio/folderentryname.h"

namespace ProjectIO {

bool IsPlainFolderEntryName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Backslashes count too: project folders move between systems.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace ProjectIO
