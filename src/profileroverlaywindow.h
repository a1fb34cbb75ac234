#pragma once
// The profiler window's settings file: the window places it starts from.
#include <filesystem>
#include <string>

#include "misc/vfexport.h"

// The default places of the overlay's windows in the GUI library's settings
// format: a leading line feed, then per window its name, place, size and
// "Collapsed=0", an empty line between two entries (the writer's line feed
// after the block ends the last one the same way).
VOXMIRA_API std::string ProfilerOverlayDefaultLayout();
// Rewrites the file as the defaults, one line feed, then what the file held
// before (at most its first MiB, cut after a whole line), so that places the
// user saved, which the GUI library reads after the defaults, win. A
// missing file gets the defaults alone. False when it cannot be written.
VOXMIRA_API bool ProfilerOverlayWriteSettings(const std::filesystem::path& path);
