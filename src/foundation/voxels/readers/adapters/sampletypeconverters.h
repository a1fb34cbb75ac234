#pragma once
// Adapters that deliver a reader's blocks in another sample type (the raster
// conversions: 8 bit keeps the high byte, 16 bit widens 8-bit values
// unscaled, float maps the integer range onto [0, 1]).
#include <memory>

#include "foundation/voxels/readers/adapters/operator.h"

class VOXMIRA_API ConvertorTo8Bit : public Operator {
 public:
  explicit ConvertorTo8Bit(std::shared_ptr<IReader> source);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT8; }
};

class VOXMIRA_API ConverterTo16Bit : public Operator {
 public:
  explicit ConverterTo16Bit(std::shared_ptr<IReader> source);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT16; }
};

class VOXMIRA_API ConverterToFloat : public Operator {
 public:
  explicit ConverterToFloat(std::shared_ptr<IReader> source);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) override;
  ProjectIO::DataType GetDataType() const override { return ProjectIO::FLOAT; }
};
