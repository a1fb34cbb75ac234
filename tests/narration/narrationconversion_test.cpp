// Converting old narrations inside an engine, step by step: the stream the
// conversion writes against the world-state model's (scripts/
// conversion_replay.py) and its replay reaching the old stream's states,
// the camera put where the narration looked from, a thumbnail at every
// step and a snapshot at every third, and the bounded wait for a recorded
// project that does not load.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "recordtesthelpers.h"
#include "replayedstate.h"
#include "statesync/worldstate.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

using RecordTest::Put;

std::string Record(double time, const std::string& packet) { return RecordTest::RecordBytes(time, packet); }

// The braces at the call fix the order of the values, and each adds four bytes with no count in
// front.
std::string Floats(std::initializer_list<float> values) {
  std::string bytes;
  for (float v : values) Put(bytes, v);
  return bytes;
}

// Sixteen floats follow the type and user 0, column by column as glm indexes a matrix, so the
// translation comes last.
std::string HeadItem(const glm::mat4& head) {
  std::string item;
  Put(item, std::uint32_t{204});
  Put(item, std::int32_t{0});
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) Put(item, head[c][r]);
  return item;
}

// Unlike the head item, this one has no user field: the three floats follow the type directly.
std::string Vec3Item(std::uint32_t type, const glm::vec3& v) {
  std::string item;
  Put(item, type);
  item += Floats({v.x, v.y, v.z});
  return item;
}
std::string ViewerPosition(const glm::vec3& v) { return Vec3Item(233, v); }
std::string ViewerLook(const glm::vec3& v) { return Vec3Item(234, v); }

// The name follows its four-byte length, again without a user. A name of just a line end stands
// for no project in the waiting test.
std::string OpenedProject(const std::string& name) {
  std::string item;
  Put(item, std::uint32_t{500});
  Put(item, static_cast<std::int32_t>(name.size()));
  item += name;
  return item;
}

// A colour item of user 2 whose value tells the records apart.
std::string Colour(std::uint32_t tag) { return RecordTest::ColourItem(2, tag); }

// All tests share one core, so the library, the world, the camera and the capture manager carry
// their state from test to test. Each test therefore stores under names of its own, sets what it
// depends on and ends its conversion or playback.
class NarrationConversionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(TestSupport::UseProgramHome());
    s_core = new TestSupport::SessionCore();
    s_core->AddLibraryAndCaptures();
    ASSERT_NE(s_core->GetNarrationLibrary(), nullptr);
    ASSERT_NE(s_core->GetCaptureManager(), nullptr);
  }
  static void TearDownTestSuite() {
    // The suite owns the core through this raw pointer; clearing it keeps the accessors from
    // handing out parts of a deleted core.
    delete s_core;
    s_core = nullptr;
  }
  static NarrationPlayer* Player() { return s_core->GetNarrationPlayer(); }
  static NarrationLibrary* Library() { return s_core->GetNarrationLibrary(); }
  static StateSync::WorldState* World() { return s_core->GetWorldState(); }

  // Stores `stream` as a version-1 narration of `seconds`.
  static void StoreOld(const std::string& name, const std::string& stream, int seconds) {
    NarrationFile old;
    old.header.formatVersion = 1;
    old.narration.narrationDurationSeconds = seconds;
    old.narration.recording = RecordTest::MemoryOf(stream);
    // An empty result means nothing was stored. The assertion only leaves this helper, so a caller
    // goes on and fails at its own check that a conversion is running.
    ASSERT_FALSE(Library()->CreateNarrationFile(old, name).empty());
  }
  // Frames of `dt` until the conversion ends (at most `most`); the clock
  // before each.
  static std::vector<float> Convert(float dt, int most = 200) {
    // A conversion moves its clock by whole steps of 1 s from 0.1 s, whatever dt is; dt counts
    // only while it waits for a project. The limit turns a conversion that never ends into a
    // failed check instead of a hang.
    std::vector<float> clocks;
    while (Player()->GetIsConverting() && static_cast<int>(clocks.size()) < most) {
      clocks.push_back(Player()->GetElapsedSeconds());
      Player()->Update(dt);
    }
    return clocks;
  }

  static TestSupport::SessionCore* s_core;
};
TestSupport::SessionCore* NarrationConversionTest::s_core = nullptr;

