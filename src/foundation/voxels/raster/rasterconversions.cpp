// Sample-type conversions, inversion and linear rescaling of rasters.
#include <cstring>
#include <limits>

#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/raster/rastersamples.h"
#include "vfframework/vfassert.h"

using RasterSamples::Load;
using RasterSamples::Store;

namespace {

// Nearest single-precision values to 1/255 and 1/65535, and 2^-32 exactly.
const float k_by255 = [] {
  const std::uint32_t bits = 0x3B808081u;
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}();
const float k_by65535 = [] {
  const std::uint32_t bits = 0x37800080u;
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}();
constexpr float k_by2pow32 = 2.3283064365386963e-10f;

// Runs `convert(sourceSample, resultSample)` over every sample of every row,
// rows addressed with each raster's padded stride.
template <typename Source, typename Result, typename Convert>
void ForEachSample(const Raster& source, Raster& result, Convert convert) {
  const glm::ivec3 size = source.GetSize();
  const std::size_t samples = source.GetScanLineSize() / sizeof(Source);
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      const std::uint8_t* in = source.GetScanLinePtr(y, z);
      std::uint8_t* out = result.GetScanLinePtr(y, z);
      for (std::size_t i = 0; i < samples; ++i) {
        Store<Result>(out + i * sizeof(Result), convert(Load<Source>(in + i * sizeof(Source))));
      }
    }
  }
}

Raster CopyOf(const Raster& source) {
  Raster result = Raster::ConstructEmpty(source.GetDataType(), source.GetSize());
  if (result.GetDataSize() != 0) std::memcpy(result.GetData(), source.GetData(), result.GetDataSize());
  return result;
}

// A buffer that does not match its own layout cannot be walked safely.
bool CheckLayout(const Raster& source) {
  const bool laidOut = RasterSamples::HasLayout(source);
  VXASSERT(laidOut, "Raster byte length does not match its size and type");
  return laidOut;
}

Raster NotSupported() {
  VXASSERT(false, "Data type not supported");
  return Raster();
}

Raster::DataType TypeOf(ProjectIO::DataType sample, int channels) {
  return ProjectIO::DataTypeAndChannelToRasterType(sample, static_cast<ProjectIO::Channels>(channels));
}

}  // namespace

namespace {

// Every sample as an unsigned integer of Result's width: narrower integers
// are widened unchanged, wider ones keep their high bits, floats are scaled
// by Result's maximum and truncated (defined for every input).
template <typename Result>
Raster ConvertToUnsigned(const Raster& source, ProjectIO::DataType resultSample) {
  const RasterSamples::Format format = RasterSamples::GetFormat(source.GetDataType());
  if (!CheckLayout(source)) return Raster();
  if (format.sampleType == resultSample) return CopyOf(source);
  if (format.sampleType == ProjectIO::HALF_FLOAT || format.sampleSize == 0) return NotSupported();
  Raster result = Raster::ConstructEmpty(TypeOf(resultSample, format.channels), source.GetSize());
  constexpr int k_resultBits = 8 * sizeof(Result);
  switch (format.sampleType) {
    case ProjectIO::UINT8:
      ForEachSample<std::uint8_t, Result>(source, result, [](std::uint8_t v) { return Result(v); });
      return result;
    case ProjectIO::UINT16:
      ForEachSample<std::uint16_t, Result>(source, result, [](std::uint16_t v) {
        if constexpr (k_resultBits < 16) return Result(v >> (16 - k_resultBits));
        else return Result(v);
      });
      return result;
    case ProjectIO::UINT32:
      ForEachSample<std::uint32_t, Result>(source, result,
                                           [](std::uint32_t v) { return Result(v >> (32 - k_resultBits)); });
      return result;
    case ProjectIO::FLOAT:
      ForEachSample<float, Result>(source, result, [](float v) {
        constexpr float k_scale = static_cast<float>(std::numeric_limits<Result>::max());
        return static_cast<Result>(static_cast<std::uint32_t>(RasterSamples::TruncToInt32(v * k_scale)));
      });
      return result;
    default:
      return NotSupported();  // unreachable: refused above
  }
}

}  // namespace

Raster Raster::ConvertTo8Bit() const { return ConvertToUnsigned<std::uint8_t>(*this, ProjectIO::UINT8); }

Raster Raster::ConvertTo16Bit() const { return ConvertToUnsigned<std::uint16_t>(*this, ProjectIO::UINT16); }

Raster Raster::ConvertToFloat() const {
  const RasterSamples::Format format = RasterSamples::GetFormat(m_dataType);
  if (!CheckLayout(*this)) return Raster();
  const Raster::DataType type = TypeOf(ProjectIO::FLOAT, format.channels);
  switch (format.sampleType) {
    case ProjectIO::UINT8: {
      Raster result = ConstructEmpty(type, m_size);
      ForEachSample<std::uint8_t, float>(*this, result, [](std::uint8_t v) { return static_cast<float>(v) * k_by255; });
      return result;
    }
    case ProjectIO::UINT16: {
      Raster result = ConstructEmpty(type, m_size);
      ForEachSample<std::uint16_t, float>(*this, result,
                                          [](std::uint16_t v) { return static_cast<float>(v) * k_by65535; });
      return result;
    }
    case ProjectIO::UINT32: {
      Raster result = ConstructEmpty(type, m_size);
      ForEachSample<std::uint32_t, float>(*this, result,
                                          [](std::uint32_t v) { return static_cast<float>(v) * k_by2pow32; });
      return result;
    }
    case ProjectIO::FLOAT:
      return CopyOf(*this);
    default:
      return NotSupported();
  }
}

