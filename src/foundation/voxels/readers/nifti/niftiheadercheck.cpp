#include "foundation/voxels/readers/nifti/niftiheadercheck.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

// Debian builds niftilib with zlib; znzlib's handle layout depends on it.
#define HAVE_ZLIB 1
#include <nifti/nifti2_io.h>

namespace {

constexpr int k_nifti1HeaderSize = 348;
constexpr int k_nifti2HeaderSize = 540;
// A single file keeps a four-byte extension flag after its header.
constexpr std::uint64_t k_nifti1FirstVoxel = 352;
constexpr std::uint64_t k_nifti2FirstVoxel = 544;

// Deflate never inflates a byte to more than about 1032 bytes: a gzip file
// claiming more voxel bytes than this bound lies about its size.
constexpr std::uint64_t k_maxInflation = 1032;
constexpr std::uint64_t k_inflationSlack = 1 << 16;

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};
using LibraryString = std::unique_ptr<char, FreeDeleter>;

// A field of the header in host order.
template <typename T>
T Field(const unsigned char* header, std::size_t offset, bool swapped) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, header + offset, sizeof(T));
  if (swapped) std::reverse(bytes, bytes + sizeof(T));
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

bool EndsWithNoCase(const std::string& text, const std::string& ending) {
  if (text.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// The magic as it reads: printable characters kept, others as \xNN.
std::string Shown(const unsigned char* bytes, std::size_t count) {
  std::string text;
  static const char* const k_hex = "0123456789abcdef";
  for (std::size_t i = 0; i < count; ++i) {
    if (std::isprint(bytes[i]) && bytes[i] != '\\') {
      text += static_cast<char>(bytes[i]);
    } else {
      text += std::string("\\x") + k_hex[bytes[i] >> 4] + k_hex[bytes[i] & 15];
    }
  }
  return text;
}

// The first `capacity` bytes of the file, inflated when it is gzip data; -1
// when it cannot be read.
int ReadStart(const char* path, unsigned char* bytes, unsigned capacity) {
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) return -1;
  const int count = gzread(file, bytes, capacity);
  gzclose(file);
  return count;
}

// What is wrong with a gzip file's data, or "" when it inflates to its end
// and its trailer (CRC-32 and length) matches. niftilib stops reading at the
// last voxel and never reaches the trailer, so a damaged or cut file would
// pass; the whole stream is inflated once to find out.
std::string GzipProblem(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return "the gzip file cannot be read";
  std::vector<unsigned char> chunk(1 << 18);
  int count = 0;
  while ((count = gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {
  }
  int error = Z_OK;
  const char* message = gzerror(file, &error);
  std::string problem;
  if (count < 0 || error != Z_OK) {
    // zlib puts the path before its reason; the caller names the file.
    std::string reason = message != nullptr ? message : "";
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    problem = "the gzip data is damaged or cut short (" + reason + ")";
  }
  const int closed = gzclose_r(file);
  if (problem.empty() && closed != Z_OK) problem = "the gzip data is damaged or cut short";
  return problem;
}

bool IsGzipFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  unsigned char magic[2] = {0, 0};
  const bool read = std::fread(magic, 1, 2, file) == 2;
  std::fclose(file);
  return read && magic[0] == 0x1F && magic[1] == 0x8B;
}

// A float offset as the header holds it: whole numbers without decimals.
std::string FormatOffset(float value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
  return text;
}

// A scaling value as the header holds it: "nan", "inf", "-inf" or digits.
std::string FormatNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.9g", value);
  return text;
}

bool MultiplyChecked(std::uint64_t a, std::uint64_t b, std::uint64_t& product) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return false;
  product = a * b;
  return true;
}

}  // namespace

