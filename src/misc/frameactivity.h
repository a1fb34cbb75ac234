#pragma once
// What may change the window's next picture, as seen by a host that lets an
// idle window rest (draw nothing until something changes): input, a brick
// uploaded, a finished task's result, a command from another program. Each
// such event is noted here, from any thread; a resting host compares the
// count with the one it last drew at, and the waker (set by the host) ends
// its wait for window events at once.
#include <cstdint>

#include "misc/vfexport.h"

namespace FrameActivity {

using Waker = void (*)();

// Counts one event and calls the waker, when one is set. Any thread.
VOXMIRA_API void Note();
// The events noted so far.
VOXMIRA_API std::uint64_t Count();
// The host's waker (null: none); it must be safe from any thread.
VOXMIRA_API void SetWaker(Waker waker);

}  // namespace FrameActivity
