#pragma once
// How a length becomes the round number and unit a scale bar shows: the
// room's gauge beside the data and the bar of captured images read their
// lengths alike, so both take their units and rounding from here.
#include <string>

#include "misc/vfexport.h"

namespace ScaleBarRules {

// What one unit of a project's voxel unit is in metres. The unit is
// compared byte for byte ("μm" is CE BC 6D); a project without a unit
// (empty, or the store's "??") counts in voxels (1 each), any other unit as
// metres.
struct VoxelUnit {
  double metres = 1.0;
  bool voxels = false;
};
VOXMIRA_API VoxelUnit FromVoxelUnit(const std::string& unit);

// The unit a length of `metres` is shown in, and what turns metres into
// it: nm below 1e-6, μm below 1e-3, mm below 0.01, cm below 1, and from one
// metre on no unit text at all (factor 1); in voxels always "voxels".
struct Display {
  const char* unit = "";
  double factor = 1.0;
};
VOXMIRA_API Display DisplayOf(double metres, bool voxels);

// `value` in the shown unit rounded as the bar shows it: three or more
// digits to the nearest ten, two to the nearest five, fewer to the nearest
// whole number (0 below one half). False, with `rounded` untouched, for a
// value that is negative, not a number or too large for a whole number.
VOXMIRA_API bool Round(double value, int& rounded);

// What the room's bar reads when it is `roomLength` long in a project shown
// at `roomPerUnit` room units per project unit in `voxelUnit`: the round
// count of at least 1 (a bar rounded to nothing could never grow again),
// its text ("50 μm"; metres are "m") and the room length that shows exactly
// that count. False when the length has no reading (not a number, no room
// scale, too long for a whole number).
struct Reading {
  int value = 0;
  std::string text;
  double roomLength = 0.0;
};
VOXMIRA_API bool Read(double roomLength, double roomPerUnit, const std::string& voxelUnit, Reading& reading);

}  // namespace ScaleBarRules