TEST_F(NarrationConversionTest, TheNewStreamIsTheModelsAndReplaysToTheOldStreamsStates) {
  for (int seed : {5, 11}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    TestSupport::TempDir dir;
    const std::string out = (dir / "conversion.json").string();
    int status = 0;
    const std::string printed = RecordTest::RunOracle("conversion_replay.py", TestSupport::ShellQuote(out) + " " +
                                                                                  std::to_string(seed),
                                                      &status);
    ASSERT_EQ(status, 0) << printed;
    const Json::Value replay = TestSupport::ParseJson(TestSupport::ReadFileBytes(out));
    const std::string name = "replayed " + std::to_string(seed);
    StoreOld(name, TestSupport::HexToBytes(replay["old"].asString()), 5);

    TestSupport::LogCapture log;
    Player()->ConvertNarrationToNewFormat(name);
    ASSERT_TRUE(Player()->GetIsConverting()) << log.Text();
    Convert(0.016f);
    ASSERT_FALSE(Player()->GetIsConverting()) << log.Text();
    const NarrationFile converted = Player()->ReadNarrationFile(name);
    ASSERT_EQ(converted.header.formatVersion, 5) << log.Text();
    // Compared as hex text, so that a mismatch shows readable bytes. The replay below then checks
    // that this stream also has the right effect.
    EXPECT_EQ(RecordTest::Hex(RecordTest::Content(converted.narration.recording)), replay["converted"].asString());

    // Played back, each frame reaches what the old stream reached.
    World()->Reset();
    ASSERT_TRUE(Player()->Play(name)) << log.Text();
    for (const Json::Value& frame : replay["frames"]) {
      SCOPED_TRACE(testing::Message() << "clock " << frame["elapsed"].asDouble());
      Player()->Update(frame["dt"].asFloat());
      // Exact equality on purpose: a clock that is off by the smallest step could put a record on
      // the other side of a frame and change which records are applied.
      ASSERT_EQ(static_cast<double>(Player()->GetElapsedSeconds()), frame["elapsed"].asDouble());
      RecordTest::ExpectReplayedState(*World(), frame);
      // Once all records are applied, further frames have nothing more of the stream to check.
      if (frame["applied"].asInt() == replay["records"].asInt()) break;
    }
    Player()->StopPlaying();
  }
}

TEST_F(NarrationConversionTest, EachStepPutsTheCameraWhereTheNarrationLookedFrom) {
  // The narrator's head at (1, 2, 3), turned a quarter round the y axis:
  // it looks along -x.
  const glm::mat4 head = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) *
                         glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(0, 1, 0));
  // Column 2 is the head's own z axis in the world. The quarter turn takes (0, 0, 1) to (1, 0, 0),
  // and a view looks along negative z, which gives (-1, 0, 0).
  const glm::vec3 headLook = -glm::vec3(head[2]);
  struct Case {
    const char* name;
    glm::vec3 viewer;
    glm::vec3 look;
    bool keepsDirection;  // the look is (0, 0, 0): the camera's own stays
    glm::vec3 position;
    glm::vec3 direction;
  };
  // The first viewer is 0.04 away from the head and counts as being at it: its own look (0, 0, 1)
  // is dropped and the position becomes exactly (1, 2, 3). The other two are several units away.
  // The last one's direction is left empty because the camera's earlier direction is expected
  // instead.
  const Case cases[] = {
      {"the viewer at the narrator's head: from the narrator's eyes", {1, 2, 3.04f}, {0, 0, 1}, false, {1, 2, 3},
       headLook},
      {"a viewer away from the head: from the viewer", {5, 0, -2}, {0, 1, 0}, false, {5, 0, -2}, {0, 1, 0}},
      {"a viewer away without a look: the camera keeps its direction", {-4, 1, 0}, {0, 0, 0}, true, {-4, 1, 0}, {}},
  };
  VF::Camera* camera = s_core->GetCamera();
  VF::VRWorldTransform* room = s_core->GetVRWorldTransform();
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(room, nullptr);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "camera " + std::to_string(++n);
    // The first record is due at the step at 0.1 s. The second, at 1.5 s, keeps the conversion
    // going past that step, so the camera can be examined in between.
    StoreOld(name, Record(0.0, HeadItem(head) + ViewerPosition(c.viewer) + ViewerLook(c.look)) + Record(1.5, Colour(1)),
             2);
    // A turned room and a slanted view are set first, so that a step that leaves either alone
    // cannot pass by finding the expected values already there.
    room->SetRotation(0.7f);
    camera->SetDirection(glm::normalize(glm::vec3(0.3f, -0.2f, -1.0f)));
    const glm::vec3 before = camera->GetDirection();
    Player()->ConvertNarrationToNewFormat(name);
    ASSERT_TRUE(Player()->GetIsConverting());
    Player()->Update(0.016f);  // the step at 0.1 s
    EXPECT_EQ(room->GetRotation(), 0.0f);
    EXPECT_LT(glm::distance(room->GetTranslation(), c.position), 1e-5f);
    const glm::vec3 expected = c.keepsDirection ? before : glm::normalize(c.direction);
    EXPECT_LT(glm::distance(glm::normalize(camera->GetDirection()), expected), 1e-5f);
    // Room and camera have to agree after the step: moving the room alone would leave the camera's
    // eye at its old place.
    EXPECT_LT(glm::distance(camera->GetEye(), room->GetEyePositionWorld()), 1e-5f);
    // Runs the conversion to its end, because the next case needs the shared player free.
    Convert(0.016f);
    EXPECT_FALSE(Player()->GetIsConverting());
  }
}

