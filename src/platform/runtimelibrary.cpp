/*
 * Resolves a set of entry points from a library named in the environment, all or none. Handles are
 * cached by path under a mutex, so repeated calls for one path share one dlopen, while a changed
 * variable leads to a new entry. The symbol lookup runs outside the lock, which works because
 * handles are never closed.
 */
#include "platform/runtimelibrary.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace Platform {

namespace {
std::mutex g_mutex;
// Handles by path, guarded by g_mutex.
std::map<std::string, void*>& Handles() {
  static std::map<std::string, void*> handles;
  return handles;
}
}  // namespace

bool LoadRuntimeLibrary(const char* variable, const std::vector<RuntimeSymbol>& symbols, std::string* error) {
  // Cleared first, so that each early return below leaves null addresses.
  for (const RuntimeSymbol& symbol : symbols) *symbol.address = nullptr;
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] == '\0') {
    *error = std::string("no runtime library is configured (") + variable + " is not set)";
    return false;
  }
  const std::string path(value);
  if (path[0] != '/') {
    *error = "runtime library \"" + path + "\" (" + variable + ") refused: the path is not absolute";
    return false;
  }
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto found = Handles().find(path);
    if (found != Handles().end()) {
      handle = found->second;
    } else {
      // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps
      // the library's symbols from resolving references in others. A failure is not cached, so the
      // next call tries again.
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* reason = dlerror();
        *error = "runtime library \"" + path + "\" cannot be loaded: " + (reason != nullptr ? reason : "unknown error");
        return false;
      }
      Handles()[path] = handle;
    }
  }
  for (const RuntimeSymbol& symbol : symbols) {
    void* address = dlsym(handle, symbol.name);
    if (address == nullptr) {
      // Symbols before the missing one are already filled; they are reset too.
      for (const RuntimeSymbol& s : symbols) *s.address = nullptr;
      *error = "runtime library \"" + path + "\" refused: it lacks " + symbol.name;
      return false;
    }
    *symbol.address = address;
  }
  return true;
}

}  // namespace Platform
