/*
 * Answers questions about a radial section from one table indexed by the section's number, so the
 * rows must stay in the order of the RadialSection values. Lookups by number pass through Known
 * first, which keeps an index such as 9 or -1 from reading outside the table.
 */
#include "toolchain/radialsection.h"

namespace {

struct SectionEntry {
  const char* name;
  const char* suffix;
  glm::vec2 pad;
};

// Index 0 to 8; 9 and everything else are None.
constexpr SectionEntry k_sections[9] = {
    {"Up", "_up", {0.0f, 1.0f}},
    {"Down", "_down", {0.0f, -1.0f}},
    {"Left", "_left", {-1.0f, 0.0f}},
    {"Right", "_right", {1.0f, 0.0f}},
    {"UpLeft", "_upLeft", {-0.55f, 1.0f}},
    {"UpRight", "_upRight", {0.55f, 1.0f}},
    {"DownLeft", "_downLeft", {-0.55f, -1.0f}},
    {"DownRight", "_downRight", {0.55f, -1.0f}},
    {"Center", "_center", {0.0f, 0.0f}},
};

bool Known(int section) { return section >= 0 && section < 9; }

}  // namespace

std::string RadialSectionName(int section) { return Known(section) ? k_sections[section].name : "None"; }

int RadialSectionFromSuffix(const std::string& suffix) {
  for (int section = 0; section < 9; ++section) {
    if (suffix == k_sections[section].suffix) return section;
  }
  return RadialSection::None;
}

glm::vec2 RadialSectionPadDirection(int section) { return Known(section) ? k_sections[section].pad : glm::vec2(0.0f); }

// Up, at (0, 1) on the pad, becomes (0, 0, -1).
glm::vec3 RadialSectionDirection(int section) {
  const glm::vec2 pad = RadialSectionPadDirection(section);
  return glm::vec3(pad.x, 0.0f, -pad.y);
}
