#pragma once
// The random inputs the fuzzing tests feed the handlers: numbers that are
// none or infinite, and strings of any bytes.
#include <cstddef>
#include <limits>
#include <random>
#include <string>

namespace FuzzValues {

// NaN, +infinity or -infinity.
inline float NonFinite(std::mt19937& random) {
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  return values[random() % 3];
}

// `length` bytes of any value, NUL included.
inline std::string RandomBytes(std::mt19937& random, std::size_t length) {
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(random() % 256);
  return bytes;
}

}  // namespace FuzzValues
