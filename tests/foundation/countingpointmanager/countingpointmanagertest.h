#pragma once
// What the counting point tests share: a store that Python's LevelDB binding
// reads and writes while the engine has it closed (scripts/counting_oracle.py
// decodes and encodes every value with struct), a session Core, and the
// texts the oracle prints for points and update items.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "misc/coretrace.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/dbaccessor.h"
#include "statesync/worldstate.h"
#include "support/lengthprefixed.h"
#include "support/oraclestore.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace CountingTesting {

using ColorPoint = CountingPointManager::ColorPoint;

inline std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/counting_oracle.py"; }

inline std::string Oracle(const std::string& arguments) { return TestSupport::OracleOutput(Script(), arguments); }

// The oracle's form of a number ("%g").
inline std::string G(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
  return text;
}

// "x,y,z,color,id" per point, "; " between: the oracle's item form.
inline std::string PointsText(const std::vector<ColorPoint>& points) {
  std::string text;
  for (const ColorPoint& p : points) {
    if (!text.empty()) text += "; ";
    text += G(p.position.x) + "," + G(p.position.y) + "," + G(p.position.z) + "," + std::to_string(p.color) + "," +
            std::to_string(p.uniqueID);
  }
  return text;
}

inline std::string PositionsText(const std::vector<glm::vec3>& points) {
  std::string text;
  for (const glm::vec3& p : points) {
    if (!text.empty()) text += ";";
    text += G(p.x) + "," + G(p.y) + "," + G(p.z);
  }
  return text;
}

// A metadata database of its own in a temp folder, opened by the engine;
// Python gets it while it is closed (counting_oracle.py).
class Store : public TestSupport::OracleStore {
 public:
  explicit Store(const std::string& name = "meta") : OracleStore(Script(), name) {}
  Store(const std::filesystem::path& folder, const ProjectIO::DBAccessor& accessor)
      : OracleStore(Script(), folder, accessor) {}
  // Write and State are counting_oracle.py's "write" and "state".
  int Count(const std::string& experiment = "default") { return std::stoi(Closed("count", experiment)); }
};

// Update items (or a world-state section behind the type it travels as),
// decoded by the oracle: one line each.
class ItemFile : public TestSupport::LengthPrefixedFile {
 public:
  std::string Decode() { return Oracle("items " + Written()); }
};

// A session Core: the multiplayer client over the world state.
class Session {
 public:
  TestSupport::SessionCore& Core() { return m_core; }
  MultiplayerClient& Client() { return *m_core.GetMultiplayerClient(); }
  StateSync::WorldState& World() { return *m_core.GetWorldState(); }

 private:
  TestSupport::SessionCore m_core;
};

inline std::unique_ptr<CountingPointManager> Opened(ProjectIO::DBAccessor& db, Core* core = nullptr) {
  auto manager = std::make_unique<CountingPointManager>();
  manager->InjectCore(core);
  manager->InjectDB(db);
  return manager;
}

// What a fresh manager loads from the store.
inline std::string Reopened(ProjectIO::DBAccessor& db) { return PointsText(Opened(db)->GetCountPointList()); }

// Three points stored in voxel units with "voxelSize" (2, 2, 4) and the
// counter at 3; in memory (2, 2, 4), (4, 6, 16) and (1, 0.5, 4).
inline const char* const k_threePoints =
    "voxelsize 2 2 4\n"
    "point default 0 1 1 1 0\n"
    "point default 1 2 3 4 1\n"
    "point default 2 0.5 0.25 1 0\n"
    "uniqueid default 3\n";

inline std::size_t TraceCount(const std::string& entry) {
  std::size_t count = 0;
  for (const std::string& e : ShellTrace::Entries()) count += e == entry ? 1 : 0;
  return count;
}

}  // namespace CountingTesting
