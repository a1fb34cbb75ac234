#pragma once
// Vectors and matrices as JSON lists for the Python oracles, with enough
// digits that a float read back is the float written. Matrices are listed
// column after column, as glm holds them.
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <sstream>
#include <string>

namespace TestSupport {

inline std::string JsonNumbers(const float* values, int count) {
  std::ostringstream text;
  text.precision(9);
  text << "[";
  for (int i = 0; i < count; ++i) text << (i ? ", " : "") << values[i];
  text << "]";
  return text.str();
}

inline std::string JsonVector(const glm::vec3& v) { return JsonNumbers(glm::value_ptr(v), 3); }
inline std::string JsonMatrix(const glm::mat4& m) { return JsonNumbers(glm::value_ptr(m), 16); }

}  // namespace TestSupport
