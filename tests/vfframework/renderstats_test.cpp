#include <gtest/gtest.h>

#include "vfframework/renderstats.h"

namespace {

TEST(RenderStats, RateChangesOnlyOnceMoreThanASecondHasGathered) {
  RenderStats stats;
  for (int frame = 1; frame <= 4; ++frame) {
    stats.EndFrame(0.25f);
    EXPECT_EQ(stats.GetFPS(), 0.0f) << "frame " << frame;  // 1.0 s is not more than a second
  }
  stats.EndFrame(0.25f);
  EXPECT_FLOAT_EQ(stats.GetFPS(), 4.0f);  // 5 frames over 1.25 s
  // A new interval starts from nothing: the rate holds until it ends.
  stats.EndFrame(0.5f);
  EXPECT_FLOAT_EQ(stats.GetFPS(), 4.0f);
  stats.EndFrame(0.6f);
  EXPECT_FLOAT_EQ(stats.GetFPS(), 2.0f / 1.1f);
}

TEST(RenderStats, CountsOfAFrameAreReadableOnlyAfterItEnds) {
  RenderStats stats;
  stats.AddDrawCall();
  stats.AddDrawCall();
  stats.AddTriangles(7);
  stats.AddTriangles(5);
  EXPECT_EQ(stats.GetDrawCalls(), 0);
  EXPECT_EQ(stats.GetTriangles(), 0);
  stats.EndFrame(0.01f);
  EXPECT_EQ(stats.GetDrawCalls(), 2);
  EXPECT_EQ(stats.GetTriangles(), 12);
  stats.EndFrame(0.01f);
  EXPECT_EQ(stats.GetDrawCalls(), 0);
  EXPECT_EQ(stats.GetTriangles(), 0);
}

TEST(RenderStats, OneInstanceServesTheProcess) {
  EXPECT_EQ(&RenderStats::GetInstance(), &RenderStats::GetInstance());
}

}  // namespace
