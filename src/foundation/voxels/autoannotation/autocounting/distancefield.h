#pragma once
// The second filter of a counting tile: the thresholded 8-bit image becomes,
// in place, an 8-bit map of each object voxel's distance to the nearest
// background voxel (128 and up inside objects, 0 on the background), found
// by jump flooding on the GPU. The mapping is in docs/autocounting.md.
#include <memory>
#include <vector>

#include "foundation/voxels/imageprocessing/filters/ifilter.h"

class BrickTexture;

class VOXMIRA_API DistanceField : public IFilter {
 public:
  DistanceField(const glm::vec3& voxelSize, float threshold);
  ~DistanceField() override;

  // The image on the GPU and the same image on the CPU (8-bit); Apply
  // overwrites both with the distance map.
  void SetInputTexture(std::shared_ptr<BrickTexture> texture) { m_inputTexture = std::move(texture); }
  void SetInputRaster(std::shared_ptr<Raster> raster) { m_inputRaster = std::move(raster); }
  void ClearInputs();

  // The input raster itself (shared, not copied), now the distance map.
  void Apply(std::shared_ptr<Raster>& result) override;

  // The jump strides of an input of size n, in pass order: halved (rounded
  // up) on each axis until (1, 1, 1); none when n.x + n.y + n.z < 4.
  static std::vector<glm::ivec3> JumpStrides(const glm::ivec3& n);

 private:
  std::shared_ptr<BrickTexture> m_inputTexture;
  std::shared_ptr<Raster> m_inputRaster;
};
