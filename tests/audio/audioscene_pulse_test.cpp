// The audio scene on a private PulseAudio daemon (pulsefixture.h): the
// blocks its microphone "VoxMic" gives while a spoken phrase is fed at the
// clock's pace, their level, the microphone reopened at the connected
// user's rate, and a voice heard on the sink chosen after a device change.
// A program of its own: OpenAL reads its drivers once.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audioscene.h"
#include "audio/wavewriter.h"
#include "multiplayer/multiplayerclient.h"
#include "pulsefixture.h"
#include "statesync/worldstate.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "voicerecord.h"

namespace {

namespace fs = std::filesystem;

std::string Script(const char* name) {
  return std::string(VOXMIRA_PYTHON) + " " +
         TestSupport::ShellQuote(TestSupport::InSourceTree((std::string("tests/audio/scripts/") + name).c_str()));
}

// The 16-bit samples of a WAV file whose data follows a 44-byte header, as
// the engine's writer and soundfile's PCM_16 writer make it.
std::vector<std::int16_t> WavSamples(const fs::path& path) {
  const std::string bytes = TestSupport::ReadFileBytes(path);
  std::vector<std::int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

class AudioScenePulseTest : public AudioTest::PulseSuite {
 protected:
  static void SetUpTestSuite() {
    TestSupport::UseProgramHome();
    PulseSuite::SetUpTestSuite();
  }
  void SetUp() override {
    m_settings.SetString("defaultAudioInput", "VoxMic");
    m_settings.SetString("defaultAudioOutput", "");
    m_settings.SetFloat("globalAudioGain", 1.0f);
    WaveWriter::s_voiceSampleRate.store(48000);
  }
  void TearDown() override { WaveWriter::s_voiceSampleRate.store(48000); }
  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
};

TEST_F(AudioScenePulseTest, TheMicrophonesBlocksCarryTheFedPhraseAndConnectingReopensItAtTwelveThousand) {
  // A word spoken by espeak-ng between a second of silence and a second of
  // faint pink noise, 48000 Hz.
  const fs::path phrase = m_dir / "phrase.wav";
  std::string out;
  ASSERT_EQ(TestSupport::RunCommand(Script("vad_fixture.py") + " " + TestSupport::ShellQuote(phrase.string()) + " 2>&1", &out), 0)
      << out;
  std::vector<std::int16_t> fed = WavSamples(phrase);
  ASSERT_GT(fed.size(), 96000u);

  auto core = std::make_unique<TestSupport::SessionCore>();
  core->AddAudio();
  AudioScene& scene = *core->GetAudioScene();
  ASSERT_EQ(scene.GetDeviceSelector()->GetCurrentInputDeviceName(), "VoxMic");
  // The first update, with the client idle, changes nothing.
  scene.Update(0.02f);
  EXPECT_EQ(WaveWriter::s_voiceSampleRate.load(), 48000u);
  EXPECT_NE(AudioTest::PulseFixture::Pactl("list source-outputs").find("48000Hz"), std::string::npos);

  WaveWriter& wave = *core->GetWaveWriter();
  wave.Clear();
  wave.StartRecording();
  Pulse().Speak(fed);
  // Frames until the phrase is in the pipe and half a second more has been
  // read; the hang guard is generous, nothing is timed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::size_t blocksAtEnd = 0;
  while (std::chrono::steady_clock::now() < until) {
    scene.Update(0.02f);
    if (blocksAtEnd == 0 && Pulse().VoiceDone()) blocksAtEnd = wave.GetBlockCount();
    if (blocksAtEnd != 0 && wave.GetBlockCount() >= blocksAtEnd + 18) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The level of the last block read, which is the writer's last one.
  const int level = scene.GetCaptureAmplitude();
  wave.StopRecording();
  ASSERT_NE(blocksAtEnd, 0u) << "the phrase never left the feeder";
  const fs::path clip = m_dir / "captured.wav";
  wave.SetOutputPath(clip.string(), 0);
  ASSERT_TRUE(wave.Write());
  const std::vector<std::int16_t> samples = WavSamples(clip);
  ASSERT_EQ(fs::file_size(clip), 44 + wave.GetBlockCount() * 2708u) << "blocks of 1354 samples";
  ASSERT_GE(samples.size(), fed.size());

  ASSERT_EQ(TestSupport::RunCommand(Script("fed_correlation.py") + " " + TestSupport::ShellQuote(clip.string()) + " " +
                                        TestSupport::ShellQuote(phrase.string()) + " 2>&1",
                                    &out),
            0)
      << out;
  std::istringstream in(out);
  long lag = -1;
  double correlation = 0.0;
  in >> lag >> correlation;
  EXPECT_GE(correlation, 0.99) << "lag " << lag << ": " << out;

  std::int64_t sum = 0;
  for (std::size_t i = samples.size() - 1354; i < samples.size(); ++i) sum += std::abs(static_cast<int>(samples[i]));
  EXPECT_EQ(level, static_cast<int>(sum / 1354));

  MultiplayerClient& client = *core->GetMultiplayerClient();
  client.SetState(MultiplayerClient::Connected);
  scene.Update(0.02f);
  EXPECT_EQ(WaveWriter::s_voiceSampleRate.load(), 12000u);
  const std::string outputs = AudioTest::PulseFixture::Pactl("list source-outputs");
  EXPECT_NE(outputs.find("12000Hz"), std::string::npos) << outputs;
  client.SetState(MultiplayerClient::Idle);
  scene.Update(0.02f);
  EXPECT_EQ(WaveWriter::s_voiceSampleRate.load(), 48000u);
  EXPECT_NE(AudioTest::PulseFixture::Pactl("list source-outputs").find("48000Hz"), std::string::npos);
  core.reset();
}

TEST_F(AudioScenePulseTest, AVoiceAfterADeviceChangeIsHeardOnTheNewSinkOnly) {
  m_settings.SetString("defaultAudioOutput", "VoxOutA");
  m_settings.SetBool("useSpatialAudio", false);
  auto core = std::make_unique<TestSupport::SessionCore>();
  core->AddAudio();
  AudioScene& scene = *core->GetAudioScene();
  AudioDeviceSelector& selector = *scene.GetDeviceSelector();
  ASSERT_EQ(selector.GetCurrentOutputDeviceName(), "VoxOutA");
  MultiplayerClient& client = *core->GetMultiplayerClient();
  StateSync::WorldState& world = *core->GetWorldState();
  client.SetState(MultiplayerClient::Connected);
  client.SetUserId(5);
  client.SetClientSlots((1u << 5) | 1u);
  core->GetVRWorldTransform()->SetHeadPosition(glm::vec3(0.0f));
  scene.Update(0.02f);
  const unsigned rate = WaveWriter::s_voiceSampleRate.load();
  ASSERT_EQ(rate, 12000u);

  ASSERT_TRUE(selector.SetOutputDevice("VoxOutB"));
  scene.Update(0.02f);
  ASSERT_FALSE(selector.GetIsContextDirty());

  const fs::path a = m_dir / "a.raw";
  const fs::path b = m_dir / "b.raw";
  const pid_t recordA = AudioTest::PulseFixture::StartRecording("voxouta.monitor", a.string());
  const pid_t recordB = AudioTest::PulseFixture::StartRecording("voxoutb.monitor", b.string());
  // Both recorders connected, beside the scene's microphone.
  ASSERT_TRUE(AudioTest::PulseFixture::WaitForSourceOutputs(3));

  // Slot 0's plain voice, a 440 Hz tone at half scale, eight blocks (about
  // 0.9 s at the connected rate), then the null sink's latency.
  double time = 0.0;
  std::int64_t sample = 0;
  for (int block = 0; block < 8; ++block) {
    time += 0.1;
    ASSERT_TRUE(AudioTest::PutVoiceRecord(world, 0, AudioTest::SineBlock(440.0, 16384.0, rate, &sample), time));
    scene.Update(0.02f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  AudioTest::PulseFixture::StopRecording(recordA);
  AudioTest::PulseFixture::StopRecording(recordB);
  core.reset();
  EXPECT_GT(AudioTest::PulseFixture::RawRms(b), 0.05) << "VoxOutB's monitor, " << fs::file_size(b) << " bytes: " << TestSupport::ReadFileBytes(fs::path(b.string() + ".log"));
  EXPECT_LT(AudioTest::PulseFixture::RawRms(a), 0.001) << "VoxOutA's monitor";
}

}  // namespace
