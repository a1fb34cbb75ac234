#pragma once
// voxmira render <project .vxg> <png>: one off-screen picture of a project's
// volume from a fixed camera, drawn as the engine draws it.
#include <string>
#include <vector>

namespace VoxmiraTool {

// Arguments after "render". Returns the process exit status.
int RunRender(const std::vector<std::string>& arguments);

}  // namespace VoxmiraTool
