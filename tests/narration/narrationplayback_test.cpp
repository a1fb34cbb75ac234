// Playing narrations inside an engine: the world state after each frame
// against the world-state model's replay of the same records, the clock's
// rules, the speed, the fade between presentation items, the audio copy,
// relaying as a connected user, the viewer placement and the spin against
// numpy, restoring a room state, stopping, and narrations that lie.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "audio/audioplayer.h"
#include "csharp/csharpcallback.h"
#include "datalibraries/narrationlibrary.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplaybackhost.h"
#include "narration/narrationplayer.h"
#include "narration/presentationfile.h"
#include "presentations/presentationmanager.h"
#include "projects/projectshost.h"
#include "replayedstate.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "support/presentationmanagerprobe.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/multiplayerclientprobe.h"
#include "support/narrationplayerprobe.h"
#include "support/programhome.h"
#include "support/scriptoracle.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

namespace fs = std::filesystem;
using Types = IStateProcessor::Types;

// ---- Building streams ---------------------------------------------------------

template <typename T>
void Put(std::string& bytes, const T& value) {
  // The bytes are copied as they lie in memory, so the type of the argument decides the width of
  // the field. That is why callers spell out std::uint16_t{1} or std::int32_t{0}: a plain 1 would
  // add four bytes and shift all that follows.
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Begins an item with its type id alone; the caller appends the payload. Items carry no length of
// their own, so several can be joined into one packet with +, and a reader has to know each type
// to find where the next one starts.
std::string Item(Types type) {
  std::string bytes;
  Put(bytes, IStateProcessor::Id(type));
  return bytes;
}

// The usual marker of these tests: each record sets another value, so GetSkyboxID() afterwards
// tells which record was applied last.
std::string SkyboxItem(std::int32_t value) {
  std::string item = Item(Types::SkyboxID);
  Put(item, value);
  return item;
}

std::string Vec3Item(Types type, const glm::vec3& v) {
  std::string item = Item(type);
  Put(item, v);
  return item;
}

// Payload: the slot as 32 bits, then the 16 floats of the matrix column by column. The head's
// position is therefore in the last of the four columns, which is where a glm::translate matrix
// keeps it.
std::string HeadItem(int slot, const glm::mat4& head) {
  std::string item = Item(Types::HeadTransform);
  Put(item, static_cast<std::int32_t>(slot));
  item.append(reinterpret_cast<const char*>(glm::value_ptr(head)), 64);
  return item;
}

// A 32-bit byte count, then the characters without a terminator: Text("Heart") is 9 bytes, the
// number 5 and five letters.
std::string Text(const std::string& text) {
  std::string bytes;
  Put(bytes, static_cast<std::int32_t>(text.size()));
  return bytes + text;
}

// A 12-byte header, the time as a double and the packet's length as 32 bits, then the packet. The
// length is taken from the packet itself, so a record that lies about it has to be put together by
// hand.
std::string Record(double time, const std::string& packet) {
  std::string bytes;
  Put(bytes, time);
  Put(bytes, static_cast<std::uint32_t>(packet.size()));
  return bytes + packet;
}

// Gives back a stream that stands at its start. Without the Seek a reader would begin behind the
// bytes just written and find nothing.
VF::FileHandle Growable(const std::string& bytes) {
  VF::FileHandle handle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  if (!bytes.empty()) handle.Write(bytes.data(), bytes.size());
  handle.Seek(0);
  return handle;
}

// 0.2 s of a 440 Hz tone, 16-bit mono at 12 kHz, as a WAV file's bytes.
std::string ToneWav() {
  // At two bytes a sample the data part is 2400 * 2 = 4800 bytes.
  const std::uint32_t samples = 2400, rate = 12000, bytes = samples * 2;
  std::string out = "RIFF";
  // The RIFF size leaves out the first 8 bytes of the file. 36 covers "WAVE" (4), the format chunk
  // (8 + 16) and the data chunk's header (8), so the field reads 4836 in a file of 4844 bytes.
  Put(out, 36 + bytes);
  out += "WAVEfmt ";
  // The format chunk: a body of 16 bytes, PCM, one channel, the rate, the bytes per second
  // (24000), the bytes per sample frame (2) and the bits per sample. The mixed 16 and 32-bit
  // widths must stay as they are for the body to come out at 16 bytes.
  Put(out, std::uint32_t{16});
  Put(out, std::uint16_t{1});
  Put(out, std::uint16_t{1});
  Put(out, rate);
  Put(out, rate * 2);
  Put(out, std::uint16_t{2});
  Put(out, std::uint16_t{16});
  out += "data";
  Put(out, bytes);
  // The peak of 8000 is well inside the 16-bit range, so the cast can't overflow.
  for (std::uint32_t i = 0; i < samples; ++i)
    Put(out, static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate)));
  return out;
}

// ---- What the player tells the floors above it ---------------------------------

