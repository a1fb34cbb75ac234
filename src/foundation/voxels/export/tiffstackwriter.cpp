#include "foundation/voxels/export/tiffstackwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

#include "foundation/voxels/export/writetiff.h"
#include "misc/logging.h"
#include "misc/textencodings.h"

namespace TiffStackWriter {

namespace {

constexpr const char* k_sourceName = "foundation\\voxels\\tiffstackwriter";
constexpr std::uint64_t k_saturated = std::numeric_limits<std::uint64_t>::max();
// Header of a classic file.
constexpr std::uint64_t k_classicHeaderBytes = 8;
// A directory of the tags written here (11 entries of 12 bytes, the count and
// the next offset, 138 bytes) with room for alignment padding and for a few
// more tags that libtiff may add on its own.
constexpr std::uint64_t k_classicDirectoryBytes = 256;

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? k_saturated : product;
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? k_saturated : sum;
}

// Why the stack could not be written, or null when it was.
const char* WritePages(TIFF* tif, const std::uint8_t* data, const Layout& layout, const RowFiller& fillRow) {
  const auto width = static_cast<std::uint32_t>(layout.width);
  const std::uint64_t planeStride = layout.sourceRowStride * static_cast<std::uint64_t>(layout.height);
  for (int page = 0; page < layout.pages; ++page) {
    const bool tagsSet = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) &&
                         TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(layout.height)) &&
                         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample) &&
                         TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel) &&
                         TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
                         TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
                         TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                         TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
                         TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, width));
    if (!tagsSet) return "a tag was refused";

    const tmsize_t scanlineSize = TIFFScanlineSize(tif);
    if (scanlineSize <= 0) return "the row size is out of range";
    std::vector<std::uint8_t> row;
    try {
      row.resize(std::max<std::uint64_t>(static_cast<std::uint64_t>(scanlineSize), layout.outputRowBytes));
    } catch (const std::bad_alloc&) {
      return "no memory for a row";
    }

    const std::uint8_t* plane = data + planeStride * static_cast<std::uint64_t>(page);
    for (int y = 0; y < layout.height; ++y) {
      fillRow(plane + layout.sourceRowStride * static_cast<std::uint64_t>(y), row.data());
      if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0) return "a row could not be written";
    }
    if (!TIFFWriteDirectory(tif)) return "a page directory could not be written";
  }
  // Closing flushes too but cannot report a failure.
  if (!TIFFFlush(tif)) return "the file could not be flushed";
  return nullptr;
}

}  // namespace

std::optional<Layout> MakeLayout(int width, int height, int pages, std::uint64_t sourceBytesPerVoxel,
                                 std::uint64_t outputBytesPerPixel, int bitsPerSample, int samplesPerPixel,
                                 bool compareOutput) {
  if (width <= 0 || height <= 0 || pages <= 0) return std::nullopt;
  Layout layout;
  layout.width = width;
  layout.height = height;
  layout.pages = pages;
  layout.bitsPerSample = bitsPerSample;
  layout.samplesPerPixel = samplesPerPixel;
  const auto w = static_cast<std::uint64_t>(width);
  const std::uint64_t rows = static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(pages);
  std::uint64_t sourceRowBytes = 0;
  if (__builtin_mul_overflow(w, sourceBytesPerVoxel, &sourceRowBytes) ||
      __builtin_mul_overflow(w, outputBytesPerPixel, &layout.outputRowBytes) || sourceRowBytes > k_saturated - 3) {
    return std::nullopt;
  }
  layout.sourceRowStride = (sourceRowBytes + 3) & ~std::uint64_t{3};
  std::uint64_t sourceBytes = 0;
  std::uint64_t outputBytes = 0;
  if (__builtin_mul_overflow(rows, layout.sourceRowStride, &sourceBytes) ||
      __builtin_mul_overflow(rows, layout.outputRowBytes, &outputBytes)) {
    return std::nullopt;
  }
  layout.comparedBytes = compareOutput ? outputBytes : sourceBytes;
  return layout;
}

std::uint64_t ClassicFileSizeBound(const Layout& layout) {
  // libtiff keeps a positive strip-size request, and the writers ask for
  // `width` rows per strip.
  const auto height = static_cast<std::uint64_t>(std::max(layout.height, 0));
  const auto rowsPerStrip = static_cast<std::uint64_t>(std::max(layout.width, 1));
  const std::uint64_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  // Offsets and byte counts of 4 bytes each; bits per sample as 2-byte values.
  std::uint64_t directory = SaturatingAdd(k_classicDirectoryBytes, SaturatingMul(strips, 8));
  directory =
      SaturatingAdd(directory, SaturatingMul(static_cast<std::uint64_t>(std::max(layout.samplesPerPixel, 0)), 2));
  const std::uint64_t page = SaturatingAdd(SaturatingMul(height, layout.outputRowBytes), directory);
  return SaturatingAdd(k_classicHeaderBytes,
                       SaturatingMul(static_cast<std::uint64_t>(std::max(layout.pages, 0)), page));
}

bool NeedsBigTiff(std::uint64_t comparedBytes, std::uint64_t classicFileSizeBound) {
  return comparedBytes >= k_classicTiffLimit || classicFileSizeBound >= k_classicTiffLimit;
}

int RejectArguments(const char* writer, const char* reason) {
  Print(2, "%s: %s; nothing was written", writer, reason);
  PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
  return k_tiffInvalidArguments;
}

int Write(const std::uint8_t* data, const Layout& layout, const std::wstring& path, const RowFiller& fillRow) {
  // The narrow form is the one libtiff opens; a path the locale cannot
  // express cannot be opened at all.
  const std::string narrowPath = WideToNarrow(path);
  const bool bigTiff = NeedsBigTiff(layout.comparedBytes, ClassicFileSizeBound(layout));
  // Opening the file here rather than inside libtiff tells a file that could
  // not be opened (left as it was) from one that was created or emptied and
  // then failed (libtiff writes the header while opening).
  const int descriptor =
      narrowPath.empty() ? -1 : ::open(narrowPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  TIFF* tif = descriptor < 0 ? nullptr : TIFFFdOpen(descriptor, narrowPath.c_str(), bigTiff ? "w8" : "w");

  // Only a regular file is removed after a failure: the path may name a
  // device or a pipe that is not ours to delete.
  struct stat status {};
  const bool regularFile = descriptor >= 0 && ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  const auto removeFile = [&] { return regularFile && ::unlink(narrowPath.c_str()) == 0; };

  if (tif == nullptr) {
    if (descriptor >= 0) {
      ::close(descriptor);
      removeFile();
    }
    const std::string shown = narrowPath.empty() ? WideToUtf8(path) : narrowPath;
    std::printf("TIFFOpen Error: %s\n", shown.c_str());
    std::fflush(stdout);
    return k_tiffOpenFailed;
  }

  const char* failure = WritePages(tif, data, layout, fillRow);
  TIFFClose(tif);  // closes the descriptor too
  if (failure == nullptr) return k_tiffWritten;

  // A stack with missing pages or rows must not pass for a complete one.
  const bool removed = removeFile();
  Print(2, "Could not write the TIFF stack \"%s\": %s; %s", narrowPath.c_str(), failure,
        removed ? "the incomplete file was removed" : "the incomplete file could not be removed");
  PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
  return k_tiffWriteFailed;
}

}  // namespace TiffStackWriter