TEST_F(NarrationConversionTest, EveryStepAsksForAThumbnailAndEveryThirdTakesASnapshot) {
  // 10.4 s: a colour record every 0.4 s.
  std::string stream;
  for (int k = 0; k <= 26; ++k) stream += Record(0.4 * k, Colour(static_cast<std::uint32_t>(k)));
  StoreOld("thumbnails", stream, 10);
  CaptureManager* captures = s_core->GetCaptureManager();
  // Clears any request left by an earlier test, so the first receiver found below belongs to this
  // conversion.
  captures->SetReciever(nullptr);

  Player()->ConvertNarrationToNewFormat("thumbnails");
  ASSERT_TRUE(Player()->GetIsConverting());
  std::vector<float> asked;
  std::shared_ptr<CaptureReciever> late;
  int frames = 0;
  while (Player()->GetIsConverting() && frames < 100) {
    // Read before the update, since this is the time of the step the update performs and the key
    // its thumbnail is stored under.
    const float clock = Player()->GetElapsedSeconds();
    Player()->Update(0.016f);
    ++frames;
    std::shared_ptr<CaptureReciever> receiver = captures->GetCaptureReceiver();
    // The last frame finishes the conversion and is not counted as a step, even if a receiver is
    // still set.
    if (!Player()->GetIsConverting() || receiver == nullptr) continue;
    EXPECT_TRUE(captures->GetIsSeekThumbnailCapture());
    EXPECT_EQ(receiver->GetSize(), glm::ivec2(160, 90));
    EXPECT_FALSE(receiver->IsAlphaNeeded());
    asked.push_back(clock);
    // The picture of the step at 4.1 s comes only after the next step.
    if (std::abs(clock - 4.1f) < 1e-4f) {
      // Holding the receiver back makes the pictures arrive out of order: the one for 5.1 s first,
      // then this one. It must still be filed under 4.1 s and not under the latest step.
      late = receiver;
      continue;
    }
    receiver->PushFrame(RecordTest::PatternRaster(Raster::RGB8, glm::ivec3(160, 90, 1), frames));
    // With the receiver cleared, one found after the next update can only be a new request.
    captures->SetReciever(nullptr);
    if (late != nullptr) {
      late->PushFrame(RecordTest::PatternRaster(Raster::RGB8, glm::ivec3(160, 90, 1), 1000));
      late.reset();
    }
  }
  // The last record is at 10.4 s, so the steps at 0.1 to 10.1 s all leave something to do, and the
  // frame that starts at 11.1 s applies it and ends the conversion.
  ASSERT_EQ(frames, 12) << "eleven steps, then the frame that finishes";
  ASSERT_EQ(asked.size(), 11u);
  EXPECT_FALSE(captures->GetIsSeekThumbnailCapture());

  const NarrationFile converted = Player()->ReadNarrationFile("thumbnails");
  ASSERT_EQ(converted.seekThumbnails.size(), 11u);
  int k = 0;
  for (const auto& [key, picture] : converted.seekThumbnails) {
    SCOPED_TRACE(testing::Message() << "thumbnail " << key);
    EXPECT_NEAR(key, 0.1 + k, 1e-4);
    // The pattern's seed was the frame number, which is k + 1 for the thumbnail at index k. Index
    // 4 is the step at 4.1 s, whose late picture was drawn with seed 1000.
    const int seed = k == 4 ? 1000 : k + 1;
    EXPECT_EQ(RecordTest::RasterText(picture),
              RecordTest::RasterText(RecordTest::PatternRaster(Raster::RGB8, glm::ivec3(160, 90, 1), seed)));
    ++k;
  }
  std::vector<double> snapshots;
  for (const auto& [key, entry] : converted.narrationIndex) snapshots.push_back(key);
  // Steps 3, 6 and 9 fall at 2.1, 5.1 and 8.1 s; eleven steps do not reach a fourth snapshot.
  ASSERT_EQ(snapshots.size(), 3u);
  EXPECT_NEAR(snapshots[0], 2.1, 1e-4);
  EXPECT_NEAR(snapshots[1], 5.1, 1e-4);
  EXPECT_NEAR(snapshots[2], 8.1, 1e-4);
}

