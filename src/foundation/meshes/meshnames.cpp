/*
 * Vets a new surface's name before keys and files are built from it, and recovers a surface's name
 * from a full key. The checks run from the cheapest rule to the combined length limits, and the
 * first one that fails supplies the reason.
 */
#include "foundation/meshes/meshnames.h"

namespace {

const std::string k_longestPrefix = "meshBoundingBoxes::";
constexpr std::size_t k_maxSurfaceKey = 255;
constexpr std::size_t k_maxFullKey = 1023;

}  // namespace

std::string MeshNameProblem(const std::string& experiment, const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name.find(':') != std::string::npos) return "the name holds ':', so it would load as its last part";
  // The explicit length 3 keeps the NUL in the searched set; without it the literal would end
  // after the backslash.
  if (name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return "the name is not one plain file name";
  }
  // The prefix takes 19 bytes, so a name of 236 bytes just fits (19 + 236 = 255) and one of 237 is
  // refused.
  if (k_longestPrefix.size() + name.size() > k_maxSurfaceKey) {
    return "the name is " + std::to_string(name.size()) + " bytes, its keys would exceed " +
           std::to_string(k_maxSurfaceKey) + " bytes";
  }
  if (experiment.size() + 2 + k_longestPrefix.size() + name.size() > k_maxFullKey) {
    return "its keys with the experiment would exceed " + std::to_string(k_maxFullKey) + " bytes";
  }
  return std::string();
}

std::string MeshNameFromKey(const std::string& key) {
  const std::size_t colon = key.rfind(':');
  return colon == std::string::npos ? key : key.substr(colon + 1);
}
