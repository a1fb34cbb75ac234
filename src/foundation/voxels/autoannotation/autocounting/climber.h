#pragma once
// The peak search of automatic counting. Climbers start on a grid spaced by
// the object size over a tile's 8-bit distance map and move uphill until
// they settle; where they settle on a value of 128 or more is a candidate.
// The candidates of many climbers and neighbouring tiles are then merged so
// that each object gives one point. Points are physical and centred on the
// volume (finest voxel i at i x voxel size - dimensions / 2).
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class BrickTexture;
class Raster;

class VOXMIRA_API Climber {
 public:
  // kernelSize: the object size in finest-level voxels.
  Climber(const glm::vec3& voxelSize, const glm::vec3& kernelSize);
  Climber(const Climber&) = delete;
  Climber& operator=(const Climber&) = delete;

  // The map of the next GPU climb: its texture and the same map on the CPU,
  // the tile's physical centre and the voxel scale of its brick's level.
  void SetInput(std::shared_ptr<BrickTexture> texture, std::shared_ptr<Raster> raster, const glm::vec3& centre,
                const glm::vec3& scale);

  // On the frame thread with the context current: climbs the stored input
  // with "Climber.cs" and merges the tile's candidates.
  std::vector<glm::vec3> ClimbOnGPU();
  // Reads only its arguments and the constant fields, so worker threads may
  // run it at once on one climber. No merging.
  std::vector<glm::vec3> ClimbOnCPU(const Raster& raster, const glm::vec3& centre, const glm::vec3& scale) const;
  // One point per object; advances the merge progress by 0.8 in five
  // stages.
  std::vector<glm::vec3> FilterPoints(const std::vector<glm::vec3>& points);

  // progress + stepsDone x 0.2 / stepsTotal.
  float GetProgress() const;

  // Climbers start this many voxels apart on each axis of a tile computed
  // at `scale`: the object size in voxels of that level, at least 1.
  glm::ivec3 StrideFor(const glm::vec3& scale) const;
  // The share of the union of two spheres of radius h (the object size)
  // that both hold, for centres d apart; 0 from 2h on.
  static float OverlapWeight(float d, float h);

  const glm::vec3& GetVoxelSize() const { return m_voxelSize; }
  const glm::vec3& GetKernelSize() const { return m_kernelSize; }

 private:
  void StepDone();
  void StageDone();
  void BeginStage(std::uint64_t items);

  std::shared_ptr<BrickTexture> m_inputTexture;
  std::shared_ptr<Raster> m_inputRaster;
  const glm::vec3 m_voxelSize;
  const glm::vec3 m_kernelSize;
  glm::vec3 m_scale{1.0f};
  glm::vec3 m_centre{0.0f};
  // Written by the merging thread, read by the frame thread (order: see
  // StageDone).
  std::atomic<float> m_progress{0.0f};
  std::atomic<std::uint64_t> m_stepsDone{0};
  std::atomic<std::uint64_t> m_stepsTotal{1};
};
