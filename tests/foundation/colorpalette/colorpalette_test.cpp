// The annotation palette against its table of 24 colours, transcribed here
// from the palette's definition rather than taken from the engine.
#include <cstdint>
#include <climits>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/colorpalette/colorpalette.h"

namespace {

const std::vector<glm::vec3> k_table = {
    {255, 0, 0},     {127, 255, 0},   {0, 255, 255},   {127, 0, 255},   {255, 111, 63},  {111, 255, 63},
    {63, 207, 255},  {207, 63, 255},  {255, 191, 127}, {127, 255, 127}, {127, 191, 255}, {255, 127, 255},
    {255, 191, 0},   {0, 255, 63},    {0, 63, 255},    {255, 0, 191},   {255, 255, 63},  {63, 255, 159},
    {63, 63, 255},   {255, 63, 159},  {223, 255, 127}, {127, 255, 223}, {159, 127, 255}, {255, 127, 159},
};

TEST(ColorPalette, EveryEntryAndItsRepeats) {
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(GetVec3Color(i), k_table[i]) << i;
    EXPECT_EQ(GetVec3Color(i + 24), k_table[i]) << i;
    EXPECT_EQ(GetVec3Color(i + 24 * 1000), k_table[i]) << i;
  }
}

// The index is taken as an unsigned 64-bit number: -1 is 2^64 - 1, which is
// 15 modulo 24.
TEST(ColorPalette, NegativeIndicesWrapThroughSixtyFourBits) {
  const std::vector<std::pair<int, int>> cases = {
      {-1, 15}, {-2, 14}, {-16, 0}, {-24, 16}, {INT_MIN, 8}};
  for (const auto& [index, entry] : cases) EXPECT_EQ(GetVec3Color(index), k_table[entry]) << index;
}

}  // namespace
