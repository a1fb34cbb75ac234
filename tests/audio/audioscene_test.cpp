// The audio scene on OpenAL's null driver (sources, tones, voices from the
// world state) and on a scripted microphone (capture, routing, the voice
// rate): what it plays, where, and to whom each captured block goes.
#include <AL/al.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "audio/audioencryptionkey.h"
#include "audio/audioplayer.h"
#include "audio/audiorecorder.h"
#include "audio/audioscene.h"
#include "audio/wavewriter.h"
#include "capture/capturemanager.h"
#include "dronecamera/dronecamera.h"
#include "keyframes/keyframemanager.h"
#include "misc/coretrace.h"
#include "misc/scrambler.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/seating.h"
#include "narration/narrationplayer.h"
#include "playerfixture.h"
#include "roommanager/roomseating.h"
#include "statesync/worldstate.h"
#include "support/keyframemanagerprobe.h"
#include "support/logcapture.h"
#include "support/programhome.h"
#include "support/roommanagerprobe.h"
#include "support/scriptedalc.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "support/narrationplayerprobe.h"

namespace {

using Samples = std::vector<std::int16_t>;
// Every block the scene captures or plays has this many samples, 1354, which is 2708 bytes of
// 16-bit sound. The levels below divide by it as well.
constexpr int k_block = AudioScene::k_blockSamples;

// The client's microphone calls, as the room would get them.
class RecordingClient final : public MultiplayerClient {
 public:
  using MultiplayerClient::MultiplayerClient;
  // One call as it came. The bytes are copied into the string, so a call can still be compared
  // after the caller has reused its buffer.
  struct Call {
    std::string bytes;
    double time;
  };
  // Records the call in place of the base class's handling, which is not invoked. The length is in
  // bytes, so a block of 1354 samples arrives as 2708.
  void UpdateAudioBuffer(const std::int16_t* samples, std::uint32_t byteCount, double time) override {
    calls.push_back({std::string(reinterpret_cast<const char*>(samples), byteCount), time});
  }
  std::vector<Call> calls;
};

class AudioCore final : public TestSupport::SessionCore {
 public:
  // The order matters: the client needs the world state, and it must replace the core's own client
  // before AddAudio, so that the audio is added to a core that already has the recording one. The
  // tone and voice tests pass null for the devices and run on OpenAL's null driver; the capture
  // tests pass a scripted set.
  explicit AudioCore(std::shared_ptr<AlcDevices> devices) {
    m_client = new RecordingClient(GetWorldState());
    ReplaceMultiplayerClient(m_client);
    AddAudio(std::move(devices));
  }
  RecordingClient& Client() { return *m_client; }

