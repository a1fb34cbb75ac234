#pragma once
// What the GL picture tests look for in a frame read back as RGBA (a
// square, bottom row first): the pixel numpy projects a project
// point to (scripts/framepictures.py's "pixels", through the test's own
// oracle), a pixel's colour, the best score of the pixels about a place
// and how many of them pass a test, and the scores of a hue and of
// brightness.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "support/oraclewords.h"

namespace TestSupport {

// The pixel (column, row from the bottom) of each of `places` in a `size`
// square frame seen from `eye` towards the room's origin (up +y, 60
// degrees, clipped at 0.01 and 10: what Aim sets) after `model`, as
// `oracle`'s "pixels" command gives it. Each must lie `margin` pixels
// inside the frame, so that the pixels about it can be looked at.
inline std::vector<glm::ivec2> ProjectedPixels(const std::function<std::string(const std::string&)>& oracle, int size,
                                               const glm::vec3& eye, const glm::mat4& model,
                                               const std::vector<glm::vec3>& places, int margin = 4) {
  std::string arguments =
      "pixels " + std::to_string(size) + " " + Point(eye) + " 0,0,0 0,1,0 60 0.01 10 " + MatrixText(model);
  for (const glm::vec3& p : places) arguments += " " + Point(p);
  std::istringstream in(oracle(arguments));
  std::vector<glm::ivec2> at(places.size());
  for (glm::ivec2& p : at) {
    EXPECT_TRUE(in >> p.x >> p.y);
    EXPECT_TRUE(p.x >= margin && p.y >= margin && p.x < size - margin && p.y < size - margin) << p.x << "," << p.y;
  }
  return at;
}

// The side of the square frame `pixels` holds.
inline int FrameSize(const std::vector<std::uint8_t>& pixels) {
  return static_cast<int>(std::lround(std::sqrt(static_cast<double>(pixels.size() / 4))));
}

// The colour of pixel (x, y), the nearest edge pixel for one outside.
inline glm::ivec3 PixelAt(const std::vector<std::uint8_t>& pixels, int x, int y) {
  const int size = FrameSize(pixels);
  x = std::clamp(x, 0, size - 1);
  y = std::clamp(y, 0, size - 1);
  const std::size_t i = static_cast<std::size_t>((y * size + x) * 4);
  return glm::ivec3(pixels[i], pixels[i + 1], pixels[i + 2]);
}

// The best of `score` over the pixels within `r` of `p`.
inline int Best(const std::vector<std::uint8_t>& pixels, const glm::ivec2& p,
                const std::function<int(glm::ivec3)>& score, int r = 2) {
  int best = -1000;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) best = std::max(best, score(PixelAt(pixels, p.x + dx, p.y + dy)));
  return best;
}

// How many of the pixels within `r` of `p` pass `test`.
inline int Count(const std::vector<std::uint8_t>& pixels, const glm::ivec2& p, int r,
                 const std::function<bool(glm::ivec3)>& test) {
  int n = 0;
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) n += test(PixelAt(pixels, p.x + dx, p.y + dy)) ? 1 : 0;
  return n;
}

// How well a pixel has the hue of `colour` (its brightest component scaled
// to the pixel's): 255 less the largest difference of a component; -1000
// for a pixel whose brightest component is below `darkest`.
inline std::function<int(glm::ivec3)> Hue(const glm::ivec3& colour, int darkest) {
  return [colour, darkest](glm::ivec3 p) {
    const int top = std::max({p.x, p.y, p.z});
    const int colourTop = std::max({colour.x, colour.y, colour.z});
    if (top < darkest) return -1000;
    int worst = 0;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p[c] - colour[c] * top / colourTop));
    return 255 - worst;
  };
}

inline int Brightness(glm::ivec3 p) { return std::max({p.x, p.y, p.z}); }
inline int Whiteness(glm::ivec3 p) { return std::min({p.x, p.y, p.z}); }

// How many pixels within `r` of `p` are lit (brightest component above 60)
// in the hue of `colour` (a Hue score above 200, counted from a brightest
// component of 20): how large a point drawn there is.
inline int Spread(const std::vector<std::uint8_t>& pixels, const glm::ivec2& p, const glm::ivec3& colour, int r = 10) {
  const std::function<int(glm::ivec3)> hue = Hue(colour, 20);
  return Count(pixels, p, r, [&hue](glm::ivec3 q) { return Brightness(q) > 60 && hue(q) > 200; });
}

}  // namespace TestSupport
