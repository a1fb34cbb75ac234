#pragma once
// A presentation's narrations laid end to end on one timeline: where a
// time falls (which narration, how far into it) for seeking and for the
// seek bar's thumbnails, the timeline's length and the time now. Learning
// modules take no time on it.
#include <cstddef>
#include <vector>

#include "misc/vfexport.h"

namespace PresentationTimeline {

struct Position {
  // The narration the time falls in; the count of durations when it lies
  // at or past the end.
  std::size_t narration = 0;
  // The time within that narration (negative before the timeline's start).
  double remainder = 0.0;
};

// For seeking: narration k is passed when the time is at or after the sum
// of the first k + 1 durations (summed as floats, compared as doubles).
VOXMIRA_API Position LocateForSeek(const std::vector<float>& durations, double time);
// For the thumbnail under the seek bar's pointer: the running sum is cut
// to whole seconds after each narration, as the bar's ticks are, while the
// remainder subtracts the exact durations; a time just past a tick can
// thus fall a little before the next narration's start.
VOXMIRA_API Position LocateForThumbnail(const std::vector<float>& durations, float time);
// The sum of the durations, 0 for none.
VOXMIRA_API float TotalDuration(const std::vector<float>& durations);
// The durations of the narrations before `narrationIndex`, plus
// `narrationElapsed` while that narration plays.
VOXMIRA_API float ElapsedSeconds(const std::vector<float>& durations, std::size_t narrationIndex,
                                 float narrationElapsed, bool narrationRuns);

}  // namespace PresentationTimeline
