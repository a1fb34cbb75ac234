/*
 * Sums bytes with zlib and writes the sum as text, from memory or from a file handle; both ways
 * end in Text, so equal bytes give equal text.
 */
#include "classroomsync/filechecksum.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "misc/base64.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace ClassroomChecksum {

namespace {

std::string Text(std::uint32_t crc) {
  // Shifts fix the byte order whatever the processor's own is: 0x12345678 gives the bytes 12 34 56
  // 78.
  const unsigned char bytes[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                                  static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
  return Base64Encode(bytes, 4);
}

}  // namespace

std::string OfBytes(const void* data, std::size_t size) {
  return Text(static_cast<std::uint32_t>(crc32_z(0, static_cast<const Bytef*>(data), size)));
}

std::optional<std::string> OfFile(const VF::FileHandle& file) {
  if (!file.Valid()) return std::nullopt;
  const std::size_t size = file.GetSize();
  if (const char* bytes = file.GetPointerConst(); bytes != nullptr) return OfBytes(bytes, size);
  uLong crc = crc32_z(0, Z_NULL, 0);
  std::vector<char> piece(k_pieceSize);
  file.Seek(0);
  std::size_t done = 0;
  while (done < size) {
    std::size_t read = 0;
    const std::size_t wanted = std::min(k_pieceSize, size - done);
    // A short read counts as a failure: a file that ends early gives no checksum, not one of part
    // of its bytes.
    if (!file.Read(piece.data(), wanted, &read) || read != wanted) return std::nullopt;
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), read);
    done += read;
  }
  return Text(static_cast<std::uint32_t>(crc));
}

}  // namespace ClassroomChecksum
