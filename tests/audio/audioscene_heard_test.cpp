// A remote user's voice as heard through OpenAL Soft's wave writer (its
// stereo output device writes out.wav as it plays): descrambled, from the
// side of the user's head with "useSpatialAudio", from nowhere without. A
// program of its own: OpenAL reads its drivers once.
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

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "audio/audioencryptionkey.h"
#include "audio/audioscene.h"
#include "audio/wavewriter.h"
#include "misc/scrambler.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/worldstate.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

namespace fs = std::filesystem;

TEST(AudioSceneHeardTest, AVoiceBesideTheListenerIsHeardFromItsSideOnlyWithSpatialAudio) {
  TestSupport::UseProgramHome();
  TestSupport::TempDir folder;
  const fs::path out = folder / "out.wav";
  const fs::path conf = folder / "alsoft.conf";
  std::ofstream(conf) << "[general]\nfrequency = 48000\nchannels = stereo\nhrtf = false\n[wave]\nfile = " << out.string()
                      << "\n";
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  setenv("ALSOFT_DRIVERS", "wave", 1);
  TestSupport::SettingsScope settings;
  settings.SetString("defaultAudioOutput", "");
  settings.SetFloat("globalAudioGain", 1.0f);
  WaveWriter::s_voiceSampleRate.store(48000);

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
      std::vector<std::int16_t> block(AudioScene::k_blockSamples);
      for (auto& s : block) s = static_cast<std::int16_t>(6000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(sample++) / 48000.0));
      ScrambleBuffer(block.data(), AudioScene::k_blockBytes, s_audioEncryptionKey.c_str());
      char* record = world.GetWritableAudioTable() + 3 * StateSync::WorldState::k_audioRecordSize;
      std::memcpy(record, block.data(), AudioScene::k_blockBytes);
      time += 0.1;
      std::memcpy(record + 2712, &time, sizeof time);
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
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(TestSupport::InSourceTree("tests/audio/scripts/stereo_segments.py")) +
                                        " " + TestSupport::ShellQuote(out.string()) + " 440",
                                    &text),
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

}  // namespace
