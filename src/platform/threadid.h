#pragma once
// The kernel's id of the calling thread: the id that tools such as top and
// the profiler overlay show, not the opaque std::thread::id.
#include <cstdint>

namespace Platform {

std::uint32_t CurrentThreadId();

}  // namespace Platform
