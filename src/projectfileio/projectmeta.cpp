/*
 * Stores a project's single-value properties in the shared metadata database and reads them back.
 * A setter writes its value under a fixed key at once, and the getter asks the database again on
 * each call, so no copy in the object can go stale. A missing record yields the getter's default,
 * which a caller cannot tell from a stored value that equals it. SelectExperiment is the gate that
 * operations naming an experiment pass before they touch its records.
 */
#include "projectfileio/projectmeta.h"

#include <cstring>

#include "vfframework/vfassert.h"

namespace {
// These texts are the record names in stored projects: if one changes, existing values are no
// longer found and the getters answer their defaults.
const char* const k_citationKey = "citation";
const char* const k_blockHashKey = "blockHash";
const char* const k_acquisitionCoordinateKey = "acquisitionCoordinate";
const char* const k_liveDirectoryKey = "liveDirectory";
const char* const k_liveFilesPerImageKey = "liveFilesPerImage";
const char* const k_grayLevelDensityRatioKey = "grayLevelDensityRatio";
const char* const k_sampleWeightKey = "sampleWeight";
const char* const k_useDensityRatioKey = "useDensityRatio";
const char* const k_unpaddedDimensionsKey = "originalImageDimensions";
const char* const k_medianFilterSizeKey = "medianFilterSize";
// Completed by a channel number counted from 1.
const char* const k_grayLevelEstimatePrefix = "estimatedGrayLevelCh";

constexpr std::uint16_t k_defaultMedianFilterSize = 23;
}  // namespace

// The name is tested before the switch, so a refused name leaves the current experiment as it was.
// An accepted one stays current after the caller returns, even when the caller only reads.
bool ProjectMeta::SelectExperiment(const std::string& name) {
  if (m_dbAccessor.HasDirectory(name)) {
    m_dbAccessor.SetExperiment(name);
    return true;
  }
  VXASSERT(false, "Specified dbAccessor directory does not exist");
  return false;
}

void ProjectMeta::SetCitation(const std::string& citation) {
  m_dbAccessor.PutValue<std::string>(k_citationKey, citation);
}

std::string ProjectMeta::GetCitation() { return m_dbAccessor.GetValue<std::string>(k_citationKey, std::string()); }

void ProjectMeta::SetAcquisitionCoordinate(glm::vec3 coordinate) {
  m_dbAccessor.PutValue<glm::vec3>(k_acquisitionCoordinateKey, coordinate);
}

glm::vec3 ProjectMeta::GetAcquisitionCoordinate() {
  return m_dbAccessor.GetValue<glm::vec3>(k_acquisitionCoordinateKey, glm::vec3(0.0f));
}

void ProjectMeta::SetLiveAcquisitionDirectory(const std::string& directory) {
  m_dbAccessor.PutValue<std::string>(k_liveDirectoryKey, directory);
}

std::string ProjectMeta::GetLiveAcquisitionDirectory() {
  return m_dbAccessor.GetValue<std::string>(k_liveDirectoryKey, std::string());
}

// A project-wide counter: the raw four bytes of the int under the bare key.
void ProjectMeta::SetLiveFilesPerImage(int filesPerImage) {
  // The bytes keep the machine's own order: 3 is stored as 03 00 00 00 on a little-endian machine.
  std::string bytes(sizeof(int), '\0');
  std::memcpy(bytes.data(), &filesPerImage, sizeof(int));
  m_dbAccessor.PutRaw(k_liveFilesPerImageKey, bytes);
}

int ProjectMeta::GetLiveFilesPerImage() {
  std::string bytes;
  // A missing record and one shorter than an int both answer 0; of a longer one the first four
  // bytes count.
  if (!m_dbAccessor.GetRaw(k_liveFilesPerImageKey, bytes) || bytes.size() < sizeof(int)) return 0;
  int value = 0;
  std::memcpy(&value, bytes.data(), sizeof(int));
  return value;
}

std::string ProjectMeta::GetBlockHash() { return m_dbAccessor.GetValue<std::string>(k_blockHashKey, std::string()); }

void ProjectMeta::SetBlockHash(const std::string& hash) { m_dbAccessor.PutValue<std::string>(k_blockHashKey, hash); }

// A constant answer; a back end that can tell must override it.
bool ProjectMeta::IsSigned() const { return false; }

float ProjectMeta::GetGrayLevelDensityRatio() { return m_dbAccessor.GetValue<float>(k_grayLevelDensityRatioKey, 1.0f); }

void ProjectMeta::SetGrayLevelDensityRatio(float ratio) {
  m_dbAccessor.PutValue<float>(k_grayLevelDensityRatioKey, ratio);
}

float ProjectMeta::GetSampleWeight() { return m_dbAccessor.GetValue<float>(k_sampleWeightKey, 0.0f); }

void ProjectMeta::SetSampleWeight(float weight) { m_dbAccessor.PutValue<float>(k_sampleWeightKey, weight); }

bool ProjectMeta::GetUseDensityRatio() { return m_dbAccessor.GetValue<bool>(k_useDensityRatioKey, false); }

void ProjectMeta::SetUseDensityRatio(bool use) { m_dbAccessor.PutValue<bool>(k_useDensityRatioKey, use); }

glm::ivec3 ProjectMeta::GetUnpaddedImageDimensions() {
  // (0, 0, 0) means that nothing was stored, so test for it before dividing by a dimension.
  return m_dbAccessor.GetValue<glm::ivec3>(k_unpaddedDimensionsKey, glm::ivec3(0));
}

void ProjectMeta::SetUnpaddedImageDimensions(glm::ivec3 dimensions) {
  m_dbAccessor.PutValue<glm::ivec3>(k_unpaddedDimensionsKey, dimensions);
}

// Two bytes; a longer record is read from its start.
std::uint16_t ProjectMeta::GetMedianFilterSize() {
  return m_dbAccessor.GetValue<std::uint16_t>(k_medianFilterSizeKey, k_defaultMedianFilterSize);
}

void ProjectMeta::SetMedianFilterSize(std::uint16_t size) {
  m_dbAccessor.PutValue<std::uint16_t>(k_medianFilterSizeKey, size);
}

// Stored per channel counted from 1 by the voxel project's estimate.
std::uint64_t ProjectMeta::GetTotalGrayLevelEstimate(int channel) {
  // Channel 0 reads "estimatedGrayLevelCh1"; a channel without an estimate answers 0.
  return m_dbAccessor.GetValue<std::uint64_t>(k_grayLevelEstimatePrefix + std::to_string(channel + 1), 0);
}
