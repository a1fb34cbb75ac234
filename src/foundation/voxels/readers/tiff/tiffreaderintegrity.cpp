#include "foundation/voxels/readers/tiff/tiffreaderintegrity.h"

#include <sys/stat.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "vfframework/vffilesystem/nativefile.h"

namespace {

std::uint64_t Unsigned(const unsigned char* bytes, std::size_t count, bool bigEndian) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = bigEndian ? i : count - 1 - i;
    value = (value << 8) | bytes[at];
  }
  return value;
}

std::string Page(std::uint64_t index) { return "page " + std::to_string(index + 1); }

// The most entries a directory has for libtiff (a classic TIFF's count is
// 16 bits).
constexpr std::uint64_t k_mostEntries = 65535;

// Bytes of one value of a TIFF field type; 0 for a type TIFF does not define
// (libtiff skips such an entry).
std::uint64_t TypeBytes(std::uint64_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                  // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;  // RATIONALs, DOUBLE, LONG8s, IFD8
    default: return 0;
  }
}

// The first entry of a directory whose values lie past the end of the file,
// in words, or "". `entries` holds the directory's entries as stored.
std::string EntryPastTheEnd(const std::vector<unsigned char>& entries, std::size_t entryBytes, bool bigTIFF,
                            bool bigEndian, std::uint64_t fileSize, std::uint64_t page) {
  const std::size_t countBytes = bigTIFF ? 8 : 4;
  for (std::size_t at = 0; at + entryBytes <= entries.size(); at += entryBytes) {
    const unsigned char* entry = entries.data() + at;
    const std::uint64_t tag = Unsigned(entry, 2, bigEndian);
    const std::uint64_t typeBytes = TypeBytes(Unsigned(entry + 2, 2, bigEndian));
    const std::uint64_t count = Unsigned(entry + 4, countBytes, bigEndian);
    if (typeBytes == 0 || count <= countBytes / typeBytes) continue;  // the values sit in the entry
    const std::uint64_t offset = Unsigned(entry + 4 + countBytes, countBytes, bigEndian);
    if (count <= fileSize / typeBytes && offset <= fileSize && count * typeBytes <= fileSize - offset) continue;
    return "tag " + std::to_string(tag) + " of " + Page(page) + " has " + std::to_string(count) +
           " values at byte " + std::to_string(offset) + ", past the end of the file (" + std::to_string(fileSize) +
           " bytes)";
  }
  return {};
}

}  // namespace

namespace TIFFIntegrity {

PageChain WalkPages(int descriptor) {
  PageChain chain;
  struct stat status;
  if (::fstat(descriptor, &status) != 0) {
    chain.problem = "the file's size cannot be read";
    return chain;
  }
  const auto fileSize = static_cast<std::uint64_t>(status.st_size);
  unsigned char header[16] = {};
  if (fileSize < 8 || !VF::ReadFullyAt(descriptor, 0, header, 8)) {
    chain.problem = "the file header is cut short";
    return chain;
  }
  const bool bigEndian = header[0] == 'M';
  const bool bigTIFF = Unsigned(header + 2, 2, bigEndian) == 43;
  // Classic TIFF: a 2-byte entry count, 12-byte entries and a 4-byte link;
  // BigTIFF: 8, 20 and 8.
  const std::size_t countBytes = bigTIFF ? 8 : 2;
  const std::size_t entryBytes = bigTIFF ? 20 : 12;
  const std::size_t linkBytes = bigTIFF ? 8 : 4;
  std::uint64_t offset = 0;
  if (bigTIFF) {
    if (fileSize < 16 || !VF::ReadFullyAt(descriptor, 0, header, 16)) {
      chain.problem = "the file header is cut short";
      return chain;
    }
    offset = Unsigned(header + 8, 8, bigEndian);
  } else {
    offset = Unsigned(header + 4, 4, bigEndian);
  }

  // Each directory takes bytes of its own, so a chain longer than the file
  // allows has come back to a directory it passed: the set stays as large as
  // the file's directories.
  std::unordered_map<std::uint64_t, std::uint64_t> seen;
  while (offset != 0) {
    const auto [at, inserted] = seen.emplace(offset, chain.pages);
    if (!inserted) {
      chain.problem = "the link after " + Page(chain.pages - 1) + " leads back to " + Page(at->second);
      return chain;
    }
    unsigned char field[8];
    if (offset > fileSize || fileSize - offset < countBytes || !VF::ReadFullyAt(descriptor, offset, field, countBytes)) {
      chain.problem = "the directory of " + Page(chain.pages) + " at byte " + std::to_string(offset) +
                      " lies past the end of the file (" + std::to_string(fileSize) + " bytes)";
      return chain;
    }
    const std::uint64_t entries = Unsigned(field, countBytes, bigEndian);
    const std::uint64_t room = fileSize - offset - countBytes;
    if (entries > room / entryBytes || room - entries * entryBytes < linkBytes) {
      chain.problem = "the directory of " + Page(chain.pages) + " at byte " + std::to_string(offset) +
                      " runs past the end of the file (" + std::to_string(fileSize) + " bytes)";
      return chain;
    }
    // The entries and the link in one read; only the link of a directory
    // larger than libtiff accepts (it refuses such a page itself).
    const bool entriesRead = entries <= k_mostEntries;
    const std::uint64_t skipped = entriesRead ? 0 : entries * entryBytes;
    std::vector<unsigned char> directory(static_cast<std::size_t>(entries * entryBytes - skipped + linkBytes));
    if (!VF::ReadFullyAt(descriptor, offset + countBytes + skipped, directory.data(), directory.size())) {
      chain.problem = "the directory of " + Page(chain.pages) + " cannot be read";
      return chain;
    }
    if (entriesRead && chain.damagedTag.empty()) {
      chain.damagedTag = EntryPastTheEnd(directory, entryBytes, bigTIFF, bigEndian, fileSize, chain.pages);
    }
    offset = Unsigned(directory.data() + directory.size() - linkBytes, linkBytes, bigEndian);
    ++chain.pages;
  }
  return chain;
}

bool IsDeflate(TIFF* tiff) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  return compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE;
}

