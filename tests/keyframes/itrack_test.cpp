/*
 * Pins down how a camera track keeps spans of start and duration in milliseconds and which value
 * it gives at a time, using poses that differ in x so that one number tells which span answered.
 * The table cases add spans in order, run one text command through RunAction and compare the text
 * it returns. Blending, times near the int limit and refused additions do not fit that scheme and
 * have tests of their own. Tracks are built anew for each case, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "keyframes/cameratrack.h"
#include "keyframes/keyframehost.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// A pose told apart by its x position alone.
glm::mat4 Marker(float x) { return glm::translate(glm::mat4(1.0f), glm::vec3(x, 0.0f, 0.0f)); }

struct SpanCase {
  const char* name;
  std::vector<std::pair<int, int>> added;  // start, duration; the value is the index + 1
  // What happens after adding: "at T", "move T S D", "delete T", "end", "eval T"
  std::string action;
  std::string expected;
};

// Spans come by rising start, as the map holds them, each followed by a space: {0, 100} and {1000,
// 400} give "0+100 1000+400 ". An empty track gives an empty text.
std::string Keys(const CameraTrack& track) {
  std::string text;
  for (const auto& [start, duration] : track.GetKeyFrames()) text += std::to_string(start) + "+" + std::to_string(duration) + " ";
  return text;
}

// The first word picks the command and the rest are its numbers. "add T D X" is understood too and
// adds a span with the value X. The track is changed in place, so the text describes it after the
// command.
std::string RunAction(CameraTrack& track, const std::string& action) {
  std::istringstream in(action);
  std::string verb;
  in >> verb;
  if (verb == "at") {
    int t = 0;
    in >> t;
    const auto found = track.GetKeyFrameAt(t);
    return std::to_string(found.first) + " " + std::to_string(found.second);
  }
  if (verb == "end") return std::to_string(track.GetEndTime());
  if (verb == "eval") {
    std::string out;
    // Reading fails at the end of the text and ends the loop, so one command can sample several
    // times: "eval 0 499 500 5000" gives four values.
    for (int t = 0; in >> t;) {
      std::ostringstream x;
      // A stream prints 1.0f as "1", which the expected texts rely on; std::to_string would give
      // "1.000000".
      x << track.Evaluate(t).position.x;
      out += x.str() + " ";
    }
    return out;
  }
  if (verb == "move") {
    int t = 0, s = 0, d = 0;
    in >> t >> s >> d;
    const bool moved = track.MoveKeyFrame(t, s, d);
    // The spans follow the verdict so that a refused move also shows that nothing was changed.
    return std::string(moved ? "true " : "false ") + Keys(track);
  }
  if (verb == "delete") {
    int t = 0;
    in >> t;
    track.DeleteKeyFrame(t);
    return Keys(track);
  }
  if (verb == "add") {
    int t = 0, d = 0;
    float x = 0;
    in >> t >> d >> x;
    track.AddKeyFrame(t, d, Marker(x));
    std::ostringstream values;
    // Sampling a span at its start shows whose value it now holds: after {0, 1000} and "add 200
    // 300 9" the one span left reads 0+1000=9, the old duration with the new value.
    for (const auto& [start, duration] : track.GetKeyFrames()) values << start << "+" << duration << "=" << track.Evaluate(start).position.x << " ";
    return values.str();
  }
  // Matches no expected text, so a mistyped command fails its case.
  return "unknown action " + action;
}

TEST(KeyFrameSpans, EdgeCases) {
  // Spans are half open: {100, 200} is found at 299 but not at 300. Neighbours may touch, so a 100
  // ms span may move to 900 before one at 1000 (900 + 100 = 1000), while 901 is refused. An
  // addition that begins after a span's start replaces its value if it ends before that span does,
  // as 200 + 300 = 500 does within {0, 1000} and 500 + 500 = 1000 does not.
  const std::vector<SpanCase> cases = {
      {"empty end", {}, "end", "0"},
      {"empty lookup", {}, "at 0", "-1 -1"},
      {"end of last hold", {{0, 500}, {2000, 0}}, "end", "2000"},
      {"lookup at start", {{100, 200}}, "at 100", "100 200"},
      {"lookup inside", {{100, 200}}, "at 299", "100 200"},
      {"lookup at span end, nothing there", {{100, 200}}, "at 300", "-1 -1"},
      {"lookup at span end, next starts there", {{100, 200}, {300, 50}}, "at 300", "300 50"},
      {"zero duration holds only its start", {{100, 0}}, "at 101", "-1 -1"},
      {"adding at a start keeps the duration", {{0, 1000}}, "add 0 50 9", "0+1000=9 "},
      {"adding strictly inside replaces", {{0, 1000}}, "add 200 300 9", "0+1000=9 "},
      {"adding across the end overlaps", {{0, 1000}}, "add 800 300 9", "0+1000=1 800+300=9 "},
      {"adding up to the end exactly overlaps", {{0, 1000}}, "add 500 500 9", "0+1000=1 500+500=9 "},
      {"move to own start resizes", {{0, 100}, {1000, 100}}, "move 1000 1000 400", "true 0+100 1000+400 "},
      {"move into previous span", {{0, 500}, {1000, 100}}, "move 1000 499 100", "false 0+500 1000+100 "},
      {"move onto previous start", {{0, 0}, {1000, 100}}, "move 1000 0 100", "false 0+0 1000+100 "},
      {"move to previous end", {{0, 500}, {1000, 100}}, "move 1000 500 100", "true 0+500 500+100 "},
      {"move past next start", {{0, 100}, {1000, 100}}, "move 50 901 100", "false 0+100 1000+100 "},
      {"move up to next start", {{0, 100}, {1000, 100}}, "move 50 900 100", "true 900+100 1000+100 "},
      {"move before zero", {{100, 100}}, "move 100 -1 100", "false 100+100 "},
      {"move with nothing there", {{100, 100}}, "move 250 300 10", "false 100+100 "},
      {"delete inside a span", {{0, 100}, {1000, 100}}, "delete 1050", "0+100 "},
      {"delete at nothing", {{0, 100}}, "delete 100", "0+100 "},
      {"before first, after last", {{500, 100}, {2000, 100}}, "eval 0 499 500 5000", "1 1 1 2 "},
      {"cut: gap of 80 ms holds A", {{0, 1000}, {1080, 0}}, "eval 999 1000 1040 1079 1080", "1 1 1 1 2 "},
      {"cut: gap of exactly 100 ms holds A", {{0, 1000}, {1100, 0}}, "eval 1050 1099 1100", "1 1 2 "},
      {"a zero hold inside a span replaces its value", {{0, 1000}, {500, 0}}, "eval 0 500 999", "2 2 2 "},
      {"overlap holds A until B starts", {{0, 1000}, {800, 300}}, "eval 799 800 1099 1100", "1 2 2 2 "},
      {"at a start with a duration, its value unblended", {{0, 100}, {1000, 500}, {3000, 0}}, "eval 1000", "2 "},
  };
  for (const auto& c : cases) {
    CameraTrack track(nullptr);
    // The order of adding matters: {500, 0} added second falls inside {0, 1000} and replaces its
    // value 1 by 2, so even time 0 gives 2.
    for (std::size_t i = 0; i < c.added.size(); ++i)
      track.AddKeyFrame(c.added[i].first, c.added[i].second, Marker(static_cast<float>(i + 1)));
    EXPECT_EQ(RunAction(track, c.action), c.expected) << c.name;
  }
}

TEST(KeyFrameSpans, GapOverOneHundredMillisecondsIsBlended) {
  CameraTrack track(nullptr);
  track.AddKeyFrame(0, 1000, Marker(1.0f));
  // The gap is 1101 - 1000 = 101 ms, one more than the widest gap that still holds the earlier
  // value.
  track.AddKeyFrame(1101, 0, Marker(2.0f));
  EXPECT_EQ(track.Evaluate(1000).position.x, 1.0f);
  float previous = 1.0f;
  // Starting from the held value 1, the first millisecond of the gap must already rise above it
  // and each later one above the one before. The shape of the curve is otherwise left open.
  for (int t = 1001; t < 1101; ++t) {
    const float x = track.Evaluate(t).position.x;
    EXPECT_GT(x, previous) << t;
    EXPECT_LT(x, 2.0f) << t;
    previous = x;
  }
  EXPECT_EQ(track.Evaluate(1101).position.x, 2.0f);
}

TEST(KeyFrameSpans, TimesNearTheIntLimitDoNotWrap) {
  CameraTrack track(nullptr);
  // 2147483000 + 2000 is 1353 past the largest int; wrapped, the end would be negative and lie
  // before the start. The end time is capped, while the stored duration stays 2000.
  track.AddKeyFrame(2147483000, 2000, Marker(1.0f));
  EXPECT_EQ(track.GetEndTime(), 2147483647);
  EXPECT_EQ(track.GetKeyFrameAt(2147483600), std::make_pair(2147483000, 2000));
  EXPECT_TRUE(track.MoveKeyFrame(2147483600, 2147483500, 2000));
  EXPECT_EQ(track.GetKeyFrameAt(2147483646), std::make_pair(2147483500, 2000));
  // A span reaching past the limit still ends after it starts: a time
  // beyond its start holds it.
  EXPECT_EQ(track.Evaluate(2147483647).position.x, 1.0f);
}

// A track that implements neither addition form.
class BareTrack : public ITrack {
 public:
  void InjectDB(const ProjectIO::DBAccessor&) override {}
  bool MoveKeyFrame(int, int, int) override { return false; }
  void DeleteAllKeyFrames() override {}
  void DeleteKeyFrame(int) override {}
  void Draw(int) override {}
  void Apply(int) override {}
  int GetEndTime() const override { return 0; }
  std::pair<int, int> GetKeyFrameAt(int) const override { return {-1, -1}; }
  std::map<int, int> GetKeyFrames() const override { return {}; }
};

TEST(KeyFrameSpans, UnimplementedAdditionIsRefusedWithItsPlace) {
  {
    CameraTrack track(nullptr);
    TestSupport::LogCapture log;
    track.AddKeyFrame(0, 100, false);
    EXPECT_TRUE(track.GetKeyFrames().empty());
    // The message is compared whole, with 23 as the line for the bool form and 24 for the matrix
    // form, so a change to either number shows up here.
    EXPECT_EQ(log.Text(), "E: Attempt to use not implemented keyframe addition.\nFile:keyframes/itrack\nline:23\n");
  }
  {
    BareTrack track;
    TestSupport::LogCapture log;
    // BareTrack overrides neither form, so the call through the interface reaches the interface's
    // own matrix form.
    ITrack& base = track;
    base.AddKeyFrame(0, 100, glm::mat4(1.0f));
    EXPECT_EQ(log.Text(), "E: Attempt to use not implemented keyframe addition.\nFile:keyframes/itrack\nline:24\n");
  }
}

}  // namespace