class RecordingPlaybackHost final : public NarrationPlaybackHost {
 public:
  // Both pointers are borrowed. The core owns the host once it is registered, while the log and
  // the flag stay with the fixture, where the tests read and change them; they have to live as
  // long as the host does.
  explicit RecordingPlaybackHost(std::vector<std::string>* calls, bool* virtualDisplay)
      : m_calls(calls), m_virtualDisplay(virtualDisplay) {}
  void CloseMenu() override { m_calls->push_back("CloseMenu"); }
  void UpdateNarrationMenuState(std::uint16_t value) override {
    m_calls->push_back("UpdateNarrationMenuState(" + std::to_string(value) + ")");
  }
  void UpdatePlaybackSpeed() override { m_calls->push_back("UpdatePlaybackSpeed"); }
  // The hand is logged as 1 for right and 0 for left, so a call for the right hand reads
  // "SetTool(1,Cutplane)".
  void SetTool(bool right, const std::string& name) override {
    m_calls->push_back(std::string("SetTool(") + (right ? "1," : "0,") + name + ")");
  }
  void ReloadViewerPodium() override { m_calls->push_back("ReloadViewerPodium"); }
  // Read through the pointer at each call, so a test can switch the display mode after the host
  // was registered. This question is not logged, unlike the calls that do something.
  bool UsesVirtualDisplay() const override { return *m_virtualDisplay; }
  void ResetVirtualDisplay() override { m_calls->push_back("ResetVirtualDisplay"); }
  void SetDroneEnabled(bool on) override { m_calls->push_back(on ? "SetDroneEnabled(1)" : "SetDroneEnabled(0)"); }
  void MoveDrone(const glm::vec3& p) override {
    // %g drops trailing zeros, so expectations are written "MoveDrone(0.5,0.5,1.5)". Three such
    // numbers take at most a dozen or so characters each and fit the buffer.
    char text[96];
    std::snprintf(text, sizeof text, "MoveDrone(%g,%g,%g)", p.x, p.y, p.z);
    m_calls->push_back(text);
  }
  void StopLearningModule() override { m_calls->push_back("StopLearningModule"); }

 private:
  std::vector<std::string>* m_calls;
  bool* m_virtualDisplay;
};

// No projects open; closing them is counted.
class CountingProjectsHost final : public ProjectsHost {
 public:
  explicit CountingProjectsHost(int* closes) : m_closes(closes) {}
  BaseProject* MainProject() const override { return nullptr; }
  VoxelProject* AttachedProject() const override { return nullptr; }
  VoxelProject* CurrentProject() const override { return nullptr; }
  void SetAttachedProject(VoxelProject*) override {}
  // Adds one to the counter pointed at, not to the pointer.
  void CloseProjects() override { ++*m_closes; }

 private:
  int* m_closes;
};

// The player is given the address of one of these and outlives it, so a test that registers a
// local one sets the player's callback back to nullptr at its end.
class CountingCallback final : public CSharpCallback {
 public:
  void PerformVoidCallback() override { ++count; }
  int count = 0;
};

// The tests share one core, and with it the player, the world state and the narration library.
// SetUp and TearDown reset the host log, the counters, the presentation, the client and the
// playback, but not the world state or the library: a test that reads the sky box first sets it or
// plays a record that does, and names of narrations must not repeat.
class NarrationPlaybackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(TestSupport::UseProgramHome());
    s_core = new TestSupport::SessionCore();
    s_core->AddPresentationManager();
    ASSERT_NE(s_core->GetNarrationLibrary(), nullptr);
    // The hosts get the addresses of the static members, so clearing or setting those members
    // between tests reaches the hosts without registering them anew.
    NarrationPlaybackHost::Register(s_core, std::make_unique<RecordingPlaybackHost>(&s_hostCalls, &s_virtualDisplay));
    ProjectsHost::Register(s_core, std::make_unique<CountingProjectsHost>(&s_closes));
  }
  static void TearDownTestSuite() {
    delete s_core;
    s_core = nullptr;
  }
  void SetUp() override {
    s_hostCalls.clear();
    s_virtualDisplay = false;
    s_closes = 0;
    PresentationManagerProbe::Clear(Presentations());
    // Most tests need an unconnected client, because a connected one changes what Update does:
    // packets are relayed instead of applied, and the player takes on the narrator's state.
    MultiplayerClientProbe::Put(*Client(), MultiplayerClient::Idle, -1);
  }
  // A failed ASSERT leaves a test in the middle of a playback, so the stop is made here as well.
  // Only Playing and Paused are handled; a test that forces another state has to put Idle back
  // itself.
  void TearDown() override {
    if (Player()->GetState() == NarrationPlayer::Playing || Player()->GetState() == NarrationPlayer::Paused)
      Player()->StopPlaying();
    // Stopping is not enough to clear this flag: a restore whose project name does not match ends
    // with it still set.
    Player()->SetIsRestoringState(false);
    MultiplayerClientProbe::Put(*Client(), MultiplayerClient::Idle, -1);
  }

  static NarrationPlayer* Player() { return s_core->GetNarrationPlayer(); }
  static StateSync::WorldState* World() { return s_core->GetWorldState(); }
  static MultiplayerClient* Client() { return s_core->GetMultiplayerClient(); }
  static PresentationManager* Presentations() { return s_core->GetPresentationManager(); }

  // Writes the narration `name` into the library: the stream, and the
  // sound when given.
  static void AddNarration(const std::string& name, const std::string& stream, const std::string& audio = "",
                           NarrationFile::NarrationIndex index = {}) {
    // The library is handed a copy of the name, and the copy is compared afterwards. Had the call
    // changed it, a later Play(name) would look for the wrong narration, so this fails here
    // instead. A failed ASSERT returns only from this helper, not from the test that called it.
    std::string given = name;
    const VF::Path path = s_core->GetNarrationLibrary()->CreateNarrationFile(
        1, given, Growable(stream), 1, {}, {}, Growable(std::string()), Growable(audio), std::move(index), {});
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(given, name);
  }

  // A library name not used before in this program.
  static std::string Unique(const std::string& base) { return base + " " + std::to_string(++s_names); }
  // Compares whole entries, arguments included: "SetTool" alone finds nothing.
  static bool Has(const std::string& call) {
    return std::find(s_hostCalls.begin(), s_hostCalls.end(), call) != s_hostCalls.end();
  }
  static long Count(const std::string& call) { return std::count(s_hostCalls.begin(), s_hostCalls.end(), call); }

  static TestSupport::SessionCore* s_core;
  static std::vector<std::string> s_hostCalls;
  static bool s_virtualDisplay;
  static int s_closes;
  static int s_names;
};
// Never reset between tests, since the library keeps its narrations for the whole suite. Loops
// that add one narration per case depend on it.
int NarrationPlaybackTest::s_names = 0;
TestSupport::SessionCore* NarrationPlaybackTest::s_core = nullptr;
std::vector<std::string> NarrationPlaybackTest::s_hostCalls;
bool NarrationPlaybackTest::s_virtualDisplay = false;
int NarrationPlaybackTest::s_closes = 0;