 private:
  // The same client that was handed to the core, kept under its own type so that tests can read
  // its calls. This class never deletes it.
  RecordingClient* m_client;
};

// Reads 16-bit samples in the machine's own byte order. A file that cannot be opened gives an
// empty vector, which the caller's check of the length then reports; an odd last byte would be
// dropped by the division.
Samples ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Samples samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Asks OpenAL itself rather than the scene, so a test sees what was really set. The source has to
// belong to the context that is current.
glm::vec3 SourcePosition(const StreamingSource* source) {
  glm::vec3 at(0.0f);
  alGetSource3f(source->GetSource(), AL_POSITION, &at.x, &at.y, &at.z);
  return at;
}

// OpenAL counts every buffer still attached to the source, including those already played but not
// yet unqueued, so this is not the number of buffers left to hear.
int Queued(const StreamingSource* source) {
  ALint queued = 0;
  alGetSourcei(source->GetSource(), AL_BUFFERS_QUEUED, &queued);
  return queued;
}

std::string Bytes(const Samples& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

// One slot's voice record of the world state's audio table.
void PutVoice(StateSync::WorldState& world, int slot, const Samples& samples, double time) {
  // A failed assertion in here returns from this helper only; the calling test runs on with the
  // failure recorded. The samples must fill a whole block, as the copy below always takes
  // k_blockBytes.
  char* table = world.GetWritableAudioTable();
  ASSERT_NE(table, nullptr);
  char* record = table + static_cast<std::size_t>(slot) * StateSync::WorldState::k_audioRecordSize;
  std::memcpy(record, samples.data(), AudioScene::k_blockBytes);
  // The samples take bytes 0 to 2707 of the record and the time starts at 2712, the next multiple
  // of eight. The scene tells a new block from an old one by this time.
  std::memcpy(record + 2712, &time, sizeof time);
}

// A repeatable block with values from -10000 to 9999, different for each seed, so blocks that are
// swapped or repeated show up. Seed 1 starts at 1001 - 10000 = -8999 and goes up by 37 a sample
// until it wraps. Having both signs makes the mean of the absolute values differ from the plain
// mean.
Samples Ramp(int seed) {
  Samples block(k_block);
  for (int i = 0; i < k_block; ++i) block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((i * 37 + seed * 1001) % 20000 - 10000);
  return block;
}

class AudioSceneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { TestSupport::UseProgramHome(); }
  void SetUp() override {
    // The driver has to be chosen in the environment before the program starts, since OpenAL reads
    // it once; the fixture only checks that this was done.
    ASSERT_STREQ(std::getenv("ALSOFT_DRIVERS"), "null");
    // The rate is a static shared by all tests of the program, and a connected client moves it to
    // 12000. It is set here and again in TearDown so that no test inherits the rate of another.
    WaveWriter::s_voiceSampleRate.store(48000);
    m_settings.SetBool("useSpatialAudio", true);
  }
  void TearDown() override { WaveWriter::s_voiceSampleRate.store(48000); }

  TestSupport::SettingsScope m_settings;
};

// ---- Tones ---------------------------------------------------------------

TEST_F(AudioSceneTest, TheTonesEqualTheirFormulasAsNumpyComputesThem) {
  TestSupport::TempDir dir;
  const std::string prefix = (dir / "tone").string();
  // The script writes one raw file for each tone, named by the prefix and the tone's name, such as
  // "tone.command". They are read back below.
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                    TestSupport::ShellQuote(TestSupport::InSourceTree("tests/audio/scripts/tone_oracle.py")) +
                                    " " + TestSupport::ShellQuote(prefix)),
            0);
  // The lengths are in samples at 12000 Hz: 4500 is the 0.375 s of the command tone and 6000 the
  // 0.5 s of a sweep.
  const struct {
    const char* name;
    Samples made;
    std::size_t length;
  } cases[] = {{"command", AudioScene::MakeCommandTone(), 4500},
               {"join", AudioScene::MakeJoinTone(), 6000},
               {"leave", AudioScene::MakeLeaveTone(), 6000}};
  for (const auto& c : cases) {
    const Samples expected = ReadRaw(prefix + "." + c.name);
    ASSERT_EQ(expected.size(), c.length) << c.name;
    ASSERT_EQ(c.made.size(), c.length) << c.name;
    std::size_t differing = 0;
    // Counts the samples that differ, so a wrong tone gives one message with a number instead of
    // thousands. The length checks above keep both indexes in range.
    for (std::size_t i = 0; i < c.length; ++i) differing += c.made[i] != expected[i];
    EXPECT_EQ(differing, 0u) << c.name;
  }
}

TEST_F(AudioSceneTest, AToneAskedWhileTheEightBuffersAreFullIsDropped) {
  AudioCore core(nullptr);
  AudioScene& scene = *core.GetAudioScene();
  const StreamingSource* tone = scene.GetToneSource();
  // Fills the queue with leave and join tones in turn, starting with a leave tone, as true asks
  // for that one. Each lasts half a second and no update runs in between, so none has played out
  // when the eighth is queued.
  for (int i = 0; i < StreamingSource::k_buffers; ++i) scene.QueueTone(i % 2 == 0);
  EXPECT_EQ(tone->GetFreeBufferCount(), 0u);
  EXPECT_EQ(Queued(tone), StreamingSource::k_buffers);
  scene.QueueCommandTone();
  EXPECT_EQ(Queued(tone), StreamingSource::k_buffers) << "the ninth tone is dropped";
}

