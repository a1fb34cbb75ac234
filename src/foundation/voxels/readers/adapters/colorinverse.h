#pragma once
// ColorInverse: a reader's blocks with every sample inverted (bitwise
// complement for integers, 1 - v for floats).
#include <memory>

#include "foundation/voxels/readers/adapters/operator.h"

class VOXMIRA_API ColorInverse : public Operator {
 public:
  explicit ColorInverse(std::shared_ptr<IReader> source);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
};
