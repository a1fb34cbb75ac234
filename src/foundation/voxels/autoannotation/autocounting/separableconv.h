#pragma once
// The first filter of a counting tile: a region of one channel of an octree
// brick, thresholded and smoothed along x, y and z in turn (one pass per
// axis, all on the GPU), read back once as an 8-bit image. The passes and
// their model are in docs/autocounting.md.
#include <memory>

#include <glm/vec3.hpp>

#include "foundation/voxels/imageprocessing/filters/ifilter.h"

class BrickTexture;

class VOXMIRA_API SeparableConv : public IFilter {
 public:
  SeparableConv(const glm::vec3& voxelSize, float threshold);
  ~SeparableConv() override;

  // The object size in finest-level voxels.
  void SetKernelSize(const glm::vec3& kernelSize) { m_kernelSize = kernelSize; }
  void SetChannel(int channel) { m_channel = channel; }
  // The region's first voxel inside the brick, its size (multiples of 4)
  // and the voxel scale of the brick's level.
  void SetRegion(const glm::ivec3& offset, const glm::ivec3& size, const glm::vec3& scale);
  // Not owned; must stay alive until Apply returns.
  void SetInputTexture(BrickTexture* texture) { m_inputTexture = texture; }
  void SetOutputTexture(std::shared_ptr<BrickTexture> texture) { m_outputTexture = std::move(texture); }
  void ClearInputs();

  // A new 8-bit raster of the region's size; the output texture holds the
  // same image.
  void Apply(std::shared_ptr<Raster>& result) override;

  // Taps of the smoothing along each axis at the input's level: the object
  // size in that level's voxels made odd, at least 1.
  static glm::ivec3 KernelTaps(const glm::vec3& kernelSize, const glm::vec3& scale);

  const glm::ivec3& GetResultSize() const { return m_resultSize; }

 private:
  glm::vec3 m_kernelSize{0.0f};
  glm::vec3 m_scale{0.0f};
  glm::ivec3 m_resultSize{0};
  glm::ivec3 m_offset{0};
  int m_channel = 0;
  BrickTexture* m_inputTexture = nullptr;
  std::shared_ptr<BrickTexture> m_outputTexture;
};