// ---- Capture and routing ----------------------------------------------------

class AudioSceneCaptureTest : public AudioSceneTest {
 protected:
  void SetUp() override {
    AudioSceneTest::SetUp();
    // The script is filled in before the core is built, because the core's constructor already
    // passes the devices to AddAudio.
    m_alc->inputNames = {"Scripted Mic"};
    m_alc->outputNames = {"Scripted Out"};
    // The default microphone, as OpenAL names it once open.
    m_alc->currentInput = "Scripted Mic";
    m_core = std::make_unique<AudioCore>(m_alc.Devices());
  }
  void TearDown() override {
    // The scene goes first, while the devices are still held by m_alc, and only then does the base
    // class put the voice rate back.
    m_core.reset();
    AudioSceneTest::TearDown();
  }
  AudioScene& Scene() { return *m_core->GetAudioScene(); }
  // `blocks` blocks and a few samples more on the microphone.
  std::vector<Samples> Speak(int blocks) {
    std::vector<Samples> spoken;
    // Anything left from an earlier speech is thrown away and the counter set to zero, so that
    // `heard` counts the samples read from this speech alone.
    m_alc->microphone.clear();
    m_alc->heard = 0;
    for (int b = 0; b < blocks; ++b) {
      spoken.push_back(Ramp(b + 1));
      m_alc->microphone.insert(m_alc->microphone.end(), spoken.back().begin(), spoken.back().end());
    }
    // Left for the next frame: a block is read only when more than one waits.
    m_alc->microphone.insert(m_alc->microphone.end(), 100, 7);
    return spoken;
  }

  // Shares the scripted devices between the test and the core: the arrow reaches the script, while
  // Devices() gives the same object as the interface the scene takes.
  struct Alc {
    Alc() : devices(std::make_shared<TestSupport::ScriptedAlc>()) {}
    TestSupport::ScriptedAlc* operator->() { return devices.get(); }
    std::shared_ptr<AlcDevices> Devices() { return devices; }
    std::shared_ptr<TestSupport::ScriptedAlc> devices;
  } m_alc;
  std::unique_ptr<AudioCore> m_core;
};

