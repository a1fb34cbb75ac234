#pragma once
// Numbers as the oracle scripts take them on their command lines and print
// them back: "%.9g" (a float32 reads back exactly), "%g" (the short form
// the scripts print decoded items in) and a point as "x,y,z". A float
// widens to double exactly, so either gives the float's own digits.
#include <cstdio>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace TestSupport {

inline std::string G9(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", value);
  return text;
}

inline std::string G(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

// "x,y,z" in G9's form.
inline std::string Point(const glm::vec3& p) { return G9(p.x) + "," + G9(p.y) + "," + G9(p.z); }

// The sixteen numbers of `m` in G9's form, column after column.
inline std::string MatrixText(const glm::mat4& m) {
  std::string text;
  for (int i = 0; i < 16; ++i) text += (i ? "," : "") + G9(m[i / 4][i % 4]);
  return text;
}

}  // namespace TestSupport
