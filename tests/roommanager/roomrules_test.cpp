// The room's rules without a GL context: where the chairs stand for each
// table mode and count (and how a count from the session is bounded), the
// light's fades over a scripted timeline, the shared sky box value and the
// display's text lines, against scripts/room_model.py.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "roommanager/roombrightness.h"
#include "roommanager/roommanager.h"
#include "roommanager/roomseating.h"
#include "roommanager/sharedskybox.h"
#include "roommodel.h"

namespace {

struct SeatingCase {
  int mode;
  int count;
  bool shared;
  const char* what;
};

TEST(RoomSeatingTest, ChairsStandWhereTheModelPutsThem) {
  const SeatingCase cases[] = {
      {1, 0, false, "conference table, no chairs: the chair node is hidden"},
      {1, 1, false, "conference table, one chair at (-2, -1)"},
      {1, 7, false, "conference table, four on one side and three on the other"},
      {1, 10, false, "conference table, five a side"},
      {2, 12, false, "round table, the full circle"},
      {2, 5, false, "round table, part of the circle"},
      {3, 0, false, "two facing chairs, whatever the count"},
      {3, 9, false, "two facing chairs, whatever the count"},
      {0, 7, false, "no table: nothing changes"},
      {9, 7, false, "unknown mode: nothing changes"},
      {1, 200, true, "a peer's count past the conference table's ten"},
      {2, 255, true, "a peer's count past the round table's twelve"},
      {1, 11, false, "a local count past ten: still placed, within the instances"},
      {2, 40, false, "a local count past the twelve prepared instances"},
      {1, -3, false, "a negative count places nothing"},
  };
  std::vector<std::string> commands;
  for (const SeatingCase& c : cases) {
    commands.push_back("seating " + std::to_string(c.mode) + " " + std::to_string(c.count) + " " +
                       (c.shared ? "1" : "0"));
  }
  const std::vector<std::string> answers = RoomTest::AskModel(commands);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const SeatingCase& c = cases[k];
    SCOPED_TRACE(c.what);
    const auto mode = static_cast<std::uint8_t>(c.mode);
    const int count = c.shared ? RoomSeating::ClampSharedChairCount(mode, c.count) : c.count;
    const RoomSeating::Arrangement got = RoomSeating::Arrange(mode, count);
    const std::vector<std::string> want = RoomTest::Words(answers[k]);
    ASSERT_GE(want.size(), 5u);
    EXPECT_EQ(got.changes, want[0] == "1");
    EXPECT_EQ(got.conferenceTableVisible, want[1] == "1");
    EXPECT_EQ(got.roundTableVisible, want[2] == "1");
    EXPECT_EQ(got.chairsVisible, want[3] == "1");
    const std::size_t n = std::stoul(want[4]);
    ASSERT_EQ(got.chairs.size(), n);
    ASSERT_EQ(want.size(), 5 + 16 * n);
    for (std::size_t i = 0; i < n; ++i) {
      for (int e = 0; e < 16; ++e) {
        EXPECT_NEAR(got.chairs[i][e / 4][e % 4], std::stod(want[5 + 16 * i + static_cast<std::size_t>(e)]), 1e-5)
            << "chair " << i << " element " << e;
      }
    }
  }
}

