/*
 * Resamples the room's main and attached voxel projects onto one regular grid that spans both. The
 * constructor takes both sources, unites their boxes in room space and derives the grid's
 * resolution; if that fails it leaves a text in m_constructionProblem, which makes the size zero
 * and the blocks empty. ReadBlock carries each grid point back into each project, samples it
 * through that project's octree driver and merges the values by maximum. Size and step both follow
 * from m_sampleMagnitude and m_direction, so they change together. The methods whose names end in
 * Locked expect the caller to hold m_mutex.
 */
#include "foundation/voxels/readers/openprojects/combinedvolumereader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/octree/voxelhost.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "misc/systeminfo.h"
#include "projectfileio/projectio.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\combinedvolumereader";

bool IsFinitePositive(const glm::vec3& v) {
  // The finite test is needed besides the comparison, because a NaN is not <= 0 and would pass.
  for (int axis = 0; axis < 3; ++axis)
    if (!std::isfinite(v[axis]) || v[axis] <= 0.0f) return false;
  return true;
}

bool IsFinite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

std::string Triple(const glm::vec3& v) { return FormatString("(%g, %g, %g)", v.x, v.y, v.z); }

const char* TypeName(ProjectIO::DataType type) {
  switch (type) {
    case ProjectIO::UINT8:
      return "UINT8";
    case ProjectIO::UINT16:
      return "UINT16";
    case ProjectIO::UINT32:
      return "UINT32";
    case ProjectIO::HALF_FLOAT:
      return "HALF_FLOAT";
    case ProjectIO::FLOAT:
      return "FLOAT";
  }
  return "unknown";
}

// For integer types only: HALF_FLOAT and FLOAT would give 1 as well. ReadBlock calls it after
// ProblemLocked has refused those two.
std::size_t SampleBytes(ProjectIO::DataType type) {
  if (type == ProjectIO::UINT16) return 2;
  if (type == ProjectIO::UINT32) return 4;
  return 1;
}

// The stored sample and the value, by unsigned maximum in the sample's width.
void CombineByMaximum(std::uint8_t* sample, std::size_t bytes, int value) {
  // A value wider than the sample keeps its low bits, so 300 in one byte counts as 44. As the
  // comparison is unsigned, -1 counts as the largest sample.
  const auto bits = static_cast<std::uint32_t>(value);
  if (bytes == 1) {
    *sample = std::max(*sample, static_cast<std::uint8_t>(bits & 0xFFu));
  } else if (bytes == 2) {
    std::uint16_t stored;
    // Copied through a local because the sample's address need not be aligned for its type.
    std::memcpy(&stored, sample, 2);
    stored = std::max(stored, static_cast<std::uint16_t>(bits & 0xFFFFu));
    std::memcpy(sample, &stored, 2);
  } else {
    std::uint32_t stored;
    std::memcpy(&stored, sample, 4);
    stored = std::max(stored, bits);
    std::memcpy(sample, &stored, 4);
  }
}

}  // namespace

