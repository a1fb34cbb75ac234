#pragma once
// LinearTransform: a reader's blocks with every sample v replaced by
// v * factor + offset (integers truncated and, for 8 and 16 bit, clamped).
#include <memory>

#include "foundation/voxels/readers/adapters/operator.h"

class VOXMIRA_API LinearTransform : public Operator {
 public:
  LinearTransform(std::shared_ptr<IReader> source, float factor, float offset);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;

 private:
  float m_factor;
  float m_offset;
};
