#pragma once
// What every annotation manager shares about its records in the project's
// metadata store: keys scoped to the accessor's current experiment
// ("<experiment>::<key>"), numbered families ("<family>::<n>"), the
// project-wide "voxelSize" and the conversion of positions to and from
// voxel units, and the read of a whole family that skips a damaged record
// instead of giving up on the project.
//
// The experiment name is read afresh for every key, so after the
// experiment changes every later read and write goes to its records.
#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "projectfileio/dbaccessor.h"

namespace AnnotationRecords {

// The longest full key the store holds (a 1,024-byte buffer with its
// terminator).
inline constexpr std::size_t k_maxKeyLength = ProjectIO::DBAccessor::k_maxComposedKeyLength;

// "<experiment>::<recordKey>" into `key`. A key that would not fit is
// refused: cut short it would name another record. The refusal logs one
// error line naming the record key and the length; `key` is then empty.
VOXMIRA_API bool ExperimentKey(const ProjectIO::DBAccessor& database, const std::string& recordKey, std::string& key);
// "<family>::<number>", e.g. "countingPoints::-1".
VOXMIRA_API std::string NumberedKey(const std::string& family, int number);
// The full prefix of a family: "<experiment>::<family>::". The trailing
// "::" keeps "points::" from matching "pointsOld::".
VOXMIRA_API bool FamilyPrefix(const ProjectIO::DBAccessor& database, const std::string& family, std::string& prefix);

// The project-wide "voxelSize" (no experiment part), (1, 1, 1) without one.
// A size that would make stored positions infinite or flip them (a zero,
// negative or non-finite component, a damaged record) reads as (1, 1, 1)
// with one warning naming the project's store.
VOXMIRA_API glm::vec3 VoxelSize(const ProjectIO::DBAccessor& database);
inline glm::vec3 ToVoxels(const glm::vec3& position, const glm::vec3& voxelSize) { return position / voxelSize; }
inline glm::vec3 FromVoxels(const glm::vec3& stored, const glm::vec3& voxelSize) { return stored * voxelSize; }

// One error line for a record that cannot be read: its full key and the
// serialisation primitive's message. The record stays as it is.
VOXMIRA_API void ReportDamagedRecord(const std::string& key, const char* problem);

// A family read back in store key order (byte order: "::10" before "::2").
template <typename T>
struct Family {
  std::vector<std::pair<std::string, T>> records;  // full key, value
  // Full keys of the records that did not read; each was reported.
  std::vector<std::string> damagedKeys;
};

// Hands every non-empty record of `family` (its name without the trailing
// "::") to `visit(value, iterator)` in store key order and returns the full keys of
// the damaged ones, each reported. The keys of sound records are not
// copied: a project may hold hundreds of thousands.
template <typename T, typename Visit>
std::vector<std::string> ForEachInFamily(const ProjectIO::DBAccessor& database, const std::string& family,
                                         Visit&& visit) {
  std::vector<std::string> damagedKeys;
  std::string prefix;
  if (!FamilyPrefix(database, family, prefix)) return damagedKeys;
  for (ProjectIO::DBIterator it(database, prefix); it.IsValid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    T value{};
    try {
      VFSerialisation::Read(it.GetValueStream(), value);
    } catch (const std::exception& error) {
      damagedKeys.push_back(it.GetKey());
      ReportDamagedRecord(damagedKeys.back(), error.what());
      continue;
    }
    visit(std::move(value), it);
  }
  return damagedKeys;
}

// Every non-empty record of `family` with its full key.
template <typename T>
Family<T> ReadFamily(const ProjectIO::DBAccessor& database, const std::string& family) {
  Family<T> out;
  out.damagedKeys = ForEachInFamily<T>(database, family, [&out](T&& value, const ProjectIO::DBIterator& it) {
    out.records.emplace_back(it.GetKey(), std::move(value));
  });
  return out;
}

// One record of the current experiment, or `fallback` when it is missing
// or damaged (reported).
template <typename T>
T ReadRecord(const ProjectIO::DBAccessor& database, const std::string& recordKey, const T& fallback) {
  std::string key;
  if (!ExperimentKey(database, recordKey, key)) return fallback;
  try {
    return database.GetValue<T>(key, fallback);
  } catch (const std::exception& error) {
    ReportDamagedRecord(key, error.what());
    return fallback;
  }
}

// Writes one record of the current experiment; nothing for a key that does
// not fit. The store's answer is not examined (the in-memory change stands).
template <typename T>
void WriteRecord(ProjectIO::DBAccessor& database, const std::string& recordKey, const T& value) {
  std::string key;
  if (ExperimentKey(database, recordKey, key)) database.PutValue<T>(key, value);
}
// The four raw bytes of an int counter.
VOXMIRA_API void WriteRawInt(ProjectIO::DBAccessor& database, const std::string& recordKey, int value);
// A raw int counter; false when missing or shorter than four bytes.
VOXMIRA_API bool ReadRawInt(const ProjectIO::DBAccessor& database, const std::string& recordKey, int& value);
// Deletes one record, or every record of a family, of the current experiment.
VOXMIRA_API void DeleteRecord(ProjectIO::DBAccessor& database, const std::string& recordKey);
VOXMIRA_API void DeleteFamily(ProjectIO::DBAccessor& database, const std::string& family);
// Deletes every record of the current experiment whose key begins with
// `recordPrefix` as given (no "::" added: "angleMeasurements::3").
VOXMIRA_API void DeleteWithPrefix(ProjectIO::DBAccessor& database, const std::string& recordPrefix);

}  // namespace AnnotationRecords
