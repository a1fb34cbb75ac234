#include "foundation/voxels/raster/halffloat.h"

#include <cstring>

namespace HalfFloat {

float ToFloat(std::uint16_t half) {
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
  const std::uint32_t exponent = (half >> 10) & 0x1Fu;
  std::uint32_t mantissa = half & 0x3FFu;
  std::uint32_t bits = 0;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // A subnormal half is a normal float: shift the leading one into place.
    std::uint32_t shift = 0;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      ++shift;
    }
    mantissa &= 0x3FFu;
    bits = sign | ((113 - shift) << 23) | (mantissa << 13);
  }
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

std::uint16_t FromFloat(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const std::uint32_t exponent = (bits >> 23) & 0xFFu;
  const std::uint32_t mantissa = bits & 0x7FFFFFu;

  if (exponent == 0xFF) {
    if (mantissa == 0) return sign | 0x7C00u;
    // Keep the payload's top bits and force the quiet bit so NaN stays NaN.
    return static_cast<std::uint16_t>(sign | 0x7E00u | (mantissa >> 13));
  }
  // Unbiased exponent in half terms.
  const int halfExponent = static_cast<int>(exponent) - 127 + 15;
  if (halfExponent >= 0x1F) return sign | 0x7C00u;

  if (halfExponent <= 0) {
    // Subnormal or zero: the value is m x 2^-24 with the implicit one made
    // explicit; shifts beyond 24 bits leave only the rounding.
    if (halfExponent < -10) return sign;
    const std::uint32_t full = mantissa | 0x800000u;
    const int shift = 14 - halfExponent;
    std::uint32_t result = full >> shift;
    const std::uint32_t remainder = full & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (remainder > halfway || (remainder == halfway && (result & 1u))) ++result;
    return static_cast<std::uint16_t>(sign | result);
  }

  std::uint32_t result = (static_cast<std::uint32_t>(halfExponent) << 10) | (mantissa >> 13);
  const std::uint32_t remainder = mantissa & 0x1FFFu;
  // A carry out of the mantissa steps the exponent, and from the largest
  // finite value on to infinity, which is what rounding must give.
  if (remainder > 0x1000u || (remainder == 0x1000u && (result & 1u))) ++result;
  return static_cast<std::uint16_t>(sign | result);
}

}  // namespace HalfFloat