// Refusals are stored as text and not thrown, so the object exists either way and its reading
// methods answer with the stored reason.
CombinedVolumeReader::CombinedVolumeReader(Core* core) {
  VoxelHost* host = VoxelHost::Of(core);
  if (host == nullptr) {
    m_constructionProblem = "Combined volume: there is no room whose projects it could combine";
    return;
  }
  if (host->OwnVoxelProject(false) == nullptr) {
    m_constructionProblem = "Combined volume: no main voxel project is open";
    return;
  }
  if (host->OwnVoxelProject(true) == nullptr) {
    m_constructionProblem = "Combined volume: no project is attached to the main project";
    return;
  }
  for (int i = 0; i < 2; ++i) {
    // Index 0 becomes the main project and index 1 the attached one; ReadBlock's channel order
    // rests on this.
    if (!TakeSource(core, i == 1, m_sources[static_cast<std::size_t>(i)])) {
      // Both sources are dropped, so a refused reader keeps no project or driver open.
      for (Source& source : m_sources) source = Source();
      return;
    }
  }

  // The union of both boxes in the room, each corner placed by its own
  // project's pose: bit 3 picks the main project, bits 0 to 2 the corner.
  for (int i = 0; i < 16; ++i) {
    // All eight corners are needed because a rotated box can reach its room extremes at any of
    // them. For example i = 9 has bits 3 and 0 set: the main project's corner (boxMin.x, boxMax.y,
    // boxMax.z).
    const Source& source = m_sources[(i & 8) != 0 ? 0 : 1];
    ITransformation* pose = host->TransformationOf(host->OwnVoxelProject((i & 8) == 0));
    const glm::vec3 corner((i & 1) != 0 ? source.boxMin.x : source.boxMax.x,
                           (i & 2) != 0 ? source.boxMin.y : source.boxMax.y,
                           (i & 4) != 0 ? source.boxMin.z : source.boxMax.z);
    const glm::vec3 world = pose->VoxelToRoom(corner);
    m_unionMin = glm::min(m_unionMin, world);
    m_unionMax = glm::max(m_unionMax, world);
  }

  // Each box's diagonal counted in its own voxels: the finer project sets
  // the grid.
  for (const Source& source : m_sources) {
    // A box of (100, 100, 50) with voxel size 0.5 counts (200, 200, 100) voxels, whose diagonal is
    // 300. If the other project's diagonal is 120, the magnitude becomes at least 300.
    m_sampleMagnitude = std::max(m_sampleMagnitude, glm::length((source.boxMax - source.boxMin) / source.voxelSize));
  }
  const glm::vec3 extent = glm::abs(m_unionMin - m_unionMax);
  const float length = glm::length(extent);
  // Written as negated comparisons so that a NaN is refused too. It also keeps the division by
  // `length` below from dividing by zero.
  if (!(length > 0.0f) || !std::isfinite(length) || !(m_sampleMagnitude > 0.0f) ||
      !std::isfinite(m_sampleMagnitude)) {
    m_constructionProblem = "Combined volume: the projects " + m_sources[0].name + " and " + m_sources[1].name +
                            " span no space in the room";
    return;
  }
  // A unit vector that shares the samples out among the axes: an extent of (2, 2, 1) has length 3,
  // and with magnitude 300 the grid is about (200, 200, 100).
  m_direction = extent / length;

  // Both caches stay small enough to fit beside the conversion's buffers.
  const std::size_t share = static_cast<std::size_t>(GetSystemMemoryStatus().availablePhysical / 6);
  for (Source& source : m_sources) source.project.GetReserver().SetCacheSize(share);
}

// Fills `source` step by step and stops at the first thing that is missing, with the reason in
// m_constructionProblem. On false `source` may be half filled; the constructor resets it.
bool CombinedVolumeReader::TakeSource(Core* core, bool attached, Source& source) {
  VoxelHost* host = VoxelHost::Of(core);
  VoxelProject* project = host->OwnVoxelProject(attached);
  const std::string path = host->ProjectPathOf(project);
  // A name is set even without a path, so that messages have something to call the project.
  source.name = path.empty() ? std::string(attached ? "(the attached project)" : "(the main project)") : path;
  const std::string which = attached ? "attached project " : "main project ";
  if (path.empty()) {
    m_constructionProblem = "Combined volume: the " + which + "names no project file";
    return false;
  }
  // Opened from its path, so the reader samples through a project object of its own.
  source.project = ProjectIO::OpenProject(VF::Path(path));
  if (source.project.GetStatus() != ProjectIO::PS_VALID) {
    m_constructionProblem = "Combined volume: the " + which + path + " does not open as a valid project";
    return false;
  }
  ITransformation* pose = host->TransformationOf(project);
  if (pose == nullptr) {
    m_constructionProblem = "Combined volume: the " + which + path + " has no place in the room";
    return false;
  }
  // Corners and points go through one corrected pair, so that a corner of
  // the box maps back onto itself whatever the voxel scale.
  const glm::mat4 corrected = pose->GetCorrectedTransform();
  const float determinant = glm::determinant(corrected);
  source.worldToLocal = pose->GetInverseCorrectedTransform();
  // A zero determinant has no inverse, and a very small one can still give an inverse with
  // infinite entries, so both matrices are tested.
  if (!IsFinite(corrected) || !std::isfinite(determinant) || determinant == 0.0f || !IsFinite(source.worldToLocal)) {
    m_constructionProblem = "Combined volume: the pose of the " + which + path + " cannot be inverted";
    return false;
  }
  const std::pair<glm::vec3, glm::vec3> box = pose->GetBoundingBox();
  // The box is in the space that worldToLocal leads to. ReadBlock compares points with it there
  // and divides by voxelSize only afterwards.
  source.boxMin = box.first;
  source.boxMax = box.second;
  source.voxelSize = source.project.GetVoxelSize();
  if (!IsFinitePositive(source.voxelSize)) {
    m_constructionProblem = "Combined volume: the " + which + path + " has the voxel size " +
                            Triple(source.voxelSize) + ", which is no size";
    return false;
  }
  // Each axis must have a real extent: ReadBlock takes only points strictly between the two
  // corners, and a flat box has none. A NaN corner fails this test as well.
  if (!(glm::all(glm::lessThan(source.boxMin, source.boxMax)))) {
    m_constructionProblem = "Combined volume: the " + which + path + " has an empty box " +
                            Triple(source.boxMin) + " .. " + Triple(source.boxMax);
    return false;
  }
  source.channels = static_cast<int>(source.project.GetChannelCount());
  source.frames = source.project.GetFrameCount();
  source.type = source.project.GetDataType();
  // The driver only samples single voxels: it draws nothing, so it needs
  // no pose, render schemes, renderer or region.
  source.driver = std::make_unique<OctreeDriver>();
  source.driver->Init(source.project, nullptr, nullptr, nullptr, core, false, nullptr);
  return true;
}

