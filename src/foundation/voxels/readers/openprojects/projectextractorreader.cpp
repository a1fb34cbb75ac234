/*
 * Presents a region of the main voxel project as a volume with its own size, frames and channels.
 * Construction copies the project's figures into members once, while the region is asked of the
 * ROI manager again on each call. GetProblem is the common gate: GetSize, GetFrameCount and
 * ReadBlock ask it first and answer with nothing when it returns a text. ReadBlock then turns
 * region positions into project voxels, fetches the box, pads what lies below the volume and picks
 * the listed channels last.
 */
#include "foundation/voxels/readers/openprojects/projectextractorreader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/conversion/projectblockaccess.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"
#include "misc/stringformat.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\projectextractorreader";

// The finiteness test is needed beside the comparison, because NaN <= 0 is false and a NaN size
// would otherwise pass.
bool IsFinitePositive(const glm::vec3& v) {
  for (int axis = 0; axis < 3; ++axis)
    if (!std::isfinite(v[axis]) || v[axis] <= 0.0f) return false;
  return true;
}

// `part` copied into `whole` with its first voxel at `offset`; both of one
// type, the part within the whole.
void Place(const Raster& part, Raster& whole, const glm::ivec3& offset) {
  const glm::ivec3 size = part.GetSize();
  const std::size_t bytes = part.GetBytesPerVoxel();
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      // Rows are copied singly because the two rasters differ in row length. The x offset is in
      // voxels and has to become bytes: an offset of 10 with 2-byte voxels starts 20 bytes into
      // the row.
      std::memcpy(whole.GetScanLinePtr(y + offset.y, z + offset.z) + bytes * static_cast<std::size_t>(offset.x),
                  part.GetScanLinePtr(y, z), bytes * static_cast<std::size_t>(size.x));
    }
  }
}

}  // namespace

// An early return leaves m_hasProject false. GetProblem tests that flag before it touches m_roi,
// so the flag may be set only once both the project and the ROI manager have been found.
ProjectExtractorReader::ProjectExtractorReader(Core* core) {
  VoxelHost* host = VoxelHost::Of(core);
  VoxelProject* project = host != nullptr ? host->OwnVoxelProject(false) : nullptr;
  if (project == nullptr) return;
  m_project = host->ProjectFileOf(project);
  m_roi = host->RoiManagerOf(project);
  if (m_project.GetStatus() != ProjectIO::PS_VALID || m_roi == nullptr) return;
  m_hasProject = true;
  m_name = host->ProjectPathOf(project);
  // This count stays fixed for range checks and the raster type of stored blocks; m_channelCount
  // starts equal to it and follows the included list.
  m_sourceChannelCount = static_cast<int>(m_project.GetChannelCount());
  m_channelCount = m_sourceChannelCount;
  m_voxelSize = m_project.GetVoxelSize();
  m_unit = m_project.GetVoxelUnit();
  m_frames = m_project.GetFrameCount();
  m_dataType = m_project.GetDataType();
  m_dimensions = m_project.GetProjectDimensions();
  m_level = m_project.GetPyramidHeight();
}

ProjectExtractorReader::~ProjectExtractorReader() = default;

// The order of the checks matters: the project comes first because m_roi is dereferenced further
// down, and the voxel size comes before the region is divided by it.
std::string ProjectExtractorReader::GetProblem() const {
  if (!m_hasProject) return "Region of interest: no main voxel project is open";
  if (!IsFinitePositive(m_voxelSize)) {
    return FormatString("Region of interest of %s: the voxel size (%g, %g, %g) is no size", m_name.c_str(),
                        m_voxelSize.x, m_voxelSize.y, m_voxelSize.z);
  }
  // Entries are counted, not distinct channels, so a list that names one channel five times is
  // refused too.
  if (m_includedChannels.size() > 4) {
    return FormatString("Region of interest of %s: %zu channels are listed; a volume holds at most 4", m_name.c_str(),
                        m_includedChannels.size());
  }
  for (const int channel : m_includedChannels) {
    if (channel < 0 || channel >= m_sourceChannelCount) {
      return FormatString("Region of interest of %s: channel %d is listed, but the project holds %d", m_name.c_str(),
                          channel, m_sourceChannelCount);
    }
  }
  const glm::vec3 region = m_roi->GetROIDimensions() / m_voxelSize;
  for (int axis = 0; axis < 3; ++axis) {
    if (!std::isfinite(region[axis]) || region[axis] <= 0.0f) {
      const glm::vec3 r = m_roi->GetROIDimensions();
      return FormatString("Region of interest of %s: the region's size (%g, %g, %g) is no size", m_name.c_str(), r.x,
                          r.y, r.z);
    }
  }
  return std::string();
}

