#pragma once
// The plane readers size every plane from the first file of a series and
// copy a later file's rows into it. A later file that disagrees with the
// first one (another size, sample depth or layout) must not be copied: its
// rows would run past the plane or be read as the wrong samples. This names
// what differs, so that the log line says why the plane was left empty.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace PlaneSeries {

// One property compared between the first file and a later one.
struct Property {
  const char* name;
  std::int64_t first;
  std::int64_t other;
};

// Empty when every property agrees; otherwise the differing ones, e.g.
// "width 12 instead of 10, bit depth 16 instead of 8".
std::string Mismatch(std::initializer_list<Property> properties);

// A file's compared properties, in Mismatch's order; empty for a file whose
// header cannot be read.
using Signature = std::vector<std::int64_t>;

// When a later file of the series disagrees with the first, either may be
// the damaged one: a first file with another height makes every healthy
// file after it disagree. True when more of the series' files (their
// headers read with `read`, stopping once the count is decided) share the
// later file's signature than the first file's; a tie keeps the blame on
// the later file.
bool FirstIsTheOddOne(const std::vector<std::string>& files, const Signature& first, const Signature& other,
                      const std::function<Signature(const std::string&)>& read);

// The only request a plane reader serves: one whole plane of width x height.
inline bool IsWholePlane(glm::ivec3 position, glm::ivec3 size, std::int64_t width, std::int64_t height) {
  return position.x == 0 && position.y == 0 && size.z == 1 && size.x == width && size.y == height;
}

// Plane indices wrap around the series; a negative one counts back from the
// end rather than indexing before the list. `count` must be positive.
inline std::size_t WrappedIndex(int z, std::size_t count) {
  const auto n = static_cast<std::int64_t>(count);
  return static_cast<std::size_t>(((z % n) + n) % n);
}

}  // namespace PlaneSeries
