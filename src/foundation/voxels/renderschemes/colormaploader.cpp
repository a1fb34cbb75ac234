/*
 * Turns images into palette textures keyed by a digest of their pixel bytes. Built-in maps come
 * from the texture manager and are read back as RGBA8 for hashing, while user PNG files are
 * decoded, hashed with their own channel count and then uploaded. An empty raster is how the
 * helpers report an unusable image, and both loaders then go on to the next one.
 */
#include "foundation/voxels/renderschemes/colormaploader.h"

#include <cstdint>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/voxels/readers/planes/pngreader.h"
#include "misc/logging.h"
#include "misc/sha256.h"
#include "projectfileio/projectiotypes.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfopengl.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\renderschemes\\colormaploader";

#define COLORMAP_LOG(level, ...)                             \
  do {                                                       \
    Print(level, __VA_ARGS__);                               \
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__); \
  } while (0)

// One user colour map as a raster with padded rows, or an empty raster when
// the file is not an 8-bit colour PNG. Palette-indexed images arrive as RGB
// from the reader and count as such; grey images and 16-bit samples are not
// palettes. `id` receives the digest of the packed pixel bytes.
Raster ReadUserMap(const std::filesystem::path& path, std::string& id) {
  PNGReader reader;
  reader.OpenFiles({path.string()});
  const glm::ivec3 size = reader.GetSize();
  if (size.x <= 0 || size.y <= 0) return Raster();  // the reader has logged why
  const int channels = static_cast<int>(reader.GetChannelsCount());
  if (reader.GetDataType() != ProjectIO::UINT8 || (channels != 3 && channels != 4)) {
    COLORMAP_LOG(1, "Colour map %s skipped: only 8-bit RGB and RGBA images are palettes", path.string().c_str());
    return Raster();
  }
  // glTexImage2D refuses an image beyond this limit and would leave the palette texture without
  // pixels, so the size is checked first.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (size.x > maxSize || size.y > maxSize) {
    COLORMAP_LOG(1, "Colour map %s skipped: %d x %d is larger than a texture may be", path.string().c_str(), size.x,
                 size.y);
    return Raster();
  }
  const Raster raster = reader.ReadBlock(glm::ivec3(0), glm::ivec3(size.x, size.y, 1), 0);
  // packedRow below takes its byte count from `channels`, so a raster of another layout would be
  // copied with the wrong row length.
  const Raster::DataType expected = channels == 3 ? Raster::RGB8 : Raster::RGBA8;
  if (!raster.Valid() || raster.GetDataType() != expected) return Raster();

  const std::size_t packedRow = static_cast<std::size_t>(size.x) * static_cast<std::size_t>(channels);
  std::vector<std::uint8_t> packed(packedRow * static_cast<std::size_t>(size.y));
  // Copying row by row leaves the padding out of the digest: an RGB image 5 pixels wide has 15
  // colour bytes in a 16-byte row, and the last byte must not sway the ID.
  for (int y = 0; y < size.y; ++y) {
    std::memcpy(packed.data() + static_cast<std::size_t>(y) * packedRow, raster.GetScanLinePtr(y, 0), packedRow);
  }
  id = sha256(packed.data(), packed.size());
  return raster;
}

// A folder that already exists is no error here. When creation fails the path is still returned,
// and LoadUserMaps ends quietly once its directory iterator cannot open it.
std::filesystem::path UserMapFolder() {
  const std::filesystem::path pictures =
      VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserPictures);
  if (pictures.empty()) return {};
  std::error_code error;
  const std::filesystem::path folder = pictures / ColorMapLoader::k_userFolderName;
  std::filesystem::create_directories(folder, error);
  if (error) {
    COLORMAP_LOG(1, "Colour-map folder %s cannot be created: %s", folder.string().c_str(), error.message().c_str());
  }
  return folder;
}

}  // namespace

namespace ColorMapLoader {

void UploadRaster(const Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  const bool rgb = raster.GetDataType() == Raster::RGB8;
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // Matches the raster's padding. With an alignment of 1, a 5-pixel RGB row would be taken as 15
  // bytes instead of 16, and every later row would start one byte further off.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, rgb ? GL_RGB8 : GL_RGBA8, size.x, size.y, 0, rgb ? GL_RGB : GL_RGBA,
               GL_UNSIGNED_BYTE, raster.GetData());
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

Raster ReadTexture(VF::Texture& texture) {
  const int width = texture.GetWidth();
  const int height = texture.GetHeight();
  if (width <= 0 || height <= 0) return Raster();
  Raster raster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(width, height, 1));
  if (!raster.Valid()) return Raster();
  texture.Bind(0);
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // Writes the whole level whatever room the raster has, so the recorded width and height must be
  // those of level 0.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, raster.GetData());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  texture.Unbind();
  return raster;
}

void LoadBuiltInMaps(std::map<std::string, VF::TexturePtr>& palettes, std::map<int, std::string>& oldPalettes) {
  for (int i = 1; i <= k_builtInCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "ColorMap_%d.pvr", i);
    VF::TexturePtr texture = TextureManager::GetInstance().GetTexture(name, false);
    const Raster pixels = texture ? ReadTexture(*texture) : Raster();
    // Missing maps would all hash to the digest of nothing.
    if (pixels.GetDataSize() == 0) {
      COLORMAP_LOG(1, "Colour map %s has no image; it is not a palette", name);
      continue;
    }
    const std::string id = sha256(pixels.GetData(), pixels.GetDataSize());
    palettes.emplace(id, texture);
    // The index follows the file number, not the count of maps loaded: if map 3 has no image,
    // index 2 stays absent and map 4 still gets 3. Two maps with equal pixels share one palette
    // but keep an index each.
    oldPalettes.emplace(i - 1, id);
  }
}

void LoadUserMaps(std::map<std::string, VF::TexturePtr>& palettes, std::map<std::string, Raster>& rasters) {
  const std::filesystem::path folder = UserMapFolder();
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  for (const std::filesystem::directory_entry& entry : entries) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".png") continue;

    std::string id;
    const Raster raster = ReadUserMap(entry.path(), id);
    if (raster.GetDataSize() == 0) continue;

    VF::TexturePtr texture = VF::Texture::Create();
    texture->Bind(0);
    UploadRaster(raster);
    // Only level 0 is uploaded, and the default minifying filter wants mipmaps, which would leave
    // the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // glTexImage2D bypasses the texture object, so its size has to be recorded by hand;
    // ReadTexture, for one, returns an empty raster without it.
    texture->m_width = raster.GetSize().x;
    texture->m_height = raster.GetSize().y;
    texture->Unbind();
    palettes.emplace(id, texture);
    rasters.emplace(id, raster.Resize(glm::ivec3(1, 255, 1), true));
  }
}

}  // namespace ColorMapLoader