// ---- The replay ------------------------------------------------------------------

TEST_F(NarrationPlaybackTest, EachFrameLeavesTheWorldStateTheModelsReplayReaches) {
  // The script writes one JSON file with both the stream and, frame by frame, the step, the clock
  // and the state that its own model reaches. The player gets the stream, and its state is
  // compared after each step.
  TestSupport::TempDir dir;
  const fs::path out = dir / "replay.json";
  const std::string line = std::string(VOXMIRA_PYTHON) + " " +
                           TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/narration_replay.py") +
                           " " + TestSupport::ShellQuote(out.string()) + " 7";
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(line, &output), 0) << line << "\n" << output;
  const Json::Value replay = TestSupport::ParseJson(TestSupport::ReadFileBytes(out));
  // The stream travels as hex digits because a JSON string can't hold arbitrary bytes.
  AddNarration("replayed", TestSupport::HexToBytes(replay["stream"].asString()));

  ASSERT_TRUE(Player()->Play("replayed"));
  for (const Json::Value& frame : replay["frames"]) {
    const float dt = frame["dt"].asFloat();
    SCOPED_TRACE(testing::Message() << "frame of " << dt << " s to " << frame["elapsed"].asDouble());
    Player()->Update(dt);
    // No tolerance: the player's float, widened to a double, has to equal the model's number
    // exactly. A clock that adds up its steps in another order or precision would fail here.
    EXPECT_EQ(static_cast<double>(Player()->GetElapsedSeconds()), frame["elapsed"].asDouble());
    RecordTest::ExpectReplayedState(*World(), frame);
    // Leaves the loop at the first frame by which all records are applied, while the player is
    // still playing. One more Update would end the playback, and that is checked separately below.
    if (frame["applied"].asInt() == replay["records"].asInt()) break;
  }
  // Every record applied: the next frame finds the stream's end and stops.
  EXPECT_EQ(Player()->GetPlaybackPercentage(), 1.0f);
  Player()->Update(0.1f);
  EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
}

// ---- The clock ---------------------------------------------------------------------

