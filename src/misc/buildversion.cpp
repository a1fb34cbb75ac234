/*
 * Reports the build's macros, which must be string literals because they are joined to their
 * neighbours at compile time.
 */
#include "misc/buildversion.h"

#include "buildinfo.h"

const char* GetEngineVersion() { return VOXMIRA_VERSION_STRING; }

std::string GetEngineBuildInfo() {
  std::string info;
  info += "version: " VOXMIRA_VERSION_STRING "\n";
  info += "commit: " VOXMIRA_GIT_COMMIT "\n";
  info += "compiler: " VOXMIRA_COMPILER "\n";
  info += "build type: " VOXMIRA_BUILD_TYPE "\n";
  info += "C++ standard: " + std::to_string(__cplusplus) + "\n";
  return info;
}
