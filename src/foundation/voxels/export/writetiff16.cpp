/*
 * Writes 16-bit planes through the shared page loop, with a filler that looks every sample up in
 * the caller's bitset and replaces the marked ones by 0. The layout is fixed at two bytes and one
 * sample per pixel.
 */
#include <cstring>

#include "foundation/voxels/export/tiffstackwriter.h"
#include "foundation/voxels/export/writetiff.h"

int WriteTiff16(const std::uint8_t* data, int width, int height, int pages, const std::uint8_t* excludedValues,
                const std::wstring& path) {
  constexpr const char* k_writer = "WriteTiff16";
  if (data == nullptr) return TiffStackWriter::RejectArguments(k_writer, "no data");
  if (excludedValues == nullptr) return TiffStackWriter::RejectArguments(k_writer, "no exclusion set");
  const auto layout = TiffStackWriter::MakeLayout(width, height, pages, 2, 2, 16, 1, false);
  if (!layout) return TiffStackWriter::RejectArguments(k_writer, "the extents describe no stack");
  return TiffStackWriter::Write(data, *layout, path,
                                [width, excludedValues](const std::uint8_t* source, std::uint8_t* output) {
                                  for (int x = 0; x < width; ++x) {
                                    std::uint16_t value = 0;
                                    std::memcpy(&value, source + 2 * static_cast<std::size_t>(x), 2);
                                    // The upper 13 bits of the value pick the byte and the lower 3
                                    // the bit: 1003 tests bit 3 of byte 125, and 65535 tests bit 7
                                    // of byte 8191, the last one.
                                    if (excludedValues[value >> 3] & (1u << (value & 7))) value = 0;
                                    std::memcpy(output + 2 * static_cast<std::size_t>(x), &value, 2);
                                  }
                                });
}