TEST_F(NarrationPlaybackTest, TheClockFollowsTheFramesTheSpeedAndThePause) {
  struct Step {
    float dt;
    float speed;  // 0: unchanged
    bool pause;
    float elapsed;
    std::int32_t skybox;  // the last record applied
  };
  struct Case {
    const char* name;
    std::vector<double> times;  // record k sets the sky box to k + 1
    std::vector<Step> steps;
  };
  // Traces of two cases. In the second, the 0.6 s frame leaves the clock at 0, so the record at
  // 0.5 waits; the 0.5 s frame reaches it, and another 0.6 s frame leaves the clock at 0.5, short
  // of the record at 1.0. In the third, 0.4 * 2 gives the float 0.8, which is slightly above the
  // double 0.8, so that record is due while the one at 0.85 is not.
  const Case cases[] = {
      {"a record stamped exactly at the clock is applied in that frame", {0.25, 0.5, 0.75},
       {{0.25f, 0, false, 0.25f, 1}, {0.25f, 0, false, 0.5f, 2}}},
      {"a frame of 0.6 s does not move the clock, one of 0.5 s does", {0.5, 1.0},
       {{0.6f, 0, false, 0.0f, 0}, {0.5f, 0, false, 0.5f, 1}, {0.6f, 0, false, 0.5f, 1}}},
      {"at speed 2 a frame of 0.4 s moves the clock 0.8 s", {0.8, 0.85},
       {{0.4f, 2.0f, false, 0.8f, 1}}},
      {"paused, due records still apply and none become due", {0.0, 0.1},
       {{0.3f, 0, true, 0.0f, 1}, {0.3f, 0, false, 0.0f, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream;
    for (std::size_t k = 0; k < c.times.size(); ++k)
      stream += Record(c.times[k], SkyboxItem(static_cast<std::int32_t>(k + 1)));
    const std::string name = Unique("clock");
    AddNarration(name, stream);
    ASSERT_TRUE(Player()->Play(name));
    // Set after Play and before the first frame, so that an expected 0 means no record was applied
    // and not that an earlier case left its value.
    World()->SetSkyboxID(0);
    for (const Step& step : c.steps) {
      // Speed and pause are set before the step, so they already count for that frame. Nothing
      // resumes a paused case: its second step is still paused.
      if (step.speed != 0.0f) Player()->SetNextTimeMultiplier(step.speed);
      if (step.pause) ASSERT_TRUE(Player()->PausePlaying());
      Player()->Update(step.dt);
      EXPECT_EQ(Player()->GetElapsedSeconds(), step.elapsed);
      EXPECT_EQ(World()->GetSkyboxID(), step.skybox);
    }
    // In each case one record is still to come, so the playback has not ended by itself and must
    // be stopped before the next Play.
    Player()->StopPlaying();
  }
}

TEST_F(NarrationPlaybackTest, ANewSpeedMovesTheIndexRetimesTheSoundAndCallsTheHostOnce) {
  // The record at 5 s keeps the narration playing throughout, as no frame is run. The tone is
  // there so that a sound is open whose speed can be read.
  AddNarration("speed", Record(5.0, SkyboxItem(1)), ToneWav());
  CountingCallback callback;
  Player()->SetPlaybackSpeedCallback(&callback);
  ASSERT_TRUE(Player()->Play("speed"));
  AudioPlayer* audio = NarrationPlayerProbe::GetAudioPlayer(Player());
  ASSERT_TRUE(audio->IsOpen());
  // Starting a playback may call the callback and the host too, so both counts start from here and
  // cover the four changes below only.
  callback.count = 0;
  s_hostCalls.clear();
  struct Case {
    float speed;
    int index;
  };
  // 3.0 and 1.1 share the index 5, while 0.75 and 1.0 have one of their own. The speed itself is
  // kept as given in each case, so the index alone does not tell it.
  for (const Case c : {Case{3.0f, 5}, Case{0.75f, 1}, Case{1.1f, 5}, Case{1.0f, 2}}) {
    SCOPED_TRACE(c.speed);
    const int before = callback.count;
    Player()->SetNextTimeMultiplier(c.speed);
    EXPECT_EQ(Player()->GetPlaybackSpeedIndex(), c.index);
    EXPECT_EQ(Player()->GetNextTimeMultiplier(), c.speed);
    EXPECT_DOUBLE_EQ(audio->GetSpeed(), static_cast<double>(c.speed));
    EXPECT_EQ(callback.count, before + 1);
  }
  EXPECT_EQ(Count("UpdatePlaybackSpeed"), 4);
  Player()->SetPlaybackSpeedCallback(nullptr);
}

// ---- Presentations -------------------------------------------------------------------

TEST_F(NarrationPlaybackTest, APresentationNarrationFadesOutHoldingTheClockThenFadesInWhileItRuns) {
  // The item to be played is the same in both runs. Only the presentation's current narration
  // differs, so the number of closed projects depends on that stream's first record.
  for (const bool changesProjects : {true, false}) {
    SCOPED_TRACE(changesProjects);
    // The presentation's current narration opens a project at its start
    // (none is open here), or only turns the sky.
    PresentationManagerProbe::LoadNarrations(Presentations(), {10.0f});
    std::string opens = Item(Types::OpenedProject);
    opens += Text("Heart");
    PresentationManagerProbe::Presentation(Presentations()).narrations[0].narrationRecording =
        Growable(Record(0.0, changesProjects ? opens : SkyboxItem(4)));
    PresentationFileNarration item;
    item.narrationName = "slide two";
    item.narrationFormatVersion = 5;
    // The second record lies far beyond the 2 s the clock reaches, so the playback doesn't end
    // during the fade.
    item.narrationRecording = Growable(Record(0.0, SkyboxItem(4)) + Record(10.0, SkyboxItem(5)));
    s_hostCalls.clear();
    ASSERT_TRUE(Player()->PlayPresentation(item));
    EXPECT_TRUE(Has("StopLearningModule"));
    EXPECT_FALSE(Has("ReloadViewerPodium"));
    // The list of opacities goes on growing over playbacks, so its length is kept here and only
    // what is added later is compared.
    const std::size_t before = Player()->GetFadeOpacities().size();
    // Out: 2 s held at the clock's start, dark after 1 s.
    for (int k = 0; k < 8; ++k) {
      Player()->Update(0.25f);
      EXPECT_EQ(Player()->GetElapsedSeconds(), 0.0f);
    }
    EXPECT_EQ(s_closes, changesProjects ? 1 : 0);
    // In: dark for its first second, the clock running.
    for (int k = 1; k <= 8; ++k) {
      Player()->Update(0.25f);
      EXPECT_EQ(Player()->GetElapsedSeconds(), 0.25f * static_cast<float>(k));
    }
    const std::vector<float> all = Player()->GetFadeOpacities();
    const std::vector<float> seen(all.begin() + static_cast<long>(before), all.end());
    // One value per frame. Fading out: 0.25, 0.5, 0.75, then 1 for the other five of the first
    // eight frames. Fading in: 1 for four frames, then 0.75, 0.5, 0.25 and 0. Steps of 0.25 are
    // exact in binary, so the lists can be compared for equality.
    const std::vector<float> expected = {0.25f, 0.5f, 0.75f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.75f, 0.5f, 0.25f, 0};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(World()->GetSkyboxID(), 4);
    Player()->StopPlaying();
    // SetUp runs once per test, not once per turn of this loop.
    s_closes = 0;
  }
}

TEST_F(NarrationPlaybackTest, APresentationNarrationIsRefusedWhileRecordingAndTheRecordingKept) {
  const VF::FileHandle recording = Growable(Record(0.0, SkyboxItem(1)));
  NarrationPlayerProbe::SetRecordStream(Player(), recording);
  for (const int state : {NarrationPlayer::Recording, NarrationPlayer::AwaitingSaveAnswer}) {
    SCOPED_TRACE(state);
    // The state is forced through the probe, so no recording has to be started and no sound device
    // is needed for one.
    NarrationPlayerProbe::SetState(Player(), state);
    PresentationFileNarration item;
    item.narrationName = "intruder";
    item.narrationRecording = Growable(Record(0.0, SkyboxItem(2)));
    TestSupport::LogCapture log;
    EXPECT_FALSE(Player()->PlayPresentation(item));
    EXPECT_FALSE(Player()->Play("intruder"));
    // One line from each of the two refused calls; the capture is new for each state.
    EXPECT_EQ(log.Count("E: NarrationPlayer is in wrong state for playing.\n"), 2u) << log.Text();
    EXPECT_EQ(Player()->GetState(), state);
    EXPECT_EQ(NarrationPlayerProbe::RecordStream(Player()).GetSize(), recording.GetSize());
  }
  // TearDown only ends a playback, so the forced state and the stream have to be taken back here
  // or the tests that follow could not play.
  NarrationPlayerProbe::SetState(Player(), NarrationPlayer::Idle);
  NarrationPlayerProbe::SetRecordStream(Player(), VF::FileHandle());
}

// ---- The audio copy ---------------------------------------------------------------------

TEST_F(NarrationPlaybackTest, PlayStopsThePausedNarrationAndDeletesItsAudioCopy) {
  AddNarration("first", Record(9.0, SkyboxItem(1)), ToneWav());
  AddNarration("second", Record(9.0, SkyboxItem(2)), ToneWav());
  ASSERT_TRUE(Player()->Play("first"));
  // Taken before the second Play, because the player afterwards names the copy of the new
  // narration.
  const fs::path first = Player()->GetPlayingAudioCopy();
  const fs::path music = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserMusic);
  ASSERT_TRUE(fs::is_regular_file(first));
  // A name of the player's own in the music folder, whatever the narration's.
  EXPECT_EQ(fs::canonical(first.parent_path()), fs::canonical(music));
  EXPECT_EQ(first.filename().string().find("first"), std::string::npos);
  EXPECT_EQ(TestSupport::ReadFileBytes(first), ToneWav());
  ASSERT_TRUE(Player()->PausePlaying());
  // Play is accepted in a pause, unlike during a recording. It first ends the paused narration,
  // which is what removes its copy.
  ASSERT_TRUE(Player()->Play("second"));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::is_regular_file(Player()->GetPlayingAudioCopy()));
  EXPECT_EQ(Player()->GetPlayingNarrationName(), "second");
  ASSERT_TRUE(Player()->StopPlaying());
  EXPECT_TRUE(Player()->GetPlayingAudioCopy().empty());
}

TEST_F(NarrationPlaybackTest, DestroyingThePlayerKeepsAPausedNarrationsAudioCopyAndDeletesAPlayingOnes) {
  AddNarration("leaving", Record(9.0, SkyboxItem(1)), ToneWav());
  for (const bool pause : {true, false}) {
    SCOPED_TRACE(pause);
    fs::path copy;
    {
      // A player of its own in an inner scope, so that its destructor has run by the time the file
      // is looked for. The fixture's shared player takes no part.
      NarrationPlayer player(s_core);
      ASSERT_TRUE(player.Play("leaving"));
      copy = player.GetPlayingAudioCopy();
      ASSERT_TRUE(fs::is_regular_file(copy));
      if (pause) ASSERT_TRUE(player.PausePlaying());
    }
    EXPECT_EQ(fs::exists(copy), pause);
    // Removes the copy that the paused run leaves in the music folder. In the other run the file
    // is already gone, and fs::remove then just returns false.
    fs::remove(copy);
  }
}

// ---- Relaying ------------------------------------------------------------------------------

TEST_F(NarrationPlaybackTest, AConnectedUserRelaysThePacketsAndAppliesNone) {
  // The sizes lie on either side of the limit: with a 34-byte header, 1366 bytes fill a datagram
  // of 1400 exactly, and 1367 are one too many.
  const std::string whole = TestSupport::PseudoRandomBytes(1366, 3);
  const std::string split = TestSupport::PseudoRandomBytes(1367, 4);
  AddNarration("relayed", Record(0.0, whole) + Record(0.0, split) + Record(0.0, std::string()));
  ASSERT_TRUE(Player()->Play("relayed"));
  MultiplayerClientProbe::Put(*Client(), MultiplayerClient::Connected, 1, 0x7f000001);
  // A copy, not the pointer: the comparison at the end needs the bytes as they were before the
  // frame.
  const std::string before(World()->GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
  // A step of zero is enough, since the three records are stamped 0.0 and a record stamped exactly
  // at the clock is due.
  Player()->Update(0.0f);
  const std::vector<std::string> queued = MultiplayerClientProbe::Queued(*Client());
  ASSERT_GE(queued.size(), 3u);
  // The expected header: the four letters, the value at byte 16, and zeros in the rest of the 34
  // bytes.
  std::string head(34, '\0');
  std::memcpy(head.data(), "vx01", 4);
  head[16] = static_cast<char>(104);
  EXPECT_EQ(queued[0], head + whole);
  EXPECT_EQ(queued[0].size(), 1400u);
  // The longer one goes in fragments, none of them above a datagram.
  std::size_t body = 0;
  for (std::size_t k = 1; k < queued.size(); ++k) {
    EXPECT_LE(queued[k].size(), 1400u);
    EXPECT_NE(queued[k], head + split);
    body += queued[k].size() - 34;
  }
  // At least, not exactly: a fragment may carry bytes of its own besides its share of the packet.
  EXPECT_GE(body, split.size());
  EXPECT_EQ(std::string(World()->GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize), before);
}

TEST_F(NarrationPlaybackTest, AConnectedUserFollowsTheNarratorsState) {
  MultiplayerClientProbe::Put(*Client(), MultiplayerClient::Connected, 2, 0x7f000001);
  struct Step {
    std::uint8_t narrator;
    int state;
    bool menuReset;
  };
  // The narrator's menu, as the menus follow it while a narration plays.
  World()->SetNarrationMenuState(0x0105);
  // Recording included: a follower mirrors it without recording itself.
  for (const Step step : {Step{2, 2, false}, Step{3, 3, false}, Step{1, 1, false}, Step{0, 0, true}}) {
    SCOPED_TRACE(static_cast<int>(step.narrator));
    World()->SetNarrationState(step.narrator);
    // Cleared before each step, so that the two flags found set afterwards come from this change
    // of state and not from the one before.
    Player()->SetAreMenusDirty({false, false});
    s_hostCalls.clear();
    Player()->Update(0.1f);
    Player()->Update(0.1f);
    EXPECT_EQ(Player()->GetState(), step.state);
    EXPECT_EQ(Player()->GetAreMenusDirty(), std::make_pair(true, true));
    // The menu is reset only on the step to 0. That step comes last, which also leaves the player
    // idle for the next test.
    EXPECT_EQ(Has("UpdateNarrationMenuState(0)"), step.menuReset);
    EXPECT_EQ(Has("UpdateNarrationMenuState(261)"), step.state == 2 || step.state == 3);
  }
}

// ---- The viewer ------------------------------------------------------------------------------

// A tracked head at eye height whose back axis lies along -y: it looks
// along +y.
glm::mat4 Pose() {
  // The translation stands on the left and so is applied last: the head turns in place and then
  // moves to (0.1, 0.2, 1.6). The quarter turn about x carries the y axis to +z, so the head is
  // upright in a world whose z points up.
  return glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, 0.2f, 1.6f)) *
         glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(1.0f, 0.0f, 0.0f));
}

