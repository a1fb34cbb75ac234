#pragma once
// The raw header of a NIfTI-1, NIfTI-2 or ANALYZE file, checked before
// niftilib sees it. niftilib trusts the header: a dimension count outside
// 1..7 makes it write past its own arrays, a non-positive size on a used axis
// is read as 1, a data offset inside the header shifts the whole volume, and
// a single file whose magic is damaged is read as ANALYZE without its
// scaling. Each of these gives a crash or other voxels than the file holds,
// so such a header is refused with the reason instead.
#include <string>

namespace NIFTIHeaderCheck {

// Why the image at `path` (a .nii or .nii.gz file, or either file of a
// header and image pair, gzip-compressed or not) cannot be loaded, or empty
// when its header is sound and its voxel bytes fit the image file. Reads
// only the header and the files' sizes.
std::string Problem(const std::string& path);

}  // namespace NIFTIHeaderCheck
