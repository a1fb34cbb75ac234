// The audio scene's capture on a private PulseAudio daemon (pulsefixture.h)
// whose pipe source "VoxMic" is fed a 1 kHz tone at the clock's pace: the
// blocks it captures, their level, and the microphone reopened at the
// connected user's rate. A program of its own: OpenAL reads its drivers
// once.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audioscene.h"
#include "audio/wavewriter.h"
#include "multiplayer/multiplayerclient.h"
#include "pulsefixture.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"

namespace {

namespace fs = std::filesystem;

// The samples' correlation with the best-fitting 1 kHz sine at 48 kHz (the
// projection on a sine and a cosine, over the samples' own energy).
double ToneCorrelation(const std::vector<std::int16_t>& samples) {
  double s = 0.0, c = 0.0, energy = 0.0, ss = 0.0, cc = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double phase = 2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0;
    s += samples[i] * std::sin(phase);
    c += samples[i] * std::cos(phase);
    ss += std::sin(phase) * std::sin(phase);
    cc += std::cos(phase) * std::cos(phase);
    energy += static_cast<double>(samples[i]) * samples[i];
  }
  if (energy <= 0.0) return 0.0;
  return std::sqrt((s * s / ss + c * c / cc) / energy);
}

class AudioScenePulseTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestSupport::UseProgramHome();
    s_pulse = new AudioTest::PulseFixture;
    std::string reason;
    if (!s_pulse->Start(&reason)) FAIL() << reason;
  }
  static void TearDownTestSuite() {
    delete s_pulse;
    s_pulse = nullptr;
  }
  static AudioTest::PulseFixture* s_pulse;
  TestSupport::SettingsScope m_settings;
};

AudioTest::PulseFixture* AudioScenePulseTest::s_pulse = nullptr;

TEST_F(AudioScenePulseTest, TheMicrophonesBlocksCarryTheFedToneAndConnectingReopensItAtTwelveThousand) {
  m_settings.SetString("defaultAudioInput", "VoxMic");
  m_settings.SetString("defaultAudioOutput", "");
  WaveWriter::s_voiceSampleRate.store(48000);
  auto core = std::make_unique<TestSupport::SessionCore>();
  core->AddAudio();
  AudioScene& scene = *core->GetAudioScene();
  ASSERT_EQ(scene.GetDeviceSelector()->GetCurrentInputDeviceName(), "VoxMic");
  WaveWriter& wave = *core->GetWaveWriter();
  wave.Clear();
  wave.StartRecording();
  // Frames for a while; the hang guard is generous, nothing is timed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (wave.GetBlockCount() < 40 && std::chrono::steady_clock::now() < until) {
    scene.Update(0.02f);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The level of the last block read, which is the writer's last one.
  const int level = scene.GetCaptureAmplitude();
  wave.StopRecording();
  ASSERT_GE(wave.GetBlockCount(), 40u) << "the microphone gave too few blocks";
  const fs::path clip = fs::temp_directory_path() / ("voxmira-scene-" + std::to_string(getpid()) + ".wav");
  wave.SetOutputPath(clip.string(), 0);
  ASSERT_TRUE(wave.Write());
  const std::string bytes = TestSupport::ReadFileBytes(clip);
  fs::remove(clip);
  ASSERT_EQ(bytes.size(), 44 + wave.GetBlockCount() * 2708u) << "blocks of 1354 samples";
  std::vector<std::int16_t> samples((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  // The first blocks may hold the stream's start: the last thirty are the tone.
  const std::vector<std::int16_t> tail(samples.end() - 30 * 1354, samples.end());
  EXPECT_GE(ToneCorrelation(tail), 0.99);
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

}  // namespace
