#pragma once
// The window's icon: a PNG among the resources, decoded to the 8-bit RGBA
// rows, top row first, that the window system takes.
#include <cstdint>
#include <string>
#include <vector>

namespace WindowIcon {

// The resource the driver shows as the window's icon.
constexpr const char* k_resourcePath = "Icons/WindowIcon.png";
// Larger pictures are refused: an icon is a few dozen pixels a side, and the
// size is read from the file before anything is allocated.
constexpr std::uint32_t k_maxSide = 1024;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// Decodes a PNG held in memory. False, with the reason in `error`, for data
// that is not a whole PNG or is larger than k_maxSide a side.
bool Decode(const std::uint8_t* data, std::size_t size, Image* image, std::string* error);
// Reads `path` from the resources (the mounted archives first) and decodes
// it. False, with the reason logged as a warning, when it is missing or
// cannot be decoded.
bool Load(const char* path, Image* image);

}  // namespace WindowIcon
