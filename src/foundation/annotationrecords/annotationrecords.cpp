/*
 * Builds the store keys of annotation records and does the raw reads, writes and deletes under
 * them. The functions that touch a record pass its key through ExperimentKey first and leave the
 * store alone when it is refused. NumberedKey yields only the part after the experiment, so its
 * result still has to go through that step. The voxel size belongs to the whole project and is
 * read by its bare key.
 */
#include "foundation/annotationrecords/annotationrecords.h"

#include <cmath>
#include <cstring>

#include "misc/logging.h"

namespace AnnotationRecords {

namespace {

const char* const k_voxelSizeKey = "voxelSize";

bool Usable(const glm::vec3& size) {
  for (int i = 0; i < 3; ++i) {
    // The finite test is needed for NaN, which compares false with everything and would pass the
    // second test.
    if (!std::isfinite(size[i]) || size[i] <= 0.0f) return false;
  }
  return true;
}

}  // namespace

// Experiment "Exp" and record "points::3" give "Exp::points::3", 14 bytes. The limit applies to
// this whole key, so a long experiment name leaves less room for the record's part.
bool ExperimentKey(const ProjectIO::DBAccessor& database, const std::string& recordKey, std::string& key) {
  key = database.GetExperimentName() + "::" + recordKey;
  if (key.size() <= k_maxKeyLength) return true;
  Print(2, "The annotation record \"%.64s\" would have a key of %zu bytes, more than the store's %zu; it is not read "
           "or written.",
        recordKey.c_str(), key.size(), k_maxKeyLength);
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  key.clear();
  return false;
}

std::string NumberedKey(const std::string& family, int number) { return family + "::" + std::to_string(number); }

bool FamilyPrefix(const ProjectIO::DBAccessor& database, const std::string& family, std::string& prefix) {
  return ExperimentKey(database, family + "::", prefix);
}

glm::vec3 VoxelSize(const ProjectIO::DBAccessor& database) {
  const glm::vec3 unit(1.0f);
  glm::vec3 size = unit;
  try {
    size = database.GetValue<glm::vec3>(k_voxelSizeKey, unit);
  } catch (const std::exception& error) {
    // Project-wide: the key alone would not say which project it is.
    Print(1, "The project in \"%s\" has a damaged voxel size (%s); annotation positions are converted with (1, 1, 1).",
          database.GetPath().string().c_str(), error.what());
    return unit;
  }
  // Without a stored size the fallback of ones arrives here and passes, so only a bad stored size
  // causes a warning.
  if (Usable(size)) return size;
  Print(1, "The project in \"%s\" has the voxel size (%g, %g, %g); annotation positions are converted with (1, 1, 1).",
        database.GetPath().string().c_str(), size.x, size.y, size.z);
  return unit;
}

void ReportDamagedRecord(const std::string& key, const char* problem) {
  Print(2, "The annotation record \"%s\" is damaged (%s); it is skipped and kept as it is.", key.c_str(), problem);
}

void WriteRawInt(ProjectIO::DBAccessor& database, const std::string& recordKey, int value) {
  std::string key;
  if (!ExperimentKey(database, recordKey, key)) return;
  std::string bytes(sizeof(value), '\0');
  // The bytes are in the machine's own order, as ReadRawInt copies them back.
  std::memcpy(bytes.data(), &value, sizeof(value));
  database.PutRaw(key, bytes);
}

bool ReadRawInt(const ProjectIO::DBAccessor& database, const std::string& recordKey, int& value) {
  std::string key;
  std::string bytes;
  if (!ExperimentKey(database, recordKey, key) || !database.GetRaw(key, bytes)) return false;
  // A longer value is accepted and its first bytes are used. On false the caller's value is
  // unchanged.
  if (bytes.size() < sizeof(value)) return false;
  std::memcpy(&value, bytes.data(), sizeof(value));
  return true;
}

void DeleteRecord(ProjectIO::DBAccessor& database, const std::string& recordKey) {
  std::string key;
  if (ExperimentKey(database, recordKey, key)) database.DeleteRaw(key);
}

// With the separator added, the numbered records go, but a record whose key is the bare family
// name stays.
void DeleteFamily(ProjectIO::DBAccessor& database, const std::string& family) {
  DeleteWithPrefix(database, family + "::");
}

// The match is on leading bytes, so "angleMeasurements::3" also covers "angleMeasurements::30";
// end the prefix with a separator to mean number 3 alone. An empty prefix covers all records of
// the current experiment.
void DeleteWithPrefix(ProjectIO::DBAccessor& database, const std::string& recordPrefix) {
  std::string prefix;
  if (ExperimentKey(database, recordPrefix, prefix)) database.DeleteRange(prefix);
}

}  // namespace AnnotationRecords