TEST_F(AudioSceneCaptureTest, BlocksOf1354SamplesGiveTheMeanLevelAndGoWhereTheStateSays) {
  // One state of the session and where its blocks must go. Together the cases give the rule: the
  // client gets them when it is connected, a narration is being recorded or the drone is on;
  // otherwise the narration gets them when it is redubbed while playing or paused. The client wins
  // when both apply. The recorder and the writer are fed without either.
  struct Case {
    const char* name;
    int clientState;
    int narrationState;
    bool redubbing;
    bool drone;
    bool recorder;
    bool wave;
    bool toClient;
    bool toNarration;
  };
  const Case cases[] = {
      {"idle", 0, 0, false, false, false, false, false, false},
      {"connected", 2, 0, false, false, false, false, true, false},
      {"recording a narration", 0, 1, false, false, false, false, true, false},
      {"drone", 0, 0, false, true, false, false, true, false},
      {"redubbing while narrating", 0, 2, true, false, false, false, false, true},
      {"redubbing while paused", 0, 3, true, false, false, false, false, true},
      {"redubbing but not narrating", 0, 0, true, false, false, false, false, false},
      {"connected and redubbing", 2, 2, true, false, false, false, true, false},
      {"recorder and writer", 0, 0, false, false, true, true, false, false},
  };
  TestSupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingClient& client = m_core->Client();
    // All cases share one core, so the calls of the case before are cleared here and the states
    // are undone at the end of the loop.
    client.calls.clear();
    client.SetState(c.clientState);
    NarrationPlayer& narration = *m_core->GetNarrationPlayer();
    NarrationPlayerProbe::SetState(&narration, c.narrationState);
    NarrationPlayerProbe::SetIsRedubbingAudio(&narration, c.redubbing);
    // The narration's list of calls keeps growing from case to case, so new entries are counted
    // from here. In the paused case it already holds the three of the case before, and entries 3
    // to 5 are compared.
    const std::size_t narrationBefore = narration.GetAudioBufferCalls().size();
    if (c.drone) m_core->GetDroneCamera()->SetDroneEnabled(true);
    // The distance from the start of the array is the index of the case, which gives each one its
    // own file name.
    const std::string stem = (dir / (std::string("case") + std::to_string(&c - cases))).string();
    const std::string mp3 = stem + ".wav";
    if (c.recorder) {
      // The recorder is given the name without an extension; the file read back below is that name
      // with ".wav".
      m_core->GetAudioRecorder()->Record(stem, 1);
      ASSERT_TRUE(m_core->GetAudioRecorder()->IsRecording());
    }
    WaveWriter& wave = *m_core->GetWaveWriter();
    wave.Clear();
    if (c.wave) wave.StartRecording();

    Scene().Update(0.0f);  // the rate follows the state before anything is heard
    const std::vector<Samples> spoken = Speak(3);
    // A single update must empty the microphone of all whole blocks: of 3 * 1354 + 100 = 4162
    // samples it reads 4062. The level that remains is that of the last block, not a mean over the
    // three.
    Scene().Update(0.25f);

    // The last block's level: numpy's integer mean of |s|, by hand.
    std::int64_t sum = 0;
    for (std::int16_t s : spoken.back()) sum += std::abs(static_cast<int>(s));
    EXPECT_EQ(Scene().GetCaptureAmplitude(), static_cast<int>(sum / k_block));
    EXPECT_EQ(m_alc->heard, 3u * k_block) << "the 100 samples left wait";

    if (c.toClient) {
      ASSERT_EQ(client.calls.size(), 3u);
      for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(client.calls[b].bytes, Bytes(spoken[b])) << b;
        // The blocks read in one update all carry the same time, the scene's running time after
        // that update.
        EXPECT_DOUBLE_EQ(client.calls[b].time, Scene().GetRunningTime());
      }
    } else {
      EXPECT_TRUE(client.calls.empty());
    }
    const auto& toNarration = narration.GetAudioBufferCalls();
    if (c.toNarration) {
      ASSERT_EQ(toNarration.size(), narrationBefore + 3);
      for (int b = 0; b < 3; ++b) {
        const auto& bytes = toNarration[narrationBefore + b].bytes;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Bytes(spoken[b])) << b;
      }
    } else {
      EXPECT_EQ(toNarration.size(), narrationBefore);
    }
    EXPECT_EQ(wave.GetBlockCount(), c.wave ? 3u : 0u);
    if (c.recorder) {
      // Recording is stopped before the file is opened, so that it is complete when soundfile
      // reads it.
      m_core->GetAudioRecorder()->StopRecording();
      // The recorder's file holds the blocks it was fed: three blocks of
      // samples, as soundfile reads them.
      std::string out;
      ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) +
                                            " -c \"import sys, soundfile; d, r = soundfile.read(sys.argv[1], dtype='int16'); "
                                            "print(len(d), int(d[0]), int(d[-1]))\" " + TestSupport::ShellQuote(mp3),
                                        &out),
                0);
      // With the ramps of seeds 1 and 3 the line reads "4062 -8999 3064", so the check covers the
      // length and both ends of the recording.
      EXPECT_EQ(out, std::to_string(3 * k_block) + " " + std::to_string(spoken[0][0]) + " " +
                         std::to_string(spoken[2][k_block - 1]) + "\n");
    }
    if (c.wave) wave.StopRecording();
    if (c.drone) m_core->GetDroneCamera()->SetDroneEnabled(false);
    NarrationPlayerProbe::SetIsRedubbingAudio(&narration, false);
    NarrationPlayerProbe::SetState(&narration, 0);
    client.SetState(0);
    // One more update lets the scene see the idle state and return the voice rate to 48000 before
    // the next case begins.
    Scene().Update(0.0f);
  }
}

