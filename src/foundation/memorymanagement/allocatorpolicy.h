#pragma once
// How the process's allocator hands freed memory back, for work whose
// memory is paced by a MemoryReserver budget.
#include "misc/vfexport.h"

namespace AllocatorPolicy {

// Makes every buffer of 128 KiB or more a mapping of its own that goes
// back to the system when it is freed. Process-wide and idempotent; meant
// to be called by the owner of a budgeted job (the conversion) before it
// allocates.
//
// Why: glibc's allocator raises its mapping threshold to the size of the
// largest buffer freed (up to 32 MiB), after which buffers below it come
// from per-thread arenas that keep what is freed. A conversion frees
// planes, slab rows and block octants on a dozen threads, so the arenas
// came to hold hundreds of MiB that no reservation accounted for: peak
// resident memory 1.5 times the budget. A budget that the resident set
// exceeds bounds nothing.
VOXMIRA_API void ReturnFreedBuffers();

}  // namespace AllocatorPolicy
