/*
 * Turns a bar's room length into a round count, its text and the length that shows exactly that
 * count. Read converts the length to metres (or voxels), picks the display unit and rounds, then
 * runs the conversion backwards from the rounded count. No state is kept between calls.
 */
#include "foundation/measuringtoolmanager/scalebarrules.h"

#include <algorithm>
#include <cmath>

namespace ScaleBarRules {

namespace {
// Below this every step of the rounding stays inside an int.
constexpr double k_largestRoundable = 2.0e9;
}  // namespace

VoxelUnit FromVoxelUnit(const std::string& unit) {
  // "??" is what a project that never stored a unit answers.
  if (unit.empty() || unit == "??") return {1.0, true};
  if (unit == "nm") return {1e-9, false};
  if (unit == "\xCE\xBCm") return {1e-6, false};
  if (unit == "mm") return {0.001, false};
  if (unit == "cm") return {0.01, false};
  return {1.0, false};
}

Display DisplayOf(double metres, bool voxels) {
  if (voxels) return {"voxels", 1.0};
  if (metres < 1e-6) return {"nm", 1e9};
  if (metres < 0.001) return {"\xCE\xBCm", 1e6};
  if (metres < 0.01) return {"mm", 1000.0};
  if (metres < 1.0) return {"cm", 100.0};
  return {"", 1.0};
}

bool Round(double value, int& rounded) {
  // The negated test also rejects NaN, which fails every comparison, before the casts to int.
  if (!(value >= 0.0) || value >= k_largestRoundable) return false;
  double d = value;
  const int whole = static_cast<int>(value);
  if (whole / 100 != 0) {
    // Integer division drops the remainder, so half a step is added first: 104.6 becomes 105, then
    // 110.
    d = (static_cast<int>(value + 0.5) + 5) / 10 * 10;
  } else if (whole / 10 != 0) {
    d = static_cast<int>(static_cast<int>(value + 0.5) + 2.5) / 5 * 5;
  }
  rounded = static_cast<int>(d + 0.5);
  return true;
}

bool Read(double roomLength, double roomPerUnit, const std::string& voxelUnit, Reading& reading) {
  if (!(roomPerUnit > 0.0) || !std::isfinite(roomPerUnit)) return false;
  const VoxelUnit unit = FromVoxelUnit(voxelUnit);
  const double metres = roomLength * unit.metres / roomPerUnit;
  const Display display = DisplayOf(metres, unit.voxels);
  int value = 0;
  if (!Round(metres * display.factor, value)) return false;
  value = std::max(value, 1);
  reading.value = value;
  reading.text = std::to_string(value) + " " + (*display.unit != '\0' ? display.unit : "m");
  // At 10 room units per mm, 0.52 is 5.2e-5 m, reads 50 μm and comes back as 0.5.
  reading.roomLength = roomPerUnit * value / (display.factor * unit.metres);
  return true;
}

}  // namespace ScaleBarRules
