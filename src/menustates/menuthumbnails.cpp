#include "menustates/menuthumbnails.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/voxels/raster/raster.h"
#include "misc/base64.h"

// This file's own copy of the decoder, for the two formats thumbnails come
// in. Static, so its functions are private here and cannot clash with the
// presentation library's PNG-only copy or with a host's.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

namespace MenuThumbnails {

namespace {

bool IsAlphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Where the text first leaves Base64, or empty when all of it is Base64.
std::string Base64Problem(const std::string& text) {
  if (text.empty()) return "the text is empty";
  std::size_t end = text.size();
  std::size_t padding = 0;
  while (end > 0 && text[end - 1] == '=' && padding < 2) {
    --end;
    ++padding;
  }
  for (std::size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!IsAlphabet(c)) {
      const std::string shown = c >= 0x21 && c < 0x7F ? std::string("'") + static_cast<char>(c) + "'"
                                                      : "byte " + std::to_string(static_cast<int>(c));
      return "the text is not Base64 (" + shown + " at offset " + std::to_string(i) + ")";
    }
  }
  // A single character of a last group holds no whole byte; padding must
  // complete a group of four exactly.
  if (end % 4 == 1) return "the text is not Base64 (it ends inside a byte)";
  if (padding > 0 && (end + padding) % 4 != 0) return "the text is not Base64 (misplaced \"=\" padding)";
  if (end == 0) return "the text is not Base64 (padding only)";
  return std::string();
}

// The unpack state this file changes, put back when the upload ends.
class UnpackScope {
 public:
  UnpackScope() {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_binding);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &m_rowLength);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &m_skipRows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &m_skipPixels);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &m_unpackBuffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  }
  ~UnpackScope() {
    glPixelStorei(GL_UNPACK_ALIGNMENT, m_alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, m_rowLength);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, m_skipRows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, m_skipPixels);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(m_unpackBuffer));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_binding));
  }
  UnpackScope(const UnpackScope&) = delete;
  UnpackScope& operator=(const UnpackScope&) = delete;

 private:
  GLint m_binding = 0, m_alignment = 4, m_rowLength = 0, m_skipRows = 0, m_skipPixels = 0, m_unpackBuffer = 0;
};

VF::TexturePtr NewTexture(int width, int height, GLint filter, GLenum internalFormat, GLenum format, int alignment,
                          const void* pixels) {
  VF::TexturePtr texture = VF::Texture::Create();
  glBindTexture(GL_TEXTURE_2D, texture->GetName());
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format, GL_UNSIGNED_BYTE,
               pixels);
  texture->m_width = width;
  texture->m_height = height;
  texture->m_mipLevels = 1;
  return texture;
}

// The decoder builds each Huffman table of a JPEG into room for 256 codes
// without checking the table's declared count (up to 16 x 255), so a
// damaged table writes past that room. Every table of every DHT segment,
// before and between the scans, is checked here first, walked as the
// decoder walks it: markers found as it finds them (stray bytes skipped,
// entropy-coded data scanned for the next marker), tables read on while
// the segment's length says more follow, bytes past the end read as 0.
// Empty when every table fits.
std::string JpegTableProblem(const unsigned char* data, std::size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::string();
  auto byte = [&](std::size_t at) { return at < size ? std::size_t{data[at]} : std::size_t{0}; };
  std::size_t at = 2;
  bool inScan = false;
  while (at + 1 < size) {
    if (data[at] != 0xFF) {
      ++at;
      continue;
    }
    const unsigned char next = data[at + 1];
    // In entropy-coded data 0xFF 0x00 is a stuffed byte and 0xFF 0xD0-0xD7
    // a restart; fill bytes of 0xFF may stand before any marker.
    if (next == 0xFF || (inScan && (next == 0x00 || (next >= 0xD0 && next <= 0xD7)))) {
      at += next == 0xFF ? 1 : 2;
      continue;
    }
    at += 2;
    inScan = false;
    if (next == 0xD9) return std::string();                         // end of image
    if (next == 0x00 || next == 0x01 || (next >= 0xD0 && next <= 0xD8)) continue;  // no length
    const std::size_t length = (byte(at) << 8) | byte(at + 1);
    if (next == 0xC4) {
      std::size_t table = at + 2;
      std::size_t left = length >= 2 ? length - 2 : 0;
      while (left > 0) {
        std::size_t count = 0;
        for (std::size_t i = 1; i <= 16; ++i) count += byte(table + i);
        if (count > 256) return "its Huffman table holds " + std::to_string(count) + " codes, more than 256";
        if (17 + count > left) return std::string();  // the decoder stops at this segment
        table += 17 + count;
        left -= 17 + count;
      }
    }
    at += length;
    if (next == 0xDA) inScan = true;
  }
  return std::string();
}

