/*
 * Reads each block in the source's own sample type and converts the finished raster. Each class
 * overrides GetDataType along with ReadBlock, so that the type announced is the type delivered; a
 * change to one needs the same change to the other.
 */
#include "foundation/voxels/readers/adapters/sampletypeconverters.h"

#include <utility>

ConvertorTo8Bit::ConvertorTo8Bit(std::shared_ptr<IReader> source) : Operator(std::move(source)) {}

Raster ConvertorTo8Bit::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  return ReadSource(m_source, position, size, frame).ConvertTo8Bit();
}

ConverterTo16Bit::ConverterTo16Bit(std::shared_ptr<IReader> source) : Operator(std::move(source)) {}

Raster ConverterTo16Bit::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  return ReadSource(m_source, position, size, frame).ConvertTo16Bit();
}

ConverterToFloat::ConverterToFloat(std::shared_ptr<IReader> source) : Operator(std::move(source)) {}

Raster ConverterToFloat::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  return ReadSource(m_source, position, size, frame).ConvertToFloat();
}
