#pragma once
// What a seek on a presentation's timeline does before the narration
// player moves inside its narration: refuse (nothing plays, or the format
// predates seeking), end the presentation (at or past its end), or switch
// to the narration the time falls in; and which seek thumbnail a time on the
// bar shows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "misc/vfexport.h"
#include "narration/presentationfile.h"
#include "presentations/presentationorder.h"

namespace PresentationSeek {

struct Plan {
  // Refused: `error` says why and nothing changes.
  bool refused = false;
  std::string error;
  // The presentation is over (or the time lies past every narration): it
  // is cleared. `done` is then the seek's answer unless `seekInside`.
  bool clear = false;
  bool done = false;
  // The item to move to and start first, when it is not the current one.
  std::optional<std::int32_t> switchTo;
  // The narration player seeks to `remainder` within the narration then
  // playing, and its answer is the seek's.
  bool seekInside = false;
  double remainder = 0.0;
};

// `playing` is false while the manager is idle.
VOXMIRA_API Plan PlanSeek(const PresentationFile& presentation, const std::vector<float>& durations, bool playing,
                          const PresentationOrder::Indexes& at, double time);

// The thumbnail under the pointer at `time`: the first of the narration's
// seek thumbnails at or after the time within it; empty when there is none.
VOXMIRA_API Raster SeekThumbnail(const PresentationFile& presentation, const std::vector<float>& durations,
                                 float time);

}  // namespace PresentationSeek