TEST_F(NarrationPlaybackTest, TheRecordedViewerIsPlacedOnceAsTheDisplayModeSays) {
  VF::VRWorldTransform* transform = s_core->GetVRWorldTransform();
  VF::Camera* camera = s_core->GetCamera();
  const glm::vec3 position(1.5f, -2.0f, 1.25f);
  struct Case {
    bool virtualDisplay;
    glm::vec3 direction;
    float startAngle;
    glm::vec3 head;  // the narrator's head position
    bool thirdPerson;
  };
  // The first two cases enclose the limit for third person: a head 0.04 from the recorded viewer
  // position still counts as the viewer's own, one 0.06 away does not.
  const Case cases[] = {
      {false, {0.0f, 1.0f, 0.0f}, 0.7f, position + glm::vec3(0.0f, 0.0f, 0.04f), false},
      {false, {0.6f, -0.8f, 0.0f}, -1.0f, position + glm::vec3(0.0f, 0.06f, 0.0f), true},
      {true, {0.0f, 1.0f, 0.0f}, 0.0f, position, false},
      {true, {1.0f, 0.2f, -0.3f}, 0.4f, position, false},
      // Opposite the current view (f.d < 0), on either side.
      {true, {-0.3f, 1.0f, 0.0f}, 3.0f, position, false},
      {true, {0.2f, -1.0f, 0.5f}, 0.0f, position + glm::vec3(1.0f), true},
      {true, {-1.0f, -0.1f, 0.0f}, -2.0f, position, false},
  };
  // The rows are gathered first so that the script runs once for all cases. The world matrix is
  // read after both setters, so it includes the start angle.
  Json::Value rows(Json::arrayValue);
  std::vector<float> expectedAngles;
  for (const Case& c : cases) {
    transform->SetRotation(c.startAngle);
    transform->SetMatrix(Pose());
    Json::Value row(Json::objectValue);
    const glm::mat4 world = transform->GetCombinedMatrix();
    for (int i = 0; i < 16; ++i) row["world"].append(glm::value_ptr(world)[i]);
    for (int i = 0; i < 3; ++i) row["direction"].append(c.direction[i]);
    rows.append(row);
  }
  const Json::Value angles = TestSupport::RunScriptOracle("playback_models.py", "turn", rows);
  ASSERT_EQ(angles.size(), std::size(cases));

  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(k);
    s_virtualDisplay = c.virtualDisplay;
    // The transform belongs to the shared core and still holds the placement of the case before,
    // so each part of it is set again. The eye and head positions repeat the translation in
    // Pose().
    transform->SetRotation(c.startAngle);
    transform->SetTranslation(glm::vec3(0.0f));
    transform->SetMatrix(Pose());
    transform->SetEyePosition(glm::vec3(0.1f, 0.2f, 1.6f));
    transform->SetHeadPosition(glm::vec3(0.1f, 0.2f, 1.6f));
    const std::string name = Unique("viewer");
    // The three items share one packet at time 0, so a single frame has them all. The record at 5
    // s keeps the narration playing for the second frame, which has to leave the view as it is.
    AddNarration(name, Record(0.0, Vec3Item(Types::NarrationViewerLookDirection, c.direction) +
                                           HeadItem(0, glm::translate(glm::mat4(1.0f), c.head)) +
                                           Vec3Item(Types::NarrationViewerPosition, position)) +
                               Record(5.0, SkyboxItem(1)));
    ASSERT_TRUE(Player()->Play(name));
    // Cleared after Play, so that the count of display resets below covers the frames alone.
    s_hostCalls.clear();
    Player()->Update(0.1f);
    EXPECT_TRUE(Player()->GetHasAppliedViewerPosition());
    EXPECT_EQ(Player()->GetIsThirdPerson(), c.thirdPerson);
    EXPECT_EQ(Count("ResetVirtualDisplay"), 1);
    if (c.virtualDisplay) {
      const float turned = transform->GetRotation() - c.startAngle;
      const float angle = angles[static_cast<int>(k)].asFloat();
      // Angles that differ by a full turn are the same placement: 3.5 and 3.5 - 2 pi would fail a
      // direct comparison. Sine and cosine together fix the angle without that ambiguity.
      EXPECT_NEAR(std::cos(turned), std::cos(angle), 1e-5);
      EXPECT_NEAR(std::sin(turned), std::sin(angle), 1e-5);
      // The head now stands where the narrator's viewer stood.
      const glm::vec3 head = transform->GetHeadPositionWorld();
      EXPECT_NEAR(glm::distance(head, position), 0.0f, 1e-5);
    } else {
      // Without a virtual display the start angle is dropped and the recorded position is taken
      // over unchanged, hence the exact comparisons. The direction goes to the camera, normalized.
      EXPECT_EQ(transform->GetRotation(), 0.0f);
      EXPECT_EQ(transform->GetTranslation(), position);
      EXPECT_NEAR(glm::distance(camera->GetDirection(), glm::normalize(c.direction)), 0.0f, 1e-5);
    }
    // Once per playback: a later frame leaves the view alone.
    const float rotation = transform->GetRotation();
    Player()->Update(0.1f);
    EXPECT_EQ(transform->GetRotation(), rotation);
    EXPECT_EQ(Count("ResetVirtualDisplay"), 1);
    Player()->StopPlaying();
  }
}

