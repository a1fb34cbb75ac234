#pragma once
// The status every project back end reports, and the display text of a
// sample type. The values are seen by hosts: never renumber.
#include <string>

#include "projectfileio/projectiotypes.h"
#include "misc/vfexport.h"

namespace ProjectIO {

enum ProjectStatus : int {
  PS_INVALID = 0,
  // Kept for the hosts: a too-new volume file ends as PS_INVALID.
  PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_VOXMIRA = 1,
  PS_CONVERSION_WAS_INTERRUPTED = 2,
  PS_CONVERTING = 3,
  PS_CONVERSION_DONE = 4,
  PS_VALID = 5,
};

// Empty for a value outside the enumeration.
VOXMIRA_API std::string GetDataTypeAsString(DataType dataType);

}  // namespace ProjectIO
