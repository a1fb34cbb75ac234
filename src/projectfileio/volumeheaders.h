#pragma once
// The fixed-size front of a native volume (".vxg") or mask (".vxk") file: an
// 8-byte first header (magic, version word) and a 28-byte main header, both
// little-endian through the serialisation primitives, which throw their IO
// Error on a short read or a failed write.
#include <cstdint>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"

namespace ProjectIO {

constexpr std::int32_t IO_MAGIC_INT = 0x6C677876;                                       // "vxgl"
constexpr std::int32_t IO_MAGIC_INT_MASK = static_cast<std::int32_t>(0x5EDA8A6Du);
constexpr std::uint32_t IO_VERSION = 2;
constexpr std::uint32_t IO_VERSION_MASK = 0xFFFF;
constexpr std::uint32_t IO_FLAGS_MASK = 0x7FFF0000;
constexpr std::uint32_t IO_SIGNED = 0x10000;
constexpr std::uint32_t HAS_EMBEDDED_VXM = 0x20000;
constexpr std::uint32_t HAS_FULL_HASH = 0x40000;
constexpr std::uint32_t IO_SELF_SIGNED = 0x80000;
constexpr std::uint32_t IO_SIGNED_CUSTOM_KEY = 0x100000;

constexpr std::uint64_t k_firstHeaderSize = 8;
constexpr std::uint64_t k_mainHeaderSize = 28;
// Where the first block record of a file written front to back begins.
constexpr std::uint64_t k_firstRecordOffset = k_firstHeaderSize + k_mainHeaderSize;

struct FirstHeader {
  std::int32_t magicInt = IO_MAGIC_INT;
  std::uint32_t version = IO_VERSION;

  std::uint32_t FormatVersion() const { return version & IO_VERSION_MASK; }
  // Any of the three flags that mean the index and the bodies are scrambled.
  bool IsSigned() const { return (version & (IO_SIGNED | IO_SELF_SIGNED | IO_SIGNED_CUSTOM_KEY)) != 0; }
};

struct MainHeader {
  glm::ivec3 blockSize{0, 0, 0};
  std::int32_t frames = 0;
  std::int32_t levels = 0;
  std::int32_t channels = 0;
  std::int32_t dataType = 0;
};

VOXMIRA_API void ReadFirstHeader(const VF::FileHandle& file, FirstHeader& header);
VOXMIRA_API void WriteFirstHeader(VF::FileHandle& file, const FirstHeader& header);
VOXMIRA_API void ReadMainHeader(const VF::FileHandle& file, MainHeader& header);
VOXMIRA_API void WriteMainHeader(VF::FileHandle& file, const MainHeader& header);

}  // namespace ProjectIO
