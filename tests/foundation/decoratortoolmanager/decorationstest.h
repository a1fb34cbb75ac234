#pragma once
// What the decoration tests share: scripts/decorations_oracle.py (LevelDB's
// Python binding, struct, numpy), a store it reads and writes while the
// engine has it closed, and the records in the oracle's words.
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/testfiles.h"

namespace DecorationTesting {

using Arrow = DecoratorToolManager::Arrow;
using Box = DecoratorToolManager::Box;
using TestSupport::G9;
using TestSupport::Point;

inline std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/decorations_oracle.py"; }

// The oracle's output for `arguments` (a failing run fails the test).
inline std::string Oracle(const std::string& arguments) { return TestSupport::OracleOutput(Script(), arguments); }

// The oracle's output for "<command> FILE", FILE holding `text`.
inline std::string OracleWithFile(const std::string& command, const std::string& text) {
  const TestSupport::TempDir temp;
  const std::filesystem::path file = temp / "request.json";
  TestSupport::WriteFileBytes(file, text);
  return Oracle(command + " " + TestSupport::ShellQuote(file.string()));
}

// numpy's float32 distance of the x, y, z parts of two points.
inline float NumpyDistance(const glm::vec4& a, const glm::vec4& b) {
  return std::stof(Oracle("distance " + Point(glm::vec3(a)) + " " + Point(glm::vec3(b))));
}

// The numbers of a record in its stored order, "%.9g" each, space
// separated: what the oracle prints for a record.
inline std::string Numbers(const glm::vec4& v) { return G9(v.x) + " " + G9(v.y) + " " + G9(v.z) + " " + G9(v.w); }
inline std::string Numbers(const glm::ivec4& v) {
  return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z) + " " + std::to_string(v.w);
}
inline std::string Numbers(const Arrow& a) {
  return Numbers(a.a) + " " + Numbers(a.b) + " " + G9(a.threshold_along.x) + " " + G9(a.threshold_along.y) + " " +
         Numbers(a.color) + " " + Numbers(a.alternativeColor) + " " + G9(a.length) + " " + G9(a.aRadius) + " " +
         G9(a.bRadius) + " " + std::to_string(a.id);
}
inline std::string Numbers(const Box& b) {
  return Numbers(b.min) + " " + Numbers(b.max) + " " + Numbers(b.color) + " " + Numbers(b.alternativeColor) + " " +
         G9(b.edgeRadius) + " " + std::to_string(b.id);
}

// An arrow as PushArrow makes it, with `length` as the record holds it.
inline Arrow MadeArrow(const glm::vec4& a, const glm::vec4& b, float radius, const glm::ivec4& color, int id,
                       float length) {
  Arrow arrow;
  arrow.a = a;
  arrow.b = b;
  arrow.threshold_along = glm::vec2(0.0f, 1.0f);
  arrow.color = color;
  arrow.alternativeColor = glm::ivec4(255);
  arrow.length = length;
  arrow.aRadius = 0.001f;
  arrow.bRadius = radius;
  arrow.id = id;
  return arrow;
}
inline Box MadeBox(const glm::vec4& min, const glm::vec4& max, float edge, const glm::ivec4& color, int id) {
  Box box;
  box.min = min;
  box.max = max;
  box.color = color;
  box.alternativeColor = glm::ivec4(255);
  box.edgeRadius = edge;
  box.id = id;
  return box;
}

// A metadata database of its own, opened by the engine; the oracle gets it
// while it is closed. State lists the experiment's decoration records, a
// line each ("KEY numbers...").
class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}
};

}  // namespace DecorationTesting
