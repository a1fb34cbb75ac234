#pragma once
// What the measurement tests share: a store that Python's LevelDB binding
// reads and writes while the engine has it closed (scripts/measuring_oracle.py
// packs and unpacks every value with struct and works lengths and angles out
// with numpy), a session Core with an object scene, and the decoded forms of
// the update items and world-state sections.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/dbaccessor.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "support/lengthprefixed.h"
#include "support/oraclestore.h"
#include "support/oraclewords.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace MeasuringTesting {

inline std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/measuring_oracle.py"; }

// measuring_oracle.py's output for `arguments` (a failing run fails the test).
inline std::string Oracle(const std::string& arguments) { return TestSupport::OracleOutput(Script(), arguments); }

// "%.9g": a float32 that reads back exactly; "%g": the form of the decoded
// items; "x,y,z", the oracle's form of a point argument.
using TestSupport::G;
using TestSupport::G9;
using TestSupport::Point;

// The numbers of each line of oracle output, by the line's first word.
inline std::map<std::string, std::vector<float>> ParseRecords(const std::string& text) {
  std::map<std::string, std::vector<float>> records;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    std::vector<float>& values = records[key];
    std::string word;
    while (words >> word) {
      if (word == "damaged") {
        ADD_FAILURE() << "a damaged record: " << line;
        break;
      }
      values.push_back(std::stof(word));
    }
  }
  return records;
}

// A metadata database of its own in a temp folder, opened by the engine;
// Python gets it while it is closed.
class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}
  Store(const std::filesystem::path& folder, const ProjectIO::DBAccessor& accessor)
      : OracleStore(Script(), folder, accessor) {}
  // Write stores a measuring_oracle.py listing; State gives one line per
  // measurement record, and Records the same parsed: key (without the
  // experiment) -> its numbers; Keys the experiment's keys in store order.
  std::map<std::string, std::vector<float>> Records(const std::string& experiment = "default") {
    return ParseRecords(State(experiment));
  }
};

// Update items (with their user id) or world-state sections (behind the
// item type they travel as), decoded by the oracle one line each.
class ItemFile : public TestSupport::LengthPrefixedFile {
 public:
  std::string DecodeItems() { return Oracle("items " + Written()); }
  std::string DecodeSections() { return Oracle("sections " + Written()); }
};

// A session Core with an object scene: the multiplayer client over the
// world state, a narration player, and room for labels.
class Session {
 public:
  Session() { m_core.AddObjectScene(); }
  TestSupport::SessionCore& Core() { return m_core; }
  MultiplayerClient& Client() { return *m_core.GetMultiplayerClient(); }
  StateSync::WorldState& World() { return *m_core.GetWorldState(); }
  // The world-state sections 14 and 15 decoded, a line each; a section
  // never set gives no line. A built buffer holds every section, so one
  // that still holds what the buffer was built with counts as never set.
  std::string Sections() {
    using Section = StateSync::StateBuffer;
    const Section& buffer = World().GetStateBuffer();
    const Section built;
    ItemFile file;
    const std::optional<std::string> angles = buffer.Bytes(Section::k_angleMeasurementsSection);
    if (angles != built.Bytes(Section::k_angleMeasurementsSection))
      file.AddSection(MultiplayerClient::k_angleMeasurementsType, angles);
    const std::optional<std::string> lengths = buffer.Bytes(Section::k_lengthMeasurementsSection);
    if (lengths != built.Bytes(Section::k_lengthMeasurementsSection))
      file.AddSection(MultiplayerClient::k_lengthMeasurementsType, lengths);
    return file.DecodeSections();
  }
  // The items sent so far, decoded.
  std::string SentItems() {
    ItemFile file;
    file.AddAll(Client().GetSentUpdateItems());
    return file.DecodeItems();
  }

 private:
  TestSupport::SessionCore m_core;
};

// A manager given `core` (none: a file manager) and then the store.
inline std::unique_ptr<MeasuringToolManager> Opened(ProjectIO::DBAccessor& db, Core* core = nullptr) {
  auto manager = std::make_unique<MeasuringToolManager>();
  if (core != nullptr) manager->InjectCore(core);
  manager->InjectDB(db);
  return manager;
}

// numpy's stored records of a distance through `points` (project
// coordinates) with `voxelSize`: x, y, z, seg, cum per anchor.
inline std::vector<std::vector<float>> NumpyAnchors(const glm::vec3& voxelSize, const std::vector<glm::vec3>& points) {
  std::string arguments = "anchors " + G9(voxelSize.x) + " " + G9(voxelSize.y) + " " + G9(voxelSize.z);
  for (const glm::vec3& p : points) arguments += " " + Point(p);
  std::vector<std::vector<float>> anchors;
  std::istringstream in(Oracle(arguments));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<float> values;
    float v = 0.0f;
    while (words >> v) values.push_back(v);
    if (!values.empty()) anchors.push_back(values);
  }
  return anchors;
}

}  // namespace MeasuringTesting
