/*
 * Tests the key-frame track of world states: what it stores, what it evaluates and what it sends
 * to its host when applied or drawn. Python scripts read and write the database between the
 * track's own accesses, so the stored bytes are checked from outside the C++ code. A recording
 * host supplies the live state and notes each call in order, and the tests compare that list of
 * names. The live state has to be set before AddKeyFrame, which takes its snapshot from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <json/json.h>

#include "keyframes/worldstatetrack.h"
#include "plyveldatabase.h"
#include "recordingkeyframehost.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

namespace fs = std::filesystem;
using StateSync::StateBuffer;
using StateSync::WorldState;

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After a
// failure the output is still returned, so callers must cope with text they did not expect.
std::string Run(const std::string& command) {
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command + " 2>&1", &output), 0) << output;
  return output;
}

std::string Python(const std::string& script) { return std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script); }

// Takes two digits per byte: "0aff" gives 0x0a and 0xff. A lone last digit is dropped, and text
// that is not hex makes std::stoi throw.
std::string Bytes(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Copies the integer as it lies in memory, which is little-endian on x86 and the usual ARM
// systems: 500 becomes f4 01 00 00.
std::string Le(std::int32_t v) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &v, 4);
  return out;
}

// The track's database, read and written by plyvel.
class Database : public PlyvelDatabase {
 public:
  // The value under the key as plyvel reads it, in hex ("absent" for none).
  std::string StoredHex() {
    // LevelDB lets one process at a time open a database folder, so the script can run only while
    // this side has it closed.
    std::string text = WhileClosed([&] {
      return Run(Python(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/read_value.py") + " " +
                 TestSupport::ShellQuote(Folder().string()) + " default::worldStateTrack");
    });
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The script's trailing newline would spoil the comparison with plain hex or with "absent".
    return text;
  }
  // Writes the bytes past the track, so a test can store values the track would not write itself.
  void Put(const std::string& hex) {
    WhileClosed([&] {
      Run(Python(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/put_value.py") + " " + TestSupport::ShellQuote(Folder().string()) +
          " default::worldStateTrack " + TestSupport::ShellQuote(hex));
    });
  }
};

// A stored world-state form from the independent model of the shared state.
std::string ModelForm() {
  TestSupport::TempDir temp;
  const std::string request = (temp / "request.json").string();
  std::ofstream(request) << "{\"version\": 31}";
  const std::string output =
      Run(Python(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/../../statesync/scripts/worldstate_model.py") + " stored " +
          TestSupport::ShellQuote(request));
  Json::Value reply;
  std::istringstream in(output);
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &reply, nullptr)) << output;
  // If the script failed, "form" is missing and reads as an empty string, so the result is empty;
  // the caller asserts against that.
  return Bytes(reply["form"].asString());
}

std::string GlobalBytes(const WorldState& s) { return std::string(s.GetGlobalStateBytes(), WorldState::k_globalStateSize); }

// Only x varies, so column 3's x tells which camera a key frame kept.
glm::mat4 Camera(float x) { return glm::translate(glm::mat4(1.0f), glm::vec3(x, 2.0f, 3.0f)); }

TEST(WorldStateTrack, StoresTheSnapshotsStoredFormAsTheModelWritesIt) {
  const std::string form = ModelForm();
  ASSERT_FALSE(form.empty());
  RecordingKeyFrameHost host;
  // The file reads straight from `form` without a copy, so `form` must outlive the stream.
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(form.data(), form.size()), VF::Path());
  host.world.Read(stream);
  Database db;
  WorldStateTrack track(&host);
  track.InjectDB(db.Accessor());
  track.AddKeyFrame(500, 250, true);
  // The value is a count, then start, snapshot and duration for the key frame. Here it begins
  // 01000000 f4010000 and ends fa000000.
  EXPECT_EQ(db.StoredHex(), TestSupport::LowerHex(Le(1) + Le(500) + form + Le(250)));
  // Read back by a new track: the same snapshot, so the same bytes again.
  WorldStateTrack again(&host);
  again.InjectDB(db.Accessor());
  EXPECT_EQ(again.GetKeyFrames(), (std::map<int, int>{{500, 250}}));
  // An empty map still encodes to a count of 0, whereas deleting all key frames removes the
  // database key, as the last check shows.
  EXPECT_EQ(WorldStateTrack::Encode({}), Le(0));
  again.MoveKeyFrame(500, 600, 100);
  EXPECT_EQ(db.StoredHex(), TestSupport::LowerHex(Le(1) + Le(600) + form + Le(100)));
  again.DeleteAllKeyFrames();
  EXPECT_EQ(db.StoredHex(), "absent");
}

TEST(WorldStateTrack, KeyFramesDoNotFollowTheLiveState) {
  RecordingKeyFrameHost host;
  Database db;
  WorldStateTrack track(&host);
  track.InjectDB(db.Accessor());
  host.world.SetCutplane(0, glm::vec4(0, 0, 1, 0.5f));
  track.AddKeyFrame(0, 100, true);
  const std::string stored = db.StoredHex();
  // Changes the live state after the snapshot was taken; the key frame must still give the first
  // plane.
  host.world.SetCutplane(0, glm::vec4(1, 0, 0, 0.25f));
  host.world.GetStateBuffer().Set(StateBuffer::k_shaderUniformsSection, std::string("{}"));
  EXPECT_EQ(track.Evaluate(50)->GetCutplane(0), glm::vec4(0, 0, 1, 0.5f));
  track.Apply(50);
  EXPECT_EQ(host.world.GetCutplane(0), glm::vec4(0, 0, 1, 0.5f));
  EXPECT_TRUE(host.world.GetReceivedUpdate());
  // Editing the live state after playing leaves the key frame as it was.
  host.world.SetCutplane(0, glm::vec4(0, 1, 0, 0.75f));
  // If Apply had handed the live state the key frame's own buffers, this edit would change the key
  // frame too.
  host.world.GetStateBuffer().Set(StateBuffer::k_shaderUniformsSection, std::string("{\"x\":\"1\"}"));
  EXPECT_EQ(db.StoredHex(), stored);
  EXPECT_EQ(track.Evaluate(50)->GetCutplane(0), glm::vec4(0, 0, 1, 0.5f));
}

TEST(WorldStateTrack, EdgeCases) {
  {
    SCOPED_TRACE("apply on an empty track");
    RecordingKeyFrameHost host;
    const std::string before = GlobalBytes(host.world);
    WorldStateTrack track(&host);
    track.Apply(0);
    EXPECT_EQ(GlobalBytes(host.world), before);
    EXPECT_FALSE(host.world.GetReceivedUpdate());
    EXPECT_EQ(host.Names(), "");
    EXPECT_FALSE(track.HasRotationAt(0));
  }
  {
    SCOPED_TRACE("previous camera without key frames");
    RecordingKeyFrameHost host;
    host.usePrevCamera = true;
    WorldStateTrack track(&host);
    // The previous camera is asked for but there is none: no key frame is added, and the request
    // is cleared so that it does not affect the next one.
    track.AddKeyFrame(100, 0, false);
    EXPECT_TRUE(track.GetKeyFrames().empty());
    EXPECT_FALSE(host.usePrevCamera);
    EXPECT_FALSE(host.capturingPreview);
  }
  {
    SCOPED_TRACE("a new key frame keeps the camera of the one it follows");
    RecordingKeyFrameHost host;
    WorldStateTrack track(&host);
    host.world.SetHeadTransform(0, Camera(1.0f));
    track.AddKeyFrame(0, 100, true);
    host.world.SetHeadTransform(0, Camera(7.0f));
    // With false, the camera comes from the key frame before: x is 1, although the live camera
    // stands at 7.
    track.AddKeyFrame(1000, 0, false);
    EXPECT_NEAR(track.Evaluate(1000)->GetHeadTransform(0)[3].x, 1.0f, 1e-6);
    EXPECT_NEAR(host.lastAdded[3].x, 1.0f, 1e-6);
    // With the previous camera asked for: the key frame strictly before.
    host.usePrevCamera = true;
    host.world.SetHeadTransform(0, Camera(9.0f));
    // The request overrides the true passed here. The key frame before 2000 is the one at 1000,
    // which itself holds x = 1, so 9 is not used.
    track.AddKeyFrame(2000, 0, true);
    EXPECT_NEAR(track.Evaluate(2000)->GetHeadTransform(0)[3].x, 1.0f, 1e-6);
    EXPECT_FALSE(host.usePrevCamera);
    // The first key frame has nothing before it: the current camera.
    host.world.SetHeadTransform(0, Camera(4.0f));
    // Negative times are valid. Later key frames exist, but none lies before -50, so even false
    // falls back to the live camera.
    track.AddKeyFrame(-50, 10, false);
    EXPECT_NEAR(track.Evaluate(-50)->GetHeadTransform(0)[3].x, 4.0f, 1e-6);
  }
  struct ApplyCase {
    const char* name;
    bool capturing, shouldStart;
    std::string mode;
    // The host's call names in order, each followed by a blank.
    std::string calls;
  };
  // Capturing, or being about to, adds direction and eye; the rotation also needs a matching mode
  // text. The match is case-sensitive, so "stereo 360" gets none.
  const std::vector<ApplyCase> applies = {
      {"outside capture", false, false, "Mono 360", "head cutplanes "},
      {"capturing, plain mode", true, false, "Mono", "direction eye head cutplanes "},
      {"about to capture, 360", false, true, "Mono 360", "direction eye rotation head cutplanes "},
      {"capturing, stereo 180", true, false, "Stereo 180", "direction eye rotation head cutplanes "},
      {"capturing, another text", true, false, "stereo 360", "direction eye head cutplanes "},
  };
  for (const auto& c : applies) {
    SCOPED_TRACE(c.name);
    RecordingKeyFrameHost host;
    host.capturing = c.capturing;
    host.shouldStartCapture = c.shouldStart;
    host.captureMode = c.mode;
    // A camera turned 30 degrees about z, looking along its -z turned down
    // to the horizon.
    glm::mat4 head = glm::rotate(Camera(5.0f), glm::radians(30.0f), glm::vec3(0, 0, 1));
    head = glm::rotate(head, glm::radians(90.0f), glm::vec3(1, 0, 0));
    host.world.SetHeadTransform(0, head);
    WorldStateTrack track(&host);
    track.AddKeyFrame(0, 100, true);
    // Drops what AddKeyFrame may have recorded, leaving only the calls made by Apply.
    host.calls.clear();
    track.Apply(10);
    EXPECT_EQ(host.Names(), c.calls);
    // The camera looks along its own -z. The 90 degree tilt takes that to +y and the 30 degree
    // turn to (-0.5, 0.866, 0).
    const glm::vec3 forward = glm::mat3(head) * glm::vec3(0, 0, -1);
    // Checks only the calls that were made; that the right ones were made is settled by the name
    // list above.
    for (const auto& call : host.calls) {
      if (call.what == "direction") {
        EXPECT_NEAR(call.v.x, forward.x, 1e-5);
        EXPECT_NEAR(call.v.y, forward.y, 1e-5);
        EXPECT_NEAR(call.v.z, forward.z, 1e-5);
      }
      // The heading is measured from +y, not +x: atan2 gives 120 degrees here, and less 90 leaves
      // the 30 the camera was turned by.
      if (call.what == "rotation") EXPECT_NEAR(call.angle, std::atan2(forward.y, forward.x) - 1.5707964f, 1e-5);
      if (call.what == "eye" || call.what == "head") EXPECT_NEAR(call.v.x, 5.0f, 1e-5);
    }
  }
  {
    SCOPED_TRACE("draw applies once per time, again after a deletion");
    RecordingKeyFrameHost host;
    WorldStateTrack track(&host);
    host.world.SetHeadTransform(0, Camera(1.0f));
    track.AddKeyFrame(0, 100, true);
    host.world.SetHeadTransform(0, Camera(2.0f));
    track.AddKeyFrame(1000, 100, true);
    host.calls.clear();
    track.Draw(1000);
    // One numbered gizmo per key frame, then the preview, then an unlabelled red gizmo at the
    // evaluated camera. The last two calls come from applying the state.
    EXPECT_EQ(host.Names(), "gizmo gizmo preview gizmo head cutplanes ");
    EXPECT_EQ(host.calls[0].label, "1");
    EXPECT_EQ(host.calls[1].label, "2");
    EXPECT_EQ(host.calls[3].colour, glm::ivec3(230, 0, 0));
    EXPECT_EQ(host.calls[3].label, "");
    EXPECT_NEAR(host.calls[3].v.x, 2.0f, 1e-6);
    host.calls.clear();
    // The same time again: everything is drawn, but the state is not applied a second time.
    track.Draw(1000);
    EXPECT_EQ(host.Names(), "gizmo gizmo preview gizmo ");
    // A deletion must make the track forget the time it last applied, or the host would keep a
    // state from before the change.
    track.DeleteKeyFrame(0);
    host.calls.clear();
    track.Draw(1000);
    EXPECT_EQ(host.Names(), "gizmo preview gizmo head cutplanes ");
  }
  {
    SCOPED_TRACE("rotation under way");
    RecordingKeyFrameHost host;
    WorldStateTrack track(&host);
    host.world.SetRotationCount(2);
    track.AddKeyFrame(0, 100, true);
    // True inside the key frame's span, unlike HasRotation below, which answers only for a start
    // time.
    EXPECT_TRUE(track.HasRotationAt(50));
  }
  {
    SCOPED_TRACE("which key frames turn: their own snapshot's rotation count, at their start only");
    RecordingKeyFrameHost host;
    WorldStateTrack track(&host);
    host.world.SetRotationCount(0);
    track.AddKeyFrame(0, 100, true);
    host.world.SetRotationCount(1);
    track.AddKeyFrame(500, 200, true);
    host.world.SetRotationCount(0);
    track.AddKeyFrame(1000, 0, true);
    const ITrack& asTrack = track;
    struct Case {
      int time;
      bool turns;
    };
    // Only 500 starts a key frame whose own count is not 0. 600 lies within that key frame's span
    // and 250 between two key frames, so neither counts.
    for (const Case& c : {Case{0, false}, Case{500, true}, Case{600, false}, Case{250, false}, Case{1000, false},
                          Case{-1, false}})
      EXPECT_EQ(asTrack.HasRotation(c.time), c.turns) << c.time;
  }
  {
    SCOPED_TRACE("a camera that is not a number");
    RecordingKeyFrameHost host;
    WorldStateTrack track(&host);
    glm::mat4 head(1.0f);
    // Column 3, row 1 is the y of the camera's position; one infinite component is enough to
    // reject the camera.
    head[3][1] = std::numeric_limits<float>::infinity();
    host.world.SetHeadTransform(0, head);
    track.AddKeyFrame(0, 100, true);
    host.calls.clear();
    TestSupport::LogCapture log;
    track.Apply(1);
    // A second time on the same key frame: the warning must appear once, not once per Apply, and
    // the host gets no call either time.
    track.Apply(2);
    EXPECT_EQ(host.Names(), "");
    EXPECT_EQ(log.Count("W: The world-state key frame at 0 ms holds a camera that is not a number"), 1u) << log.Text();
  }
}

TEST(WorldStateTrack, DamagedValuesKeepThePreviousKeyFrames) {
  RecordingKeyFrameHost host;
  // Encodes one key frame at 7 ms with duration 3 whose snapshot claims the given layout version,
  // so a version above the current one can be produced.
  const auto encoded = [](int version) {
    KeyFrameSpans<WorldStateTrack::Snapshot>::Map map;
    auto state = std::make_shared<WorldState>();
    state->Reset();
    state->SetLayoutVersion(version);
    map[7] = {state, 3};
    return TestSupport::LowerHex(WorldStateTrack::Encode(map));
  };
  const std::string whole = encoded(WorldState::k_layoutVersion);
  const std::string newer = encoded(WorldState::k_layoutVersion + 1);
  struct Case {
    const char* name;
    std::string hex;
    const char* reason;
  };
  // The cut keeps about half the value and always an even number of digits: 10 digits give 10 / 4
  // * 2 = 4, two whole bytes. The huge count replaces the first 8 digits, the four count bytes,
  // and "01" is one byte where four are needed.
  const std::vector<Case> cases = {
      {"cut short", whole.substr(0, whole.size() / 4 * 2), "IO Error"},
      {"huge count", "ffffff7f" + whole.substr(8), "counts 2147483647"},
      {"no count", "01", "IO Error"},
      {"newer snapshot", newer, "layout version 32, newer than this version's 31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Database db;
    WorldStateTrack track(&host);
    // Added before a database is attached, so this key frame exists only in memory when the
    // damaged value is read.
    track.AddKeyFrame(40, 5, true);
    db.Put(c.hex);
    TestSupport::LogCapture log;
    track.InjectDB(db.Accessor());
    EXPECT_EQ(track.GetKeyFrames(), (std::map<int, int>{{40, 5}}));
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has("E: The world-state key frames under \"default::worldStateTrack\" cannot be read (")) << log.Text();
    EXPECT_TRUE(log.Has(c.reason)) << log.Text();
    // The failed read must not write the in-memory key frames over the stored value, which stays
    // byte for byte as it was.
    EXPECT_EQ(db.StoredHex(), c.hex);
  }
}

}  // namespace