TEST(RoomSeatingTest, RoundTableChairsFaceTheCentre) {
  // Independent of the model's algebra: every chair sits on the 1.3 m
  // circle, 30 degrees from the next, with its own x axis along the line to
  // the centre, as a chair at the conference table's side has its x axis
  // across the table.
  const RoomSeating::Arrangement round = RoomSeating::Arrange(RoomSeating::k_roundTable, 12);
  ASSERT_EQ(round.chairs.size(), 12u);
  const RoomSeating::Arrangement side = RoomSeating::Arrange(RoomSeating::k_conferenceTable, 1);
  const glm::vec3 across(side.chairs[0][0]);
  EXPECT_NEAR(std::abs(across.y), 1.0f, 1e-6f);
  for (int i = 0; i < 12; ++i) {
    const glm::vec3 position(round.chairs[static_cast<std::size_t>(i)][3]);
    EXPECT_NEAR(std::hypot(position.x, position.y), 1.3f, 1e-5f) << i;
    const float angle = -1.5707964f + static_cast<float>(i) * 0.5235988f;
    EXPECT_NEAR(position.x, 1.3f * std::cos(angle), 1e-5f) << i;
    EXPECT_NEAR(position.y, 1.3f * std::sin(angle), 1e-5f) << i;
    // The chair's own x axis keeps the same relation to the way in as at
    // the table's side: along the line to the centre.
    const glm::vec3 axis(round.chairs[static_cast<std::size_t>(i)][0]);
    const glm::vec3 outward = glm::normalize(position);
    EXPECT_NEAR(std::abs(glm::dot(axis, outward)), 1.0f, 1e-5f) << i;
  }
}

// One frame of a scripted timeline.
struct Frame {
  float dt;
  bool automatic;
  bool project;
  float configured;
};

std::vector<Frame> Repeat(int frames, float dt, bool automatic, bool project, float configured = 1.0f) {
  return std::vector<Frame>(static_cast<std::size_t>(frames), Frame{dt, automatic, project, configured});
}

void Append(std::vector<Frame>& timeline, const std::vector<Frame>& more) {
  timeline.insert(timeline.end(), more.begin(), more.end());
}

// Runs the timeline through RoomBrightness and the model, frame by frame.
std::vector<float> RunTimeline(const std::vector<Frame>& timeline) {
  std::vector<std::string> commands{"reset"};
  for (const Frame& f : timeline) {
    char line[128];
    std::snprintf(line, sizeof line, "brightness %.9g %d %d %.9g", f.dt, f.automatic ? 1 : 0, f.project ? 1 : 0,
                  f.configured);
    commands.emplace_back(line);
  }
  const std::vector<std::string> answers = RoomTest::AskModel(commands);
  RoomBrightness brightness;
  std::vector<float> applied;
  for (std::size_t k = 0; k < timeline.size(); ++k) {
    const Frame& f = timeline[k];
    const std::optional<float> got = brightness.Step(f.dt, f.automatic, f.project, f.configured);
    const std::vector<std::string> want = RoomTest::Words(answers[k + 1]);
    EXPECT_EQ(want.size(), 2u) << answers[k + 1];
    if (want.size() != 2) break;
    EXPECT_EQ(brightness.GetState(), std::stoi(want[1])) << "frame " << k;
    if (want[0] == "-") {
      EXPECT_FALSE(got.has_value()) << "frame " << k;
    } else {
      EXPECT_TRUE(got.has_value()) << "frame " << k;
      if (got) EXPECT_NEAR(*got, std::stof(want[0]), 1e-6f) << "frame " << k;
    }
    applied.push_back(got.value_or(std::nanf("")));
  }
  return applied;
}

constexpr float k_frame = 1.0f / 60.0f;

TEST(RoomBrightnessTest, OpeningAProjectDimsToPointFourInThreeSeconds) {
  // Bright for 4 s, then a project for 3.5 s.
  std::vector<Frame> timeline = Repeat(240, k_frame, true, false);
  Append(timeline, Repeat(210, k_frame, true, true));
  const std::vector<float> applied = RunTimeline(timeline);
  // Nothing is applied while bright, nor on the frame the project appears.
  for (int k = 0; k <= 240; ++k) EXPECT_TRUE(std::isnan(applied[static_cast<std::size_t>(k)])) << k;
  // The fade runs from the frame after: 1.5 s in it is halfway.
  EXPECT_NEAR(applied[240 + 90], 0.7f, 0.002f);
  // 0.4 is reached once the fade's three seconds are over, and then held
  // without being applied again.
  std::size_t last = 0;
  for (std::size_t k = 0; k < applied.size(); ++k) {
    if (!std::isnan(applied[k])) last = k;
  }
  EXPECT_FLOAT_EQ(applied[last], 0.4f);
  EXPECT_NEAR(static_cast<float>(last - 240) * k_frame, 3.0f, 2.5f * k_frame);
  EXPECT_GT(applied[last - 1], 0.4f);
}

