// The named colours of onion tracking series: every lookup by name, value
// and index, the answers of failed lookups, and the round trip a CSV file
// makes of a series colour (value to name and back).
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <glm/vec3.hpp>

#include "foundation/oniontrackingmanager/oniontrackingpalette.h"

namespace {

struct Colour {
  int index;
  const char* name;
  glm::ivec3 value;  // (0, 0, 0) for an index without a value
};

// The palette as the tracker tool and the CSV files know it.
const Colour k_palette[] = {
    {0, "Red", {240, 0, 15}},  {1, "Orange", {255, 127, 0}}, {2, "Yellow", {255, 240, 15}},
    {3, "Green", {0, 240, 15}}, {4, "Cyan", {0, 255, 255}},   {5, "Blue", {0, 0, 255}},
    {6, "Violet", {139, 0, 139}}, {7, "Eraser", {0, 0, 0}},  {8, "Unknown", {0, 0, 0}},
};

TEST(OnionPaletteTest, EveryIndexHasItsNameAndValueAndEveryNameAndValueItsIndex) {
  for (const Colour& c : k_palette) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetOnionColorName(c.index), c.name);
    EXPECT_EQ(GetOnionColorValue(c.index), c.value);
    EXPECT_EQ(GetOnionColorByName(c.name), c.index);
    // The eraser and "Unknown" have no value: (0, 0, 0) is nobody's.
    if (c.index < k_onionEraserIndex) {
      EXPECT_EQ(GetOnionColorByValue(c.value), c.index);
    }
  }
  EXPECT_EQ(k_onionEraserIndex, 7);
  EXPECT_EQ(k_onionUnknownIndex, 8);
  EXPECT_EQ(GetOnionPointRadius(), 0.003f);
}

// The lookups that fail, and the cases of the palette's own description.
TEST(OnionPaletteTest, FailedLookupsAnswerUnknownTheEmptyNameOrNoColour) {
  struct ByName {
    std::string name;
    int index;
  };
  const ByName names[] = {
      {"Eraser", 7},       {"Unknown", 8},   {"red", 8},    {"RED", 8},      {"Red ", 8},
      {" Red", 8},         {"", 8},          {"Re", 8},     {"Redd", 8},     {std::string("Red\0", 4), 8},
      {"Blue", 5},         {"blue", 8},      {"Violet", 6}, {"Purple", 8},   {"Orange\n", 8},
  };
  for (const ByName& c : names) EXPECT_EQ(GetOnionColorByName(c.name), c.index) << "\"" << c.name << "\"";

  struct ByValue {
    glm::ivec3 value;
    int index;
  };
  const ByValue values[] = {
      {{255, 127, 0}, 1},   {{1, 2, 3}, 8},       {{0, 0, 0}, 8},     {{240, 0, 16}, 8},
      {{0, 255, 254}, 8},   {{255, 0, 0}, 8},     {{139, 0, 139}, 6}, {{-1, -1, -1}, 8},
      {{255, 240, 15}, 2},  {{15, 240, 255}, 8},  {{0, 240, 15}, 3},  {{INT_MAX, 0, 0}, 8},
  };
  for (const ByValue& c : values)
    EXPECT_EQ(GetOnionColorByValue(c.value), c.index) << c.value.x << "," << c.value.y << "," << c.value.z;
  EXPECT_EQ(GetOnionColorName(GetOnionColorByValue(glm::ivec3(1, 2, 3))), "Unknown");

  for (const int index : {9, 10, -1, 100, INT_MAX, INT_MIN}) {
    EXPECT_EQ(GetOnionColorName(index), "") << index;
    EXPECT_EQ(GetOnionColorValue(index), glm::ivec3(0)) << index;
  }
  EXPECT_EQ(GetOnionColorValue(GetOnionColorByName("Eraser")), glm::ivec3(0));
  EXPECT_EQ(GetOnionColorValue(GetOnionColorByName("Unknown")), glm::ivec3(0));
  EXPECT_EQ(GetOnionColorValue(GetOnionColorByName("no such colour")), glm::ivec3(0));
}

// What a CSV export writes for a palette colour reads back to that colour.
TEST(OnionPaletteTest, EveryPaletteValueRoundTripsThroughItsName) {
  int values = 0;
  for (int index = -2; index <= 10; ++index) {
    const glm::ivec3 c = GetOnionColorValue(index);
    if (GetOnionColorByValue(c) == k_onionUnknownIndex) continue;
    ++values;
    const std::string name = GetOnionColorName(GetOnionColorByValue(c));
    EXPECT_EQ(GetOnionColorValue(GetOnionColorByName(name)), c) << index << " " << name;
  }
  EXPECT_EQ(values, 7);
}

}  // namespace
