// The device selector on a private PulseAudio daemon (audio/pulsefixture.h):
// its lists against what pactl describes, the devices the saved names
// open, a microphone that does not open, switching the output (the dirty
// flag, the listener gain, a tone heard on the new sink's monitor by parec
// and not on the old one's), and no client left once it goes.
#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audiodeviceselector.h"
#include "audio/audioplayer.h"
#include "audio/pulsefixture.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

Strings Sorted(Strings names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Lines of `pactl list short <what>`.
int ShortCount(const std::string& what) {
  const std::string text = AudioTest::PulseFixture::Pactl("list short " + what);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

ALCint CapturedSamples(ALCdevice* device) {
  ALCint samples = 0;
  alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &samples);
  return samples;
}

// Whether the one capture stream of the server is running (not corked).
bool CaptureRuns() {
  const std::string text = AudioTest::PulseFixture::Pactl("list source-outputs");
  return text.find("Corked: no") != std::string::npos;
}

class AudioDeviceSelectorTest : public AudioTest::PulseSuite {
 protected:
  void SetUp() override {
    m_settings.SetString("defaultAudioInput", "");
    m_settings.SetString("defaultAudioOutput", "");
    m_settings.SetFloat("globalAudioGain", 0.25f);
  }

  TestSupport::SettingsScope m_settings;
};

TEST_F(AudioDeviceSelectorTest, ListsAreWhatTheSoundServerDescribesWithItsDefaultsFirst) {
  AudioDeviceSelector selector;
  const Strings outputs = selector.GetAvailableOutputDeviceNames();
  const Strings inputs = selector.GetAvailableInputDeviceNames();
  EXPECT_EQ(Sorted(outputs), Sorted(AudioTest::PulseFixture::Descriptions("sinks")));
  EXPECT_EQ(Sorted(inputs), Sorted(AudioTest::PulseFixture::Descriptions("sources")));
  ASSERT_FALSE(outputs.empty());
  ASSERT_FALSE(inputs.empty());
  // OpenAL's order: the server's default device first.
  EXPECT_EQ(outputs.front(), "VoxOutA");
  EXPECT_EQ(inputs.front(), "VoxMic");
  EXPECT_EQ(selector.GetDefaultOutputDeviceName(), "VoxOutA");
  EXPECT_EQ(selector.GetDefaultInputDeviceName(), "VoxMic");
}

// The names saved in the configuration, at start.
TEST_F(AudioDeviceSelectorTest, SavedNamesOpenOnlyTheDevicesTheyNameExactly) {
  const struct {
    const char* input;
    const char* output;
    const char* currentInput;
    const char* currentOutput;
    bool captureStarted;
    bool dirty;
    int warnings;
  } k_cases[] = {
      // Empty names keep the defaults; the default microphone waits for
      // the audio scene to start it.
      {"", "", "VoxMic", "VoxOutA", false, false, 0},
      {"VoxMic", "VoxOutB", "VoxMic", "VoxOutB", true, true, 0},
      // Bytes, not words: another case is another name.
      {"voxmic", "voxoutb", "VoxMic", "VoxOutA", false, false, 2},
      // An idle sink's monitor gives no samples: it counts as started once
      // its stream runs.
      {"Monitor of VoxOutA", "", "Monitor of VoxOutA", "VoxOutA", true, false, 0},
  };
  for (const auto& c : k_cases) {
    SCOPED_TRACE(std::string(c.input) + " / " + c.output);
    m_settings.SetString("defaultAudioInput", c.input);
    m_settings.SetString("defaultAudioOutput", c.output);
    TestSupport::LogCapture log;
    AudioDeviceSelector selector;
    ASSERT_NE(selector.GetCurrentOutputContext(), nullptr);
    ASSERT_NE(selector.GetCurrentInputDevice(), nullptr);
    EXPECT_EQ(selector.GetCurrentInputDeviceName(), c.currentInput);
    EXPECT_EQ(selector.GetCurrentOutputDeviceName(), c.currentOutput);
    EXPECT_EQ(selector.GetIsContextDirty(), c.dirty);
    EXPECT_EQ(log.Count("is not there; the system's default is used."), static_cast<std::size_t>(c.warnings))
        << log.Text();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(CaptureRuns(), c.captureStarted);
    if (std::string(c.currentInput) == "VoxMic") {
      EXPECT_EQ(CapturedSamples(selector.GetCurrentInputDevice()) > 0, c.captureStarted);
    }
  }
}

TEST_F(AudioDeviceSelectorTest, AMicrophoneThatDoesNotOpenLeavesNoneAndAValidOneRestoresCapture) {
  AudioDeviceSelector selector;
  ASSERT_EQ(ShortCount("source-outputs"), 1);
  EXPECT_FALSE(selector.SetInputDevice("nope"));
  EXPECT_EQ(selector.GetCurrentInputDevice(), nullptr);
  EXPECT_EQ(ShortCount("source-outputs"), 0);
  // No device: OpenAL names the first of its list.
  EXPECT_EQ(selector.GetCurrentInputDeviceName(), selector.GetAvailableInputDeviceNames().front());

  ASSERT_TRUE(selector.SetInputDevice("VoxMic"));
  ASSERT_NE(selector.GetCurrentInputDevice(), nullptr);
  EXPECT_EQ(selector.GetCurrentInputDeviceName(), "VoxMic");
  EXPECT_EQ(ShortCount("source-outputs"), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_GT(CapturedSamples(selector.GetCurrentInputDevice()), 0);
}

TEST_F(AudioDeviceSelectorTest, SwitchingTheOutputReplacesTheContextAndTheToneMoves) {
  AudioDeviceSelector selector;
  EXPECT_FALSE(selector.GetIsContextDirty());
  EXPECT_FALSE(selector.SetOutputDevice("nope"));
  EXPECT_FALSE(selector.GetIsContextDirty());
  EXPECT_EQ(selector.GetCurrentOutputDeviceName(), "VoxOutA");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    selector.SetIsContextDirty(false);
    ASSERT_TRUE(selector.SetOutputDevice("VoxOutB"));
    EXPECT_TRUE(selector.GetIsContextDirty());
    EXPECT_EQ(alcGetCurrentContext(), selector.GetCurrentOutputContext());
    EXPECT_EQ(selector.GetCurrentOutputDeviceName(), "VoxOutB");
    ALfloat gain = -1.0f;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.25f);
    // One playback stream: the old context's went with it.
    EXPECT_EQ(ShortCount("sink-inputs"), 1);
  }

  // A second of 440 Hz at half scale, heard through both monitors.
  const fs::path folder = Pulse().Folder();
  const pid_t recordA = AudioTest::PulseFixture::StartRecording("voxouta.monitor", (folder / "a.raw").string());
  const pid_t recordB = AudioTest::PulseFixture::StartRecording("voxoutb.monitor", (folder / "b.raw").string());
  // Both recorders connected (beside the selector's microphone).
  for (int i = 0; i < 250 && ShortCount("source-outputs") < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(ShortCount("source-outputs"), 3);
  {
    std::vector<std::int16_t> tone(48000);
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<std::int16_t>(16384.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 48000.0));
    StreamingSource source;
    // At the listener's full gain: the stored gain is not what is tested.
    alListenerf(AL_GAIN, 1.0f);
    source.QueueBuffer(tone.data(), static_cast<int>(tone.size() * 2), 48000, AL_FORMAT_MONO16);
    // The null sink plays with most of a second of latency.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
  }
  AudioTest::PulseFixture::StopRecording(recordA);
  AudioTest::PulseFixture::StopRecording(recordB);
  const double heardOnB = AudioTest::PulseFixture::RawRms(folder / "b.raw");
  const double heardOnA = AudioTest::PulseFixture::RawRms(folder / "a.raw");
  EXPECT_GT(heardOnB, 0.1) << "VoxOutB's monitor, " << fs::file_size(folder / "b.raw") << " bytes: " << TestSupport::ReadFileBytes(folder / "b.raw.log");
  EXPECT_LT(heardOnA, 0.001) << "VoxOutA's monitor";
}

TEST_F(AudioDeviceSelectorTest, ASelectorThatGoesLeavesNoClientOfTheServer) {
  // pactl's own connection is the one client left.
  const int before = AudioTest::PulseFixture::ClientCount();
  {
    m_settings.SetString("defaultAudioInput", "VoxMic");
    AudioDeviceSelector selector;
    ASSERT_TRUE(selector.SetOutputDevice("VoxOutB"));
    EXPECT_GT(AudioTest::PulseFixture::ClientCount(), before);
    EXPECT_EQ(ShortCount("source-outputs"), 1);
  }
  EXPECT_EQ(AudioTest::PulseFixture::ClientCount(), before);
  EXPECT_EQ(ShortCount("source-outputs"), 0);
  EXPECT_EQ(ShortCount("sink-inputs"), 0);
}

}  // namespace