TEST_F(NarrationPlaybackTest, RestoringAStateAppliesTheRoomToolsAndDroneThenEndsWhenTheNamesMatch) {
  struct Case {
    std::string project;
    glm::vec3 head;
    bool thirdPerson;
    bool stillRestoring;
  };
  const glm::vec3 position(0.5f, 0.5f, 1.5f);
  // No project is open here. The recorded name "\n" then counts as a match and ends the restoring,
  // while "Heart" does not and leaves the flag set.
  const Case cases[] = {
      {"\n", position + glm::vec3(2.0f, 0.0f, 0.0f), true, false},
      {"\n", position, false, false},
      // Recorded with a project this room has not opened.
      {"Heart", position, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project + (c.thirdPerson ? " third person" : ""));
    // After the number come two names, the left hand's first: Ruler is expected as SetTool(0,...)
    // and Cutplane as SetTool(1,...).
    std::string tools = Item(Types::ToolNames);
    Put(tools, std::int32_t{0});
    tools += Text("Ruler") + Text("Cutplane");
    std::string opened = Item(Types::OpenedProject) + Text(c.project);
    const std::string name = Unique("restored");
    // Both records at time 0 belong to the restored state. The one at 30 s must not be applied, so
    // the sky box has to stay at 6.
    AddNarration(name, Record(0.0, opened + tools + SkyboxItem(6)) +
                                 Record(0.0, HeadItem(0, glm::translate(glm::mat4(1.0f), c.head)) +
                                                 Vec3Item(Types::NarrationViewerPosition, position)) +
                                 Record(30.0, SkyboxItem(7)));
    CountingCallback stopped;
    Player()->SetNarrationStopCallback(&stopped);
    s_hostCalls.clear();
    ASSERT_TRUE(Player()->RestoreState(name));
    // A single frame does the whole restore and ends the playback, although a record is still left
    // in the stream.
    Player()->Update(0.016f);
    EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
    EXPECT_EQ(stopped.count, 1);
    EXPECT_EQ(World()->GetSkyboxID(), 6);
    EXPECT_TRUE(Has("SetTool(1,Cutplane)"));
    EXPECT_TRUE(Has("SetTool(0,Ruler)"));
    EXPECT_TRUE(Has(c.thirdPerson ? "SetDroneEnabled(1)" : "SetDroneEnabled(0)"));
    // The drone goes to the recorded viewer position, not to the head, which stands 2 away from it
    // in this case. In first person it isn't moved at all.
    EXPECT_EQ(Has("MoveDrone(0.5,0.5,1.5)"), c.thirdPerson);
    EXPECT_EQ(Player()->GetIsRestoringState(), c.stillRestoring);
    Player()->SetNarrationStopCallback(nullptr);
    Player()->SetIsRestoringState(false);
  }
}

