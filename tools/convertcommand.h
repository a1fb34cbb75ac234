#pragma once
// voxmira convert <image file> <parent folder> [--name N] [--ram-limit MiB]:
// converts the image series that the file belongs to into the project
// <parent folder>/<N>/<N>.vxg.
#include <string>
#include <vector>

namespace VoxmiraTool {

// Arguments after "convert". Returns the process exit status.
int RunConvert(const std::vector<std::string>& arguments);

}  // namespace VoxmiraTool
