/*
 * Reads a PNG resource whole into memory and decodes it with libpng's simplified API, which gives
 * the size first and the pixels in a second step. Load does the file checks and the logging;
 * Decode only hands its reason back as text. The caller's image is written only after everything
 * has succeeded.
 */
#include "executiondriver/windowicon.h"

#include <png.h>

#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace WindowIcon {

bool Decode(const std::uint8_t* data, std::size_t size, Image* image, std::string* error) {
  // libpng requires a zeroed structure with the version set before the first call.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (data == nullptr || size == 0 || !png_image_begin_read_from_memory(&png, data, size)) {
    *error = size == 0 ? "the file is empty" : std::string("not a PNG: ") + png.message;
    png_image_free(&png);
    return false;
  }
  // Bounds the allocation below: at most 1024 x 1024 x 4 bytes, 4 MiB.
  if (png.width == 0 || png.height == 0 || png.width > k_maxSide || png.height > k_maxSide) {
    *error = "a picture of " + std::to_string(png.width) + " x " + std::to_string(png.height) +
             " pixels is no icon (at most " + std::to_string(k_maxSide) + " a side)";
    png_image_free(&png);
    return false;
  }
  // Must precede PNG_IMAGE_SIZE, which depends on the format: 32 x 32 in RGBA is 4096 bytes.
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means tightly packed rows. A successful finish also releases libpng's state,
  // so only the failure paths call png_image_free.
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    *error = std::string("the PNG data is damaged: ") + png.message;
    png_image_free(&png);
    return false;
  }
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgba = std::move(rgba);
  return true;
}

bool Load(const char* path, Image* image) {
  VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::Resources);
  if (!file.Valid()) {
    Print(1, "The window icon \"%s\" is not among the resources", path);
    return false;
  }
  // An icon of k_maxSide a side, stored without compression, is far below
  // this; a larger file is not the icon.
  constexpr std::size_t k_maxFileBytes = std::size_t{16} << 20;
  const std::size_t size = file.GetSize();
  if (size > k_maxFileBytes) {
    Print(1, "The window icon \"%s\" cannot be used: %zu bytes is no icon", path, size);
    return false;
  }
  std::vector<std::uint8_t> bytes(size);
  std::size_t read = 0;
  // An empty file skips the read and goes on to Decode, which supplies the reason; a short read
  // counts as a failure.
  if (size > 0 && (!file.Read(reinterpret_cast<char*>(bytes.data()), size, &read) || read != size)) {
    Print(1, "The window icon \"%s\" cannot be read", path);
    return false;
  }
  std::string error;
  if (!Decode(bytes.data(), bytes.size(), image, &error)) {
    Print(1, "The window icon \"%s\" cannot be used: %s", path, error.c_str());
    return false;
  }
  return true;
}

}  // namespace WindowIcon
