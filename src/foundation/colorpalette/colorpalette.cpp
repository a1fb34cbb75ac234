#include "foundation/colorpalette/colorpalette.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::array<int, 24> k_red = {255, 127, 0,   127, 255, 111, 63,  207, 255, 127, 127, 255,
                                       255, 0,   0,   255, 255, 63,  63,  255, 223, 127, 159, 255};
constexpr std::array<int, 24> k_green = {0,   255, 255, 0,   111, 255, 207, 63,  191, 255, 191, 127,
                                         191, 255, 63,  0,   255, 255, 63,  63,  255, 255, 127, 127};
constexpr std::array<int, 24> k_blue = {0,   0,  255, 255, 63,  63,  255, 255, 127, 127, 255, 255,
                                        0,   63, 255, 191, 63,  159, 255, 159, 127, 223, 255, 159};

}  // namespace

glm::vec3 GetVec3Color(int index) {
  const std::uint64_t n = static_cast<std::uint64_t>(static_cast<std::int64_t>(index));
  return glm::vec3(static_cast<float>(k_red[n % k_red.size()]), static_cast<float>(k_green[n % k_green.size()]),
                   static_cast<float>(k_blue[n % k_blue.size()]));
}
