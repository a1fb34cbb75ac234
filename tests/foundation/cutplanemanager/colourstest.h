#pragma once
// What the cut-plane colour tests share: scripts/colours_oracle.py and a
// colour list in its words.
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/testfiles.h"

namespace ColoursTesting {

inline std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/colours_oracle.py"; }

inline std::string Oracle(const std::string& arguments) { return TestSupport::OracleOutput(Script(), arguments); }

// "r,g,b,a" as the oracle writes a colour.
inline std::string ColourWord(const glm::vec4& c) {
  return TestSupport::G9(c.x) + "," + TestSupport::G9(c.y) + "," + TestSupport::G9(c.z) + "," + TestSupport::G9(c.w);
}

// One colour a line, as the oracle's "defaults" and "moves" print a list.
inline std::string ColourLines(const std::vector<glm::vec4>& colours) {
  std::string lines;
  for (const glm::vec4& c : colours) lines += ColourWord(c) + "\n";
  return lines;
}

// The oracle's "state" line of the record holding the list given one
// colour a line.
inline std::string StateLine(const std::string& colourLines) {
  const std::vector<std::string> colours = TestSupport::NonEmptyLines(colourLines);
  std::string line = "cutPlanesColorList " + std::to_string(colours.size());
  for (const std::string& colour : colours) line += " " + colour;
  return line + "\n";
}

// The list the oracle's "moves" gives for deleting `indexes` in turn from
// the defaults.
inline std::string MovedLines(const std::vector<int>& indexes) {
  std::string arguments = "moves";
  for (const int index : indexes) arguments += " " + std::to_string(index);
  return Oracle(arguments);
}

// The defaults with `first` in place of the first colours, one a line.
inline std::string DefaultsAfter(const std::vector<std::string>& first) {
  std::vector<std::string> lines = TestSupport::NonEmptyLines(Oracle("defaults"));
  for (std::size_t i = 0; i < first.size() && i < lines.size(); ++i) lines[i] = first[i];
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace ColoursTesting