// Each valid project's cache is set to a quarter of the physical memory. The status test skips
// sources that a refused construction left empty. The drivers go before the projects they were
// initialised with.
CombinedVolumeReader::~CombinedVolumeReader() {
  const std::size_t share = static_cast<std::size_t>(GetSystemMemoryStatus().totalPhysical / 4);
  for (Source& source : m_sources) {
    if (source.project.GetStatus() == ProjectIO::PS_VALID) source.project.GetReserver().SetCacheSize(share);
  }
  m_sources[1].driver.reset();
  m_sources[0].driver.reset();
  m_sources[1].project = ProjectIO::Project();
  m_sources[0].project = ProjectIO::Project();
}

int CombinedVolumeReader::ChannelCountLocked() const {
  const int first = m_sources[0].channels;
  const int second = m_sources[1].channels;
  // Stitched, both projects share channels from 0 on; otherwise the attached project's follow the
  // main one's. With 2 and 3 channels that is 3 stitched and 5 side by side.
  return m_stitch ? std::max(first, second) : first + second;
}

// Worked out on every call because SetStitchMode can change the answer: 2 and 3 channels are
// refused side by side but fit when stitched. A construction problem comes first, as the sources
// are then not filled.
std::string CombinedVolumeReader::ProblemLocked() const {
  if (!m_constructionProblem.empty()) return m_constructionProblem;
  const ProjectIO::DataType first = m_sources[0].type;
  const ProjectIO::DataType second = m_sources[1].type;
  // Testing the larger of the two types covers both sources only while the enumeration lists the
  // float types after the integer ones.
  if (std::max(first, second) == ProjectIO::HALF_FLOAT || std::max(first, second) == ProjectIO::FLOAT) {
    return FormatString("Combined volume: %s holds %s and %s holds %s samples; only integer samples combine",
                        m_sources[0].name.c_str(), TypeName(first), m_sources[1].name.c_str(), TypeName(second));
  }
  const int channels = ChannelCountLocked();
  if (channels > 4) {
    return FormatString("Combined volume: %d channels %s (%d of %s and %d of %s); a volume holds at most 4",
                        channels, m_stitch ? "stitched" : "side by side", m_sources[0].channels,
                        m_sources[0].name.c_str(), m_sources[1].channels, m_sources[1].name.c_str());
  }
  return std::string();
}

void CombinedVolumeReader::ReportProblem(const std::string& problem) const {
  ReaderRefusal::Note(problem);
  // The problem is noted on every call but logged only when its text differs from the last one
  // logged, so repeated size queries do not fill the log.
  if (problem == m_reported) return;
  m_reported = problem;
  ReaderRefusal::Log(k_sourceName, __LINE__, 2, "%s", problem.c_str());
}

std::string CombinedVolumeReader::GetProblem() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return ProblemLocked();
}

glm::vec3 CombinedVolumeReader::StepLocked() const {
  glm::vec3 step(0.0f);
  for (int axis = 0; axis < 3; ++axis) {
    // An axis the union does not extend along has no step.
    if (m_direction[axis] > 0.0f) {
      // This equals the length of the extent divided by the magnitude, so the step is the same on
      // every axis that has one: an extent of (2, 2, 1) with magnitude 300 gives 3 / 300 = 0.01.
      step[axis] = (m_unionMax[axis] - m_unionMin[axis]) / (m_sampleMagnitude * m_direction[axis]);
    }
  }
  return step;
}

glm::vec3 CombinedVolumeReader::GetStep() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return StepLocked();
}

glm::ivec3 CombinedVolumeReader::GetSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string problem = ProblemLocked();
  if (!problem.empty()) {
    ReportProblem(problem);
    return glm::ivec3(0);
  }
  // The conversion cuts the fraction off: 199.6 gives 199 samples.
  return glm::ivec3(m_sampleMagnitude * m_direction);
}

int CombinedVolumeReader::GetFrameCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!ProblemLocked().empty()) return 0;
  // The longer project sets the count; ReadBlock repeats the shorter one's last frame.
  return std::max(m_sources[0].frames, m_sources[1].frames);
}

ProjectIO::DataType CombinedVolumeReader::GetDataType() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The wider type holds the samples of both projects. This counts on the enumeration listing the
  // integer types by width.
  return std::max(m_sources[0].type, m_sources[1].type);
}

