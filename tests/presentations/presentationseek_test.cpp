// What a seek on a presentation's timeline does before the narration player
// moves inside a narration, over the cases a viewer meets (narrations of
// 10.5 and 20.25 s, the end, negative and non-finite times, an old format,
// a learning module playing), and which thumbnail the seek bar shows.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "presentations/presentationseek.h"

namespace {

using PresentationOrder::Indexes;
using ItemType = PresentationFile::PresentationItemType;
constexpr ItemType N = ItemType::NarrationItem;
constexpr ItemType M = ItemType::LearningModuleItem;

// The version goes in unmasked, so a case can set the top bit as 0x8005 does and still be treated
// as format 5. The narrations are default-made and carry no length; the tests hand the lengths
// over separately.
PresentationFile Presentation(std::uint16_t version, std::vector<ItemType> order, std::size_t narrations) {
  PresentationFile p;
  p.header.formatVersion = version;
  p.presentationOrder = std::move(order);
  p.narrations.resize(narrations);
  return p;
}

// A picture told apart by its width.
Raster Marked(int width) { return Raster::ConstructEmpty(Raster::R8, glm::ivec3(width, 1, 1)); }

TEST(PresentationSeek, WhereASeekGoesAndWhatItDoesFirst) {
  // Both lengths and their sum, 30.75, are exact in binary floating point, so the cases at 10.5
  // and 30.75 hit the boundary itself and not a rounded neighbour.
  const std::vector<float> durations = {10.5f, 20.25f};
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::uint16_t version;
    std::vector<ItemType> order;
    bool playing;
    // In the order presentation, narration, learning module. {1, 1, 0} within {N, M, N} means the
    // module is current with one narration behind it, so a seek to 3.0 has to switch back to item
    // 0.
    Indexes at;
    // Seconds on the whole timeline: 12.0 is the 10.5 s of the first narration plus 1.5 s of the
    // second.
    double time;
    bool refused;
    const char* error;
    bool clear;
    // An index into the order, not into the narrations: in {N, M, N} a seek to 11.0 expects 2,
    // although the narration there is number 1.
    int switchTo;  // -1: none
    bool seekInside;
    // Seconds into the target narration, compared only where seekInside is expected; elsewhere the
    // 0.0 is filler.
    double remainder;
  };
  const Case cases[] = {
      {"into the second narration", 5, {N, N}, true, {0, 0, 0}, 12.0, false, "", false, 1, true, 1.5},
      {"inside the one that plays", 5, {N, N}, true, {1, 1, 0}, 12.0, false, "", false, -1, true, 1.5},
      {"exactly the end", 5, {N, N}, true, {0, 0, 0}, 30.75, false, "", true, -1, false, 0.0},
      {"past the end", 5, {N, N}, true, {0, 0, 0}, 99.0, false, "", true, -1, false, 0.0},
      {"infinity is the end", 5, {N, N}, true, {1, 1, 0}, inf, false, "", true, -1, false, 0.0},
      {"before the start", 5, {N, N}, true, {0, 0, 0}, -1.0, false, "", false, -1, true, -1.0},
      {"exactly a boundary", 4, {N, N}, true, {0, 0, 0}, 10.5, false, "", false, 1, true, 0.0},
      {"while the module runs", 5, {N, M, N}, true, {1, 1, 0}, 3.0, false, "", false, 0, true, 3.0},
      {"to the narration after a module", 5, {N, M, N}, true, {0, 0, 0}, 11.0, false, "", false, 2, true, 0.5},
      {"an enciphered format 5", 0x8005, {N, N}, true, {0, 0, 0}, 12.0, false, "", false, 1, true, 1.5},
      {"format 3", 3, {N, N}, true, {0, 0, 0}, 12.0, true, "Narration file with version 3 does not support seeking.",
       false, -1, false, 0.0},
      {"an enciphered format 2", 0x8002, {}, true, {0, 0, 0}, 1.0, true,
       "Narration file with version 2 does not support seeking.", false, -1, false, 0.0},
      {"nothing plays", 5, {N, N}, false, {0, 0, 0}, 12.0, true, "Presentation is not in correct state for seeking.",
       false, -1, false, 0.0},
  };
  for (const Case& c : cases) {
    const PresentationSeek::Plan plan =
        PresentationSeek::PlanSeek(Presentation(c.version, c.order, 2), durations, c.playing, c.at, c.time);
    EXPECT_EQ(plan.refused, c.refused) << c.what;
    EXPECT_EQ(plan.error, c.error) << c.what;
    EXPECT_EQ(plan.clear, c.clear) << c.what;
    // No valid index is -1, so this one comparison catches a missing switch, a needless one and a
    // switch to the wrong item.
    EXPECT_EQ(plan.switchTo.value_or(-1), c.switchTo) << c.what;
    EXPECT_EQ(plan.seekInside, c.seekInside) << c.what;
    if (c.seekInside) {
      EXPECT_DOUBLE_EQ(plan.remainder, c.remainder) << c.what;
    }
    if (c.clear) {
      EXPECT_TRUE(plan.done) << c.what;
    }
  }
}

TEST(PresentationSeek, ANaNTimeIsTheStart) {
  // Playback stands in the second narration, so landing at the start shows up as a switch to item
  // 0. With {0, 0, 0} no switch would be due and the check would prove less.
  const PresentationSeek::Plan plan = PresentationSeek::PlanSeek(Presentation(5, {N, N}, 2), {10.5f, 20.25f}, true,
                                                                 Indexes{1, 1, 0}, std::nan(""));
  EXPECT_FALSE(plan.clear);
  EXPECT_EQ(plan.switchTo.value_or(-1), 0);
  // The narration player takes a NaN as its start.
  EXPECT_TRUE(plan.seekInside);
}

TEST(PresentationSeek, TheBarShowsTheThumbnailAtOrAfterTheTime) {
  PresentationFile p = Presentation(5, {N, N}, 2);
  // Times count from the start of their own narration. The width is the time in the first
  // narration and 20 plus the time in the second, so it names both the narration and the
  // thumbnail.
  p.narrations[0].seekThumbnails = {{5.0, Marked(5)}, {10.0, Marked(10)}};
  p.narrations[1].seekThumbnails = {{0.0, Marked(20)}, {3.0, Marked(23)}};
  const std::vector<float> durations = {10.5f, 20.25f};
  struct Case {
    float time;
    int width;  // 0: none
  };
  // 10.2 lies past the first tick (10 on the bar's whole-second walk): the
  // second narration at -0.3, whose first thumbnail shows.
  const Case cases[] = {{10.2f, 20}, {9.9f, 10}, {4.0f, 5}, {12.0f, 23}, {14.0f, 0}, {31.0f, 0}};
  // 9.9 passes the thumbnail at 5 and takes the one at 10. 12.0 is 1.5 s into the second narration
  // and takes the one at 3, while 14.0 is 3.5 s in, past its last thumbnail, and shows none.
  for (const Case& c : cases) {
    const Raster shown = PresentationSeek::SeekThumbnail(p, durations, c.time);
    EXPECT_EQ(shown.GetSize().x, c.width) << c.time;
  }
  // Without narrations the answer is the same empty raster as for a time past the end.
  EXPECT_EQ(PresentationSeek::SeekThumbnail(Presentation(5, {}, 0), {}, 1.0f).GetSize().x, 0);
}

}  // namespace