Raster Raster::ConvertToR16Bit(int channel) const {
  VXASSERT(m_dataType != Raster::R16 && m_dataType != Raster::RHF, "This conversion is redundant.");
  const RasterSamples::Format format = RasterSamples::GetFormat(m_dataType);
  const int channels = format.channels;
  if (!CheckLayout(*this)) return Raster();
  if (format.sampleType == ProjectIO::HALF_FLOAT || format.sampleSize == 0) {
    VXASSERT(false, "Wrong data type for conversion.");
    return Raster();
  }
  VXASSERT(channel >= 0 && channel < (int)channels, "Wrong channel to extract");
  if (channel < 0 || channel >= channels) return Raster();

  Raster result = ConstructEmpty(Raster::R16, m_size);
  const std::size_t step = format.sampleSize * static_cast<std::size_t>(channels);
  const std::size_t first = format.sampleSize * static_cast<std::size_t>(channel);
  for (int z = 0; z < m_size.z; ++z) {
    for (int y = 0; y < m_size.y; ++y) {
      const std::uint8_t* in = GetScanLinePtr(y, z) + first;
      auto* out = result.GetScanLinePtr(y, z);
      for (int k = 0; k < m_size.x; ++k, in += step) {
        std::uint16_t value = 0;
        switch (format.sampleType) {
          case ProjectIO::UINT8:
            value = static_cast<std::uint16_t>(Load<std::uint8_t>(in) << 8);
            break;
          case ProjectIO::UINT16:
            value = Load<std::uint16_t>(in);
            break;
          case ProjectIO::UINT32:
            value = static_cast<std::uint16_t>(Load<std::uint32_t>(in) >> 16);
            break;
          default:  // FLOAT
            value = static_cast<std::uint16_t>(
                static_cast<std::uint32_t>(RasterSamples::TruncToInt32(Load<float>(in) * 65535.0f)));
            break;
        }
        Store<std::uint16_t>(out + static_cast<std::size_t>(k) * 2, value);
      }
    }
  }
  return result;
}

Raster Raster::Inverse() const {
  const RasterSamples::Format format = RasterSamples::GetFormat(m_dataType);
  if (!CheckLayout(*this)) return Raster();
  if (format.sampleType == ProjectIO::HALF_FLOAT || format.sampleSize == 0) return NotSupported();
  Raster result = ConstructEmpty(*this);
  switch (format.sampleType) {
    case ProjectIO::UINT8:
      ForEachSample<std::uint8_t, std::uint8_t>(*this, result, [](std::uint8_t v) { return std::uint8_t(~v); });
      break;
    case ProjectIO::UINT16:
      ForEachSample<std::uint16_t, std::uint16_t>(*this, result, [](std::uint16_t v) { return std::uint16_t(~v); });
      break;
    case ProjectIO::UINT32:
      ForEachSample<std::uint32_t, std::uint32_t>(*this, result, [](std::uint32_t v) { return ~v; });
      break;
    default:
      ForEachSample<float, float>(*this, result, [](float v) { return 1.0f - v; });
      break;
  }
  return result;
}

Raster Raster::LinearTransform(float factor, float offset) const {
  const RasterSamples::Format format = RasterSamples::GetFormat(m_dataType);
  if (!CheckLayout(*this)) return Raster();
  if (format.sampleType == ProjectIO::HALF_FLOAT || format.sampleSize == 0) return NotSupported();
  Raster result = ConstructEmpty(*this);
  switch (format.sampleType) {
    case ProjectIO::UINT8:
      ForEachSample<std::uint8_t, std::uint8_t>(*this, result, [=](std::uint8_t v) {
        return static_cast<std::uint8_t>(RasterSamples::TruncClamped(static_cast<float>(v) * factor + offset, 0, 255));
      });
      break;
    case ProjectIO::UINT16:
      ForEachSample<std::uint16_t, std::uint16_t>(*this, result, [=](std::uint16_t v) {
        return static_cast<std::uint16_t>(
            RasterSamples::TruncClamped(static_cast<float>(v) * factor + offset, 0, 65535));
      });
      break;
    case ProjectIO::UINT32:
      ForEachSample<std::uint32_t, std::uint32_t>(*this, result, [=](std::uint32_t v) {
        return static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(RasterSamples::TruncToInt64(static_cast<float>(v) * factor + offset)));
      });
      break;
    default:
      ForEachSample<float, float>(*this, result, [=](float v) { return factor * v + offset; });
      break;
  }
  return result;
}