TEST_F(AudioSceneCaptureTest, ConnectingSwitchesTheVoiceRateAndReopensTheSameMicrophone) {
  // The microphone was opened when the core was built, so the openings are counted from here on.
  const std::size_t opened = m_alc->CaptureRates().size();
  Scene().Update(0.1f);
  EXPECT_EQ(WaveWriter::s_voiceSampleRate.load(), 48000u) << "the first update changes nothing";
  EXPECT_EQ(m_alc->CaptureRates().size(), opened);

  m_core->Client().SetState(MultiplayerClient::Connected);
  Scene().Update(0.1f);
  EXPECT_EQ(WaveWriter::s_voiceSampleRate.load(), 12000u);
  ASSERT_EQ(m_alc->CaptureRates().size(), opened + 1);
  EXPECT_EQ(m_alc->CaptureRates().back(), 12000u);
  // The reopening has to ask for the microphone by the name of the one in use, not for the default
  // device.
  EXPECT_EQ(m_alc->NamedOpens().back(), "OpenCapture(Scripted Mic)");
  Scene().Update(0.1f);
  EXPECT_EQ(m_alc->CaptureRates().size(), opened + 1) << "a steady state reopens nothing";

  m_core->Client().SetState(MultiplayerClient::Idle);
  Scene().Update(0.1f);
  EXPECT_EQ(WaveWriter::s_voiceSampleRate.load(), 48000u);
  ASSERT_EQ(m_alc->CaptureRates().size(), opened + 2);
  EXPECT_EQ(m_alc->CaptureRates().back(), 48000u);
}

// ---- Voices of the world state ---------------------------------------------

class AudioSceneVoiceTest : public AudioSceneTest {
 protected:
  void SetUp() override {
    AudioSceneTest::SetUp();
    m_core = std::make_unique<AudioCore>(nullptr);
    m_core->GetVRWorldTransform()->SetHeadPosition(glm::vec3(0.0f));
    // With the listener at the origin, the user of slot 3 is two metres along x and the user of
    // slot 0 three metres along y, so their sources cannot be mistaken for each other.
    World().SetHeadTransform(3, glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, 0.0f, 0.0f)));
    World().SetHeadTransform(0, glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 3.0f, 0.0f)));
    Client().SetState(MultiplayerClient::Connected);
    // The local user has slot 5, and the mask below marks slots 5, 3 and 0 as present: 32 + 8 + 1
    // = 41.
    Client().SetUserId(5);
    Client().SetClientSlots((1u << 5) | (1u << 3) | 1u);
    // The scene takes in the connection and the users already present before a test begins, so a
    // later change of the mask counts as somebody joining or leaving.
    Scene().Update(0.01f);
  }
  void TearDown() override {
    m_core.reset();
    AudioSceneTest::TearDown();
  }
  AudioScene& Scene() { return *m_core->GetAudioScene(); }
  StateSync::WorldState& World() { return *m_core->GetWorldState(); }
  RecordingClient& Client() { return m_core->Client(); }
  std::unique_ptr<AudioCore> m_core;
};

