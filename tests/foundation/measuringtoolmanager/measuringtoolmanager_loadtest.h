#pragma once
// What the load tests share: a store that scripts/load_oracle.py writes and
// reads with LevelDB's Python binding, the lists and label places that its
// numpy model says a load must give, and the comparison of a manager with
// them (within a few units in the last place: numpy's float32 arccos and
// the C library's need not round alike).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "support/oraclestore.h"
#include "support/testfiles.h"

namespace LoadTesting {

inline std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/load_oracle.py"; }

// A load's outcome in the oracle's words: per measurement its numbers in
// order (x y z segment cumulative per anchor; vertex, ref1, ref2, angle),
// and per label its place in project coordinates, or none for the default.
struct Outcome {
  std::vector<std::vector<float>> distances;
  std::vector<std::vector<float>> angles;
  std::vector<std::optional<glm::vec3>> distanceLabels;
  std::vector<std::optional<glm::vec3>> angleLabels;
};

inline float ParseFloat(const std::string& word) { return std::strtof(word.c_str(), nullptr); }

inline Outcome ParseOutcome(const std::string& text) {
  Outcome outcome;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind, word;
    in >> kind;
    std::vector<float> numbers;
    bool isDefault = false;
    while (in >> word) {
      if (word == "default") isDefault = true;
      else numbers.push_back(ParseFloat(word));
    }
    const auto place = [&]() -> std::optional<glm::vec3> {
      if (isDefault || numbers.size() != 3) return std::nullopt;
      return glm::vec3(numbers[0], numbers[1], numbers[2]);
    };
    if (kind == "distance") outcome.distances.push_back(numbers);
    else if (kind == "angle") outcome.angles.push_back(numbers);
    else if (kind == "dlabel") outcome.distanceLabels.push_back(place());
    else if (kind == "alabel") outcome.angleLabels.push_back(place());
    else ADD_FAILURE() << "the oracle said: " << line;
  }
  return outcome;
}

inline Outcome OutcomeOf(const MeasuringToolManager& manager) {
  Outcome outcome;
  for (const MeasuringToolManager::Distance& distance : manager.GetDistances()) {
    std::vector<float> numbers;
    for (const MeasuringToolManager::Anchor& a : distance)
      numbers.insert(numbers.end(), {a.position.x, a.position.y, a.position.z, a.segmentLength, a.cumulativeLength});
    outcome.distances.push_back(numbers);
  }
  for (const MeasuringToolManager::AngleAnchor& a : manager.GetAngles())
    outcome.angles.push_back({a.position.x, a.position.y, a.position.z, a.ref1.x, a.ref1.y, a.ref1.z, a.ref2.x,
                              a.ref2.y, a.ref2.z, a.angle});
  return outcome;
}

// Equal within `ulps` units in the last place; NaN equals NaN, an infinity
// only itself.
inline bool Close(float a, float b, int ulps = 4) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (std::isinf(a) || std::isinf(b)) return a == b;
  if (a == b) return true;
  const auto ordered = [](float x) {
    const auto bits = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(x));
    return bits < 0 ? -(bits & 0x7FFFFFFF) : bits;
  };
  return std::llabs(ordered(a) - ordered(b)) <= ulps;
}

inline std::string Words(const std::vector<float>& numbers) {
  std::ostringstream text;
  for (float x : numbers) text << " " << x;
  return text.str();
}

inline std::string Words(const glm::vec3& v) { return Words(std::vector<float>{v.x, v.y, v.z}); }

inline void ExpectRows(const char* what, const std::vector<std::vector<float>>& actual,
                       const std::vector<std::vector<float>>& expected) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    bool same = actual[i].size() == expected[i].size();
    for (std::size_t j = 0; same && j < actual[i].size(); ++j) same = Close(actual[i][j], expected[i][j]);
    EXPECT_TRUE(same) << what << " " << i + 1 << ":\n  loaded  " << Words(actual[i]) << "\n  expected"
                      << Words(expected[i]);
  }
}

// A place worked out from an infinite point has no finite form: once the
// room's matrices touch it, 0 × ∞ spreads NaN into every component. It must
// only not pass for a finite place.
inline void ExpectPlace(const char* what, std::size_t i, const glm::vec3& actual, const glm::vec3& expected) {
  const auto finite = [](const glm::vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
  if (!finite(expected)) {
    EXPECT_FALSE(finite(actual)) << what << " label " << i + 1 << " at" << Words(actual) << ", expected"
                                 << Words(expected);
    return;
  }
  EXPECT_TRUE(Close(actual.x, expected.x) && Close(actual.y, expected.y) && Close(actual.z, expected.z))
      << what << " label " << i + 1 << " at" << Words(actual) << ", expected" << Words(expected);
}

// The labels of one kind: one per measurement, numbered by list position,
// at the stored place or at the default offset from `anchorOf(i)` (the
// identity model matrix: room and project places are the same).
template <typename AnchorOf>
void ExpectLabels(const char* what,
                  const std::vector<std::shared_ptr<InteractivePointDualTransformation>>& labels,
                  const std::vector<std::optional<glm::vec3>>& places, AnchorOf&& anchorOf) {
  ASSERT_EQ(labels.size(), places.size()) << what;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(labels[i]->GetIndex(), static_cast<int>(i) + 1) << what;
    const glm::vec3 expected = places[i].value_or(anchorOf(i) + MeasuringToolManager::DefaultLabelOffset());
    ExpectPlace(what, i, labels[i]->GetSecondPosition(), expected);
    ExpectPlace(what, i, labels[i]->GetPosition(), expected);
  }
}

// The lists are what the oracle says.
inline void ExpectLists(const MeasuringToolManager& manager, const Outcome& expected) {
  const Outcome actual = OutcomeOf(manager);
  ExpectRows("distance", actual.distances, expected.distances);
  ExpectRows("angle", actual.angles, expected.angles);
}

// The lists, and the labels: with `labels` as the oracle says, else none.
inline void ExpectLoaded(const MeasuringToolManager& manager, const Outcome& expected, bool labels) {
  ExpectLists(manager, expected);
  if (!labels) {
    EXPECT_TRUE(manager.GetDistanceLabels().empty());
    EXPECT_TRUE(manager.GetAngleLabels().empty());
    return;
  }
  const auto distances = manager.GetDistances();
  const auto angles = manager.GetAngles();
  ExpectLabels("distance", manager.GetDistanceLabels(), expected.distanceLabels,
               [&](std::size_t i) { return distances.at(i).back().position; });
  ExpectLabels("angle", manager.GetAngleLabels(), expected.angleLabels,
               [&](std::size_t i) { return angles.at(i).position; });
}

class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}
  void Write(const std::string& listing) { ClosedWithFile("write", listing); }
  // A snapshot for Check.
  std::string Before() {
    const std::string file = (Temp() / ("before" + std::to_string(m_before++) + ".json")).string();
    Closed("snapshot", TestSupport::ShellQuote(file));
    return file;
  }
  Outcome Expected(const std::string& experiment = "default") {
    return ParseOutcome(Closed("loaded", TestSupport::ShellQuote(experiment)));
  }
  // "ok\n" when the store is what one load of `before` must leave.
  std::string Check(const std::string& before, const std::string& experiment = "default") {
    return Closed("check", TestSupport::ShellQuote(before) + " " + TestSupport::ShellQuote(experiment));
  }
  // "KEY VALUEHEX" lines of the experiment's records.
  std::string Records(const std::string& experiment = "default") {
    return Closed("records", TestSupport::ShellQuote(experiment));
  }

 private:
  int m_before = 0;
};

}  // namespace LoadTesting
