// Services of the project handle with bodies of their own, the same for
// every back end: project-wide records (creation time, voxel size and unit,
// NIfTI affine, DICOM bias and scale), the estimated histogram and content
// hash of the root block, shader settings copied between projects, region
// ids and the extent of the volume.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <stdexcept>
#include <vector>

#include "misc/logging.h"
#include "misc/sha256.h"
#include "projectfileio/project.h"
#include "projectfileio/metarecords.h"
#include "vfframework/vfserialisationraster.h"

namespace ProjectIO {

namespace {

using Impl = ProjectImplInterface;

const char* const k_estimatedHistogramKey = "estimatedHistogram";
const char* const k_creationTimestampKey = "creationTimestamp";
const char* const k_voxelSizeKey = "voxelSize";
const char* const k_voxelUnitKey = "voxelUnit";
const char* const k_niftiAffineKey = "NIfTIAffineTransform";
const char* const k_dcmBiasAndScaleKey = "DCMBiasAndScale";
const char* const k_dcmWindowKey = "DCMWindow";
const char* const k_activeRendererKey = "activeRenderer";
const char* const k_paletteKey = "palette";
const char* const k_rendersKey = "renders";

constexpr int k_histogramBins = 256;
// Rounds of asking for the root block and waiting until the back end's
// queues are idle. A read that was under way has ended after one round; a
// second covers a decode queued behind the read and a block evicted before
// it was taken. A back end that still has nothing has failed the read.
constexpr int k_rootBlockRounds = 4;

bool AlwaysNeeded() { return true; }

// Mask colour maps: one RGBA8 texel per 16-bit id.
constexpr int k_maskColorMapSide = 256;
constexpr std::size_t k_maskColorMapBytes = 4u * 65536u;

// Bytes of one sample of the integer types whose top byte picks the bin;
// 0 for the others, after the error the histogram reports for them.
std::size_t HistogramSampleBytes(DataType dataType) {
  switch (dataType) {
    case UINT8:
      return 1;
    case UINT16:
      return 2;
    case UINT32:
      return 4;
    case HALF_FLOAT:
      Print(2, "Cannot compute estimated histogram values for half float data.");
      break;
    case FLOAT:
      Print(2, "Cannot compute estimated histogram values for float data.");
      break;
    default:
      Print(2, "Cannot compute estimated histogram values for unknown data type.");
      break;
  }
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  return 0;
}

// The top byte of a little-endian sample.
unsigned TopByte(const std::uint8_t* sample, std::size_t sampleBytes) { return sample[sampleBytes - 1]; }

}  // namespace

Raster Project::ReadRootBlock(const char* service) {
  const ProjectStatus status = m_impl->GetStatus();
  if (status != PS_VALID && status != PS_CONVERTING) {
    Print(2, "%s: the project cannot serve blocks (status %d).", service, static_cast<int>(status));
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return Raster();
  }
  for (int round = 0; round < k_rootBlockRounds; ++round) {
    Raster root = m_impl->GetBlock(0, 0, true, AlwaysNeeded);
    if (root.Valid()) return root;
    m_impl->Wait();
    root = m_impl->GetBlock(0, 0, false, AlwaysNeeded);
    if (root.Valid()) return root;
  }
  Print(2, "%s: the root block of the project could not be read.", service);
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  return Raster();
}

void Project::EstimateHistogram() {
  if (GetBlockSize() == glm::ivec3(0)) return;
  DBAccessor database = GetDBAccessor();
  // The record is a cache of the root block's histogram: a damaged one is
  // made again rather than failing the opening.
  try {
    if (!database.GetValue<std::vector<glm::vec4>>(k_estimatedHistogramKey, {}).empty()) return;
  } catch (const std::runtime_error& error) {
    Print(1, "The estimated histogram of \"%s\" does not read (record \"%s\" of %s: %s); it is made again.",
          GetProjectName().c_str(), k_estimatedHistogramKey, GetPathToVxgFile().string().c_str(), error.what());
  }

  const Raster root = ReadRootBlock("EstimateHistogram");
  if (!root.Valid()) return;
  const std::size_t sampleBytes = HistogramSampleBytes(GetDataType());
  if (sampleBytes == 0) return;
  const int channels = static_cast<int>(GetChannelCount());
  // The walk follows the block's own rows (padded to 4 bytes), so it needs
  // the voxel layout that the project's type and channels promise.
  if (channels < 1 || channels > 4 || root.GetBytesPerVoxel() != sampleBytes * static_cast<std::size_t>(channels)) {
    Print(2, "EstimateHistogram: the root block does not hold %d channels of %d-byte samples.", channels,
          static_cast<int>(sampleBytes));
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }

  std::vector<std::array<std::uint64_t, 4>> counts(k_histogramBins, std::array<std::uint64_t, 4>{});
  root.VisitSamples(channels, sampleBytes,
                     [&](int c, const std::uint8_t* sample) { ++counts[TopByte(sample, sampleBytes)][c]; });

  // Bin 0 (mostly background) does not set the scale, so it may exceed 1.
  std::array<std::uint64_t, 4> largest{1, 1, 1, 1};
  for (int bin = 1; bin < k_histogramBins; ++bin) {
    for (int c = 0; c < 4; ++c) largest[c] = std::max(largest[c], counts[bin][c]);
  }
  std::vector<glm::vec4> histogram(k_histogramBins, glm::vec4(0.0f));
  for (int bin = 0; bin < k_histogramBins; ++bin) {
    for (int c = 0; c < 4; ++c) {
      histogram[bin][c] = static_cast<float>(counts[bin][c]) * (1.0f / static_cast<float>(largest[c]));
    }
  }
  database.PutValue(k_estimatedHistogramKey, histogram);
}

void Project::CreateBlockHash() {
  if (GetBlockSize() == glm::ivec3(0)) return;
  const Raster root = ReadRootBlock("CreateBlockHash");
  if (!root.Valid()) return;
  m_impl->SetBlockHash(sha256(root.GetData(), root.GetDataSize()));
}

void Project::CopyShaderSettingsFromProject(Project& source) {
  DBAccessor target = GetDBAccessor();
  const DBAccessor from = source.GetDBAccessor();
  // A closed source would read as empty settings and wipe the target's.
  if (!target.IsOpen() || !from.IsOpen()) {
    Print(2, "Shader settings cannot be copied: the metadata of %s project is not open.",
          target.IsOpen() ? "the source" : "this");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  target.PutValue<std::string>(target.ComposeKey(k_activeRendererKey),
                               from.GetValue<std::string>(from.ComposeKey(k_activeRendererKey), std::string()));
  target.PutValue<int>(k_paletteKey, from.GetValue<int>(k_paletteKey, 0));
  // Both databases are read under this project's stored experiment.
  target.CopyPrefixFromDatabase(k_rendersKey, target.LoadCurrentExperiment(), from);
}

std::vector<int> Project::GetRoiIDList() {
  const DBAccessor database = GetDBAccessor();
  std::vector<std::pair<std::string, std::int32_t>> records;
  database.GetAllWithPrefix(database.ComposeKey(k_roiPrefix), records);
  std::vector<int> ids;
  ids.reserve(records.size());
  for (const auto& record : records) ids.push_back(record.second);
  std::sort(ids.begin(), ids.end());
  return ids;
}

void Project::SetProjectCreationTime() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%TZ", &utc);
  GetDBAccessor().PutValue<std::string>(k_creationTimestampKey, std::string(text, length));
}

std::string Project::GetProjectCreationTime() {
  const DBAccessor database = GetDBAccessor();
  if (!database.IsOpen()) return std::string();
  // Only a note of when the project was made: a damaged one reads as none.
  try {
    return database.GetValue<std::string>(k_creationTimestampKey, std::string());
  } catch (const std::exception& error) {
    Print(1, "The creation time of %s cannot be read and is taken as unknown (record \"%s\": %s).",
          GetPathToVxgFile().string().c_str(), k_creationTimestampKey, error.what());
    return std::string();
  }
}

void Project::SetVoxelSize(glm::vec3 voxelSize) { GetDBAccessor().PutValue<glm::vec3>(k_voxelSizeKey, voxelSize); }

void Project::SetVoxelUnit(std::string unit) { GetDBAccessor().PutValue<std::string>(k_voxelUnitKey, unit); }

// Older projects stored the micro sign in the Latin-1 code page.
std::string Project::GetVoxelUnit() {
  const std::string unit = GetDBAccessor().GetValue<std::string>(k_voxelUnitKey, "??");
  if (unit == "\xB5m") return "\xCE\xBCm";
  return unit;
}

void Project::SaveNIfTIAffine(glm::mat4 affine) { GetDBAccessor().PutValue<glm::mat4>(k_niftiAffineKey, affine); }

glm::mat4 Project::GetNIfTIAffine() { return GetDBAccessor().GetValue<glm::mat4>(k_niftiAffineKey, glm::mat4(0.0f)); }

void Project::SaveDCMBiasAndScale(glm::vec4 biasAndScale) {
  GetDBAccessor().PutValue<glm::vec4>(k_dcmBiasAndScaleKey, biasAndScale);
}

glm::vec4 Project::GetDCMBiasAndScale() {
  return GetDBAccessor().GetValue<glm::vec4>(k_dcmBiasAndScaleKey, glm::vec4(0.0f));
}

void Project::SaveDCMWindow(glm::vec3 window) { GetDBAccessor().PutValue<glm::vec3>(k_dcmWindowKey, window); }

glm::vec3 Project::GetDCMWindow() { return GetDBAccessor().GetValue<glm::vec3>(k_dcmWindowKey, glm::vec3(0.0f)); }

glm::vec3 Project::GetProjectDimensions() { return Forward(&Impl::GetProjectDimensions, GetVoxelSize()); }

glm::ivec3 Project::GetProjectDimensionsInUnitVoxels() {
  return glm::ivec3(Forward(&Impl::GetProjectDimensions, glm::vec3(1.0f)));
}

bool Project::ImportCountCSVFromVaa3D(std::string experiment, std::string file, glm::vec3 /*extent*/) {
  const glm::vec3 paddedVoxels = Forward(&Impl::GetProjectDimensions, glm::vec3(1.0f));
  return Forward(&Impl::ImportCountCSVFromVaa3D, experiment, file, paddedVoxels);
}

bool Project::IsMaskColorMap(const Raster& raster) {
  return raster.Valid() && raster.GetDataType() == Raster::RGBA8 &&
         raster.GetSize() == glm::ivec3(k_maskColorMapSide, k_maskColorMapSide, 1) &&
         raster.GetDataSize() == k_maskColorMapBytes;
}

}  // namespace ProjectIO