glm::ivec3 ProjectExtractorReader::GetSize() const {
  const std::string problem = GetProblem();
  if (!problem.empty()) {
    Report(problem);
    return glm::ivec3(0);
  }
  const glm::vec3 region = m_roi->GetROIDimensions() / m_voxelSize;
  // A partly covered voxel counts as a whole one: a region 10.2 voxels wide gives a size of 11.
  return glm::ivec3(std::ceil(region.x), std::ceil(region.y), std::ceil(region.z));
}

void ProjectExtractorReader::Report(const std::string& problem) const {
  // Noted on each call, also when the log line below is held back as a repeat.
  ReaderRefusal::Note(problem);
  std::lock_guard<std::mutex> lock(m_reportMutex);
  // Hosts ask for the size often: each reason is logged once.
  if (problem == m_reported) return;
  m_reported = problem;
  ReaderRefusal::Log(k_sourceName, __LINE__, 2, "%s", problem.c_str());
}

int ProjectExtractorReader::GetFrameCount() const { return GetProblem().empty() ? m_frames : 0; }

ProjectIO::DataType ProjectExtractorReader::GetDataType() const { return m_dataType; }

ProjectIO::Channels ProjectExtractorReader::GetChannelsCount() const {
  return static_cast<ProjectIO::Channels>(std::min(m_channelCount, 4));
}

// Takes the list unchecked; its length and channel numbers are judged by GetProblem at the next
// size or read.
void ProjectExtractorReader::SetIncludedChannels(const std::vector<int>& channels) {
  m_includedChannels = channels;
  m_channelCount = static_cast<int>(channels.size());
}

Raster ProjectExtractorReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  const std::string problem = GetProblem();
  if (!problem.empty()) {
    Report(problem);
    return Raster();
  }
  if (frame < 0 || frame >= m_frames || size.x <= 0 || size.y <= 0 || size.z <= 0) {
    ReaderRefusal::Log(k_sourceName, __LINE__, 2,
                       "Region of interest of %s: no block of size (%d, %d, %d) in frame %d of %d frames",
                       m_name.c_str(), size.x, size.y, size.z, frame, m_frames);
    return Raster();
  }
  // The region's corner counts from the volume's centre.
  const glm::vec3 dimensions = m_dimensions / m_voxelSize;
  const glm::vec3 minimum = m_roi->GetMin() / m_voxelSize;
  // With a volume 100 voxels wide and a region minimum of -20 voxels, the region starts at 50 - 20
  // = 30, and position 5 within it is project voxel 35. The cast drops any fraction before the
  // position is added.
  const glm::ivec3 start = glm::ivec3(dimensions / 2.0f + minimum) + position;

  // The store reads no box that starts below the volume: what lies there
  // stays zero, as what lies beyond its far side does.
  const glm::ivec3 first = glm::max(start, glm::ivec3(0));
  const glm::ivec3 end = start + size;
  Raster block;
  if (first == start) {
    block = GetCustomBlock(m_project, frame, m_level, glm::vec3(start), glm::vec3(size), false);
  } else {
    // The type follows the source's channel count, not the list's: channels are picked later, and
    // Place needs both rasters to have the same bytes per voxel.
    const Raster::DataType type =
        ProjectIO::DataTypeAndChannelToRasterType(m_dataType, static_cast<ProjectIO::Channels>(m_sourceChannelCount));
    block = Raster::ConstructEmpty(type, size);
    // For start -10 and size 32 along one axis, the part runs from 0 to 22 and lands at offset 10.
    // With size 8 the box ends at -2, so nothing is read and the block stays as constructed.
    if (glm::all(glm::lessThan(first, end))) {
      const Raster part = GetCustomBlock(m_project, frame, m_level, glm::vec3(first), glm::vec3(end - first), false);
      if (!part.Valid()) return Raster();
      Place(part, block, first - start);
    }
  }
  if (!block.Valid()) return Raster();

  const std::vector<int>& list = m_includedChannels;
  // No list, or every channel in its stored order: the block as stored. A
  // list of every channel in another order is taken in that order too, as
  // the colour copy takes the source's colours in it.
  bool stored = static_cast<int>(list.size()) == m_sourceChannelCount;
  for (std::size_t i = 0; stored && i < list.size(); ++i) stored = list[i] == static_cast<int>(i);
  if (list.empty() || stored) return block;
  std::vector<Raster> channels;
  // The list {2, 0} makes source channel 2 the first channel of the result and source channel 0
  // the second.
  for (const int channel : list) channels.push_back(block.ExtractChannel(channel));
  if (channels.size() == 1) return channels.front();
  return Raster::CombineList(channels);
}

DataProvider GetProjectExtractorDataProvider(Core* core) {
  auto reader = std::make_shared<ProjectExtractorReader>(core);
  const std::string problem = reader->GetProblem();
  // Called for its side effect: GetSize passes the problem to Report, so a reader that cannot be
  // read says why as soon as it is made.
  if (!problem.empty()) reader->GetSize();
  return DataProvider(reader);
}