TEST(RoomBrightnessTest, ClosingHalfwayBrightensFromWhereTheFadeWas) {
  std::vector<Frame> timeline = Repeat(240, k_frame, true, false);
  Append(timeline, Repeat(91, k_frame, true, true));   // 1.5 s of dimming
  Append(timeline, Repeat(120, k_frame, true, false));  // closed for 2 s
  const std::vector<float> applied = RunTimeline(timeline);
  const std::size_t closed = 240 + 91;
  // The closing frame still applies the dimming value, about 0.7, and
  // turns round; the next frames brighten from there.
  EXPECT_NEAR(applied[closed], 0.7f, 0.005f);
  EXPECT_NEAR(applied[closed + 1], 0.7f, 0.03f);
  EXPECT_GT(applied[closed + 1], applied[closed] - 0.001f);
  // 1.0 after 1.5 s more, not before.
  EXPECT_LT(applied[closed + 85], 1.0f);
  EXPECT_FLOAT_EQ(applied[closed + 92], 1.0f);
}

TEST(RoomBrightnessTest, ConfiguredLevelIsAppliedOnceAndAgainOnlyWhenItChanges) {
  std::vector<Frame> timeline = Repeat(10, k_frame, true, false);
  Append(timeline, Repeat(5, k_frame, false, false, 0.6f));
  Append(timeline, Repeat(5, k_frame, false, false, 0.8f));
  Append(timeline, Repeat(3, k_frame, false, false, std::nanf("")));
  Append(timeline, Repeat(3, k_frame, false, false, 1.0f));  // back where the room is: nothing
  Append(timeline, Repeat(3, k_frame, false, true, 0.8f));
  // Automatic again with a project shown: the dimming starts over.
  Append(timeline, Repeat(30, k_frame, true, true));
  const std::vector<float> applied = RunTimeline(timeline);
  int appliedFrames = 0;
  for (std::size_t k = 10; k < 29; ++k) appliedFrames += std::isnan(applied[k]) ? 0 : 1;
  EXPECT_EQ(appliedFrames, 4);  // 0.6, 0.8, 1.0 and 0.8 once each
  EXPECT_FLOAT_EQ(applied[10], 0.6f);
  EXPECT_FLOAT_EQ(applied[15], 0.8f);
  EXPECT_FLOAT_EQ(applied[23], 1.0f);
  EXPECT_FLOAT_EQ(applied[26], 0.8f);
}

TEST(SharedSkyboxTest, ValueDecodesToIndexAndKeepFlag) {
  const int values[] = {-10, 11, -2, -1, 0, 3, 8, -9, 15, -16};
  std::vector<std::string> commands;
  for (int v : values) commands.push_back("skybox " + std::to_string(v));
  const std::vector<std::string> answers = RoomTest::AskModel(commands);
  for (std::size_t k = 0; k < std::size(values); ++k) {
    const SharedSkybox got = SharedSkybox::Decode(values[k]);
    EXPECT_EQ(std::to_string(got.index) + " " + (got.keepFloorAndDisplay ? "1" : "0"), answers[k]) << values[k];
  }
  EXPECT_EQ(SharedSkybox::Decode(-10).index, -2);
  EXPECT_TRUE(SharedSkybox::Decode(-10).keepFloorAndDisplay);
  EXPECT_EQ(SharedSkybox::Decode(11).index, 3);
  EXPECT_TRUE(SharedSkybox::Decode(11).keepFloorAndDisplay);
}

TEST(RoomDisplayTextTest, LinesAreAppendedAndCutAt1023Characters) {
  RoomManager room;
  room.PushTextline("Frame: <c#a0a010ff>%d</c>", 7);
  const std::string longLine(1500, 'x');
  room.PushTextline("%s", longLine.c_str());
  room.PushTextline("%s", "");
  EXPECT_EQ(room.GetDisplayText(), "\nFrame: <c#a0a010ff>7</c>\n" + std::string(1023, 'x') + "\n");
}

}  // namespace
