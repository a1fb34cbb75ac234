/*
 * Checks the arguments, derives the page layout and hands the shared page loop a filler that
 * copies each source row as it stands. Source and output use the same bytes per voxel, so the copy
 * length is the row without its padding.
 */
#include "foundation/voxels/export/writetiff.h"

#include <cstring>

#include "foundation/voxels/export/tiffstackwriter.h"

int WriteTiff(const std::uint8_t* data, int width, int height, int pages, int bytesPerVoxel, int channels,
              const std::wstring& path) {
  constexpr const char* k_writer = "WriteTiff";
  if (data == nullptr) return TiffStackWriter::RejectArguments(k_writer, "no data");
  // 8191 bytes make 65528 bits; 8192 would make 65536, past the 16-bit BitsPerSample tag. A zero
  // `channels` ends the test before the modulo.
  if (channels <= 0 || bytesPerVoxel <= 0 || bytesPerVoxel % channels != 0 || bytesPerVoxel / channels > 8191) {
    return TiffStackWriter::RejectArguments(k_writer, "the voxel does not split into whole samples");
  }
  const auto layout = TiffStackWriter::MakeLayout(width, height, pages, static_cast<std::uint64_t>(bytesPerVoxel),
                                                  static_cast<std::uint64_t>(bytesPerVoxel),
                                                  bytesPerVoxel / channels * 8, channels, false);
  if (!layout) return TiffStackWriter::RejectArguments(k_writer, "the extents describe no stack");
  const std::size_t rowBytes = layout->outputRowBytes;
  return TiffStackWriter::Write(data, *layout, path, [rowBytes](const std::uint8_t* source, std::uint8_t* output) {
    std::memcpy(output, source, rowBytes);
  });
}
