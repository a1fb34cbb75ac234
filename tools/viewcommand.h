#pragma once
// voxmira view <project .vxg>: the project in the engine's desktop window,
// moved with the mouse and the keys until the window is closed or the
// process is asked to stop (SIGINT, SIGTERM), then closed as the
// application closes it.
#include <string>
#include <vector>

namespace VoxmiraTool {

// Arguments after "view". Returns the process exit status.
int RunView(const std::vector<std::string>& arguments);

}  // namespace VoxmiraTool
