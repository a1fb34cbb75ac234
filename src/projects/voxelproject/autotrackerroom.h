#pragma once
// The project side of a project's box tracker: the room's current (or
// attached) voxel project answers for the tracker, found afresh each time
// through the Core, so that the tracker never holds a project that closed.
#include <memory>

#include "foundation/voxels/autoannotation/autotracker/autotracker.h"

class Core;

// Null `core`: a tracker without a project.
std::unique_ptr<AutoTracker::Room> MakeAutoTrackerRoom(Core* core, bool attached);
