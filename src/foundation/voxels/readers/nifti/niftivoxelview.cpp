#include "foundation/voxels/readers/nifti/niftivoxelview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace {

// NIfTI datatype codes (nifti1.h), spelled out so that this file does not
// need the library's headers.
constexpr int k_unknown = 0;
constexpr int k_uint8 = 2;
constexpr int k_int16 = 4;
constexpr int k_int32 = 8;
constexpr int k_float32 = 16;
constexpr int k_complex64 = 32;
constexpr int k_float64 = 64;
constexpr int k_rgb24 = 128;
constexpr int k_int8 = 256;
constexpr int k_uint16 = 512;
constexpr int k_uint32 = 768;
constexpr int k_int64 = 1024;
constexpr int k_uint64 = 1280;
constexpr int k_complex128 = 1792;
constexpr int k_rgba32 = 2304;

// Truncation toward zero that stays defined where a plain cast would not:
// NaN gives 0 and values past the 64-bit range stop at its ends. Inside the
// range the low bits are those of the plain truncation.
std::int64_t TruncateToInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}

template <typename Source, typename Target>
void CopyValues(const std::uint8_t* source, std::size_t count, bool scaled, double slope, double intercept,
                std::uint8_t* target) {
  if (!scaled && sizeof(Source) == sizeof(Target)) {
    // Same width unscaled: the stored bits are the delivered bits (signed
    // values keep their two's complement).
    std::memcpy(target, source, count * sizeof(Source));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    Source stored;
    std::memcpy(&stored, source + i * sizeof(Source), sizeof(Source));
    const std::int64_t value = scaled ? TruncateToInteger(static_cast<double>(stored) * slope + intercept)
                                      : static_cast<std::int64_t>(stored);
    const Target low = static_cast<Target>(static_cast<std::uint64_t>(value));
    std::memcpy(target + i * sizeof(Target), &low, sizeof(Target));
  }
}

template <typename Source>
void CopyToWidth(const std::uint8_t* source, std::size_t count, int outputBits, bool scaled, double slope,
                 double intercept, std::uint8_t* target) {
  switch (outputBits) {
    case 8:
      CopyValues<Source, std::uint8_t>(source, count, scaled, slope, intercept, target);
      break;
    case 16:
      CopyValues<Source, std::uint16_t>(source, count, scaled, slope, intercept, target);
      break;
    case 32:
      CopyValues<Source, std::uint32_t>(source, count, scaled, slope, intercept, target);
      break;
    default:
      break;
  }
}

}  // namespace

NIFTIVoxelView::NIFTIVoxelView(const NIFTIVoxelView& other)
    : m_typeCode(other.m_typeCode), m_slope(other.m_slope), m_intercept(other.m_intercept) {
  if (other.m_bytes && other.m_byteCount > 0) {
    m_bytes.reset(static_cast<std::uint8_t*>(std::malloc(other.m_byteCount)));
    if (!m_bytes) throw std::bad_alloc();
    std::memcpy(m_bytes.get(), other.m_bytes.get(), other.m_byteCount);
    m_byteCount = other.m_byteCount;
  }
}

NIFTIVoxelView& NIFTIVoxelView::operator=(const NIFTIVoxelView& other) {
  if (this != &other) {
    NIFTIVoxelView copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool NIFTIVoxelView::HasAccessors(int typeCode) { return typeCode == k_unknown || ElementSizeOf(typeCode) > 0; }

std::size_t NIFTIVoxelView::ElementSizeOf(int typeCode) {
  switch (typeCode) {
    case k_uint8:
    case k_int8:
      return 1;
    case k_int16:
    case k_uint16:
      return 2;
    case k_rgb24:
      return 3;
    case k_int32:
    case k_uint32:
    case k_float32:
    case k_rgba32:
      return 4;
    case k_float64:
    case k_int64:
    case k_uint64:
    case k_complex64:
      return 8;
    case k_complex128:
      return 16;
    default:
      return 0;
  }
}

void NIFTIVoxelView::Assign(int typeCode, double slope, double intercept, Buffer bytes, std::size_t byteCount) {
  m_typeCode = typeCode;
  m_slope = std::isfinite(slope) ? slope : 0.0;
  m_intercept = std::isfinite(intercept) ? intercept : 0.0;
  m_bytes = std::move(bytes);
  m_byteCount = m_bytes ? byteCount : 0;
}

void NIFTIVoxelView::Clear() {
  m_typeCode = 0;
  m_slope = 1.0;
  m_intercept = 0.0;
  m_bytes.reset();
  m_byteCount = 0;
}

std::size_t NIFTIVoxelView::ElementCount() const {
  const std::size_t size = ElementSizeOf(m_typeCode);
  return size == 0 ? 0 : m_byteCount / size;
}

void NIFTIVoxelView::CopyElements(std::size_t first, std::size_t count, int outputBits, int colourChannels,
                                  std::uint8_t* target) const {
  const std::size_t elementSize = ElementSizeOf(m_typeCode);
  if (!m_bytes || elementSize == 0) return;
  const std::uint8_t* source = m_bytes.get() + first * elementSize;
  if (m_typeCode == k_rgb24 || m_typeCode == k_rgba32) {
    const std::size_t channels = static_cast<std::size_t>(colourChannels);
    if (channels == elementSize) {
      std::memcpy(target, source, count * elementSize);
      return;
    }
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(target + i * channels, source + i * elementSize, std::min(channels, elementSize));
    }
    return;
  }
  const bool scaled = m_slope != 0.0 && (m_slope != 1.0 || m_intercept != 0.0);
  switch (m_typeCode) {
    case k_uint8:
      CopyToWidth<std::uint8_t>(source, count, outputBits, scaled, m_slope, m_intercept, target);
      break;
    case k_int8:
      CopyToWidth<std::int8_t>(source, count, outputBits, scaled, m_slope, m_intercept, target);
      break;
    case k_int16:
      CopyToWidth<std::int16_t>(source, count, outputBits, scaled, m_slope, m_intercept, target);
      break;
    case k_uint16:
      CopyToWidth<std::uint16_t>(source, count, outputBits, scaled, m_slope, m_intercept, target);
      break;
    case k_int32:
      CopyToWidth<std::int32_t>(source, count, outputBits, scaled, m_slope, m_intercept, target);
      break;
    case k_uint32:
      CopyToWidth<std::uint32_t>(source, count, outputBits, scaled, m_slope, m_intercept, target);
      break;
    default:
      // Floating-point, complex and 64-bit types are refused by the reader
      // and never copied.
      break;
  }
}
