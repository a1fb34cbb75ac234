#pragma once
// The segment structure of Zeiss CZI files as the CZI reader reads it: the
// 32-byte segment header, the kinds told by its identifier, the directory's
// dimension entries, the fixed start of a sub-block segment and the loader
// of the XML metadata segment. All integers are little-endian.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace pugi {
class xml_document;
}

namespace CZI {

// By the identifier of a segment header.
enum SegmentKind : int {
  FILE_SEGMENT = 0,                  // "ZISRAWFILE"
  DIRECTORY_SEGMENT = 1,             // "ZISRAWDIRECTORY"
  SUBBLOCK_SEGMENT = 2,              // "ZISRAWSUBBLOCK"
  METADATA_SEGMENT = 3,              // "ZISRAWMETADATA"
  ATTACHMENT_SEGMENT = 4,            // "ZISRAWATTACH"
  ATTACHMENT_DIRECTORY_SEGMENT = 5,  // "ZISRAWATTDIR"
  DELETED_SEGMENT = 6,               // "DELETED"
  UNKNOWN_SEGMENT = 7,
};

constexpr std::size_t k_segmentHeaderBytes = 32;
// Every segment starts at a multiple of this.
constexpr std::size_t k_segmentAlignment = 32;
constexpr std::size_t k_fileHeaderBytes = 80;
constexpr std::size_t k_metadataHeaderBytes = 256;
constexpr std::size_t k_directoryHeaderBytes = 128;
constexpr std::size_t k_entryFixedBytes = 32;
constexpr std::size_t k_dimensionEntryBytes = 20;
// Metadata size, attachment size and data size before a sub-block's entry.
constexpr std::size_t k_subBlockSizesBytes = 16;
// The sub-block's entry and its dimensions sit in an area of at least this
// many bytes; its own metadata, then the pixels, follow the area.
constexpr std::size_t k_subBlockAreaBytes = 256;

// `identifier` is the header's 16 bytes; the text ends at the first NUL.
VOXMIRA_API int GetSegmentKind(const char* identifier);

struct DimensionEntry {
  char dimension[4] = {};  // the letter first, NUL-padded
  std::int32_t start = 0;
  std::int32_t size = 0;
  float startCoordinate = 0.0f;
  std::int32_t storedSize = 0;
};
// Decodes 20 bytes.
VOXMIRA_API DimensionEntry DecodeDimensionEntry(const char* bytes);

// The 48 bytes at the start of a sub-block segment's data, byte for byte.
struct SubBlock {
  std::array<char, k_subBlockSizesBytes + k_entryFixedBytes> bytes{};

  std::int32_t MetadataSize() const;
  std::int32_t AttachmentSize() const;
  std::int64_t DataSize() const;
  std::int32_t Compression() const;
  std::uint8_t PyramidType() const;
};

// Reads the metadata segment at `position` and parses its XML. A segment
// of another identifier gives "WARNING: wrong metadata position." on
// standard output and is read all the same. Null, with `problem` set, when
// the XML cannot be read (its size is negative or more than the file
// holds) or does not parse (pugixml's description).
VOXMIRA_API std::shared_ptr<pugi::xml_document> ReadMetadataSegment(const VF::FileHandle& file, std::uint64_t position,
                                                                    std::string& problem);

// Little-endian fields out of a byte buffer.
std::int32_t Int32At(const char* bytes);
std::int64_t Int64At(const char* bytes);

}  // namespace CZI