std::string CheckDeflateStrip(TIFF* tiff, int descriptor, std::uint32_t strip, const std::uint8_t* decoded,
                              std::size_t size) {
  const std::uint64_t offset = TIFFGetStrileOffset(tiff, strip);
  const std::uint64_t count = TIFFGetStrileByteCount(tiff, strip);
  struct stat status;
  if (::fstat(descriptor, &status) != 0) return "the file's size cannot be read";
  const auto fileSize = static_cast<std::uint64_t>(status.st_size);
  const std::string which = "the deflate data of strip " + std::to_string(strip);
  // A zlib stream has a 2-byte header and a 4-byte check value at least.
  if (count < 6 || offset > fileSize || count > fileSize - offset) {
    return which + " lies outside the file";
  }

  std::uint16_t predictor = PREDICTOR_NONE;
  std::uint16_t fillOrder = FILLORDER_MSB2LSB;
  std::uint16_t bits = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &predictor);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  const bool unchanged =
      predictor == PREDICTOR_NONE && fillOrder == FILLORDER_MSB2LSB && (bits <= 8 || !TIFFIsByteSwapped(tiff));
  if (unchanged && size <= static_cast<std::size_t>(UINT32_MAX)) {
    // The stream ends with the adler32 of everything it inflates to, most
    // significant byte first. Written strips end right there; one that
    // differs may still be sound (padding after the stream, a last strip
    // that inflates to more rows than the image has) and is inflated below.
    unsigned char stored[4];
    if (VF::ReadFullyAt(descriptor, offset + count - 4, stored, 4)) {
      const auto expected = static_cast<uLong>(Unsigned(stored, 4, true));
      if (adler32(adler32(0L, Z_NULL, 0), decoded, static_cast<uInt>(size)) == expected) return std::string();
    }
  }

  std::vector<std::uint8_t> raw(static_cast<std::size_t>(count));
  if (TIFFReadRawStrip(tiff, strip, raw.data(), static_cast<tmsize_t>(raw.size())) != static_cast<tmsize_t>(raw.size())) {
    return which + " cannot be read";
  }
  if (fillOrder == FILLORDER_LSB2MSB) TIFFReverseBits(raw.data(), static_cast<tmsize_t>(raw.size()));
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return which + " cannot be inflated (out of memory)";
  std::vector<std::uint8_t> window(1 << 16);
  stream.next_in = raw.data();
  std::size_t left = raw.size();
  int result = Z_OK;
  while (result == Z_OK) {
    if (stream.avail_in == 0) {
      const std::size_t chunk = std::min<std::size_t>(left, UINT32_MAX);
      stream.avail_in = static_cast<uInt>(chunk);
      left -= chunk;
    }
    stream.next_out = window.data();
    stream.avail_out = static_cast<uInt>(window.size());
    result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_BUF_ERROR && stream.avail_in == 0 && left == 0) break;
  }
  const std::string message = stream.msg != nullptr ? stream.msg : "";
  inflateEnd(&stream);
  if (result == Z_STREAM_END) return std::string();
  if (result == Z_BUF_ERROR || result == Z_OK) return which + " ends before its stream does";
  return which + " is damaged (" + (message.empty() ? "zlib error " + std::to_string(result) : message) + ")";
}

}  // namespace TIFFIntegrity
