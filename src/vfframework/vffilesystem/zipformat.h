#pragma once
// The records of the engine's ZIP container: a PKZIP subset with ZIP64
// records, methods 0 (stored), 8 (raw deflate) and 30 (LZ4 block), and an
// optional per-entry scramble marked by general-purpose flag bit 0. Every
// record is little-endian and packed; these layouts travel between
// installations inside "data.vf", .vxm and .meshz files: never change them.
#include <cstdint>

namespace VF {

enum ZIP_ENUMS : std::uint32_t {
  LOCAL_HEADER = 0x04034B50,
  CENTRAL_DIRECTORY_FILE_HEADER = 0x02014B50,
  END_OF_CENTRAL_DIRECTORY_SIGN = 0x06054B50,
  END_OF_CENTRAL_DIRECTORY_64_SIGN = 0x06064B50,
  END_OF_CENTRAL_DIRECTORY_64_LOCATOR_SIGN = 0x07064B50,
};

namespace Zip {
// Needed to extract: 2.0 for stored and deflated data and folders, 4.5
// for a record that uses ZIP64 fields. Archives written before declared
// 6.2 everywhere; readers take any value.
constexpr std::uint16_t k_versionPlain = 20;
constexpr std::uint16_t k_versionZip64 = 45;
// Made by: the upper byte 0 says the external attributes are in MS-DOS
// form (they are all zero), the lower byte the newest feature used, 4.5.
constexpr std::uint16_t k_versionMadeBy = 45;
constexpr std::uint16_t k_flagScrambled = 1;     // general-purpose bit 0
constexpr std::uint16_t k_methodStored = 0;
constexpr std::uint16_t k_methodDeflate = 8;
constexpr std::uint16_t k_methodLz4 = 30;
constexpr std::uint32_t k_sizeInZip64 = 0xFFFFFFFF;  // the true value is in the ZIP64 block
constexpr std::uint16_t k_zip64HeaderId = 1;
constexpr std::size_t k_maxNameLength = 1023;
}  // namespace Zip

#pragma pack(push, 1)

// Local header (30 bytes), followed by the name and, for files, the local
// ZIP64 block.
struct ZIPFileHeader {
  std::uint32_t Sig;
  std::uint16_t VersionToExtract;
  std::uint16_t GeneralBitFlag;
  std::uint16_t CompressionMethod;
  std::uint16_t LastModFileTime;
  std::uint16_t LastModFileDate;
  std::uint32_t CRC32;
  std::uint32_t CompressedSize;
  std::uint32_t UncompressedSize;
  std::uint16_t FilenameLength;
  std::uint16_t ExtraFieldLength;
};

// Local ZIP64 block (20 bytes).
struct ZIPFileExtendedInformationExtraField {
  std::uint16_t HeaderID;
  std::uint16_t SizeOfExtraField;
  std::uint64_t UncompressedSize;
  std::uint64_t CompressedSize;
};

// Central record (46 bytes), followed by the name and the central ZIP64 block.
struct ZIPCDFileHeader {
  std::uint32_t Sig;
  std::uint16_t VersionMadeBy;
  std::uint16_t VersionToExtract;
  std::uint16_t GeneralBitFlag;
  std::uint16_t CompressionMethod;
  std::uint16_t LastModFileTime;
  std::uint16_t LastModFileDate;
  std::uint32_t CRC32;
  std::uint32_t CompressedSize;
  std::uint32_t UncompressedSize;
  std::uint16_t FilenameLength;
  std::uint16_t ExtraFieldLength;
  std::uint16_t FileCommentLength;
  std::uint16_t DiskNumberStart;
  std::uint16_t InternalFileAttributes;
  std::uint32_t ExternalFileAttributes;
  std::uint32_t Offset;
};

// Central ZIP64 block (28 bytes).
struct ZIPFileCDExtendedInformationExtraField {
  std::uint16_t HeaderID;
  std::uint16_t SizeOfExtraField;
  std::uint64_t UncompressedSize;
  std::uint64_t CompressedSize;
  std::uint64_t Offset;
};

// ZIP64 end record (56 bytes).
struct ZIP64EndOfCD {
  std::uint32_t Sig;
  std::uint64_t SizeOfEOCD;
  std::uint16_t VersionMadeBy;
  std::uint16_t VersionToExtract;
  std::uint32_t DiskNumber;
  std::uint32_t DiskNumberCDStart;
  std::uint64_t NbRecordsOnThisDisk;
  std::uint64_t TotalNbRecords;
  std::uint64_t SizeOfCD;
  std::uint64_t OffsetOfStartCD;
};

// ZIP64 locator (20 bytes), directly before the end record.
struct ZIP64EndOfCDLocator {
  std::uint32_t Sig;
  std::uint32_t DiskNumber;
  std::uint64_t OffsetOfEndCD;
  std::uint32_t TotalNbDisks;
};

// End record (22 bytes), the last bytes of the archive.
struct ZIPEndOfCD {
  std::uint32_t Sig;
  std::uint16_t DiskNumber;
  std::uint16_t DiskNumberCDStart;
  std::uint16_t NbRecordsOnThisDisk;
  std::uint16_t TotalNbRecords;
  std::uint32_t SizeOfCD;
  std::uint32_t OffsetOfStartCD;
  std::uint16_t FileCommentLength;
};

#pragma pack(pop)

static_assert(sizeof(ZIPFileHeader) == 30);
static_assert(sizeof(ZIPFileExtendedInformationExtraField) == 20);
static_assert(sizeof(ZIPCDFileHeader) == 46);
static_assert(sizeof(ZIPFileCDExtendedInformationExtraField) == 28);
static_assert(sizeof(ZIP64EndOfCD) == 56);
static_assert(sizeof(ZIP64EndOfCDLocator) == 20);
static_assert(sizeof(ZIPEndOfCD) == 22);

}  // namespace VF
