/*
 * Reads the block from the source and inverts the raster; the sample type reported stays the
 * source's.
 */
#include "foundation/voxels/readers/adapters/colorinverse.h"

#include <utility>

ColorInverse::ColorInverse(std::shared_ptr<IReader> source) : Operator(std::move(source)) {}

Raster ColorInverse::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  return ReadSource(m_source, position, size, frame).Inverse();
}
