/*
 * Packs a chosen subset of a voxel's channels into the pages. The mask becomes a list of byte
 * offsets inside the voxel, the list's length sets the samples per pixel, and the row filler
 * handed to the shared page loop walks that list for each voxel.
 */
#include <cstring>
#include <vector>

#include "foundation/voxels/export/tiffstackwriter.h"
#include "foundation/voxels/export/writetiff.h"

int WriteTiffChannels(const std::uint8_t* data, int width, int height, int pages, int bytesPerVoxel, int channels,
                      int channelMask, const std::wstring& path) {
  constexpr const char* k_writer = "WriteTiffChannels";
  if (data == nullptr) return TiffStackWriter::RejectArguments(k_writer, "no data");
  if (channels <= 0 || bytesPerVoxel <= 0 || bytesPerVoxel % channels != 0 || bytesPerVoxel / channels > 8191) {
    return TiffStackWriter::RejectArguments(k_writer, "the voxel does not split into whole samples");
  }
  const std::size_t sampleBytes = static_cast<std::size_t>(bytesPerVoxel / channels);
  // Mask bits beyond the voxel's channels would read into the next voxel.
  std::vector<std::size_t> sampleOffsets;
  for (int channel = 0; channel < channels && channel < 8; ++channel) {
    // With 2-byte samples, four channels and mask 5 the offsets are 0 and 4.
    if (channelMask & (1 << channel)) sampleOffsets.push_back(static_cast<std::size_t>(channel) * sampleBytes);
  }
  if (sampleOffsets.empty()) return TiffStackWriter::RejectArguments(k_writer, "the channel mask selects no channel");

  const auto included = static_cast<int>(sampleOffsets.size());
  // Source and output sizes differ here: 8-byte voxels with two 2-byte samples kept are read 8
  // bytes and written 4 bytes at a time. The last argument makes the written size decide on
  // BigTIFF.
  const auto layout = TiffStackWriter::MakeLayout(width, height, pages, static_cast<std::uint64_t>(bytesPerVoxel),
                                                  sampleBytes * sampleOffsets.size(), static_cast<int>(sampleBytes * 8),
                                                  included, true);
  if (!layout) return TiffStackWriter::RejectArguments(k_writer, "the extents describe no stack");
  const std::size_t voxelBytes = static_cast<std::size_t>(bytesPerVoxel);
  return TiffStackWriter::Write(
      data, *layout, path,
      [&sampleOffsets, width, voxelBytes, sampleBytes](const std::uint8_t* source, std::uint8_t* output) {
        // `source` steps over whole voxels, `output` over the samples copied, so the output row
        // has no gaps.
        for (int x = 0; x < width; ++x, source += voxelBytes) {
          for (const std::size_t offset : sampleOffsets) {
            std::memcpy(output, source + offset, sampleBytes);
            output += sampleBytes;
          }
        }
      });
}
