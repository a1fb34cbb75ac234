#pragma once
// Test-only: makes the binary delta's heap calls fail on demand, so that
// every allocation of both operations can be shown to fail cleanly. The
// setting is the calling thread's own.
#include <cstdint>

#include "misc/vfexport.h"

namespace BinaryDeltaSeam {

// From the `failFrom`-th allocation (0 = the next) on, every allocation and
// reallocation of this thread fails; with `onlyThatOne` only that one does.
// A negative `failFrom` makes none fail. Resets the count.
VOXMIRA_API void FailAllocations(std::int64_t failFrom, bool onlyThatOne = false);
// Allocations and reallocations tried on this thread since the last
// FailAllocations call.
VOXMIRA_API std::int64_t AllocationsTried();
// The largest single allocation or reallocation tried on this thread since
// the last FailAllocations call, in bytes.
VOXMIRA_API std::uint64_t LargestAllocation();

}  // namespace BinaryDeltaSeam
