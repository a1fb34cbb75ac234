/*
 * Turns a time on the presentation's timeline into a plan for the caller to carry out, or into a
 * thumbnail, without changing the presentation. Both functions first locate the narration the time
 * falls in, then work with the remainder inside it. The seek checks run in a fixed order: playing,
 * past the end, format version, then the target narration.
 */
#include "presentations/presentationseek.h"

#include <cstdio>

#include "presentations/presentationtimeline.h"

namespace PresentationSeek {

Plan PlanSeek(const PresentationFile& presentation, const std::vector<float>& durations, bool playing,
              const PresentationOrder::Indexes& at, double time) {
  Plan plan;
  if (!playing) {
    plan.refused = true;
    plan.error = "Presentation is not in correct state for seeking.";
    return plan;
  }
  const PresentationTimeline::Position position = PresentationTimeline::LocateForSeek(durations, time);
  // Tested before the version, so a time at or past the end finishes the presentation in older
  // formats too. A negative time is kept out, since with no durations the total is 0.
  if (time >= 0.0 && time >= static_cast<double>(PresentationTimeline::TotalDuration(durations))) {
    plan.clear = true;
    plan.done = true;
    return plan;
  }
  const std::uint32_t version = PresentationOrder::FormatVersion(presentation);
  if (version < 4) {
    char text[96];
    std::snprintf(text, sizeof text, "Narration file with version %u does not support seeking.", version);
    plan.refused = true;
    plan.error = text;
    return plan;
  }
  // Happens when there are more durations than narrations, for example three against two. `done`
  // stays false here, so the inner seek still gives the answer.
  if (position.narration >= presentation.narrations.size()) {
    plan.clear = true;
  } else {
    const std::optional<std::int32_t> j = PresentationOrder::PositionOfNarration(
        presentation.presentationOrder, static_cast<std::int32_t>(position.narration));
    // A narration that the play order doesn't contain causes no switch.
    if (j && *j != at.presentation) plan.switchTo = j;
  }
  plan.seekInside = true;
  plan.remainder = position.remainder;
  return plan;
}

Raster SeekThumbnail(const PresentationFile& presentation, const std::vector<float>& durations, float time) {
  if (presentation.narrations.empty()) return Raster();
  const PresentationTimeline::Position position = PresentationTimeline::LocateForThumbnail(durations, time);
  if (position.narration >= presentation.narrations.size()) return Raster();
  const auto& thumbnails = presentation.narrations[position.narration].seekThumbnails;
  // With thumbnails at 0, 5 and 10, a remainder of 6 shows the one at 10, and 11 shows none.
  const auto found = thumbnails.lower_bound(position.remainder);
  return found != thumbnails.end() ? found->second : Raster();
}

}  // namespace PresentationSeek
