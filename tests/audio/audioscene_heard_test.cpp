// What the audio scene plays, as heard through OpenAL Soft's wave writer
// (its stereo output device writes out.wav as it plays; every device opened
// starts the file afresh): a remote user's voice, descrambled, from the side
// of the user's head with "useSpatialAudio" and from nowhere without; and
// the command, join and leave tones at the pitches their formulas give. A
// program of its own: OpenAL reads its drivers and settings once.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <chrono>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "audio/audioscene.h"
#include "audio/wavewriter.h"
#include "multiplayer/multiplayerclient.h"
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

class AudioSceneHeardTest : public testing::Test {
 protected:
  // Before anything opens OpenAL: the wave writer's settings and file.
  static void SetUpTestSuite() {
    TestSupport::UseProgramHome();
    s_folder = std::make_unique<TestSupport::TempDir>();
    const fs::path conf = *s_folder / "alsoft.conf";
    std::ofstream(conf) << "[general]\nfrequency = 48000\nchannels = stereo\nhrtf = false\n[wave]\nfile = "
                        << Out().string() << "\n";
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
  }
  static void TearDownTestSuite() { s_folder.reset(); }
  static fs::path Out() { return *s_folder / "out.wav"; }
  void SetUp() override {
    m_settings.SetString("defaultAudioOutput", "");
    m_settings.SetFloat("globalAudioGain", 1.0f);
    WaveWriter::s_voiceSampleRate.store(48000);
  }

  static inline std::unique_ptr<TestSupport::TempDir> s_folder;
  TestSupport::SettingsScope m_settings;
};

TEST_F(AudioSceneHeardTest, AVoiceBesideTheListenerIsHeardFromItsSideOnlyWithSpatialAudio) {
  TestSupport::SettingsScope& settings = m_settings;
  const fs::path out = Out();

  auto core = std::make_unique<TestSupport::SessionCore>();
  core->AddAudio();
  AudioScene& scene = *core->GetAudioScene();
  ASSERT_NE(scene.GetDeviceSelector()->GetCurrentOutputContext(), nullptr) << "the wave writer did not open";
  StateSync::WorldState& world = *core->GetWorldState();
  MultiplayerClient& client = *core->GetMultiplayerClient();
  client.SetState(MultiplayerClient::Connected);
  client.SetUserId(5);
  client.SetClientSlots((1u << 5) | (1u << 3));
  // The user of slot 3 one metre to the listener's right (+x, the listener
  // facing +y with +z up).
  world.SetHeadTransform(3, glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 0.0f)));
  core->GetVRWorldTransform()->SetHeadPosition(glm::vec3(0.0f));

  double time = 0.0;
  std::int64_t sample = 0;
  auto speak = [&](int blocks) {
    for (int b = 0; b < blocks; ++b) {
      time += 0.1;
      ASSERT_TRUE(AudioTest::PutVoiceRecord(world, 3, AudioTest::SineBlock(440.0, 6000.0, 48000.0, &sample), time));
      scene.Update(0.01f);
      scene.SetListenerPosition(glm::vec3(0.0f));
      scene.SetListenerOrientation(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
      // A block plays in 28 ms; the source holds eight.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A pause longer than the half second that parts the stretches.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  };
  settings.SetBool("useSpatialAudio", true);
  speak(30);
  settings.SetBool("useSpatialAudio", false);
  speak(30);
  core.reset();

  std::string text;
  ASSERT_EQ(TestSupport::RunCommand(Script("stereo_segments.py") + " " + TestSupport::ShellQuote(out.string()) + " 440", &text),
            0);
  std::istringstream in(text);
  std::vector<std::vector<double>> segments;
  for (double l, r, cl, cr; in >> l >> r >> cl >> cr;) segments.push_back({l, r, cl, cr});
  ASSERT_EQ(segments.size(), 2u) << text;
  const auto& spatial = segments[0];
  const auto& plain = segments[1];
  EXPECT_GE(spatial[1] / spatial[0], 2.0) << text;
  EXPECT_GE(spatial[3], 0.95) << "the descrambled voice, right channel: " << text;
  EXPECT_LE(std::abs(20.0 * std::log10(plain[1] / plain[0])), 1.0) << text;
  EXPECT_GE(plain[2], 0.95) << text;
  EXPECT_GE(plain[3], 0.95) << text;
}

TEST_F(AudioSceneHeardTest, TheTonesSoundAtThePitchesOfTheirFormulas) {
  m_settings.SetBool("useSpatialAudio", false);
  auto core = std::make_unique<TestSupport::SessionCore>();
  core->AddAudio();
  AudioScene& scene = *core->GetAudioScene();
  ASSERT_NE(scene.GetDeviceSelector()->GetCurrentOutputContext(), nullptr) << "the wave writer did not open";
  // Each tone, then a silence long enough to part it from the next (the
  // command tone lasts 0.375 s, the sweeps 0.5 s).
  auto play = [&](auto queue, int milliseconds) {
    queue();
    for (int waited = 0; waited < milliseconds; waited += 20) {
      scene.Update(0.02f);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  play([&] { scene.QueueCommandTone(); }, 900);
  play([&] { scene.QueueTone(false); }, 1000);
  play([&] { scene.QueueTone(true); }, 1000);
  core.reset();

  std::string text;
  ASSERT_EQ(TestSupport::RunCommand(Script("tone_heard.py") + " " + TestSupport::ShellQuote(Out().string()) + " 2>&1", &text), 0)
      << text;
  std::istringstream in(text);
  std::string word;
  double ping[6] = {};
  in >> word;
  for (double& f : ping) in >> f;
  ASSERT_EQ(word, "ping") << text;
  // The chord's partials at 12000 Hz: 0.27397832, 0.54795665 and 1.0959133
  // radians a sample.
  const double partials[3] = {523.26, 1046.52, 2093.04};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(ping[k], partials[k % 3], 3.0) << (k < 3 ? "first" : "second") << " ping; " << text;
  for (const char* sweep : {"join", "leave"}) {
    double deviation = 0.0, heard = 0.0, formula = 0.0;
    in >> word >> deviation >> heard >> formula;
    ASSERT_EQ(word, sweep) << text;
    EXPECT_LE(deviation, 5.0) << sweep << ": the STFT peak track in Hz from the formula's; " << text;
    EXPECT_NEAR(heard / formula, 1.0, 0.05) << sweep << ": the loudness line; " << text;
  }
}

}  // namespace
