/*
 * Answers colour and name lookups from one constant table in which an entry's position is its id.
 * Lookups by id check the range first, and the lookup by name scans the table.
 */
#include "foundation/annotationrecords/annotationcolours.h"

#include <array>
#include <cstddef>

namespace AnnotationColours {
namespace {

struct Entry {
  const char* name;
  glm::ivec3 rgb;
};

// Moving an entry changes its id, and the eraser must stay at the position k_eraserId gives.
constexpr std::array<Entry, 8> k_entries{{
    {"Red", {240, 0, 15}},
    {"Orange", {255, 127, 0}},
    {"Yellow", {255, 240, 15}},
    {"Green", {0, 240, 15}},
    {"Cyan", {0, 255, 255}},
    {"Blue", {0, 0, 255}},
    {"Violet", {139, 0, 139}},
    {"Eraser", {0, 0, 0}},
}};

bool Known(int id) { return id >= 0 && static_cast<std::size_t>(id) < k_entries.size(); }

}  // namespace

// An unknown id gives the same black as the eraser; only NameByID tells the two apart.
glm::ivec3 ByID(int id) { return Known(id) ? k_entries[static_cast<std::size_t>(id)].rgb : glm::ivec3(0); }

const char* NameByID(int id) { return Known(id) ? k_entries[static_cast<std::size_t>(id)].name : "Error"; }

int IDByName(std::string_view name) {
  for (std::size_t i = 0; i < k_entries.size(); ++i)
    if (name == k_entries[i].name) return static_cast<int>(i);
  return -1;
}

}  // namespace AnnotationColours
