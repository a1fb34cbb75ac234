/*
 * Decodes raw bytes of a CZI file into integers, segment kinds, dimension entries and a parsed XML
 * document. The two integer readers underlie the rest: the sub-block accessors and the entry
 * decoder hand them fixed offsets, and the metadata loader takes its XML size through them. No
 * state is kept between calls, and callers supply buffers long enough for the fields asked for.
 */
#include "foundation/voxels/readers/czi/czisegments.h"

#include <cstdio>
#include <cstring>
#include <pugixml.hpp>
#include <vector>

namespace CZI {

// Builds the value from the highest byte down, so host byte order and alignment do not matter: 2C
// 01 00 00 gives 0x12C, 300. The cast to uint8_t keeps bytes of 0x80 and above from sign-extending
// over the bits already gathered.
std::int32_t Int32At(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return static_cast<std::int32_t>(value);
}

std::int64_t Int64At(const char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return static_cast<std::int64_t>(value);
}

// The array index is the returned SegmentKind, so the names must stay in the enum's order. The
// length is capped at 16 because an identifier filling its field has no NUL.
int GetSegmentKind(const char* identifier) {
  const std::string text(identifier, strnlen(identifier, 16));
  static const char* const k_names[] = {"ZISRAWFILE",   "ZISRAWDIRECTORY", "ZISRAWSUBBLOCK", "ZISRAWMETADATA",
                                        "ZISRAWATTACH", "ZISRAWATTDIR",    "DELETED"};
  for (int kind = 0; kind < 7; ++kind) {
    if (text == k_names[kind]) return kind;
  }
  return UNKNOWN_SEGMENT;
}

DimensionEntry DecodeDimensionEntry(const char* bytes) {
  DimensionEntry entry;
  std::memcpy(entry.dimension, bytes, 4);
  entry.start = Int32At(bytes + 4);
  entry.size = Int32At(bytes + 8);
  const std::int32_t coordinate = Int32At(bytes + 12);
  // Copies the bit pattern instead of converting the number: 0x3F800000 becomes 1.0f, not
  // 1065353216.0f.
  std::memcpy(&entry.startCoordinate, &coordinate, 4);
  entry.storedSize = Int32At(bytes + 16);
  return entry;
}

std::int32_t SubBlock::MetadataSize() const { return Int32At(bytes.data()); }
std::int32_t SubBlock::AttachmentSize() const { return Int32At(bytes.data() + 4); }
std::int64_t SubBlock::DataSize() const { return Int64At(bytes.data() + 8); }
std::int32_t SubBlock::Compression() const { return Int32At(bytes.data() + k_subBlockSizesBytes + 18); }
std::uint8_t SubBlock::PyramidType() const { return static_cast<std::uint8_t>(bytes[k_subBlockSizesBytes + 22]); }

std::shared_ptr<pugi::xml_document> ReadMetadataSegment(const VF::FileHandle& file, std::uint64_t position,
                                                        std::string& problem) {
  char header[k_segmentHeaderBytes + k_metadataHeaderBytes];
  file.Seek(static_cast<std::size_t>(position));
  if (position >= file.GetSize() || !file.Read(header, sizeof(header))) {
    problem = "the metadata segment lies past the end of the file";
    return nullptr;
  }
  if (GetSegmentKind(header) != METADATA_SEGMENT) {
    std::printf("WARNING: wrong metadata position.\n");
    std::fflush(stdout);
  }
  const std::int32_t xmlSize = Int32At(header + k_segmentHeaderBytes);
  // Checked before the vector is sized, so a damaged length cannot trigger a huge allocation.
  if (xmlSize < 0 || static_cast<std::size_t>(xmlSize) > file.BytesRemaining()) {
    problem = "its metadata claims " + std::to_string(xmlSize) + " bytes of XML, more than the file holds";
    return nullptr;
  }
  std::vector<char> xml(static_cast<std::size_t>(xmlSize));
  if (xmlSize > 0 && !file.Read(xml.data(), xml.size())) {
    problem = "its metadata XML cannot be read";
    return nullptr;
  }
  auto document = std::make_shared<pugi::xml_document>();
  // load_buffer parses its own copy, so the document stays valid after `xml` is destroyed.
  const pugi::xml_parse_result parsed = document->load_buffer(xml.data(), xml.size());
  if (!parsed) {
    problem = std::string("its metadata XML does not parse: ") + parsed.description() + " at byte " +
              std::to_string(parsed.offset);
    return nullptr;
  }
  return document;
}

}  // namespace CZI
