#pragma once
// The project-wide metadata records that opening a project and its summary
// read, decoded once before anything uses them. A record that does not
// decode is never read as a value made up on the spot: a record the project
// cannot be shown without refuses the opening, one it can do without
// (a citation, a cached estimate, the creation time) is treated as absent
// with a warning. Inline: the host programs call it too, through the
// engine's existing exports.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "projectfileio/dbaccessor.h"
#include "projectfileio/project.h"

namespace ProjectIO {

enum class RecordNeed {
  Required,  // a damaged one refuses the project
  Optional,  // a damaged one reads as absent, with a warning from its reader
};

struct CheckedRecord {
  const char* key;
  RecordNeed need;
};

struct RecordCheck {
  // Empty when every required record that is present decodes; otherwise
  // "its record \"<key>\" cannot be read (<reason>)" for the first that
  // does not.
  std::string refusal;
  // The optional records present that do not decode.
  std::vector<std::string> damagedOptional;
};

namespace recordcheck_detail {

using Decode = std::function<void(const DBAccessor&, const std::string&)>;

template <typename T>
inline Decode As() {
  return [](const DBAccessor& database, const std::string& key) { (void)database.GetValue<T>(key, T{}); };
}

struct Entry {
  CheckedRecord record;
  Decode decode;
};

// Required: what the project's size, units, sample values, first look or
// identity depend on; showing the project without them would show another
// one. Optional: notes and caches the project is whole without.
inline const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
      {{"originalImageDimensions", RecordNeed::Required}, As<glm::ivec3>()},
      {{"voxelSize", RecordNeed::Required}, As<glm::vec3>()},
      {{"voxelUnit", RecordNeed::Required}, As<std::string>()},
      {{"DCMBiasAndScale", RecordNeed::Required}, As<glm::vec4>()},
      {{"DCMWindow", RecordNeed::Required}, As<glm::vec3>()},
      {{"blockHash", RecordNeed::Required}, As<std::string>()},
      {{"creationTimestamp", RecordNeed::Optional}, As<std::string>()},
      {{"citation", RecordNeed::Optional}, As<std::string>()},
      {{"liveDirectory", RecordNeed::Optional}, As<std::string>()},
      {{"estimatedGrayLevelCh1", RecordNeed::Optional}, As<std::uint64_t>()},
      {{"estimatedGrayLevelCh2", RecordNeed::Optional}, As<std::uint64_t>()},
      {{"estimatedGrayLevelCh3", RecordNeed::Optional}, As<std::uint64_t>()},
      {{"estimatedGrayLevelCh4", RecordNeed::Optional}, As<std::uint64_t>()},
      {{"estimatedHistogram", RecordNeed::Optional}, As<std::vector<glm::vec4>>()},
  };
  return entries;
}

}  // namespace recordcheck_detail

// The records checked, in the order they are checked.
inline const std::vector<CheckedRecord>& CheckedProjectRecords() {
  using namespace recordcheck_detail;
  static const std::vector<CheckedRecord> records = [] {
    std::vector<CheckedRecord> list;
    for (const Entry& entry : Entries()) list.push_back(entry.record);
    return list;
  }();
  return records;
}

// Decodes every record of CheckedProjectRecords() that the project holds
// (a missing record is its reader's default, as before). A project whose
// metadata is not open has nothing to check.
inline RecordCheck CheckProjectRecords(Project& project) {
  using namespace recordcheck_detail;
  RecordCheck check;
  const DBAccessor database = project.GetDBAccessor();
  if (!database.IsOpen()) return check;
  for (const Entry& entry : Entries()) {
    try {
      entry.decode(database, entry.record.key);
    } catch (const std::exception& error) {
      if (entry.record.need == RecordNeed::Optional) {
        // Its reader says so where it reads it, and what takes its place.
        check.damagedOptional.emplace_back(entry.record.key);
        continue;
      }
      check.refusal = std::string("its record \"") + entry.record.key + "\" cannot be read (" + error.what() + ")";
      return check;
    }
  }
  return check;
}

// Whether a voxel size is one: finite and positive on every axis; the
// reason otherwise ("the voxel size (0, 1, 1) is not a positive size").
inline std::string VoxelSizeProblem(float x, float y, float z) {
  const float size[3] = {x, y, z};
  for (float axis : size) {
    if (std::isfinite(axis) && axis > 0.0f) continue;
    char text[160];
    std::snprintf(text, sizeof text, "the voxel size (%g, %g, %g) is not a positive size", static_cast<double>(x),
                  static_cast<double>(y), static_cast<double>(z));
    return text;
  }
  return std::string();
}

}  // namespace ProjectIO