TEST_F(NarrationPlaybackTest, ASpinningProjectTurnsAsNumpySays) {
  // Translation, a turn about a slanted axis and uneven scaling together, so that a spin
  // multiplied in the wrong order or about the wrong point would show in the matrix.
  const glm::mat4 start =
      glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, -1.2f, 0.8f)) *
      glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f))) *
      glm::scale(glm::mat4(1.0f), glm::vec3(0.5f, 0.7f, 1.1f));
  Json::Value rows(Json::arrayValue);
  const float steps[] = {0.2f, 0.016f, 1.0f};
  for (const float d : steps) {
    Json::Value row(Json::objectValue);
    for (int i = 0; i < 16; ++i) row["m"].append(glm::value_ptr(start)[i]);
    row["d"] = d;
    rows.append(row);
  }
  const Json::Value expected = TestSupport::RunScriptOracle("playback_models.py", "spin", rows);
  ASSERT_EQ(expected.size(), std::size(steps));
  // No narration is played in this test: Update turns the project from the world state's flag
  // alone.
  World()->SetSpinData(true);
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    SCOPED_TRACE(steps[k]);
    // Starts each step from the same matrix, as the rows for the script do; otherwise the turns
    // would add up.
    World()->SetProjectTransformation(start);
    Player()->Update(steps[k]);
    const glm::mat4 turned = World()->GetProjectTransformation();
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(glm::value_ptr(turned)[i], expected[static_cast<int>(k)][i].asFloat(), 1e-5) << i;
  }
  // The world state is shared, so a flag left on would go on turning the project in later tests.
  World()->SetSpinData(false);
}

// ---- Stopping -------------------------------------------------------------------------------

TEST_F(NarrationPlaybackTest, StoppingTellsTheRoomAndTheMenusAndCallsTheHostOnce) {
  AddNarration("stopped", Record(9.0, SkyboxItem(1)));
  CountingCallback stopped;
  Player()->SetNarrationStopCallback(&stopped);
  ASSERT_TRUE(Player()->Play("stopped"));
  // Connected only now, after Play, so that the messages queued by the stop can be looked at.
  MultiplayerClientProbe::Put(*Client(), MultiplayerClient::Connected, 3, 0x7f000001);
  s_hostCalls.clear();
  ASSERT_TRUE(Player()->StopPlaying());
  EXPECT_EQ(stopped.count, 1);
  EXPECT_TRUE(Has("UpdateNarrationMenuState(0)"));
  EXPECT_TRUE(Has("ResetVirtualDisplay"));
  EXPECT_FALSE(MultiplayerClientProbe::IsNarrationPlaying(*Client()));
  std::string sent;
  // Cuts the 34-byte header off each datagram and joins the rest, so the searches below don't
  // depend on which datagram holds an item or in what order they were sent.
  for (const std::string& datagram : MultiplayerClientProbe::Queued(*Client())) sent += datagram.substr(34);
  std::string state = Item(Types::NarrationState);
  state.push_back('\0');
  EXPECT_NE(sent.find(state), std::string::npos);
  std::string url = Item(Types::UserAvatarURLs);
  Put(url, std::int32_t{0});
  url += Text("");
  EXPECT_NE(sent.find(url), std::string::npos) << TestSupport::LowerHex(sent);
  // Nothing plays: a second stop is refused, and the callback stays at one.
  EXPECT_FALSE(Player()->StopPlaying());
  EXPECT_EQ(stopped.count, 1);
  Player()->SetNarrationStopCallback(nullptr);
}

