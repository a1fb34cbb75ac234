#pragma once
// What the fake ND2 library puts into the images it serves, shared by the
// library and the tests that check the reader's copies.
//
// A "file" of the fake library is a text file of lines:
//   attributes=<JSON text handed out by Lim_FileGetAttributes>
//   metadata=<JSON text handed out by Lim_FileGetMetadata> (none without it)
//   loop=<type name> <size>          one per loop, in loop order
//   failFrom=<sequence index>        images from this index on cannot be read
// A file without an attributes line cannot be opened.
#include <cstddef>
#include <cstdint>

namespace FakeNd2 {

// Byte `column` (counted in bytes) of row `row` of image `sequenceIndex`.
inline std::uint8_t PatternByte(unsigned sequenceIndex, int row, std::size_t column) {
  return static_cast<std::uint8_t>(sequenceIndex * 37u + static_cast<unsigned>(row) * 11u +
                                   static_cast<unsigned>(column) * 3u + 1u);
}

// What the library leaves in the padding at the end of each row, which a
// correct copy never delivers.
constexpr std::uint8_t k_paddingByte = 0xEE;

}  // namespace FakeNd2
