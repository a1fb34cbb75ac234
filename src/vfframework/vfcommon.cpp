/*
 * Raises an integer to a power by walking the exponent's bits from the lowest up.
 */
#include "vfframework/vfcommon.h"

#include <cstdint>

#include "vfframework/vfassert.h"

int ipow(int base, int exponent) {
  const int exp = exponent;
  if (exp < 0) {
    VXASSERT(exp >= 0, "Exponent of ipow must be > 0");
    return 0;
  }
  // Unsigned, so that overflow wraps instead of being undefined.
  std::uint32_t result = 1;
  std::uint32_t square = static_cast<std::uint32_t>(base);
  // For 3^5 the bits 101 pick the squares 3 and 81, giving 243.
  for (std::uint32_t e = static_cast<std::uint32_t>(exp); e != 0; e >>= 1) {
    if (e & 1u) result *= square;
    square *= square;
  }
  return static_cast<int>(result);
}
