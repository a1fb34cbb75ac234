#pragma once
// NIfTI files of the registration layer, through the engine's own NIfTI
// library rather than ITK's NIfTI reader: ITK ships its own copy of the
// NIfTI-1 library, which exports the same C names as the engine's NIfTI-2
// library with other structure layouts, so in one process ITK's reader ends
// up calling the engine's library (and reads nonsense).
#include <string>

#include "foundation/voxels/imageprocessing/registration/itkimaging.h"

namespace ItkImaging {

// ".nii" or ".nii.gz", in any case.
bool IsNiftiPath(const std::string& path);
// One volume; the header is checked before any samples are read. Throws
// std::runtime_error naming the file.
Image ReadNiftiImage(const std::string& path);
// A single-file NIfTI-1 volume, the samples' type kept, written beside the
// target first and renamed onto it. Throws std::runtime_error naming the
// file.
void WriteNiftiImage(const Image& image, const std::string& path);

}  // namespace ItkImaging
