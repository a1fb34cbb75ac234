// A presentation's timeline: where seeks and thumbnails land across the
// narrations' boundaries, its length and the time now.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "presentations/presentationtimeline.h"

namespace {

using PresentationTimeline::Position;

TEST(PresentationTimeline, SeeksLandInTheNarrationThatHoldsTheTime) {
  const std::vector<float> durations = {10.5f, 20.25f};
  EXPECT_EQ(PresentationTimeline::TotalDuration(durations), 30.75f);
  struct Case {
    double time;
    std::size_t narration;
    double remainder;
  };
  const Case cases[] = {
      {12.0, 1, 1.5},      {30.75, 2, 0.0},  {-1.0, 0, -1.0},  {0.0, 0, 0.0},
      {10.5, 1, 0.0},      {10.49, 0, 10.49}, {40.0, 2, 9.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    const Position p = PresentationTimeline::LocateForSeek(durations, c.time);
    EXPECT_EQ(p.narration, c.narration);
    EXPECT_NEAR(p.remainder, c.remainder, 1e-9);
  }
  // Not a number passes no narration.
  EXPECT_EQ(PresentationTimeline::LocateForSeek(durations, std::nan("")).narration, 0u);
  EXPECT_EQ(PresentationTimeline::LocateForSeek({}, 5.0).narration, 0u);
  EXPECT_EQ(PresentationTimeline::TotalDuration({}), 0.0f);
}

TEST(PresentationTimeline, ThumbnailsCountBoundariesInWholeSeconds) {
  const std::vector<float> durations = {10.5f, 20.25f};
  struct Case {
    float time;
    std::size_t narration;
    double remainder;
  };
  const Case cases[] = {
      // The first boundary counts as 10: 10.2 is in the second narration,
      // 0.3 s before its start.
      {10.2f, 1, -0.3},
      {9.9f, 0, 9.9},
      {30.0f, 2, -0.75},
      {29.9f, 1, 19.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    const Position p = PresentationTimeline::LocateForThumbnail(durations, c.time);
    EXPECT_EQ(p.narration, c.narration);
    EXPECT_NEAR(p.remainder, c.remainder, 1e-5);
  }
}

TEST(PresentationTimeline, TheTimeNowIsTheNarrationsBeforePlusTheOneThatRuns) {
  const std::vector<float> durations = {10.0f, 20.0f, 30.0f};
  EXPECT_EQ(PresentationTimeline::ElapsedSeconds(durations, 1, 4.0f, true), 14.0f);
  // A learning module after the second narration: the start of the third.
  EXPECT_EQ(PresentationTimeline::ElapsedSeconds(durations, 2, 7.0f, false), 30.0f);
  EXPECT_EQ(PresentationTimeline::ElapsedSeconds(durations, 0, 2.5f, true), 2.5f);
  // An index past the list counts every narration once.
  EXPECT_EQ(PresentationTimeline::ElapsedSeconds(durations, 9, 0.0f, false), 60.0f);
}

}  // namespace