ProjectIO::Channels CombinedVolumeReader::GetChannelsCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<ProjectIO::Channels>(ChannelCountLocked());
}

float CombinedVolumeReader::GetSampleMagnitude() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sampleMagnitude;
}

// Doubling the magnitude doubles the size along each axis and halves the step, so block positions
// from before the change mean other places in the room. A value that is not finite and positive
// leaves the grid as it was.
void CombinedVolumeReader::SetSampleMagnitude(float magnitude) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!std::isfinite(magnitude) || magnitude <= 0.0f) {
    Print(1, "Combined volume: the sample magnitude %g is no magnitude; %g stays", magnitude, m_sampleMagnitude);
    return;
  }
  m_sampleMagnitude = magnitude;
}

void CombinedVolumeReader::SetStitchMode(bool stitch) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // This can change the channel count and whether the projects combine at all; both are judged
  // anew on the next query.
  m_stitch = stitch;
}

Raster CombinedVolumeReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const std::string problem = ProblemLocked();
  // This comes before the sources are used, because after a failed construction they have no
  // driver.
  if (!problem.empty()) {
    ReportProblem(problem);
    return Raster();
  }
  const int frames = std::max(m_sources[0].frames, m_sources[1].frames);
  // The position is not tested: grid points outside both boxes simply stay zero.
  if (frame < 0 || frame >= frames || size.x <= 0 || size.y <= 0 || size.z <= 0) {
    ReaderRefusal::Log(k_sourceName, __LINE__, 2,
                       "Combined volume: no block of size (%d, %d, %d) in frame %d of %d frames", size.x, size.y,
                       size.z, frame, frames);
    return Raster();
  }
  const ProjectIO::DataType type = std::max(m_sources[0].type, m_sources[1].type);
  const int channels = ChannelCountLocked();
  const Raster::DataType rasterType =
      ProjectIO::DataTypeAndChannelToRasterType(type, static_cast<ProjectIO::Channels>(channels));
  Raster result = Raster::ConstructEmpty(rasterType, size);
  if (!result.Valid()) return Raster();
  const std::size_t sampleBytes = SampleBytes(type);
  const std::size_t voxelBytes = sampleBytes * static_cast<std::size_t>(channels);
  const glm::vec3 step = StepLocked();

  for (int k = 0; k < size.z; ++k) {
    for (int j = 0; j < size.y; ++j) {
      std::uint8_t* row = result.GetScanLinePtr(j, k);
      for (int i = 0; i < size.x; ++i) {
        // Grid point 0 lies on the union's lower corner. With step 0.01, position 10 and i = 5 lie
        // 0.15 further along x.
        const glm::vec3 world = m_unionMin + glm::vec3(position + glm::ivec3(i, j, k)) * step;
        std::uint8_t* voxel = row + voxelBytes * static_cast<std::size_t>(i);
        int first = 0;
        for (const Source& source : m_sources) {
          const int own = first;
          // Advanced before the box test, so a point outside the main project still leaves the
          // attached project's channels in their own place: with 2 main channels they start at 2.
          first += source.channels;
          const glm::vec3 q = glm::vec3(source.worldToLocal * glm::vec4(world, 1.0f));
          // A point on a face lies outside.
          if (!glm::all(glm::lessThan(source.boxMin, q)) || !glm::all(glm::lessThan(q, source.boxMax))) continue;
          // A frame beyond the project's last shows its last.
          const int sourceFrame = std::min(frame, source.frames - 1);
          // From the box's units to voxels: 5.0 with voxel size 0.5 is voxel 10.
          const glm::vec3 v = q / source.voxelSize;
          for (int local = 0; local < source.channels; ++local) {
            // A fresh copy for each channel, so v stays the same whatever the call does with its
            // argument.
            glm::vec3 at = v;
            const int value = source.driver->GetValueAtPosition(sourceFrame, local, at);
            const int destination = m_stitch ? local : own + local;
            // Side by side, every channel has one source and the maximum with the zeroed sample
            // just stores the value. Stitched, the larger value wins where the boxes overlap: 40
            // and 90 give 90.
            CombineByMaximum(voxel + sampleBytes * static_cast<std::size_t>(destination), sampleBytes, value);
          }
        }
      }
    }
  }
  return result;
}

DataProvider GetCombinedDataProvider(Core* core) {
  auto reader = std::make_shared<CombinedVolumeReader>(core);
  const std::string problem = reader->GetProblem();
  // Called for its effect, not its value: GetSize reports the problem, which GetProblem does not.
  // The provider is returned in either case.
  if (!problem.empty()) reader->GetSize();
  return DataProvider(reader);
}