// ---- Narrations that lie ------------------------------------------------------------------------

TEST_F(NarrationPlaybackTest, RecordsThatLieAreRefusedOnceEachAndPlaybackReachesItsEnd) {
  struct Case {
    const char* name;
    std::string stream;
    const char* line;  // the one warning
    std::int32_t skybox;
  };
  // Put together by hand, since Record() would write the true length. The header claims 1000 bytes
  // and only one sky box item follows; its 9 must never reach the world state.
  std::string tooLong;
  Put(tooLong, 0.0);
  Put(tooLong, std::uint32_t{1000});
  tooLong += SkyboxItem(9);
  // The length of an unknown item can't be known, so what follows it in the packet can't be read
  // either: the 9 behind it has to stay unapplied.
  std::string unknown = Item(static_cast<Types>(999)) + SkyboxItem(9);
  // The first case has two bad times, NaN and infinity, yet expects one warning, and the good
  // record after them still applies. The cut record has 6 bytes where the header alone needs 12;
  // the cut item has 2 bytes of a 4-byte value.
  const Case cases[] = {
      {"a time that is not a number", Record(NAN, SkyboxItem(1)) + Record(INFINITY, SkyboxItem(2)) +
                                          Record(0.05, SkyboxItem(3)),
       "has a record without a usable time", 3},
      {"a length beyond the stream", Record(0.0, SkyboxItem(1)) + tooLong, "of 1000 bytes, but only", 1},
      {"a cut record", Record(0.0, SkyboxItem(1)) + std::string(6, '\x01'), "bytes that are no record", 1},
      {"an item type without a processor", Record(0.0, SkyboxItem(1)) + Record(0.01, unknown),
       "holds the item type 999, which has no processor", 1},
      {"an item cut short", Record(0.0, SkyboxItem(1)) + Record(0.01, Item(Types::SkyboxID) + "ab"),
       "holds an item cut short", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = Unique("lying");
    AddNarration(name, c.stream);
    ASSERT_TRUE(Player()->Play(name));
    World()->SetSkyboxID(0);
    TestSupport::LogCapture log;
    // The records that can be read are due by 0.05 s, so the first frame already reaches them. The
    // limit of four frames turns a playback that never ends into a failed check instead of a hang.
    for (int k = 0; k < 4 && Player()->GetState() == NarrationPlayer::Playing; ++k) Player()->Update(0.1f);
    EXPECT_EQ(Player()->GetState(), NarrationPlayer::Idle);
    EXPECT_EQ(World()->GetSkyboxID(), c.skybox);
    EXPECT_EQ(log.Count(c.line), 1u) << log.Text();
  }
}

TEST_F(NarrationPlaybackTest, SeekPointsInsideARecordAreDroppedOnceWhenTheNarrationLoads) {
  const std::string stream = Record(0.0, SkyboxItem(1)) + Record(1.0, SkyboxItem(2)) + Record(2.0, SkyboxItem(3));
  // The three records are equally long, so a third of the stream is one record and its multiples
  // are the places where a record starts.
  const std::uint64_t record = stream.size() / 3;
  NarrationFile::NarrationIndex index;
  // With r as the record's length, the offsets are 0, r, r + 3, 2r and 3r + 8. The third lies
  // inside a record and the last beyond the end of the stream; these are the two dropped. The time
  // -1.0 is no reason to drop an entry, as its offset is good.
  for (const auto& [time, offset] : std::vector<std::pair<double, std::uint64_t>>{
           {-1.0, 0}, {1.0, record}, {1.5, record + 3}, {2.0, 2 * record}, {2.5, 3 * record + 8}}) {
    NarrationFile::NarrationIndexEntry entry;
    entry.fileOffset = offset;
    index.emplace(time, std::move(entry));
  }
  AddNarration("indexed", stream, "", std::move(index));
  TestSupport::LogCapture log;
  ASSERT_TRUE(Player()->Play("indexed"));
  EXPECT_EQ(log.Count("has 2 seek points that lie inside a record"), 1u) << log.Text();
  std::vector<double> kept;
  for (const auto& [time, entry] : NarrationPlayerProbe::PlayingNarration(Player()).narrationIndex) kept.push_back(time);
  EXPECT_EQ(kept, (std::vector<double>{-1.0, 1.0, 2.0}));
}

TEST_F(NarrationPlaybackTest, ResumingOutsideAPauseIsRefusedWithItsLine) {
  TestSupport::LogCapture log;
  EXPECT_FALSE(Player()->ResumePlaying());
  // The expected text stops before the line number, so that edits to the player's source don't
  // break the test.
  EXPECT_TRUE(log.Has("E: Must be paused to resume. Not resuming.\nFile:narration/narrationplayer\nline:")) << log.Text();
  AddNarration("resumed", Record(9.0, SkyboxItem(1)));
  ASSERT_TRUE(Player()->Play("resumed"));
  ASSERT_TRUE(Player()->PausePlaying());
  EXPECT_TRUE(Player()->ResumePlaying());
  EXPECT_EQ(Player()->GetState(), NarrationPlayer::Playing);
}

}  // namespace