TEST_F(NarrationConversionTest, AProjectThatDoesNotLoadHoldsTheConversionForAtMostTwoMinutesOfFrames) {
  VolumeLibrary* volumes = s_core->GetVolumeLibrary();
  ASSERT_NE(volumes, nullptr);
  VolumeLibrary::LibraryEntry entry;
  entry.name = "Liver";
  entry.path = "liver/liver.vxp";
  // The library now knows the project by name, but the test never loads it, so the conversion has
  // something to wait for that does not come.
  volumes->PutEntry(entry, std::string(), false);
  struct Case {
    const char* name;
    std::string project;
    std::vector<float> clocks;  // before each frame of 30 s
    bool warns;
  };
  // Without a wait four frames are enough: the record at 2.5 s is applied by the step at 3.1 s,
  // which also ends the conversion. The waiting case repeats 1.1 s for its three idle frames,
  // which makes seven.
  const Case cases[] = {
      // The step at 0.1 s applies the record that opens the project; three
      // frames (90 s) wait, the fourth brings the wait to 120 s and steps.
      {"a library project that is not loaded", "Liver", {0.1f, 1.1f, 1.1f, 1.1f, 1.1f, 2.1f, 3.1f}, true},
      {"a project the library does not hold", "Spleen", {0.1f, 1.1f, 2.1f, 3.1f}, false},
      {"no project", "\n", {0.1f, 1.1f, 2.1f, 3.1f}, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "waits " + std::to_string(++n);
    StoreOld(name, Record(0.0, OpenedProject(c.project)) + Record(2.5, Colour(1)), 3);
    // A new capture for each case, so that the first case's warning cannot be found in the logs of
    // the two that must not warn.
    TestSupport::LogCapture log;
    Player()->ConvertNarrationToNewFormat(name);
    ASSERT_TRUE(Player()->GetIsConverting());
    const std::vector<float> clocks = Convert(30.0f);
    ASSERT_EQ(clocks.size(), c.clocks.size()) << log.Text();
    for (std::size_t k = 0; k < clocks.size(); ++k) EXPECT_NEAR(clocks[k], c.clocks[k], 1e-4) << "frame " << k;
    EXPECT_EQ(log.Has("The project 'Liver' of the narration " + name + " did not load within 120 s"), c.warns)
        << log.Text();
    // Running out of time gives up only the wait: the narration is still converted and stored.
    EXPECT_EQ(Player()->ReadNarrationFile(name).header.formatVersion, 5);
  }
}

}  // namespace
