#pragma once
// Loading a vendor runtime that the engine is not linked against: the
// library named by an environment variable holding an absolute path is
// opened with dlopen and its entry points looked up by name. A relative
// path is refused, so nothing is picked up from the working directory or
// the loader's search path. Opened libraries are never closed.
#include <string>
#include <vector>

namespace Platform {

struct RuntimeSymbol {
  const char* name;
  void** address;
};

// Opens the library named by `variable` and fills every symbol. On any
// failure returns false with `error` set to one line saying what is wrong
// (no setting, a relative path, dlopen's reason, the first missing entry
// point) and leaves every address null.
bool LoadRuntimeLibrary(const char* variable, const std::vector<RuntimeSymbol>& symbols, std::string* error);

}  // namespace Platform
