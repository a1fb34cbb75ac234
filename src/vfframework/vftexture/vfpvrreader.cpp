/*
 * Validates a PVR 3 file step by step and, only when every check has passed, copies its levels and
 * faces into an OpenGL texture. Read drives the helpers: ReadHeader fills a PVRHeader,
 * SizeIsUsable bounds the sides and level count, LevelBytes sizes the data, and Upload issues one
 * OpenGL call per face and level. The order matters, because the later shifts, sums and allocation
 * rely on limits set by the earlier checks. Each refusal after the handle test clears the format
 * fields, since they are filled before the header is judged.
 */
#include "vfframework/vftexture/vfpvrreader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "misc/logging.h"
#include "vfframework/vfassert.h"
#include "vfframework/vfopengl.h"

namespace {

constexpr std::uint32_t k_pvrVersion3 = 0x03525650u;
constexpr std::uint32_t k_formatBC1 = 7;
constexpr std::uint32_t k_formatBC3 = 11;

// Thirteen 32-bit values in file order; height comes before width.
struct PVRHeader {
  std::uint32_t version = 0;
  std::uint32_t flags = 0;
  std::uint32_t pixelFormatLow = 0;
  std::uint32_t pixelFormatHigh = 0;
  std::uint32_t colourSpace = 0;
  std::uint32_t channelType = 0;
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  std::uint32_t depth = 0;
  std::uint32_t numSurfaces = 0;
  std::uint32_t numFaces = 0;
  std::uint32_t mipmapCount = 0;
  std::uint32_t metadataSize = 0;
};

enum class Encoding { RGBA8, BC1, BC3 };

// Reads through a table of pointers, so the order of that table has to match the file, while the
// struct's own layout does not matter. The handle must already stand at the start of the header.
bool ReadHeader(const VF::FileHandle& file, PVRHeader& header) {
  std::uint32_t* fields[] = {&header.version,     &header.flags,       &header.pixelFormatLow, &header.pixelFormatHigh,
                             &header.colourSpace, &header.channelType, &header.height,         &header.width,
                             &header.depth,       &header.numSurfaces, &header.numFaces,       &header.mipmapCount,
                             &header.metadataSize};
  for (std::uint32_t* field : fields) {
    if (!file.ReadUInt(*field)) return false;
  }
  return true;
}

std::string PathText(const VF::FileHandle& file) { return file.GetPath().string(); }

// A refused file leaves no format behind that could be mistaken for an image.
void ClearFormat(VF::Texture& texture) {
  texture.m_pixelFormat = 0;
  texture.m_pixelFormatHigh = 0;
  texture.m_colourSpace = 0;
  texture.m_height = 0;
  texture.m_width = 0;
  texture.m_mipLevels = 0;
  texture.m_cubeMap = false;
}

// Bytes of one face of one level. S3TC stores whole 4x4 blocks, so a side
// that is not a multiple of 4 still takes a full block column or row.
std::uint64_t LevelBytes(Encoding encoding, std::uint64_t width, std::uint64_t height) {
  // A 5 x 5 level takes 5 * 5 * 4 = 100 bytes as RGBA8. In blocks it is (5 + 3) / 4 = 2 a side, so
  // 4 blocks: 32 bytes in BC1 and 64 in BC3.
  switch (encoding) {
    case Encoding::RGBA8:
      return width * height * 4;
    case Encoding::BC1:
      return ((width + 3) / 4) * ((height + 3) / 4) * 8;
    case Encoding::BC3:
      return ((width + 3) / 4) * ((height + 3) / 4) * 16;
  }
  return 0;
}

// Counts the levels from the given size down to 1 x 1, led by the longer side: 256 x 64 halves
// eight times and gives 9, and 5 x 3 goes 5, 2, 1 and gives 3.
std::uint32_t FullChainLength(std::uint32_t width, std::uint32_t height) {
  std::uint32_t largest = std::max(width, height);
  std::uint32_t levels = 1;
  while (largest > 1) {
    largest /= 2;
    ++levels;
  }
  return levels;
}

// The header values that OpenGL itself would refuse or that describe more
// levels than the sides allow. Checked before anything is sized from them.
bool SizeIsUsable(const PVRHeader& header, Encoding encoding, std::uint32_t levels, bool cubeMap) {
  if (header.width == 0 || header.height == 0 || levels == 0) return false;
  // The chain length is at most 32, so the level numbers used later as shift counts stay below the
  // width of a 32-bit value; a larger shift would be undefined.
  if (levels > FullChainLength(header.width, header.height)) return false;
  GLint maxSize = 0;
  glGetIntegerv(cubeMap ? GL_MAX_CUBE_MAP_TEXTURE_SIZE : GL_MAX_TEXTURE_SIZE, &maxSize);
  // maxSize stays 0 when the query fails, and the file is then refused instead of being measured
  // against no limit.
  if (maxSize <= 0) return false;
  const auto limit = static_cast<std::uint32_t>(maxSize);
  if (header.width > limit || header.height > limit) return false;
  // OpenGL takes a compressed level's size as a GLsizei.
  if (LevelBytes(encoding, header.width, header.height) > static_cast<std::uint64_t>(INT32_MAX)) return false;
  return !cubeMap || header.width == header.height;
}

void Upload(Encoding encoding, GLenum target, GLint level, GLsizei width, GLsizei height, GLsizei bytes,
            const char* data, bool srgb) {
  switch (encoding) {
    case Encoding::RGBA8:
      glTexImage2D(target, level, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   data);
      break;
    case Encoding::BC1:
      // The RGB form of DXT1 has no alpha channel, so BC1 textures sample as fully opaque.
      glCompressedTexImage2D(target, level,
                             srgb ? GL_COMPRESSED_SRGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT, width,
                             height, 0, bytes, data);
      break;
    case Encoding::BC3:
      glCompressedTexImage2D(target, level,
                             srgb ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
                             width, height, 0, bytes, data);
      break;
  }
}

}  // namespace

