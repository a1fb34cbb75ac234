#pragma once
// Statistics of every mask of a project, per mask id and time frame: voxel
// count, physical volume, marching-cubes surface area, sphericity,
// centroid, and per channel the minimum, maximum, sum, mean and sample
// variance of the image under the mask. Optionally, in stereology mode,
// masks touching the three lower faces of the box are excluded (unbiased
// counting frame). The results can be written as a CSV file (Latin-1).
//
// Threads: Calculate runs on the caller's thread; Stop and the getters may
// be called from any thread meanwhile (the status is polled once per image
// row).
#include <array>
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/project.h"
#include "misc/vfexport.h"

struct MaskStat {
  std::int32_t timepoint = 0;
  std::int32_t maskId = 0;
  std::uint64_t voxelCount = 0;
  double voxelVolumes = 0.0;
  double area = 0.0;
  double sphericity = 0.0;
  // Per channel R, G, B, A: min, max, sum, mean, running sum of squared
  // deviations, variance.
  double minR = 0, maxR = 0, sumR = 0, meanR = 0, sumSqrsR = 0, varianceR = 0;
  double minG = 0, maxG = 0, sumG = 0, meanG = 0, sumSqrsG = 0, varianceG = 0;
  double minB = 0, maxB = 0, sumB = 0, meanB = 0, sumSqrsB = 0, varianceB = 0;
  double minA = 0, maxA = 0, sumA = 0, meanA = 0, sumSqrsA = 0, varianceA = 0;
  // In voxels, relative to the centre of the box.
  double centroidX = 0, centroidY = 0, centroidZ = 0;
  std::int32_t numChannels = 0;
  double voxelPositionsFromCenterSum[3] = {0, 0, 0};
  bool exclude = false;
};

enum class MaskStatsStatus : std::int32_t { Idle = 0, Running = 1, Finished = 2, StopRequested = 3 };

class VOXMIRA_API MaskStatsCalculator {
 public:
  explicit MaskStatsCalculator(ProjectIO::Project project);
  MaskStatsCalculator(const MaskStatsCalculator& other);
  MaskStatsCalculator& operator=(const MaskStatsCalculator& other);

  // The whole calculation, frame by frame; false when stopped, when fewer
  // voxels than the box holds could be visited, or when the calculator has
  // calculated before (it calculates once). Only the whole volume can be
  // measured: regions of interest are not kept by the project store yet.
  bool Calculate(const std::string& experiment, bool wholeVolume, int roiId = 0);
  void Stop() { m_status.store(static_cast<std::int32_t>(MaskStatsStatus::StopRequested)); }
  void SetIsStereology(bool stereology) { m_isStereology = stereology; }

  MaskStatsStatus GetMaskStatisticsStatus() const { return static_cast<MaskStatsStatus>(m_status.load()); }
  double GetFrameProgress() const { return m_frameProgress.load(); }
  std::uint64_t GetNumVoxelsProcessed() const { return m_numVoxelsProcessed.load(); }
  std::uint64_t GetTotalVoxelCount() const { return m_totalVoxelCount.load(); }
  const std::vector<MaskStat>& GetResults() const { return m_stats; }

  // No file for no results (true); false when the file cannot be written.
  bool ExportResultsToCSV(const std::string& path);

  // The marching-cubes surface area of each of the 256 cube configurations
  // (bit i set: corner i inside) for voxels of `voxelSize`.
  static std::array<double, 256> SurfaceAreaTable(const glm::vec3& voxelSize);

 private:
  struct Box {
    glm::vec3 position{0.0f};
    glm::vec3 size{0.0f};
    glm::vec3 farCorner{0.0f};
    glm::dvec3 centre{0.0};
    double voxelVolume = 1.0;
  };
  struct Faces {
    glm::bvec3 low{false};
    glm::bvec3 high{false};
  };
  std::size_t Entry(std::int32_t maskId, std::int32_t timepoint, std::size_t hint);
  void AddSurfaceAreaNearVoxel(const std::uint16_t* mask, const glm::ivec3& voxel, const glm::ivec3& maskSize,
                               int timepoint, const std::pair<glm::bvec3, glm::bvec3>& boxFaces);
  template <typename T>
  bool AccumulateBlock(const Raster& crop, int channels, const Raster& mask, const glm::vec3& maskOrigin,
                       const glm::vec3& maskScale, const glm::ivec3& n, const Faces& faces,
                       const glm::vec3& blockPosition, int timepoint, const Box& box);
  void Refresh();

  ProjectIO::Project m_project;
  std::atomic<std::int32_t> m_status{static_cast<std::int32_t>(MaskStatsStatus::Idle)};
  std::atomic<std::uint64_t> m_numVoxelsProcessed{0};
  std::atomic<std::uint64_t> m_totalVoxelCount{0};
  std::vector<MaskStat> m_stats;
  std::array<double, 256> m_surfaceAreaTable{};
  std::set<std::uint16_t> m_cornerLabelSet;
  std::uint16_t m_cornerLabels[8] = {};
  bool m_isStereology = false;
  std::atomic<double> m_frameProgress{0.0};
};