TEST_F(AudioSceneVoiceTest, ARemoteVoiceIsDescrambledPlacedAtItsHeadAndNotReplayed) {
  const Samples plain = Ramp(3);
  Samples scrambled = plain;
  // Scrambles the copy in place. Slot 3's record is stored scrambled and slot 0's plain, as the
  // scene expects of each. The assertion below makes sure the two blocks differ; otherwise the
  // amplitudes would match without any descrambling.
  ScrambleBuffer(scrambled.data(), AudioScene::k_blockBytes, s_audioEncryptionKey.c_str());
  ASSERT_NE(scrambled, plain);
  PutVoice(World(), 3, scrambled, 1.5);
  PutVoice(World(), 0, plain, 1.5);

  Scene().Update(0.01f);
  const StreamingSource* three = Scene().GetUserSource(3);
  EXPECT_EQ(Queued(three), 1);
  EXPECT_EQ(SourcePosition(three), glm::vec3(2.0f, 0.0f, 0.0f));
  EXPECT_EQ(Queued(Scene().GetUserSource(0)), 1);
  EXPECT_EQ(Queued(Scene().GetUserSource(5)), 0) << "the local user's own voice is not played";
  // The amplitude computed from the descrambled samples (none published).
  std::int64_t sum = 0;
  for (std::int16_t s : plain) sum += std::abs(static_cast<int>(s));
  EXPECT_EQ(Scene().GetUserAmplitude(3), static_cast<int>(sum / k_block));
  EXPECT_EQ(Scene().GetUserAmplitude(0), static_cast<int>(sum / k_block)) << "slot 0 is plain";

  Scene().Update(0.01f);
  // At most one rather than exactly one, because the first block may have played out by now.
  EXPECT_LE(Queued(three), 1) << "the same time stamp is the same block";
  // The amplitude is published before the update, and the record gets the later time 1.6 so that
  // it counts as a new block. The scene must then report 777 instead of the mean it computed for
  // the same samples before.
  World().SetUserAudioBufferMeans(3, 777);
  PutVoice(World(), 3, scrambled, 1.6);
  Scene().Update(0.01f);
  EXPECT_EQ(Scene().GetUserAmplitude(3), 777) << "a published amplitude is taken as it is";
}

TEST_F(AudioSceneVoiceTest, ASourceNearTheListenersHeadSitsOnItAndABadHeadLeavesItWhereItWas) {
  // The listener is 5 cm from the head of user 3, which is near enough for the source to be put
  // exactly on the listener's head.
  m_core->GetVRWorldTransform()->SetHeadPosition(glm::vec3(2.05f, 0.0f, 0.0f));
  Scene().Update(0.01f);
  const glm::vec3 head = m_core->GetVRWorldTransform()->GetHeadPositionWorld();
  EXPECT_EQ(SourcePosition(Scene().GetUserSource(3)), head);

  TestSupport::LogCapture log;
  glm::mat4 bad(1.0f);
  // Column 3 of the matrix is the translation, so this spoils only the x of the position. The
  // scene must reject the whole pose and keep the source's last place.
  bad[3][0] = std::numeric_limits<float>::quiet_NaN();
  World().SetHeadTransform(3, bad);
  Scene().Update(0.01f);
  Scene().Update(0.01f);
  EXPECT_EQ(SourcePosition(Scene().GetUserSource(3)), head);
  // Two updates met the bad pose, but it is reported once and not on every frame.
  EXPECT_EQ(log.Count("the head of user slot 3 is not a pose"), 1u) << log.Text();
}

TEST_F(AudioSceneVoiceTest, WithTableSeatingAVoiceSitsOnTheSeatTheRoomGivesItsUser) {
  m_core->AddRoom();
  RoomManager& room = *m_core->GetRoom();
  RoomManagerProbe::SetChairs(room, 10, RoomSeating::Arrange(RoomSeating::k_conferenceTable, 10).chairs);
  // The user of slot 3 looks along +x where they sent their pose.
  glm::mat4 sent = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, 0.0f, 0.0f)), 0.5f, glm::vec3(0, 0, 1));
  World().SetHeadTransform(3, sent);
  // This flag turns the table seating on; with it off, at the end of the test, the voice goes back
  // to the place that was sent.
  World().SetIsMirrorModeEnabled(true);
  Scene().Update(0.01f);
  glm::mat4 seated = sent;
  // Changes the matrix in place for the user of slot 3 as seen by the local user of slot 5. Here
  // it works on a copy, giving the pose the scene should arrive at by itself.
  SeatHeadTransform(seated, 3, 5, &room);
  // Without a clear distance between the seat and the sent pose, the position check below could
  // not tell whether the seating was applied.
  ASSERT_GT(glm::distance(glm::vec3(seated[3]), glm::vec3(sent[3])), 0.5f) << "the seat is not where the pose was sent";
  const StreamingSource* three = Scene().GetUserSource(3);
  EXPECT_EQ(SourcePosition(three), glm::vec3(seated[3]));
  glm::vec3 direction(0.0f);
  alGetSource3f(three->GetSource(), AL_DIRECTION, &direction.x, &direction.y, &direction.z);
  // A head looks along its negative z axis, so the sound's direction is the third column negated.
  EXPECT_EQ(direction, -glm::vec3(seated[2]));
  EXPECT_EQ(World().GetHeadTransform(3), sent) << "the world state keeps the pose as sent";

  World().SetIsMirrorModeEnabled(false);
  Scene().Update(0.01f);
  EXPECT_EQ(SourcePosition(three), glm::vec3(2.0f, 0.0f, 0.0f));
}

