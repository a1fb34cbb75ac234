#pragma once
// IEEE 754 binary16 <-> binary32 in software, exact in both directions where
// the value fits: float to half rounds to the nearest even, keeps
// subnormals, overflows to infinity and keeps NaN a (quiet) NaN.
#include <cstdint>

namespace HalfFloat {

float ToFloat(std::uint16_t half);
std::uint16_t FromFloat(float value);

}  // namespace HalfFloat
