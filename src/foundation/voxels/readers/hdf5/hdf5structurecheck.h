#pragma once
// The structure of an HDF5 file walked once in a short-lived child process
// before a reader hands the file to the library in ours.
//
// A damaged object header can make the HDF5 library read past its buffers,
// ask for terabytes or loop; in our process that is a crash, a hang or a
// result made of whatever the overflow left. The child opens the file and
// walks every group, data set, attribute and data type the readers read
// with the same calls they make (and a one-voxel read of each data set),
// within a bound on its address space and on its time. The file is handed
// to the readers only when the child finished the walk without complaint.
#include <string>

#include "misc/vfexport.h"

namespace HDF5StructureCheck {

// How long the walk may take and how much address space the child may map
// beyond what the process maps already.
constexpr int k_timeLimitSeconds = 15;
constexpr unsigned long long k_addressSpaceHeadroom = 4ull << 30;

// True when the file at `path` (as the library takes it) is not an HDF5 file
// at all (its reader says so in its own words) or its walk finished in the
// child. Otherwise false, and `problem` is "its HDF5 structure is damaged"
// with the library's first error, the signal, or the time limit, or says why
// the check could not run. Takes the library lock where the build needs one:
// call it without holding that lock.
VOXMIRA_API bool Check(const std::string& path, std::string& problem);

}  // namespace HDF5StructureCheck
