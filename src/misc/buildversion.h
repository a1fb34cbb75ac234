#pragma once
// The version and origin of this engine binary, for logs and bug reports.
#include <string>

#include "misc/vfexport.h"

VOXMIRA_API const char* GetEngineVersion();
// One line per fact: version, commit, compiler, build type.
VOXMIRA_API std::string GetEngineBuildInfo();
