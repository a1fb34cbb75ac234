/*
 * Turns Base64 text into picture bytes, those bytes into RGBA pixels and the pixels into an OpenGL
 * texture; a separate path makes a texture from an in-memory raster. The caller chains the first
 * three steps, and each passes on a plain struct whose empty problem string means success. Both
 * upload functions use one texture builder inside a scope object that saves the OpenGL state and
 * restores it on the way out. Unusable input is turned away before that scope opens, so a refusal
 * changes no OpenGL state.
 */
#include "menustates/menuthumbnails.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/planes/picturedecoding.h"
#include "misc/base64.h"

namespace MenuThumbnails {

namespace {

// Explicit ranges keep the answer independent of the locale, which std::isalnum would not. "=" is
// left out because the caller strips the padding first.
bool IsAlphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Where the text first leaves Base64, or empty when all of it is Base64.
std::string Base64Problem(const std::string& text) {
  if (text.empty()) return "the text is empty";
  std::size_t end = text.size();
  std::size_t padding = 0;
  // Two "=" at most count as padding. For "QQ===" the third stays in the text, and the loop below
  // refuses it at offset 2.
  while (end > 0 && text[end - 1] == '=' && padding < 2) {
    --end;
    ++padding;
  }
  for (std::size_t i = 0; i < end; ++i) {
    // Where char is signed, a byte above 0x7F would be negative; the cast keeps it at 128 to 255
    // for the tests and for the message.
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
  // "QUI=" has 3 characters and 1 pad, 4 in all, and passes; "QUJD=" makes 5 and is refused. Text
  // without any padding skips this test, so "QUI" is accepted as well.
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
    // While a buffer is bound here, OpenGL takes the pixel pointer as an offset into that buffer,
    // not as client memory.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Zero row length means rows exactly as long as the picture is wide. A leftover length or skip
    // would make the upload read from the wrong places, even past the end of the pixels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  }
  // The 2D binding goes back to the unit active at this moment, so code inside the scope must not
  // switch texture units.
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
  // These are OpenGL's initial values, so a query that writes nothing still leaves something valid
  // to restore; an alignment of 0 would be an error.
  GLint m_binding = 0, m_alignment = 4, m_rowLength = 0, m_skipRows = 0, m_skipPixels = 0, m_unpackBuffer = 0;
};

// Call it with an UnpackScope open: it changes the alignment and leaves the new texture bound, and
// the scope undoes both. Tightly packed rows need alignment 1: an RGB row 5 pixels wide is 15
// bytes, which an alignment of 4 would step over as 16.
VF::TexturePtr NewTexture(int width, int height, GLint filter, GLenum internalFormat, GLenum format, int alignment,
                          const void* pixels) {
  VF::TexturePtr texture = VF::Texture::Create();
  glBindTexture(GL_TEXTURE_2D, texture->GetName());
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  // Level 0 is the only image supplied; with this limit the texture stays complete even under a
  // mipmapping filter.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format, GL_UNSIGNED_BYTE,
               pixels);
  texture->m_width = width;
  texture->m_height = height;
  texture->m_mipLevels = 1;
  return texture;
}

std::string SizeProblem(std::uint64_t width, std::uint64_t height) {
  return "the picture declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels, outside 1 to " +
         std::to_string(k_maxSide) + " a side";
}

}  // namespace

ImageFile DecodeThumbnailText(const std::string& text) {
  ImageFile file;
  file.problem = Base64Problem(text);
  // Refused text never reaches the decoder, so bytes stays empty whenever problem is set.
  if (file.Ok()) file.bytes = Base64Decode(text);
  return file;
}

ThumbnailPixels DecodeThumbnailImage(const std::string& bytes) {
  ThumbnailPixels result;
  if (bytes.empty()) {
    result.problem = "the picture is empty";
    return result;
  }
  // The limit is the largest signed 32-bit value, one byte short of 2 GiB.
  if (bytes.size() > 0x7FFFFFFF) {
    result.problem = "the picture file is larger than 2 GiB";
    return result;
  }
  // Nothing is allocated for the pixels before the header's size is known
  // to be within the bounds.
  PictureDecoding::Picture picture = PictureDecoding::Decode(bytes.data(), bytes.size(), PictureDecoding::Layout::Rgba,
                                                             "thumbnail", k_maxSide, k_maxPixelBytes / 4);
  switch (picture.problem) {
    case PictureDecoding::Picture::Problem::None:
      break;
    case PictureDecoding::Picture::Problem::NotAPicture:
      result.problem = "it is not a PNG or JPEG picture (" + picture.reason + ")";
      return result;
    case PictureDecoding::Picture::Problem::TooLarge:
      // A side out of range is reported with the declared size, any other excess with the
      // decoder's reason. The pixel limit passed above is 64 MiB / 4 = 16,777,216, exactly 4096 x
      // 4096.
      result.problem =
          picture.width < 1 || picture.height < 1 || picture.width > k_maxSide || picture.height > k_maxSide
              ? SizeProblem(picture.width, picture.height)
              : "the picture is too large (" + picture.reason + ")";
      return result;
    case PictureDecoding::Picture::Problem::Damaged:
      result.problem = "the picture does not decode (" + picture.reason + ")";
      return result;
  }
  result.width = static_cast<int>(picture.width);
  result.height = static_cast<int>(picture.height);
  result.rgba = std::move(picture.pixels);
  return result;
}

VF::TexturePtr UploadThumbnail(const ThumbnailPixels& pixels) {
  // glTexImage2D reads width x height x 4 bytes whatever the vector holds, so the sizes must
  // agree: 2 x 3 pixels need 24 bytes. A default-constructed struct counts as Ok() but has zero
  // sides and is turned away here.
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
  // Copying row by row through GetScanLinePtr drops any padding the raster keeps between rows.
  // With a height of 3, rows 0, 1 and 2 here come from raster rows 2, 1 and 0.
  std::vector<std::uint8_t> rows(tight * static_cast<std::size_t>(size.y));
  for (int y = 0; y < size.y; ++y)
    std::memcpy(rows.data() + tight * static_cast<std::size_t>(y), raster.GetScanLinePtr(size.y - 1 - y, 0), tight);
  VF::TexturePtr texture = NewTexture(size.x, size.y, GL_NEAREST, GL_SRGB8, GL_RGB, 1, rows.data());
  // NewTexture left its texture bound, so these settings reach it; they must come before the scope
  // ends and binds the earlier one again.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  // Success wipes a reason left in the string by an earlier call.
  if (problem) problem->clear();
  return texture;
}

}  // namespace MenuThumbnails