TEST_F(AudioSceneVoiceTest, WithoutSpatialAudioEverySourceSitsAtTheOrigin) {
  // The setting is changed after the scene is built and has been updated once, so this also shows
  // that it is read again on the next update.
  m_settings.SetBool("useSpatialAudio", false);
  Scene().Update(0.01f);
  EXPECT_EQ(SourcePosition(Scene().GetUserSource(3)), glm::vec3(0.0f));
}

TEST_F(AudioSceneVoiceTest, WhileAVideoIsCapturedVoicesAreNotHeardButReachTheCapture) {
  CaptureManager* capture = m_core->GetCaptureManager();
  auto sink = std::make_shared<AudioTest::SoundSink>();
  capture->SetReciever(sink);
  // The probe sets the capturing state directly, with no capture being started. It is cleared
  // again below, before the receiver is taken away.
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), true);
  const Samples plain = Ramp(4);
  PutVoice(World(), 0, plain, 2.0);
  Scene().Update(0.01f);
  EXPECT_EQ(Queued(Scene().GetUserSource(0)), 0);
  // Slot 0 is not scrambled, so the capture must receive exactly the bytes that were put in the
  // record.
  EXPECT_EQ(sink->Bytes(), Bytes(plain));
  KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
  capture->SetReciever(nullptr);
}

TEST_F(AudioSceneVoiceTest, ANarrationOfALaterFormatPlaysNoVoiceAndFollowsTheWorldsAmplitude) {
  NarrationPlayer& narration = *m_core->GetNarrationPlayer();
  NarrationPlayerProbe::SetState(&narration, NarrationPlayer::k_playing);
  NarrationPlayerProbe::SetNarrationFormatVersion(&narration, 2);
  // The published value differs from the mean of the ramp stored below, so 4321 can only come from
  // the world state. Both records carry a new time, so they are not skipped as old blocks.
  World().SetUserAudioBufferMeans(0, 4321);
  PutVoice(World(), 0, Ramp(5), 3.0);
  PutVoice(World(), 3, Ramp(6), 3.0);
  Scene().Update(0.01f);
  EXPECT_EQ(Scene().GetUserAmplitude(0), 4321);
  EXPECT_EQ(Queued(Scene().GetUserSource(0)), 0);
  EXPECT_EQ(Queued(Scene().GetUserSource(3)), 0);
  NarrationPlayerProbe::SetState(&narration, NarrationPlayer::k_idle);
}

