/*
 * Reads the block from the source and applies factor and offset to it; the sample type reported
 * stays the source's.
 */
#include "foundation/voxels/readers/adapters/lineartransform.h"

#include <utility>

LinearTransform::LinearTransform(std::shared_ptr<IReader> source, float factor, float offset)
    : Operator(std::move(source)), m_factor(factor), m_offset(offset) {}

Raster LinearTransform::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  return ReadSource(m_source, position, size, frame).LinearTransform(m_factor, m_offset);
}