namespace NIFTIHeaderCheck {

std::string Problem(const std::string& path) {
  const LibraryString headerName(nifti_findhdrname(path.c_str()));
  if (!headerName) return "no NIfTI or ANALYZE header file is found for it";
  const std::string headerPath(headerName.get());

  unsigned char header[k_nifti2HeaderSize] = {};
  const int count = ReadStart(headerPath.c_str(), header, sizeof(header));
  if (count < 0) {
    // A small gzip file is inflated whole at once, its trailer checked with it.
    const std::string gzip = IsGzipFile(headerPath) ? GzipProblem(headerPath) : std::string();
    return gzip.empty() ? "the header file " + headerPath + " cannot be read" : gzip;
  }
  if (count < 4) return "not a NIfTI or ANALYZE header";

  bool swapped = false;
  std::int32_t headerSize = Field<std::int32_t>(header, 0, false);
  if (headerSize != k_nifti1HeaderSize && headerSize != k_nifti2HeaderSize) {
    swapped = true;
    headerSize = Field<std::int32_t>(header, 0, true);
    if (headerSize != k_nifti1HeaderSize && headerSize != k_nifti2HeaderSize) {
      return "not a NIfTI or ANALYZE header";
    }
  }
  if (count < headerSize) {
    return "the header is cut short after " + std::to_string(count) + " of its " + std::to_string(headerSize) +
           " bytes";
  }
  const int version = headerSize == k_nifti1HeaderSize ? 1 : 2;

  // The magic tells a single file ("n+") from a pair ("ni"); ANALYZE has
  // none and exists only as a pair of NIfTI-1's header size. A .nii file is
  // always a single file, so any other magic there is damage, and reading
  // it as ANALYZE would drop its scaling.
  const unsigned char* magic = header + (version == 1 ? 344 : 4);
  const std::string digit = std::to_string(version);
  const std::string singleMagic = "n+" + digit + std::string(1, '\0');
  const std::string pairMagic = "ni" + digit + std::string(1, '\0');
  const std::string found(reinterpret_cast<const char*>(magic), 4);
  const bool single = EndsWithNoCase(headerPath, ".nii") || EndsWithNoCase(headerPath, ".nii.gz");
  if (single && found != singleMagic) {
    return "the NIfTI-" + digit + " magic is damaged (\"" + Shown(magic, 4) + "\" where a single file has \"n+" +
           digit + "\")";
  }
  if (!single && version == 2 && found != pairMagic) {
    return "the NIfTI-2 magic is damaged (\"" + Shown(magic, 4) + "\" where a header file has \"ni2\")";
  }
  const bool analyze = !single && version == 1 && found != pairMagic;
  // NIfTI-2's magic goes on with four bytes that show whether the file went
  // through a line-ending conversion, which would have shifted its voxels;
  // writers that leave them out leave zeros.
  if (version == 2) {
    static const unsigned char k_lineEndings[4] = {'\r', '\n', 0x1A, '\n'};
    static const unsigned char k_none[4] = {0, 0, 0, 0};
    if (std::memcmp(magic + 4, k_lineEndings, 4) != 0 && std::memcmp(magic + 4, k_none, 4) != 0) {
      return "the NIfTI-2 magic is damaged (\"" + Shown(magic, 8) + "\" where it ends in \"\\r\\n\\x1a\\n\")";
    }
  }

  std::int64_t dim[8];
  for (int i = 0; i < 8; ++i) {
    dim[i] = version == 1 ? Field<std::int16_t>(header, 40 + 2 * static_cast<std::size_t>(i), swapped)
                          : Field<std::int64_t>(header, 16 + 8 * static_cast<std::size_t>(i), swapped);
  }
  if (dim[0] < 1 || dim[0] > 7) {
    return "the dimension count " + std::to_string(dim[0]) + " is outside 1 to 7";
  }
  std::uint64_t voxels = 1;
  for (int axis = 1; axis <= dim[0]; ++axis) {
    if (dim[axis] <= 0) {
      return "dimension " + std::to_string(axis) + " has the size " + std::to_string(dim[axis]);
    }
    if (!MultiplyChecked(voxels, static_cast<std::uint64_t>(dim[axis]), voxels)) return "the voxel count overflows";
    if (axis <= 4 && dim[axis] > std::numeric_limits<std::int32_t>::max()) {
      return "dimension " + std::to_string(axis) + " is too large";
    }
  }
  // Planes are x, y, z and frames are time; values along dimensions 5 to 7
  // (vectors, tensors) have nowhere to go, and keeping only the first would
  // pass a part of the image off as all of it.
  for (int axis = 5; axis <= dim[0]; ++axis) {
    if (dim[axis] != 1) {
      return "dimension " + std::to_string(axis) + " holds " + std::to_string(dim[axis]) +
             " values per voxel; images of more than four dimensions (x, y, z, time) are not read";
    }
  }

  // Stored values are scaled by a slope that is a number other than 0; a
  // slope of NaN is how common writers (nibabel among them) say "no
  // scaling", and niftilib reads it as 0. It also reads an intercept that is
  // no number as 0, which would silently drop the offset from every voxel of
  // a scaled image: with a slope and no intercept, the values are unknown.
  if (!analyze) {
    const double slope = version == 1 ? Field<float>(header, 112, swapped) : Field<double>(header, 176, swapped);
    const double intercept = version == 1 ? Field<float>(header, 116, swapped) : Field<double>(header, 184, swapped);
    if (std::isfinite(slope) && slope != 0.0 && !std::isfinite(intercept)) {
      return "valid scaling slope " + FormatNumber(slope) + " but invalid intercept (scl_inter) " +
             FormatNumber(intercept);
    }
  }

  const int typeCode = Field<std::int16_t>(header, version == 1 ? 70 : 12, swapped);
  int elementSize = 0;
  int swapSize = 0;
  nifti_datatype_sizes(typeCode, &elementSize, &swapSize);
  // niftilib sizes the voxels by the data type alone: a bit count that
  // disagrees leaves it open which of the two the writer meant, and read by
  // the type the voxels may be another image than the one written.
  const int bitCount = Field<std::int16_t>(header, version == 1 ? 72 : 14, swapped);
  if (elementSize > 0 && bitCount != 8 * elementSize) {
    const char* name = nifti_datatype_string(typeCode);
    return "the bit count (bitpix) " + std::to_string(bitCount) + " does not match the data type " +
           (name != nullptr ? name : std::to_string(typeCode)) + " (" + std::to_string(8 * elementSize) + " bits)";
  }
  std::uint64_t bytes = 0;
  if (!MultiplyChecked(voxels, static_cast<std::uint64_t>(std::max(elementSize, 1)), bytes)) {
    return "the voxel byte count overflows";
  }

  // Where the voxels start, in the image file: after the header and its
  // extension flag in a single file, anywhere from 0 in a pair's image file.
  const std::uint64_t firstVoxel = single ? (version == 1 ? k_nifti1FirstVoxel : k_nifti2FirstVoxel) : 0;
  const auto tooLow = [&](const std::string& shown) {
    return single ? "the voxel data offset " + shown + " lies inside the header (a single file's voxels start at byte " +
                        std::to_string(firstVoxel) + " or later)"
                  : "the voxel data offset " + shown + " is negative";
  };
  std::uint64_t offset = 0;
  if (version == 1) {
    const float stored = Field<float>(header, 108, swapped);
    if (!std::isfinite(stored)) return "the voxel data offset is not a number";
    if (stored < static_cast<float>(firstVoxel)) return tooLow(FormatOffset(stored));
    if (stored >= 9.0e18f) return "the voxel data offset " + FormatOffset(stored) + " lies past the image file";
    offset = static_cast<std::uint64_t>(stored);
  } else {
    const auto stored = Field<std::int64_t>(header, 168, swapped);
    if (stored < static_cast<std::int64_t>(firstVoxel)) return tooLow(std::to_string(stored));
    offset = static_cast<std::uint64_t>(stored);
  }

  std::string imagePath = headerPath;
  if (!single) {
    const int type = version == 2 ? NIFTI_FTYPE_NIFTI2_2 : (analyze ? NIFTI_FTYPE_ANALYZE : NIFTI_FTYPE_NIFTI1_2);
    const LibraryString imageName(nifti_findimgname(headerPath.c_str(), type));
    if (!imageName) return "the image file that belongs to " + headerPath + " is missing";
    imagePath = imageName.get();
  }
  std::error_code error;
  const std::uint64_t fileSize = std::filesystem::file_size(imagePath, error);
  if (error) return "cannot find the image file " + imagePath;
  std::uint64_t available = 0;
  if (IsGzipFile(imagePath)) {
    const std::uint64_t inflated = fileSize > (std::numeric_limits<std::uint64_t>::max() - k_inflationSlack) / k_maxInflation
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : fileSize * k_maxInflation + k_inflationSlack;
    available = offset > inflated ? 0 : inflated - offset;
  } else {
    available = offset > fileSize ? 0 : fileSize - offset;
  }
  if (bytes > available) {
    return "the header claims " + std::to_string(bytes) + " voxel bytes, more than the image file holds";
  }
  std::vector<std::string> files{imagePath};
  if (!single) files.push_back(headerPath);
  for (const std::string& file : files) {
    if (!IsGzipFile(file)) continue;
    const std::string problem = GzipProblem(file);
    if (!problem.empty()) return single ? problem : problem + " in " + file;
  }
  return std::string();
}

}  // namespace NIFTIHeaderCheck