std::string SizeProblem(std::uint64_t width, std::uint64_t height) {
  return "the picture declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels, outside 1 to " +
         std::to_string(k_maxSide) + " a side";
}

}  // namespace

ImageFile DecodeThumbnailText(const std::string& text) {
  ImageFile file;
  file.problem = Base64Problem(text);
  if (file.Ok()) file.bytes = Base64Decode(text);
  return file;
}

ThumbnailPixels DecodeThumbnailImage(const std::string& bytes) {
  ThumbnailPixels result;
  if (bytes.empty()) {
    result.problem = "the picture is empty";
    return result;
  }
  if (bytes.size() > 0x7FFFFFFF) {
    result.problem = "the picture file is larger than 2 GiB";
    return result;
  }
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  // The decoder's own header reader calls a PNG of more than 2^30 bytes of
  // pixels an unknown type; its IHDR is read here so that the refusal
  // names the size it declares.
  static const unsigned char k_pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 24 && std::memcmp(data, k_pngSignature, 8) == 0 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    auto word = [&](std::size_t at) {
      return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) | (std::uint32_t{data[at + 2]} << 8) |
             std::uint32_t{data[at + 3]};
    };
    const std::uint32_t declaredWidth = word(16), declaredHeight = word(20);
    if (declaredWidth < 1 || declaredHeight < 1 || declaredWidth > k_maxSide || declaredHeight > k_maxSide) {
      result.problem = SizeProblem(declaredWidth, declaredHeight);
      return result;
    }
  }
  const std::string tableProblem = JpegTableProblem(data, bytes.size());
  if (!tableProblem.empty()) {
    result.problem = "the picture is a damaged JPEG (" + tableProblem + ")";
    return result;
  }
  // The header alone: nothing is allocated for the pixels until their
  // declared size is known to be within the bounds.
  if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
    result.problem = std::string("it is not a PNG or JPEG picture (") + stbi_failure_reason() + ")";
    return result;
  }
  const std::uint64_t pixelBytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  if (width < 1 || height < 1 || width > k_maxSide || height > k_maxSide || pixelBytes > k_maxPixelBytes) {
    result.problem = SizeProblem(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    return result;
  }
  int decodedWidth = 0, decodedHeight = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(data, length, &decodedWidth, &decodedHeight, &channels, 4), stbi_image_free);
  if (!pixels) {
    result.problem = std::string("the picture does not decode (") + stbi_failure_reason() + ")";
    return result;
  }
  // The decoder reads the header again; a size that changed between the two
  // readings is not trusted.
  if (decodedWidth != width || decodedHeight != height) {
    result.problem = "the picture's size changed while it was decoded";
    return result;
  }
  result.width = width;
  result.height = height;
  result.rgba.assign(pixels.get(), pixels.get() + pixelBytes);
  return result;
}

VF::TexturePtr UploadThumbnail(const ThumbnailPixels& pixels) {
  if (!pixels.Ok() || pixels.width < 1 || pixels.height < 1 ||
      pixels.rgba.size() != static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height) * 4)
    return nullptr;
  UnpackScope scope;
  return NewTexture(pixels.width, pixels.height, GL_LINEAR, GL_SRGB8_ALPHA8, GL_RGBA, 1, pixels.rgba.data());
}

VF::TexturePtr UploadPresentationThumbnail(const Raster& raster, std::string* problem) {
  auto refuse = [&](const std::string& reason) {
    if (problem) *problem = reason;
    return VF::TexturePtr();
  };
  const glm::ivec3 size = raster.GetSize();
  if (raster.GetDataType() != Raster::RGB8)
    return refuse("the thumbnail raster is not 8-bit RGB (data type " +
                  std::to_string(static_cast<int>(raster.GetDataType())) + ")");
  if (size.x < 1 || size.y < 1 || size.z != 1)
    return refuse("the thumbnail raster is " + std::to_string(size.x) + " x " + std::to_string(size.y) + " x " +
                  std::to_string(size.z) + ", not one picture");
  if (raster.GetData() == nullptr || !raster.Valid()) return refuse("the thumbnail raster holds no pixels");
  UnpackScope scope;
  // Row 0 of a raster is the bottom of its picture; a texture's first row
  // is drawn at the top of an item, so the rows go up in reverse order.
  const std::size_t tight = static_cast<std::size_t>(size.x) * 3;
  std::vector<std::uint8_t> rows(tight * static_cast<std::size_t>(size.y));
  for (int y = 0; y < size.y; ++y)
    std::memcpy(rows.data() + tight * static_cast<std::size_t>(y), raster.GetScanLinePtr(size.y - 1 - y, 0), tight);
  VF::TexturePtr texture = NewTexture(size.x, size.y, GL_NEAREST, GL_SRGB8, GL_RGB, 1, rows.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  if (problem) problem->clear();
  return texture;
}

}  // namespace MenuThumbnails