TEST_F(AudioSceneVoiceTest, AJoiningAndALeavingUserGiveOneToneAtTheirHead) {
  // The trace is shared by the whole program and is not cleared here, so only entries from this
  // index on belong to this test.
  const std::size_t from = ShellTrace::Entries().size();
  auto tones = [&] {
    std::vector<std::string> out;
    const auto& entries = ShellTrace::Entries();
    for (std::size_t i = from; i < entries.size(); ++i)
      if (entries[i].rfind("AudioScene::QueueTone", 0) == 0) out.push_back(entries[i]);
    return out;
  };
  EXPECT_TRUE(tones().empty()) << "joining a room with users present gives none";
  World().SetHeadTransform(7, glm::translate(glm::mat4(1.0f), glm::vec3(-1.0f, 4.0f, 0.5f)));
  Client().SetClientSlots(Client().GetClientSlots() | (1u << 7));
  Scene().Update(0.01f);
  // The argument 0 marks a joining user and 1 a leaving one.
  EXPECT_EQ(tones(), std::vector<std::string>{"AudioScene::QueueTone(0)"});
  EXPECT_EQ(SourcePosition(Scene().GetToneSource()), glm::vec3(-1.0f, 4.0f, 0.5f));
  Scene().Update(0.01f);
  EXPECT_EQ(tones().size(), 1u);

  // The head is moved before the user leaves, so the tone has to come from the latest pose and not
  // from the place set up at the start.
  World().SetHeadTransform(3, glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -2.0f, 1.0f)));
  Client().SetClientSlots(Client().GetClientSlots() & ~(1u << 3));
  Scene().Update(0.01f);
  EXPECT_EQ(tones(), (std::vector<std::string>{"AudioScene::QueueTone(0)", "AudioScene::QueueTone(1)"}));
  EXPECT_EQ(SourcePosition(Scene().GetToneSource()), glm::vec3(0.0f, -2.0f, 1.0f));

  // Leaving the session and joining again: the users present give none.
  Client().SetState(MultiplayerClient::Idle);
  // The scene has to see the idle state in an update of its own; changing the state back at once
  // would hide that the session had ended.
  Scene().Update(0.01f);
  Client().SetState(MultiplayerClient::Connected);
  Scene().Update(0.01f);
  EXPECT_EQ(tones().size(), 2u);
}

TEST_F(AudioSceneVoiceTest, SlotsOutsideTheThirtyTwoAreRefused) {
  TestSupport::LogCapture log;
  for (int slot : {-1, 32, 1000}) {
    Scene().SetUserGain(slot, 0.5f);
    EXPECT_EQ(Scene().GetUserGain(slot), 0.0f);
    EXPECT_EQ(Scene().GetUserAmplitude(slot), 0);
  }
  // Three slots with three calls each make nine refusals, each of them logged.
  EXPECT_EQ(log.Count("is not one of 0 to 31"), 9u) << log.Text();
  // Slot 4 has no user in the mask, yet its gain can be set: only the range of the slot counts.
  Scene().SetUserGain(4, 0.5f);
  EXPECT_FLOAT_EQ(Scene().GetUserGain(4), 0.5f);
}

TEST_F(AudioSceneVoiceTest, ADeviceChangeRebuildsEverySourceInTheNewContext) {
  AudioDeviceSelector* selector = Scene().GetDeviceSelector();
  const std::vector<std::string> outputs = selector->GetAvailableOutputDeviceNames();
  ASSERT_FALSE(outputs.empty());
  ASSERT_TRUE(selector->SetOutputDevice(outputs.front()));
  // Choosing the device only marks the context as changed; the sources are rebuilt in the scene's
  // next update.
  ASSERT_TRUE(selector->GetIsContextDirty());
  NarrationPlayer& narration = *m_core->GetNarrationPlayer();
  const int resets = narration.GetAudioSourceResetCount();
  Scene().Update(0.01f);
  EXPECT_FALSE(selector->GetIsContextDirty());
  EXPECT_EQ(narration.GetAudioSourceResetCount(), resets + 1);
  // Each slot has a source whether or not a user is present. They are fetched from the scene again
  // here, after the rebuild, instead of being kept from before it.
  for (int slot = 0; slot < AudioScene::k_userSlots; ++slot)
    EXPECT_TRUE(alIsSource(Scene().GetUserSource(slot)->GetSource())) << slot;
  EXPECT_TRUE(alIsSource(Scene().GetToneSource()->GetSource()));
  // The ramp is not scrambled although slot 3 is a remote voice; only the number of queued blocks
  // is checked, so its sound does not matter.
  PutVoice(World(), 3, Ramp(9), 9.0);
  Scene().Update(0.01f);
  EXPECT_EQ(Queued(Scene().GetUserSource(3)), 1) << "a voice after the change plays in the new context";
}

}  // namespace
