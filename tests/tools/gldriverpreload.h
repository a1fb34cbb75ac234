#pragma once
// Mesa's driver is loaded at run time and unloaded as the last GL context
// goes; what it still holds then is reachable from nothing, and
// LeakSanitizer reports it against an unknown module whatever the engine
// did. Preloaded into a tool that draws (after the sanitizer's runtime,
// which must come first), the driver stays mapped to the end and its memory
// stays reachable, so the leak check still sees every allocation of the
// engine.
#include <glob.h>
#include <link.h>

#include <string>

namespace HostTesting {

// The sanitizer runtime that this test program itself has loaded; empty
// outside an AddressSanitizer build.
inline std::string LoadedSanitizerRuntime() {
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.find("/libasan.so") != std::string::npos) *static_cast<std::string*>(data) = name;
        return 0;
      },
      &found);
  return found;
}

// Mesa's software driver (libgl1-mesa-dri); empty when not installed.
inline std::string SoftwareGlDriver() {
  glob_t matches{};
  std::string found;
  if (glob("/usr/lib/*/dri/swrast_dri.so", 0, nullptr, &matches) == 0 && matches.gl_pathc > 0)
    found = matches.gl_pathv[0];
  globfree(&matches);
  return found;
}

// The LD_PRELOAD value for a drawing tool under the sanitizer; empty
// outside an AddressSanitizer build or without the driver.
inline std::string GlDriverPreload() {
  const std::string runtime = LoadedSanitizerRuntime();
  const std::string driver = SoftwareGlDriver();
  return runtime.empty() || driver.empty() ? std::string() : runtime + " " + driver;
}

}  // namespace HostTesting
