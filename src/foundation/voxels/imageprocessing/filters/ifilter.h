#pragma once
// A filter over an image on the GPU whose result the CPU needs: configured
// by its setters, applied on the frame thread, the result read back into a
// raster. Filters that can run without waiting for the GPU override the
// asynchronous trio; the others refuse it.
#include <memory>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class Raster;

class VOXMIRA_API IFilter {
 public:
  // threshold: normalised intensity in [1/255, 1].
  IFilter(const glm::vec3& voxelSize, float threshold) : m_voxelSize(voxelSize), m_threshold(threshold) {}
  virtual ~IFilter() = default;
  IFilter(const IFilter&) = delete;
  IFilter& operator=(const IFilter&) = delete;

  virtual void Apply(std::shared_ptr<Raster>& result) = 0;
  virtual void StartAsync();
  virtual bool IsAsyncDone();
  virtual void FinishAsync();

  const glm::vec3& GetVoxelSize() const { return m_voxelSize; }
  float GetThreshold() const { return m_threshold; }

 protected:
  // The finest-level voxel size of the project.
  glm::vec3 m_voxelSize;
  float m_threshold;
};
