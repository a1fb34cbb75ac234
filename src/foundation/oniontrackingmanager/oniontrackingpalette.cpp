/*
 * Answers colour lookups by linear search over one fixed table, in which a row's position is the
 * index the other functions take.
 */
#include "foundation/oniontrackingmanager/oniontrackingpalette.h"

#include <array>
#include <cstddef>

namespace {

struct PaletteEntry {
  const char* name;
  glm::ivec3 value;
  bool hasValue;
};

// The order matters: rows 7 and 8 must stay in step with k_onionEraserIndex and
// k_onionUnknownIndex.
constexpr std::array<PaletteEntry, 9> k_palette = {{
    {"Red", {240, 0, 15}, true},
    {"Orange", {255, 127, 0}, true},
    {"Yellow", {255, 240, 15}, true},
    {"Green", {0, 240, 15}, true},
    {"Cyan", {0, 255, 255}, true},
    {"Blue", {0, 0, 255}, true},
    {"Violet", {139, 0, 139}, true},
    {"Eraser", {0, 0, 0}, false},
    {"Unknown", {0, 0, 0}, false},
}};

// A negative index is rejected before the cast, which would turn it into a huge unsigned number.
bool InTable(int index) { return index >= 0 && static_cast<std::size_t>(index) < k_palette.size(); }

}  // namespace

int GetOnionColorByName(std::string name) {
  for (std::size_t i = 0; i < k_palette.size(); ++i)
    if (name == k_palette[i].name) return static_cast<int>(i);
  return k_onionUnknownIndex;
}

// Rows without a colour are skipped, so black (0, 0, 0) gives 8 and not the eraser's 7.
int GetOnionColorByValue(glm::ivec3 color) {
  for (std::size_t i = 0; i < k_palette.size(); ++i)
    if (k_palette[i].hasValue && k_palette[i].value == color) return static_cast<int>(i);
  return k_onionUnknownIndex;
}

std::string GetOnionColorName(int index) { return InTable(index) ? k_palette[static_cast<std::size_t>(index)].name : ""; }

glm::ivec3 GetOnionColorValue(int index) {
  if (!InTable(index) || !k_palette[static_cast<std::size_t>(index)].hasValue) return glm::ivec3(0);
  return k_palette[static_cast<std::size_t>(index)].value;
}

float GetOnionPointRadius() { return 0.003f; }