void PVRReader::Read(VF::Texture& texture, VF::FileHandle& file, bool srgb) {
  if (!file.Valid()) return;

  file.Seek(0);
  PVRHeader header;
  if (!ReadHeader(file, header)) {
    ClearFormat(texture);
    Print(2, "Texture '%s' is truncated: its PVR header is incomplete", PathText(file).c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  // Recorded before the values have been checked, so each refusal below has to call ClearFormat.
  // The level count here is the file's own and is replaced before the upload.
  texture.m_pixelFormat = header.pixelFormatLow;
  texture.m_pixelFormatHigh = header.pixelFormatHigh;
  texture.m_colourSpace = header.colourSpace;
  texture.m_height = static_cast<std::int32_t>(header.height);
  texture.m_width = static_cast<std::int32_t>(header.width);
  texture.m_mipLevels = static_cast<std::int32_t>(header.mipmapCount);

  if (header.version != k_pvrVersion3) {
    ClearFormat(texture);
    Print(1, "Error reading texture\n");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }

  // The accepted header values. Each failing condition is reported on its
  // own; none of them may be uploaded from, whatever the dialog's answer.
  const std::uint32_t flags = header.flags;
  const std::uint32_t depth = header.depth;
  const std::uint32_t channelType = header.channelType;
  const std::uint32_t numSurfaces = header.numSurfaces;
  const std::uint32_t numFaces = header.numFaces;
  const std::string path = PathText(file);
  // Each test is combined with the earlier result, so a later value that passes cannot undo a
  // failure. The result is stored before VXASSERT runs, so the refusal rests on this flag and not
  // on the macro.
  bool accepted = true;
  accepted = (flags == 0 || flags == 2) && accepted;
  VXASSERT(flags == 0 || flags == 2, "Texture '%s' has unsupported PVR flags %u.", path.c_str(), flags);
  accepted = (depth == 1) && accepted;
  VXASSERT(depth == 1, "Texture '%s' has depth %u.", path.c_str(), depth);
  accepted = (header.colourSpace == 1 || header.colourSpace == 0) && accepted;
  VXASSERT(header.colourSpace == 1 || header.colourSpace == 0, "Texture '%s' has colour space %u.", path.c_str(),
           header.colourSpace);
  accepted = (channelType == 0) && accepted;
  VXASSERT(channelType == 0, "Texture '%s' has channel type %u.", path.c_str(), channelType);
  accepted = (numSurfaces == 1) && accepted;
  VXASSERT(numSurfaces == 1, "Texture '%s' has %u surfaces.", path.c_str(), numSurfaces);
  accepted = (numFaces == 1 || numFaces == 6) && accepted;
  VXASSERT(numFaces == 1 || numFaces == 6, "Texture '%s' has %u faces.", path.c_str(), numFaces);

  Encoding encoding = Encoding::RGBA8;
  // A zero high word makes the low word a format number, so 7 selects BC1 and 11 selects BC3;
  // another number is refused.
  if (header.pixelFormatHigh == 0) {
    if (header.pixelFormatLow == k_formatBC1) {
      encoding = Encoding::BC1;
    } else if (header.pixelFormatLow == k_formatBC3) {
      encoding = Encoding::BC3;
    } else {
      accepted = false;
      VXASSERT(false, "Texture '%s' has the unsupported compressed format %u.", path.c_str(), header.pixelFormatLow);
    }
  }
  if (!accepted) {
    ClearFormat(texture);
    return;
  }

  const bool cubeMap = numFaces == 6;
  // Width-1 textures keep their first level only.
  const std::uint32_t levels = header.width == 1 ? 1 : header.mipmapCount;
  if (!SizeIsUsable(header, encoding, levels, cubeMap)) {
    ClearFormat(texture);
    Print(2, "Texture '%s' has an unusable size: %u x %u with %u levels", path.c_str(), header.width, header.height,
          header.mipmapCount);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }

  // Compared before the seek, so that the skip over the metadata cannot pass the end of the file.
  if (header.metadataSize > file.BytesRemaining()) {
    ClearFormat(texture);
    Print(2, "Texture '%s' is truncated: %u bytes of metadata announced, %zu remain", path.c_str(),
          header.metadataSize, file.BytesRemaining());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  file.Seek(file.Tell() + header.metadataSize);

  // Sides are bounded by the maximum texture size, so these sums cannot
  // overflow 64 bits.
  std::uint64_t needed = 0;
  // Adds up what the upload loop will consume. A BC1 image of 8 x 8 with 4 levels needs 32 + 8 + 8
  // + 8 = 56 bytes, because a side below 4 still fills a block; with six faces it needs 336. The
  // max keeps the shorter side at 1 once the shift has taken it to 0.
  for (std::uint32_t level = 0; level < levels; ++level) {
    const std::uint64_t width = std::max<std::uint32_t>(header.width >> level, 1);
    const std::uint64_t height = std::max<std::uint32_t>(header.height >> level, 1);
    needed += LevelBytes(encoding, width, height) * numFaces;
  }
  const std::size_t remaining = file.BytesRemaining();
  if (needed > remaining) {
    ClearFormat(texture);
    Print(2, "Texture '%s' is truncated: its levels need %llu bytes, %zu remain", path.c_str(),
          static_cast<unsigned long long>(needed), remaining);
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }

  // A memory-backed stream (an archive entry) is uploaded in place.
  std::vector<char> buffer;
  const char* data = file.GetPointerConst();
  if (data != nullptr) {
    data += file.Tell();
  } else {
    // needed is no larger than the bytes remaining, so the header's sizes cannot make this
    // allocation exceed the file.
    buffer.resize(static_cast<std::size_t>(needed));
    std::size_t count = 0;
    if (!file.Read(buffer.data(), buffer.size(), &count) || count != buffer.size()) {
      ClearFormat(texture);
      Print(2, "Texture '%s' could not be read: %zu of %zu bytes", path.c_str(), count, buffer.size());
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      return;
    }
    data = buffer.data();
  }

  // Has to be set before Bind, which picks the target from it; a texture first bound as 2D could
  // not become a cube map.
  texture.m_cubeMap = cubeMap;
  texture.m_mipLevels = static_cast<std::int32_t>(levels);
  texture.Bind(0);
  for (std::uint32_t level = 0; level < levels; ++level) {
    const std::uint32_t width = std::max<std::uint32_t>(header.width >> level, 1);
    const std::uint32_t height = std::max<std::uint32_t>(header.height >> level, 1);
    const auto bytes = static_cast<std::size_t>(LevelBytes(encoding, width, height));
    for (std::uint32_t face = 0; face < numFaces; ++face) {
      // The six face targets are consecutive values from positive X on, so face 1 is negative X
      // and face 2 is positive Y. The data is taken level by level, with the faces inside each
      // level.
      const GLenum target = cubeMap ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
      Upload(encoding, target, static_cast<GLint>(level), static_cast<GLsizei>(width), static_cast<GLsizei>(height),
             static_cast<GLsizei>(bytes), data, srgb);
      data += bytes;
    }
  }

  const GLenum target = cubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  if (cubeMap) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  } else {
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  }
  // A file may stop its chain early; without this a mipmapped texture whose
  // chain is short would be incomplete and sample as black.
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
  // Relies on the unit and the cube map flag still being those of the Bind above.
  texture.Unbind();
}
