/*
 * Moves single volumes between NIfTI files and Image through niftilib. Reading checks the header,
 * lets the library load the samples, copies them unchanged or applies the file's scaling, then
 * takes over spacing and origin. Writing wraps a copy of the samples in a library header, writes
 * that under a temporary name and renames it onto the target. Both directions flip the signs of x
 * and y between the two world conventions, so the reader and the writer have to change together.
 */
#include "foundation/voxels/imageprocessing/registration/niftiimagefile.h"

#include <nifti/nifti2_io.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "foundation/voxels/readers/nifti/niftiheadercheck.h"

namespace ItkImaging {

namespace {

// nifti_image_free releases the samples along with the header, so one owner covers every throw
// below.
struct NiftiFree {
  void operator()(nifti_image* image) const { nifti_image_free(image); }
};
using NiftiPtr = std::unique_ptr<nifti_image, NiftiFree>;

// Returns -1 for a type that Image has no counterpart for, such as RGB, so that the reader can
// name the file and the type in its error.
int PixelIdOfDatatype(int datatype) {
  switch (datatype) {
    case DT_INT8: return Int8;
    case DT_UINT8: return UInt8;
    case DT_INT16: return Int16;
    case DT_UINT16: return UInt16;
    case DT_INT32: return Int32;
    case DT_UINT32: return UInt32;
    case DT_FLOAT32: return Float32;
    case DT_FLOAT64: return Float64;
    default: return -1;
  }
}

// The inverse of the mapping above, except that an unknown type throws here, before the writer has
// created anything.
int DatatypeOfPixelId(int pixelId) {
  switch (pixelId) {
    case Int8: return DT_INT8;
    case UInt8: return DT_UINT8;
    case Int16: return DT_INT16;
    case UInt16: return DT_UINT16;
    case Int32: return DT_INT32;
    case UInt32: return DT_UINT32;
    case Float32: return DT_FLOAT32;
    case Float64: return DT_FLOAT64;
    default: throw std::runtime_error("NIfTI cannot hold " + PixelIDValueName(pixelId) + " samples");
  }
}

// Widens each sample to double before the arithmetic: with slope 2 and intercept -1024 a stored
// 100 becomes -824.
template <typename T>
void ScaleInto(const void* source, double* target, std::uint64_t count, double slope, double intercept) {
  const T* samples = static_cast<const T*>(source);
  for (std::uint64_t i = 0; i < count; ++i) target[i] = static_cast<double>(samples[i]) * slope + intercept;
}

}  // namespace

bool IsNiftiPath(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto endsWith = [&](const std::string& tail) {
    // The length test comes first, since the subtraction would wrap for a name shorter than the
    // tail.
    return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
  };
  return endsWith(".nii") || endsWith(".nii.gz");
}

Image ReadNiftiImage(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) throw std::runtime_error(path + ": no such file");
  const std::string problem = NIFTIHeaderCheck::Problem(path);
  if (!problem.empty()) throw std::runtime_error(path + ": " + problem);
  // The 1 asks for the samples as well as the header, hence the test of data below.
  NiftiPtr nim(nifti_image_read(path.c_str(), 1));
  if (!nim || !nim->data) throw std::runtime_error(path + ": cannot be read as a NIfTI volume");
  // The count below covers x, y and z alone, so a longer time or higher dimension would lose its
  // further volumes silently.
  if (nim->nt > 1 || nim->nu > 1 || nim->nv > 1 || nim->nw > 1) {
    throw std::runtime_error(path + ": holds more than one volume");
  }
  const int pixelId = PixelIdOfDatatype(nim->datatype);
  if (pixelId < 0) {
    throw std::runtime_error(path + ": its sample type " + std::string(nifti_datatype_string(nim->datatype)) +
                             " is not supported");
  }
  const std::array<std::uint64_t, 3> size{static_cast<std::uint64_t>(std::max<int64_t>(nim->nx, 1)),
                                          static_cast<std::uint64_t>(std::max<int64_t>(nim->ny, 1)),
                                          static_cast<std::uint64_t>(std::max<int64_t>(nim->nz, 1))};
  const std::uint64_t count = size[0] * size[1] * size[2];
  // A scaling other than identity gives real values, as ITK reads them.
  const double slope = nim->scl_slope;
  const double intercept = std::isfinite(nim->scl_inter) ? nim->scl_inter : 0.0;
  // In NIfTI a slope of 0 means no scaling, and slope 1 with intercept 0 changes nothing: both
  // keep the stored type and take the plain copy. Slope 1 with intercept -1024 does count as
  // scaled.
  const bool scaled = std::isfinite(slope) && slope != 0.0 && (slope != 1.0 || intercept != 0.0);
  Image image(size, scaled ? Float64 : pixelId);
  if (scaled) {
    auto* target = static_cast<double*>(image.GetBufferAsVoid());
    switch (pixelId) {
      case Int8: ScaleInto<std::int8_t>(nim->data, target, count, slope, intercept); break;
      case UInt8: ScaleInto<std::uint8_t>(nim->data, target, count, slope, intercept); break;
      case Int16: ScaleInto<std::int16_t>(nim->data, target, count, slope, intercept); break;
      case UInt16: ScaleInto<std::uint16_t>(nim->data, target, count, slope, intercept); break;
      case Int32: ScaleInto<std::int32_t>(nim->data, target, count, slope, intercept); break;
      case UInt32: ScaleInto<std::uint32_t>(nim->data, target, count, slope, intercept); break;
      case Float32: ScaleInto<float>(nim->data, target, count, slope, intercept); break;
      // Float64 is the one type left here, as unsupported ones threw above.
      default: ScaleInto<double>(nim->data, target, count, slope, intercept); break;
    }
  } else {
    // In this branch the image was made with the file's own sample type, so both buffers have the
    // same layout and length.
    std::memcpy(image.GetBufferAsVoid(), nim->data, count * image.GetSizeOfPixelComponent());
  }
  auto positive = [](double spacing) { return std::isfinite(spacing) && spacing > 0.0 ? spacing : 1.0; };
  image.SetSpacing({positive(nim->dx), positive(nim->dy), positive(nim->dz)});
  // NIfTI's world is RAS, the images' (as ITK's) LPS.
  const nifti_dmat44& toWorld = nim->sform_code > 0 ? nim->sto_xyz : nim->qto_xyz;
  // Going from RAS to LPS negates x and y: a translation of (10, 20, 30) gives the origin (-10,
  // -20, 30).
  image.SetOrigin({-toWorld.m[0][3], -toWorld.m[1][3], toWorld.m[2][3]});
  return image;
}

