#pragma once
// Mesa's software driver (and, when asked, its GLX client) loaded for good:
// Mesa unloads them with the last GL context, and the sanitizer builds need
// them mapped to the end (the leak checker to name the allocations they
// keep, the thread checker to ignore what the driver does itself).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace TestSupport {

inline void KeepMesaLoaded(bool withGlxClient) {
  const char* folder = std::getenv("LIBGL_DRIVERS_PATH");
  std::vector<std::string> libraries;
  if (withGlxClient) libraries.push_back("libGLX_mesa.so.0");
  libraries.push_back(std::string(folder != nullptr ? folder : "/usr/lib/x86_64-linux-gnu/dri") + "/swrast_dri.so");
  for (const std::string& library : libraries) {
    if (dlopen(library.c_str(), RTLD_NOW | RTLD_NODELETE) == nullptr) {
      std::fprintf(stderr, "%s cannot be kept loaded: %s\n", library.c_str(), dlerror());
    }
  }
}

}  // namespace TestSupport
