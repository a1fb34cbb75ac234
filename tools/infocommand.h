#pragma once
// voxmira info <project .vxg>: the summary of a project as one JSON object.
#include <string>
#include <vector>

namespace VoxmiraTool {

// Arguments after "info". Returns the process exit status.
int RunInfo(const std::vector<std::string>& arguments);

}  // namespace VoxmiraTool