void WriteNiftiImage(const Image& image, const std::string& path) {
  const auto size = image.GetSize();
  // The sample pointer of an empty image is null, so it has to be turned away before the copy
  // below.
  if (image.GetNumberOfPixels() == 0) throw std::runtime_error(path + ": an empty image cannot be written");
  const int datatype = DatatypeOfPixelId(image.GetPixelIDValue());
  const int64_t dims[8] = {3, static_cast<int64_t>(size[0]), static_cast<int64_t>(size[1]),
                           static_cast<int64_t>(size[2]), 1, 1, 1, 1};
  // The 0 leaves the samples unallocated; they are attached by hand below.
  NiftiPtr nim(nifti_make_new_nim(dims, datatype, 0));
  if (!nim) throw std::runtime_error(path + ": cannot make a NIfTI header");
  const std::size_t bytes = image.GetNumberOfPixels() * image.GetSizeOfPixelComponent();
  // The library releases this block with free, so it must come from malloc and not from new.
  nim->data = std::malloc(bytes);
  if (!nim->data) throw std::runtime_error(path + ": out of memory");
  std::memcpy(nim->data, image.GetBufferAsVoid(), bytes);
  const auto spacing = image.GetSpacing();
  const auto origin = image.GetOrigin();
  nim->dx = nim->pixdim[1] = spacing[0];
  nim->dy = nim->pixdim[2] = spacing[1];
  nim->dz = nim->pixdim[3] = spacing[2];
  nim->xyz_units = NIFTI_UNITS_MM;
  // With the qform off and the sform code above 0, ReadNiftiImage takes the origin from sto_xyz.
  // The negative x and y diagonal below is the identity direction of LPS written in RAS.
  nim->qform_code = 0;
  nim->sform_code = NIFTI_XFORM_SCANNER_ANAT;
  std::memset(&nim->sto_xyz, 0, sizeof nim->sto_xyz);
  nim->sto_xyz.m[0][0] = -spacing[0];
  nim->sto_xyz.m[1][1] = -spacing[1];
  nim->sto_xyz.m[2][2] = spacing[2];
  nim->sto_xyz.m[0][3] = -origin[0];
  nim->sto_xyz.m[1][3] = -origin[1];
  nim->sto_xyz.m[2][3] = origin[2];
  nim->sto_xyz.m[3][3] = 1.0;
  nim->nifti_type = NIFTI_FTYPE_NIFTI1_1;

  // niftilib reports a failed write only on standard error: the volume goes
  // to a name of its own first, and only a complete file replaces the target.
  const std::filesystem::path target(path);
  const bool gzip = target.extension() == ".gz";
  // The same folder as the target keeps the rename within one directory, the process id keeps two
  // processes apart, and ending in the target's name preserves the extension by which the library
  // decides on compression.
  const std::string part = (target.parent_path() / (".writing-" + std::to_string(getpid()) + "-" +
                                                    target.filename().string()))
                               .string();
  if (nifti_set_filenames(nim.get(), part.c_str(), 0, 1) != 0) {
    throw std::runtime_error(path + ": not a name a NIfTI file can take");
  }
  nifti_image_write(nim.get());
  std::error_code error;
  const auto written = std::filesystem::file_size(part, error);
  // A single-file NIfTI-1 volume has a 348-byte header and 4 extension bytes before its samples,
  // so 1000 samples of 16 bits need at least 2352 bytes. A compressed size cannot be foretold, so
  // for .gz it is enough that the file exists.
  const std::uint64_t expected = 352 + bytes;
  if (error || (!gzip && written < expected)) {
    std::filesystem::remove(part, error);
    throw std::runtime_error(path + ": cannot be written");
  }
  std::filesystem::rename(part, target, error);
  if (error) {
    std::filesystem::remove(part, error);
    throw std::runtime_error(path + ": cannot be written: " + error.message());
  }
}

}  // namespace ItkImaging
