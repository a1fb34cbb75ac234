/*
 * Maps a flat sample number to a scan line and an offset within it, so tests can fill and inspect
 * a raster without handling row padding themselves. MakeRaster allocates and then fills through
 * SetSample; GetSample repeats the same arithmetic, and the two must stay in step. Bytes instead
 * returns the raw storage, padding included.
 */
#pragma once
// Small helpers for the raster tests: samples written and read by index
// through the raster's own layout, and the oracle script's path.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectiotypes.h"
#include "support/testfiles.h"

namespace RasterTests {

inline std::string OracleCommand(const std::string& arguments) {
  return std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/raster_oracle.py") +
         " " + arguments;
}

// Sample n of the raster in voxel order (x fastest, channels interleaved),
// as a double; half floats are returned as their bit pattern.
inline double GetSample(const Raster& raster, std::size_t n) {
  ProjectIO::DataType sample;
  ProjectIO::Channels channels;
  ProjectIO::RasterTypeToDataTypeAndChannel(raster.GetDataType(), sample, channels);
  // Width and height are divisors here and below, so neither may be zero. In a 2 x 3 x 2 RGB
  // raster perRow is 6, so n = 20 gives row 3 and inRow 2, which is y = 0, z = 1: the third
  // channel of the second plane's first voxel.
  const std::size_t perRow = static_cast<std::size_t>(raster.GetSize().x) * static_cast<std::size_t>(channels);
  const std::size_t row = n / perRow;
  const std::size_t inRow = n % perRow;
  const int y = static_cast<int>(row % static_cast<std::size_t>(raster.GetSize().y));
  const int z = static_cast<int>(row / static_cast<std::size_t>(raster.GetSize().y));
  const std::uint8_t* p = raster.GetScanLinePtr(y, z);
  switch (sample) {
    case ProjectIO::UINT8:
      return p[inRow];
    case ProjectIO::UINT16:
    case ProjectIO::HALF_FLOAT: {
      std::uint16_t v;
      std::memcpy(&v, p + inRow * 2, 2);
      return v;
    }
    case ProjectIO::UINT32: {
      std::uint32_t v;
      std::memcpy(&v, p + inRow * 4, 4);
      return v;
    }
    default: {
      float v;
      std::memcpy(&v, p + inRow * 4, 4);
      return v;
    }
  }
}

// The value must fit the sample type, because converting an out-of-range double to an integer is
// undefined. For half floats it is the bit pattern as a number: 15360 stores 0x3C00, which is 1.0.
inline void SetSample(Raster& raster, std::size_t n, double value) {
  ProjectIO::DataType sample;
  ProjectIO::Channels channels;
  ProjectIO::RasterTypeToDataTypeAndChannel(raster.GetDataType(), sample, channels);
  const std::size_t perRow = static_cast<std::size_t>(raster.GetSize().x) * static_cast<std::size_t>(channels);
  const std::size_t row = n / perRow;
  const std::size_t inRow = n % perRow;
  const int y = static_cast<int>(row % static_cast<std::size_t>(raster.GetSize().y));
  const int z = static_cast<int>(row / static_cast<std::size_t>(raster.GetSize().y));
  std::uint8_t* p = raster.GetScanLinePtr(y, z);
  switch (sample) {
    case ProjectIO::UINT8:
      p[inRow] = static_cast<std::uint8_t>(value);
      break;
    case ProjectIO::UINT16:
    case ProjectIO::HALF_FLOAT: {
      const auto v = static_cast<std::uint16_t>(value);
      std::memcpy(p + inRow * 2, &v, 2);
      break;
    }
    case ProjectIO::UINT32: {
      const auto v = static_cast<std::uint32_t>(value);
      std::memcpy(p + inRow * 4, &v, 4);
      break;
    }
    default: {
      const auto v = static_cast<float>(value);
      std::memcpy(p + inRow * 4, &v, 4);
      break;
    }
  }
}

// A samples list shorter than the raster leaves the tail as ConstructEmpty made it. It must not be
// longer, since SetSample does no range check.
inline Raster MakeRaster(Raster::DataType type, glm::ivec3 size, const std::vector<double>& samples) {
  Raster raster = Raster::ConstructEmpty(type, size);
  for (std::size_t i = 0; i < samples.size(); ++i) SetSample(raster, i, samples[i]);
  return raster;
}

inline std::string Bytes(const Raster& raster) {
  return std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize());
}

}  // namespace RasterTests
