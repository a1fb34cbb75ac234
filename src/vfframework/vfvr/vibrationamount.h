#pragma once
// Queued vibration is counted in microseconds: strength × 1000. A negative
// or non-numeric strength queues nothing, and a huge one is held to what
// the counter can take rather than wrapping.
#include <cstdint>

namespace VF::VR {

inline std::int32_t VibrationMicroseconds(float strength) {
  const double micros = static_cast<double>(strength) * 1000.0;
  if (!(micros > 0.0)) return 0;
  return micros >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(micros);
}

}  // namespace VF::VR
