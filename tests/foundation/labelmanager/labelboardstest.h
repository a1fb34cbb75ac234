#pragma once
// What the tests of the label boards and their per-frame update share:
// scripts/boards_oracle.py (the labels section packed by struct, the store
// read and written by LevelDB's Python binding, the board's colours worked
// out from the template's colour variable, and numpy's projection of a
// board), and the labels the replays carry.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/labelmanager/labelmanager.h"
#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/testfiles.h"

namespace LabelBoardsTesting {

using PlacedLabelInfo = LabelManager::PlacedLabelInfo;

inline std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/boards_oracle.py"; }

// boards_oracle.py's output for `arguments` (a failing run fails the test).
inline std::string Oracle(const std::string& arguments) { return TestSupport::OracleOutput(Script(), arguments); }

using TestSupport::G9;
using TestSupport::Point;

// The oracle's word for a label: TEXT:X,Y,Z:S ("-" for the empty text).
inline std::string Word(const PlacedLabelInfo& label) {
  return (label.text.empty() ? std::string("-") : label.text) + ":" + Point(label.position) + ":" + G9(label.scale);
}

// The section bytes of `labels` as Python packs them ("good") and the
// damaged variants, by name.
inline std::map<std::string, std::string> Sections(const std::vector<PlacedLabelInfo>& labels) {
  std::string arguments = "section";
  for (const PlacedLabelInfo& label : labels) arguments += " " + Word(label);
  std::map<std::string, std::string> sections;
  std::istringstream in(Oracle(arguments));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, hex;
    if (!(words >> name)) continue;
    words >> hex;
    sections[name] = TestSupport::HexToBytes(hex);
  }
  EXPECT_EQ(sections.count("good"), 1u);
  return sections;
}

// The names of the damaged variants the oracle packs.
inline const std::vector<std::string>& DamagedSections() {
  static const std::vector<std::string> names = {
      "count_plus_one", "count_huge",   "count_negative", "length_plus_one", "length_huge",
      "length_negative", "cut_in_scale", "cut_in_count",   "empty"};
  return names;
}

// What a replay carries in the tests: a text twice, one that is also
// defined, numbers a float32 holds exactly.
inline std::vector<PlacedLabelInfo> ReplayedLabels() {
  return {{glm::vec3(1.5f, -2.25f, 3.0f), "Soma", 0.001f},
          {glm::vec3(-4.0f, 5.0f, 6.5f), "Axon", 0.002f},
          {glm::vec3(0.25f, 0.5f, -7.0f), "Soma", 0.0015f}};
}

inline bool SameLabels(const std::vector<PlacedLabelInfo>& a, const std::vector<PlacedLabelInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].position != b[i].position || a[i].text != b[i].text || a[i].scale != b[i].scale) return false;
  }
  return true;
}
inline std::string Describe(const std::vector<PlacedLabelInfo>& labels) {
  std::string text;
  for (const PlacedLabelInfo& label : labels) text += Word(label) + " ";
  return text;
}

// A store of its own that boards_oracle.py writes and reads while the
// engine has it closed.
class Store : public TestSupport::OracleStore {
 public:
  Store() : OracleStore(Script(), "meta") {}
  // "TEXT X Y Z S" per placed-label record, in key order.
  std::string Placed() { return Closed("placed"); }
};

}  // namespace LabelBoardsTesting
