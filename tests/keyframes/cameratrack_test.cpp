/*
 * Checks how camera key frames are stored, loaded, played and drawn. The storage tests bind a
 * track to a temporary database with InjectDB and let Python scripts read or write the same
 * database through plyvel, so the byte layout is judged by a reader other than the track itself.
 * The playback and drawing tests need no database: they give the track a recording host and
 * compare the calls it received. Where a test prepares stored bytes, it writes them before
 * InjectDB, because that is when the track reads them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "keyframes/cameratrack.h"
#include "keyframes/keyframehost.h"
#include "plyveldatabase.h"
#include "recordingkeyframehost.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

// Standard error is folded into the returned text, so a script's traceback appears in the failure
// message. A non-zero exit status fails the test without ending it, and the caller still gets the
// output.
std::string RunScript(const std::string& script, const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + script) +
                                                 " " + arguments + " 2>&1",
                                             &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

// The track's database, read and written by plyvel.
class Database : public PlyvelDatabase {
 public:
  // LevelDB lets one process at a time open a database, so the script runs inside WhileClosed.
  // Keys named in extraKeys are reported as well, on lines such as "key default::cameraTrack
  // absent".
  std::string Stored(const std::string& extraKeys = "") {
    return WhileClosed([&] {
      return RunScript("stored_track.py",
                       TestSupport::ShellQuote(Folder().string()) + " default::cameraValueTrack " + extraKeys);
    });
  }
  // The hex is quoted so that an empty value still reaches the script as an argument; the
  // damaged-value test stores zero bytes that way.
  void PutWithPlyvel(const std::string& key, const std::string& hex) {
    WhileClosed([&] {
      RunScript("put_value.py", TestSupport::ShellQuote(Folder().string()) + " " + key + " " + TestSupport::ShellQuote(hex));
    });
  }
};

std::string Hex(const std::string& bytes) {
  return TestSupport::LowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

using RecordingHost = RecordingKeyFrameHost;

// glm multiplies on the right, so a vector is pitched about x first, then turned about z, then
// moved to the position.
glm::mat4 Pose(const glm::vec3& position, float yawDegrees, float pitchDegrees = 0.0f) {
  glm::mat4 m = glm::translate(glm::mat4(1.0f), position);
  m = glm::rotate(m, glm::radians(yawDegrees), glm::vec3(0, 0, 1));
  return glm::rotate(m, glm::radians(pitchDegrees), glm::vec3(1, 0, 0));
}

TEST(CameraTrack, StoresEveryChangeAsPlyvelReadsIt) {
  Database db;
  // The storage tests neither apply nor draw the track, so they can do without a host.
  CameraTrack track(nullptr);
  track.InjectDB(db.Accessor());
  EXPECT_EQ(db.Stored(), "absent\n");
  // The later start is added first: the expected text lists frame 0 before frame 1000, so the
  // stored order follows the start times and not the order of adding.
  track.AddKeyFrame(1000, 250, Pose({1.5f, -2.0f, 3.0f}, 90.0f));
  track.AddKeyFrame(0, 500, Pose({0.0f, 0.0f, 0.0f}, 0.0f));
  const std::string two = db.Stored();
  // A quarter turn about z has the quaternion (0, 0, sin 45°, cos 45°), and both of these are the
  // square root of 0.5. The values are stored in the order x, y, z, w.
  const float h = std::sqrt(0.5f);
  std::ostringstream expected;
  expected << "count 2\n"
           << "frame 0 500 0.0 0.0 0.0 0.0 0.0 0.0 1.0 1.0 0.0 0.0 0.0 0.0 0.0 0.0 1.0 1.0\n";
  EXPECT_EQ(two.substr(0, expected.str().size()), expected.str()) << two;
  // The second frame: position, a quarter turn about z, scale 1.
  std::istringstream in(two.substr(two.find("frame 1000")));
  std::string word;
  int start = 0, duration = 0;
  std::vector<float> v(16);
  in >> word >> start >> duration;
  for (float& x : v) in >> x;
  EXPECT_EQ(duration, 250);
  const std::vector<float> want = {1.5f, -2.0f, 3.0f, 0, 0, h, h, 1, 0, 0, 0, 0, 0, 0, 1, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(v[i], want[i], 1e-6) << i;

  // A key frame is found by any time it covers: 1100 lies in 1000 to 1250, so that frame moves to
  // 2000 and now lasts 300.
  EXPECT_TRUE(track.MoveKeyFrame(1100, 2000, 300));
  EXPECT_NE(db.Stored().find("frame 2000 300"), std::string::npos);
  // Time 100 lies inside the frame that runs from 0 to 500, so the move is refused and the frame
  // stays at 2000, where the deletion at 2100 then finds it.
  EXPECT_FALSE(track.MoveKeyFrame(2000, 100, 10));
  track.DeleteKeyFrame(2100);
  EXPECT_EQ(db.Stored(), "count 1\nframe 0 500 0.0 0.0 0.0 0.0 0.0 0.0 1.0 1.0 0.0 0.0 0.0 0.0 0.0 0.0 1.0 1.0\n");
  // With no key frames left the key itself is removed, rather than a count of 0 being stored.
  track.DeleteAllKeyFrames();
  EXPECT_EQ(db.Stored(), "absent\n");
}

TEST(CameraTrack, InjectionReadsTheLastOfTwinStartsAndDropsTheOldKey) {
  Database db;
  // count 2, both at start 7: the later entry (x = 2, duration 9) wins.
  std::string value = "02000000";
  // One entry is 18 little-endian words of 4 bytes, 72 bytes in all: the start, 16 floats and the
  // duration. "0000803f" is 1.0 and "00000040" is 2.0.
  const auto frame = [](const std::string& xHex, const std::string& durationHex) {
    return std::string("07000000") + xHex + std::string(8 * 5, '0') + "0000803f" + "0000803f" + std::string(8 * 6, '0') +
           "0000803f" + "0000803f" + durationHex;
  };
  value += frame("0000803f", "01000000") + frame("00000040", "09000000");
  db.PutWithPlyvel("default::cameraValueTrack", value);
  db.PutWithPlyvel("default::cameraTrack", "00");
  CameraTrack track(nullptr);
  track.InjectDB(db.Accessor());
  EXPECT_EQ(track.GetKeyFrames(), (std::map<int, int>{{7, 9}}));
  EXPECT_EQ(track.Evaluate(7).position.x, 2.0f);
  EXPECT_NE(db.Stored("default::cameraTrack").find("key default::cameraTrack absent"), std::string::npos);
}

TEST(CameraTrack, DamagedValuesKeepThePreviousKeyFramesAndTheBytes) {
  struct Case {
    const char* name;
    std::string hex;
    const char* reason;
  };
  // A count of 1, a start of 5, 16 zero floats and a duration of 10 make 4 + 72 bytes. Cutting two
  // hex digits takes one byte, and the 71 left after the count hold no whole entry, hence "room
  // for 0".
  const std::string whole = "01000000" "05000000" + std::string(8 * 16, '0') + "0a000000";
  const std::vector<Case> cases = {
      {"empty", "", "0 bytes"},
      {"truncated count", "0100", "2 bytes"},
      {"truncated frame", whole.substr(0, whole.size() - 2), "counts 1 key frames but holds room for 0"},
      {"huge count", "ffffff7f", "counts 2147483647"},
      {"negative count", "ffffffff", "counts -1"},
  };
  for (const auto& c : cases) {
    Database db;
    CameraTrack track(nullptr);
    // Added before the track is bound, so this frame exists in memory alone and shows whether a
    // failed read leaves it in place.
    track.AddKeyFrame(3, 4, glm::mat4(1.0f));
    db.PutWithPlyvel("default::cameraValueTrack", c.hex);
    TestSupport::LogCapture log;
    track.InjectDB(db.Accessor());
    EXPECT_EQ(track.GetKeyFrames(), (std::map<int, int>{{3, 4}})) << c.name;
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has("E: The camera key frames under \"default::cameraValueTrack\" cannot be read")) << log.Text();
    EXPECT_TRUE(log.Has(c.reason)) << c.name << ": " << log.Text();
    // Reading the raw bytes back shows that the failed load neither deleted nor rewrote the
    // damaged value.
    std::string raw;
    ASSERT_EQ(db.Accessor().GetRaw("default::cameraValueTrack", raw), true) << c.name;
    EXPECT_EQ(Hex(raw), c.hex) << c.name;
    // The next change stores what the track holds.
    track.AddKeyFrame(100, 0, glm::mat4(1.0f));
    EXPECT_EQ(db.Stored().substr(0, 8), "count 2\n") << c.name;
  }
}

TEST(CameraTrack, UnboundTrackWritesNothing) {
  Database db;
  CameraTrack track(nullptr);
  TestSupport::LogCapture log;
  track.AddKeyFrame(0, 10, glm::mat4(1.0f));
  track.MoveKeyFrame(0, 5, 10);
  track.DeleteKeyFrame(5);
  track.DeleteAllKeyFrames();
  EXPECT_EQ(log.Text(), "");
  EXPECT_FALSE(track.IsBound());
  // Bound to the database and emptied: the deletion reaches it.
  track.AddKeyFrame(0, 10, glm::mat4(1.0f));
  // A missing key counts as an empty track, so the frame added while unbound is dropped and not
  // written. A damaged value, by contrast, leaves the frames in memory alone.
  track.InjectDB(db.Accessor());
  EXPECT_TRUE(track.GetKeyFrames().empty());
  EXPECT_EQ(db.Stored(), "absent\n");
}

TEST(CameraTrack, ApplyMovesTheCameraOnlyOutsideTheHeadSet) {
  struct Case {
    const char* name;
    bool headSet, screenSaver;
    float pitch;
    std::string calls;
  };
  // Outside the head set the view follows the key frame; inside it only the head call is made,
  // unless the screen saver runs. With the screen saver, "eye" takes the place of "translation".
  const std::vector<Case> cases = {
      {"desktop", false, false, 0.0f, "direction rotation translation head "},
      {"head set", true, false, 0.0f, "head "},
      {"head set, screen saver", true, true, 0.0f, "direction rotation eye head "},
      {"desktop, screen saver", false, true, 0.0f, "direction rotation eye head "},
      // Looking straight down: no yaw, the world keeps its rotation.
      {"vertical", false, false, -90.0f, "direction translation head "},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    host.headSet = c.headSet;
    host.screenSaver = c.screenSaver;
    CameraTrack track(&host);
    // A camera turned 30 degrees about the vertical axis, looking along its
    // own -z: yaw from the rotation alone, pitch to look down.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(4, 5, 6));
    m = glm::rotate(m, glm::radians(30.0f), glm::vec3(0, 0, 1));
    // At pitch 0 the 90 degrees about x turn -z to +y, and the 30 degrees about z then give (-0.5,
    // 0.866, 0), so the expected angle is 120 degrees. At pitch -90 the two cancel and forward
    // stays (0, 0, -1), which has no heading for atan2 to measure.
    m = glm::rotate(m, glm::radians(90.0f + c.pitch), glm::vec3(1, 0, 0));
    track.AddKeyFrame(0, 100, m);
    track.Apply(50);
    EXPECT_EQ(host.Names(), c.calls) << c.name;
    for (const auto& call : host.calls) {
      if (call.what == "head" || call.what == "translation" || call.what == "eye") {
        EXPECT_NEAR(call.v.x, 4.0f, 1e-5);
        EXPECT_NEAR(call.v.z, 6.0f, 1e-5);
      }
      // The forward direction is the rotation applied to (0, 0, -1).
      if (call.what == "direction") {
        // The 3x3 part leaves out the translation, as a direction must not depend on where the
        // camera stands.
        const glm::vec3 forward = glm::mat3(m) * glm::vec3(0, 0, -1);
        EXPECT_NEAR(call.v.x, forward.x, 1e-5) << c.name;
        EXPECT_NEAR(call.v.y, forward.y, 1e-5) << c.name;
        EXPECT_NEAR(call.v.z, forward.z, 1e-5) << c.name;
      }
      if (call.what == "rotation") {
        const glm::vec3 forward = glm::mat3(m) * glm::vec3(0, 0, -1);
        EXPECT_NEAR(call.angle, std::atan2(forward.y, forward.x), 1e-5) << c.name;
      }
    }
  }
}

TEST(CameraTrack, PoseThatIsNotANumberIsNotPlayed) {
  RecordingHost host;
  CameraTrack track(&host);
  glm::mat4 m(1.0f);
  // glm stores columns first, so this is the x of the translation.
  m[3][0] = std::numeric_limits<float>::quiet_NaN();
  track.AddKeyFrame(0, 100, m);
  TestSupport::LogCapture log;
  track.Apply(10);
  // The second call, within the same key frame, must not repeat the warning, since playback would
  // otherwise log it at every step.
  track.Apply(20);
  EXPECT_EQ(host.Names(), "");
  EXPECT_EQ(log.Count("W: The camera key frame at 0 ms holds a pose that is not a number"), 1u) << log.Text();
}

TEST(CameraTrack, DrawNumbersTheKeyFramesAndMarksThePlayHead) {
  RecordingHost host;
  CameraTrack track(&host);
  track.Draw(0);
  EXPECT_EQ(host.Names(), "");
  track.AddKeyFrame(0, 100, Pose({1, 0, 0}, 0));
  track.AddKeyFrame(1000, 0, Pose({2, 0, 0}, 0));
  // The second frame lasts 0 ms, yet the play head at its very start takes its pose. It is drawn
  // last, after the two numbered frames, in red and without a label.
  track.Draw(1000);
  ASSERT_EQ(host.calls.size(), 3u);
  EXPECT_EQ(host.calls[0].label, " 1 ");
  EXPECT_EQ(host.calls[0].colour, glm::ivec3(255, 255, 255));
  EXPECT_EQ(host.calls[1].label, " 2 ");
  EXPECT_EQ(host.calls[1].v.x, 2.0f);
  EXPECT_EQ(host.calls[2].label, "");
  EXPECT_EQ(host.calls[2].colour, glm::ivec3(200, 0, 0));
  EXPECT_EQ(host.calls[2].v.x, 2.0f);
}

}  // namespace
