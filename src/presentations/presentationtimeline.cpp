/*
 * Walks the list of durations with a running sum to turn a time into a narration and remainder, or
 * a narration and its elapsed time back into a time. The functions keep no state, and an empty
 * list is accepted throughout.
 */
#include "presentations/presentationtimeline.h"

#include <algorithm>
#include <cmath>

namespace PresentationTimeline {

Position LocateForSeek(const std::vector<float>& durations, double time) {
  Position position;
  position.remainder = time;
  float total = 0.0f;
  for (const float duration : durations) {
    total += duration;
    // With durations 10 and 20, time 12 gives narration 1 and remainder 2. The negated test also
    // stops at once on NaN.
    if (!(time >= static_cast<double>(total))) break;
    ++position.narration;
    position.remainder -= static_cast<double>(duration);
  }
  return position;
}

Position LocateForThumbnail(const std::vector<float>& durations, float time) {
  Position position;
  position.remainder = static_cast<double>(time);
  float total = 0.0f;
  for (const float duration : durations) {
    // The cut carries into the next sum: two durations of 10.6 give ticks at 10 and 20. Time 10.2
    // is thus in narration 1 with a remainder of about -0.4.
    total = std::trunc(total + duration);
    if (!(time >= total)) break;
    ++position.narration;
    position.remainder -= static_cast<double>(duration);
  }
  return position;
}

float TotalDuration(const std::vector<float>& durations) {
  float total = 0.0f;
  for (const float duration : durations) total += duration;
  return total;
}

float ElapsedSeconds(const std::vector<float>& durations, std::size_t narrationIndex, float narrationElapsed,
                     bool narrationRuns) {
  float elapsed = 0.0f;
  // An index past the end counts all durations instead of reading beyond them.
  const std::size_t before = std::min(narrationIndex, durations.size());
  for (std::size_t k = 0; k < before; ++k) elapsed += durations[k];
  return narrationRuns ? elapsed + narrationElapsed : elapsed;
}

}  // namespace PresentationTimeline
