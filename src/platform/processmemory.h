#pragma once
// The private memory of the current process on Linux.
#include <cstdint>

namespace Platform {

// RssAnon + VmSwap of /proc/self/status: the anonymous pages of the process
// that are resident or swapped out, which is what Windows calls private
// bytes for memory that has been written. Linux overcommits, so a page that
// was allocated but never touched costs nothing and is not counted; the
// alternative VmData would count every thread's whole stack reservation and
// malloc's arena reservations, and the Private_* lines of smaps_rollup would
// count file pages (program code) that the kernel can drop and read again
// while walking every mapping on each call. Shared memory (RssShmem) and file
// pages (RssFile) are left out, as the figure asks for. 0 when the kernel
// does not report the lines.
std::uint64_t QueryProcessPrivateBytes();

}  // namespace Platform
