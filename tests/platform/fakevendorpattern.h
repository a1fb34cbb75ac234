#pragma once
// What the fake SlideBook and Olympus libraries put into the planes and
// images they serve, shared by the fakes and the tests that check the
// readers' copies (tests/platform/scripts/vendor_pattern.py is the same
// formula for the end-to-end checks).
#include <cstdint>
#include <string>

namespace FakeVendor {

// Sample (x, y) of plane `plane` of channel `channel` at time point
// `timePoint`, as index `index` of capture `capture` delivers it.
inline std::uint16_t SlideBookSample(int capture, int index, int timePoint, int plane, int channel, int x, int y) {
  return static_cast<std::uint16_t>(capture * 5003 + index * 1009 + timePoint * 257 + plane * 31 + channel * 7919 +
                                    y * 101 + x * 3 + 1);
}

// The sum of the units of an image channel id, which stands for the id in
// the Olympus pattern.
inline unsigned IdSum(const std::u16string& id) {
  unsigned sum = 0;
  for (char16_t unit : id) sum += unit;
  return sum;
}

// Sample (x, y) of the Olympus image of an image channel id at wavelength
// k, plane z and time t; an image of depth d delivers its low d bytes,
// little-endian.
inline std::uint32_t OlympusSample(unsigned idSum, int k, int z, int t, int x, int y) {
  return idSum * 7919u + static_cast<unsigned>(k) * 131u + static_cast<unsigned>(z) * 31u +
         static_cast<unsigned>(t) * 1009u + static_cast<unsigned>(y) * 17u + static_cast<unsigned>(x) * 3u + 1u;
}

}  // namespace FakeVendor
