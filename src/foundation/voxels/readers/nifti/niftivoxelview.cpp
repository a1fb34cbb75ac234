/*
 * Holds an image's voxel bytes in their stored type and turns them into unsigned integers of 8, 16
 * or 32 bits on request. Assign takes over the bytes and scaling and resets the shift; the owner
 * then asks LowestSignedValue for the lowest value and hands it to SetShift before copying.
 * CopyElements picks the source type from the type code and CopyToWidth the target type, so that
 * CopyValues runs one loop without per-element type tests. Scanning and copying share
 * ElementValue, and so agree on every scaled value.
 */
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
  // NaN compares false with both limits below and would otherwise reach the cast, which is
  // undefined for it.
  if (std::isnan(value)) return 0;
  // The literal rounds to 2^63 as a double, the first value that no longer fits. The next smaller
  // double is 2^63 - 1024, which casts without trouble.
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}

// How element values are made: the file's scaling, when it is not the
// identity, then the shift subtracted.
struct ValueRule {
  bool scaled = false;
  double slope = 1.0;
  double intercept = 0.0;
  std::int64_t shift = 0;
};

ValueRule RuleOf(double slope, double intercept, std::int64_t shift) {
  ValueRule rule;
  // A slope of 0 means that the file has no scaling, and its intercept is then ignored too. Slope
  // 1 with intercept -1024 does count as scaling: a stored 24 becomes -1000. Unscaled samples stay
  // integers throughout.
  rule.scaled = slope != 0.0 && (slope != 1.0 || intercept != 0.0);
  rule.slope = slope;
  rule.intercept = intercept;
  rule.shift = shift;
  return rule;
}

// The value before the shift, which only CopyValues subtracts. Scaled results are cut toward zero,
// not rounded: a stored 7 with slope 0.5 and intercept -5 gives -1.5 and so -1. The memcpy makes
// the read independent of the element's alignment.
template <typename Source>
std::int64_t ElementValue(const std::uint8_t* element, const ValueRule& rule) {
  Source stored;
  std::memcpy(&stored, element, sizeof(Source));
  return rule.scaled ? TruncateToInteger(static_cast<double>(stored) * rule.slope + rule.intercept)
                     : static_cast<std::int64_t>(stored);
}

template <typename Source, typename Target>
void CopyValues(const std::uint8_t* source, std::size_t count, const ValueRule& rule, std::uint8_t* target) {
  if (!rule.scaled && rule.shift == 0 && sizeof(Source) == sizeof(Target)) {
    // Same width, unscaled and unshifted: the stored bits are the delivered
    // bits.
    std::memcpy(target, source, count * sizeof(Source));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    // Wraps (as the low bits) rather than overflowing where scaling took the
    // value to the ends of the 64-bit range.
    const std::uint64_t value = static_cast<std::uint64_t>(ElementValue<Source>(source + i * sizeof(Source), rule)) -
                                static_cast<std::uint64_t>(rule.shift);
    // Subtracting the negative shift moves the range up: for int8 samples from -128 to 127 the
    // shift is -128, so -128 becomes 0 and 127 becomes 255, which still fits 8 bits.
    const Target low = static_cast<Target>(value);
    std::memcpy(target + i * sizeof(Target), &low, sizeof(Target));
  }
}

// Turns the run-time width into a compile-time target type. Any other width leaves the target
// untouched.
template <typename Source>
void CopyToWidth(const std::uint8_t* source, std::size_t count, int outputBits, const ValueRule& rule,
                 std::uint8_t* target) {
  switch (outputBits) {
    case 8:
      CopyValues<Source, std::uint8_t>(source, count, rule, target);
      break;
    case 16:
      CopyValues<Source, std::uint16_t>(source, count, rule, target);
      break;
    case 32:
      CopyValues<Source, std::uint32_t>(source, count, rule, target);
      break;
    default:
      break;
  }
}

template <typename Source>
std::int64_t LowestValue(const std::uint8_t* source, std::size_t count, const ValueRule& rule) {
  // Starting at 0 keeps the result from ever being positive: an empty array, or one without
  // negative values, gives 0 and thus no shift.
  std::int64_t lowest = 0;
  for (std::size_t i = 0; i < count; ++i) lowest = std::min(lowest, ElementValue<Source>(source + i * sizeof(Source), rule));
  return lowest;
}

}  // namespace

