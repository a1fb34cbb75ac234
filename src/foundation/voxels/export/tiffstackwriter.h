#pragma once
// The page loop shared by the TIFF stack writers: chooses classic TIFF or
// BigTIFF, writes one uncompressed page per plane through libtiff and removes
// the file again when any part of it could not be written.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace TiffStackWriter {

// Classic TIFF addresses its file with 32-bit offsets.
constexpr std::uint64_t k_classicTiffLimit = std::uint64_t{1} << 32;

struct Layout {
  int width = 0;
  int height = 0;
  int pages = 0;
  int bitsPerSample = 0;
  int samplesPerPixel = 0;
  // Padded length of one source row.
  std::uint64_t sourceRowStride = 0;
  // Bytes of one row as it goes into the file.
  std::uint64_t outputRowBytes = 0;
  // The data size the choice of BigTIFF is made from: the source planes for
  // the writers that copy rows, the written samples for the channel writer.
  std::uint64_t comparedBytes = 0;
};

// Empty when an extent is not positive or a size does not fit in 64 bits
// (no buffer of that size can exist). `compareOutput` picks which size
// `comparedBytes` holds.
std::optional<Layout> MakeLayout(int width, int height, int pages, std::uint64_t sourceBytesPerVoxel,
                                 std::uint64_t outputBytesPerPixel, int bitsPerSample, int samplesPerPixel,
                                 bool compareOutput);

// An upper bound of the file's size in classic form: header, the written
// rows and, per page, a directory with its out-of-line values (bits per
// sample, strip offsets and byte counts). Saturates instead of wrapping.
std::uint64_t ClassicFileSizeBound(const Layout& layout);

// BigTIFF when the compared data reach 4 GiB; also when they do not but the
// directories would still push a classic file past its 32-bit offsets, which
// libtiff would refuse part way through the stack.
bool NeedsBigTiff(std::uint64_t comparedBytes, std::uint64_t classicFileSizeBound);

// Fills one output row (layout.outputRowBytes bytes) from one source row.
using RowFiller = std::function<void(const std::uint8_t* sourceRow, std::uint8_t* outputRow)>;

// Logs why a writer refused its arguments; returns k_tiffInvalidArguments.
int RejectArguments(const char* writer, const char* reason);

// One of the k_tiff* results of writetiff.h.
int Write(const std::uint8_t* data, const Layout& layout, const std::wstring& path, const RowFiller& fillRow);

}  // namespace TiffStackWriter
