/*
 * Passes one drag to the Python model through a JSON file in the caller's directory and parses the
 * two lines it prints back into a matrix and a vector. A failed run is recorded as a non-fatal
 * test failure and the caller still gets a result.
 */
#pragma once
// The numpy arcball (scripts/arcball_model.py) run for one drag: the
// project's pose as transformation_model.py operations (JSON strings, comma
// separated), the camera's matrices, the window's size, the cursor
// positions and whether Shift turns the plane normal instead. Returns the
// project's rotation (room terms) and the plane normal the model ends with.
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "support/testfiles.h"

#ifndef VOXMIRA_ARCBALL_MODEL
#define VOXMIRA_ARCBALL_MODEL (std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/arcball_model.py")
#endif

inline std::string ArcballNumbers(const float* values, int count) {
  std::ostringstream out;
  // Nine significant digits bring a float back exactly; the default six would round the matrices.
  out.precision(9);
  out << '[';
  for (int i = 0; i < count; ++i) out << (i ? ", " : "") << values[i];
  out << ']';
  return out.str();
}

inline std::vector<float> ArcballReadNumbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<float> values;
  // Stops at the first word that is not a number, so a line of error text gives a short list.
  for (float v; in >> v;) values.push_back(v);
  return values;
}

inline std::pair<glm::mat4, glm::vec3> ArcballModel(const std::filesystem::path& dir, const std::string& pose,
                                                    const glm::mat4& projection, const glm::mat4& view,
                                                    glm::ivec2 window, const std::vector<glm::vec2>& moves,
                                                    bool shift, const glm::vec3& normal) {
  std::ostringstream json;
  // The pose is pasted in as it stands, so its strings must already be quoted; empty gives [].
  // Matrices go out column by column, so value 4 is column 1, row 0, the order make_mat4 reads.
  json << "{\"pose\": [" << pose << "], \"projection\": " << ArcballNumbers(&projection[0][0], 16)
       << ", \"view\": " << ArcballNumbers(&view[0][0], 16) << ", \"width\": " << window.x
       << ", \"height\": " << window.y << ", \"shift\": " << (shift ? "true" : "false")
       << ", \"normal\": " << ArcballNumbers(&normal[0], 3) << ", \"moves\": [";
  for (std::size_t i = 0; i < moves.size(); ++i) json << (i ? ", " : "") << "[" << moves[i].x << ", " << moves[i].y << "]";
  json << "]}";
  const std::filesystem::path file = dir / "arcball.json";
  TestSupport::WriteFileBytes(file, json.str());
  std::string output;
  // Joining stderr to the output puts a Python traceback in the failure message, but a stray
  // warning line also breaks the two-line check below.
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(VOXMIRA_ARCBALL_MODEL) + " " +
                                                 TestSupport::ShellQuote(file.string()) + " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << output;
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(output);
  // Zeros, not the identity, so unparsed output cannot pass for a drag that turned nothing.
  glm::mat4 rotation(0.0f);
  glm::vec3 turned(0.0f);
  if (lines.size() == 2) {
    const std::vector<float> r = ArcballReadNumbers(lines[0]);
    const std::vector<float> n = ArcballReadNumbers(lines[1]);
    if (r.size() == 16) rotation = glm::make_mat4(r.data());
    if (n.size() == 3) turned = glm::vec3(n[0], n[1], n[2]);
  } else {
    ADD_FAILURE() << output;
  }
  return {rotation, turned};
}
