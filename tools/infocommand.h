#pragma once
// voxmira info <project .vxg>: the summary of a project as one JSON object.
#include <string>
#include <vector>

namespace VoxmiraTool {

// Arguments after "info". Standard output holds exactly one JSON object,
// with the project's status even when it is not valid; the reason for a
// project that is not valid goes to standard error. Returns 0 for a valid
// project, 1 for anything else, 2 for a malformed command.
int RunInfo(const std::vector<std::string>& arguments);

}  // namespace VoxmiraTool