NIFTIVoxelView::NIFTIVoxelView(const NIFTIVoxelView& other)
    : m_typeCode(other.m_typeCode), m_slope(other.m_slope), m_intercept(other.m_intercept), m_shift(other.m_shift) {
  if (other.m_bytes && other.m_byteCount > 0) {
    // The buffer's deleter calls free, so the copy has to come from malloc as well. m_byteCount is
    // set only after the bytes are in place and stays 0 for an empty source.
    m_bytes.reset(static_cast<std::uint8_t*>(std::malloc(other.m_byteCount)));
    if (!m_bytes) throw std::bad_alloc();
    std::memcpy(m_bytes.get(), other.m_bytes.get(), other.m_byteCount);
    m_byteCount = other.m_byteCount;
  }
}

NIFTIVoxelView& NIFTIVoxelView::operator=(const NIFTIVoxelView& other) {
  if (this != &other) {
    // The copy is made first, so a failed allocation throws while this view still holds its old
    // contents. The move that follows cannot throw.
    NIFTIVoxelView copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Code 0 is let through although its element size is 0. The reader then refuses it as an
// unsupported sample type instead of throwing.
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
  // A slope of 0 makes RuleOf switch scaling off, so a damaged slope leaves the stored values as
  // they are.
  m_slope = std::isfinite(slope) ? slope : 0.0;
  m_intercept = std::isfinite(intercept) ? intercept : 0.0;
  m_bytes = std::move(bytes);
  m_byteCount = m_bytes ? byteCount : 0;
  // A shift belongs to the array it was measured on, so SetShift has to come after Assign.
  m_shift = 0;
}

void NIFTIVoxelView::Clear() {
  m_typeCode = 0;
  m_slope = 1.0;
  m_intercept = 0.0;
  m_bytes.reset();
  m_byteCount = 0;
  m_shift = 0;
}

std::size_t NIFTIVoxelView::ElementCount() const {
  const std::size_t size = ElementSizeOf(m_typeCode);
  // Integer division leaves out an incomplete element at the end of the array.
  return size == 0 ? 0 : m_byteCount / size;
}

std::int64_t NIFTIVoxelView::LowestSignedValue() const {
  if (!m_bytes) return 0;
  const ValueRule rule = RuleOf(m_slope, m_intercept, 0);
  const std::size_t count = ElementCount();
  switch (m_typeCode) {
    case k_int8: return LowestValue<std::int8_t>(m_bytes.get(), count, rule);
    case k_int16: return LowestValue<std::int16_t>(m_bytes.get(), count, rule);
    case k_int32: return LowestValue<std::int32_t>(m_bytes.get(), count, rule);
    default: return 0;
  }
}

void NIFTIVoxelView::CopyElements(std::size_t first, std::size_t count, int outputBits, int colourChannels,
                                  std::uint8_t* target) const {
  const std::size_t elementSize = ElementSizeOf(m_typeCode);
  if (!m_bytes || elementSize == 0) return;
  const std::uint8_t* source = m_bytes.get() + first * elementSize;
  // Colour elements are copied as bytes; outputBits, scaling and shift do not apply to them.
  if (m_typeCode == k_rgb24 || m_typeCode == k_rgba32) {
    const std::size_t channels = static_cast<std::size_t>(colourChannels);
    if (channels == elementSize) {
      std::memcpy(target, source, count * elementSize);
      return;
    }
    for (std::size_t i = 0; i < count; ++i) {
      // With 4 stored bytes and 3 channels, element 1 is read from byte 4 and written to byte 3,
      // and its fourth byte is dropped. Where more channels are asked for than stored, the extra
      // target bytes stay unwritten.
      std::memcpy(target + i * channels, source + i * elementSize, std::min(channels, elementSize));
    }
    return;
  }
  const ValueRule rule = RuleOf(m_slope, m_intercept, m_shift);
  switch (m_typeCode) {
    case k_uint8:
      CopyToWidth<std::uint8_t>(source, count, outputBits, rule, target);
      break;
    case k_int8:
      CopyToWidth<std::int8_t>(source, count, outputBits, rule, target);
      break;
    case k_int16:
      CopyToWidth<std::int16_t>(source, count, outputBits, rule, target);
      break;
    case k_uint16:
      CopyToWidth<std::uint16_t>(source, count, outputBits, rule, target);
      break;
    case k_int32:
      CopyToWidth<std::int32_t>(source, count, outputBits, rule, target);
      break;
    case k_uint32:
      CopyToWidth<std::uint32_t>(source, count, outputBits, rule, target);
      break;
    default:
      // Floating-point, complex and 64-bit types are refused by the reader
      // and never copied.
      break;
  }
}
