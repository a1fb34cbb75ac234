#pragma once
// The system memory snapshot on Linux, from /proc/meminfo and the process's
// own /proc/self/status.
#include <functional>
#include <string>

#include "misc/systeminfo.h"

namespace Platform {

// Replaces where the meminfo text comes from: the function returns text in
// the form of /proc/meminfo. nullptr goes back to reading /proc/meminfo.
// Lets tests stage a machine that is short of memory.
void SetMemoryInfoSource(std::function<std::string()> source);

// How the fields are filled (kB figures turned into bytes):
// - totalPhysical: MemTotal.
// - availablePhysical: MemAvailable, the kernel's estimate of what can be
//   handed out without swapping (page cache and reclaimable slabs count as
//   available, as standby memory does on Windows); on kernels without it,
//   MemFree + Buffers + Cached. Never more than the total.
// - memoryLoad: (total - available) * 100 / total, rounded down; 0 when the
//   total is unknown.
// - totalPageFile, availablePageFile: the commit limit, as Windows reports
//   it there: physical memory plus swap (MemTotal + SwapTotal), and what is
//   left of it (available physical + SwapFree).
// - totalVirtual: the user part of the x86-64 address space with four-level
//   paging (2^47 bytes less the top guard page); availableVirtual: that less
//   the process's mapped size (VmSize of /proc/self/status).
// - availableExtendedVirtual: 0, as Windows always reports it.
// A field the text lacks counts as 0.
SystemMemoryStatus QueryMemoryStatus();

}  // namespace Platform
