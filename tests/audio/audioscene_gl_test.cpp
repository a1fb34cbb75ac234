// The audio scene end to end on a private PulseAudio daemon (pulsefixture.h)
// beside the head-up display drawn with GL: a spoken word fed into the
// microphone "VoxMic" raises the five bars of the HUD's microphone meter in
// its picture, and the voice of a user whom the room seats at its table is
// heard on the default sink's monitor from the side of that user's chair.
// A program of its own: OpenAL reads its drivers once.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audioscene.h"
#include "audio/pulsefixture.h"
#include "audio/voicerecord.h"
#include "audio/wavewriter.h"
#include "hud/hudscreentest.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/seating.h"
#include "roommanager/roomseating.h"
#include "statesync/worldstate.h"
#include "support/programhome.h"
#include "support/roommanagerprobe.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "vfframework/vfvr/vrworldtransform.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::int16_t> WavSamples(const fs::path& path) {
  const std::string bytes = TestSupport::ReadFileBytes(path);
  std::vector<std::int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

// The HUD's render target as RGBA rows, bottom row first.
std::vector<std::uint8_t> ReadTarget(VF::FBO& target, int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4u);
  target.BindRead();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixels;
}

// Kept as a PNG, top row first, where VOXMIRA_KEEP_PICTURES names a folder.
void KeepPicture(const std::vector<std::uint8_t>& pixels, int width, int height, const std::string& stem) {
  const char* keep = std::getenv("VOXMIRA_KEEP_PICTURES");
  if (keep == nullptr) return;
  const fs::path raw = fs::path(keep) / (stem + ".rgba");
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()),
                                             static_cast<std::streamsize>(pixels.size()));
  const std::string command = std::string(VOXMIRA_PYTHON) +
                              " -c \"import sys; from PIL import Image; Image.frombytes('RGBA', (int(sys.argv[2]), int(sys.argv[3])), "
                              "open(sys.argv[1], 'rb').read()).transpose(Image.FLIP_TOP_BOTTOM).save(sys.argv[4])\" " +
                              TestSupport::ShellQuote(raw.string()) + " " + std::to_string(width) + " " +
                              std::to_string(height) + " " + TestSupport::ShellQuote((fs::path(keep) / (stem + ".png")).string());
  EXPECT_EQ(TestSupport::RunCommand(command), 0) << command;
  fs::remove(raw);
}

// How many pixels of each column have the meter's blue (well more blue
// than red: not the grey panel, not the white text).
std::vector<int> BlueHeights(const std::vector<std::uint8_t>& pixels, int width, int height) {
  std::vector<int> blue(static_cast<std::size_t>(width), 0);
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &pixels[(static_cast<std::size_t>(row) * width + x) * 4];
      if (p[3] > 0 && p[2] > p[0] + 80) ++blue[static_cast<std::size_t>(x)];
    }
  return blue;
}

class AudioSceneGlTest : public HUDScreenFixture {
 protected:
  static void SetUpTestSuite() {
    TestSupport::UseProgramHome();
    s_pulse = std::make_unique<AudioTest::PulseFixture>();
    std::string reason;
    if (!s_pulse->Start(&reason)) FAIL() << reason;
  }
  static void TearDownTestSuite() { s_pulse.reset(); }
  void SetUp() override {
    ASSERT_NE(s_pulse, nullptr);
    // Before the fixture's Core makes its audio scene.
    m_settings.SetString("defaultAudioInput", "VoxMic");
    m_settings.SetString("defaultAudioOutput", "VoxOutA");
    m_settings.SetFloat("globalAudioGain", 1.0f);
    m_settings.SetBool("useSpatialAudio", true);
    WaveWriter::s_voiceSampleRate.store(48000);
    HUDScreenFixture::SetUp();
  }
  void TearDown() override {
    HUDScreenFixture::TearDown();
    WaveWriter::s_voiceSampleRate.store(48000);
  }

  static inline std::unique_ptr<AudioTest::PulseFixture> s_pulse;
  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
};

TEST_F(AudioSceneGlTest, ASpokenWordRaisesTheFiveBarsOfTheMicrophoneMeter) {
  const fs::path phrase = m_dir / "phrase.wav";
  std::string out;
  const std::string script = TestSupport::InSourceTree("tests/audio/scripts/vad_fixture.py");
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) + " " +
                                        TestSupport::ShellQuote(phrase.string()) + " 2>&1",
                                    &out),
            0)
      << out;
  const std::vector<std::int16_t> fed = WavSamples(phrase);
  ASSERT_GT(fed.size(), 96000u);

  AudioScene& scene = *m_core->GetAudioScene();
  ASSERT_EQ(scene.GetDeviceSelector()->GetCurrentInputDeviceName(), "VoxMic");
  Toolchain::s_isListeningForVoiceCommand = true;
  VF::FBO& target = *m_hud->GetRenderTarget();
  const int width = 1920, height = 1080;

  // Silence until the meter has fallen to its floor, read there; then the
  // word, read at its loudest block. The HUD's time runs with the clock, as
  // the application's does.
  s_pulse->Speak({});
  std::vector<std::uint8_t> silent, loud;
  int loudest = 0;
  int frames = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  auto last = std::chrono::steady_clock::now();
  int framesAfter = 0;
  while (std::chrono::steady_clock::now() < until && framesAfter < 20) {
    const auto now = std::chrono::steady_clock::now();
    const float dt = std::chrono::duration<float>(now - last).count();
    last = now;
    ++frames;
    scene.Update(dt);
    m_hud->Update(dt);
    m_hud->PreDrawGUI();
    const int level = scene.GetCaptureAmplitude();
    if (silent.empty()) {
      if (level == 0 && m_hud->GetVoiceLevel() <= 0.01f) {
        silent = ReadTarget(target, width, height);
        s_pulse->Speak(fed);
      }
    } else {
      if (level > loudest) {
        loudest = level;
        loud = ReadTarget(target, width, height);
      }
      if (s_pulse->VoiceDone()) ++framesAfter;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  Toolchain::s_isListeningForVoiceCommand = false;
  ASSERT_FALSE(silent.empty()) << "the meter never fell to its floor in the silence";
  ASSERT_FALSE(loud.empty()) << "no speech reached the scene";
  // Level = amplitude x 0.01; the middle bar is 9 x that in points, at most 90.
  ASSERT_GE(loudest, 500) << "the word is too quiet to move the meter (" << frames << " frames)";
  KeepPicture(silent, width, height, "audioscene_meter_silent");
  KeepPicture(loud, width, height, "audioscene_meter_word");

  // What changed between the two pictures: five runs of columns whose blue
  // grew, the bars, the middle one at least as tall as the others.
  const std::vector<int> before = BlueHeights(silent, width, height);
  const std::vector<int> after = BlueHeights(loud, width, height);
  std::vector<std::pair<int, int>> runs;  // blue height before, after
  for (int x = 0; x < width; ++x) {
    const std::size_t i = static_cast<std::size_t>(x);
    if (before[i] == after[i]) continue;
    if (x == 0 || before[i - 1] == after[i - 1]) runs.emplace_back(0, 0);
    runs.back().first = std::max(runs.back().first, before[i]);
    runs.back().second = std::max(runs.back().second, after[i]);
  }
  ASSERT_EQ(runs.size(), 5u) << "changed column runs; loudest block " << loudest;
  for (std::size_t b = 0; b < runs.size(); ++b) {
    EXPECT_GT(runs[b].second, runs[b].first) << "bar " << b + 1;
    EXPECT_GE(runs[2].second, runs[b].second) << "bar " << b + 1;
  }
  EXPECT_GE(runs[2].second, 2 * runs[2].first) << "the middle bar with the word against silence";
}

TEST_F(AudioSceneGlTest, AUserSeatedAtTheTableIsHeardFromTheSideOfTheirChair) {
  AudioScene& scene = *m_core->GetAudioScene();
  RoomManager& room = *m_core->GetRoom();
  RoomManagerProbe::SetChairs(room, 10, RoomSeating::Arrange(RoomSeating::k_conferenceTable, 10).chairs);
  StateSync::WorldState& world = *m_core->GetWorldState();
  world.SetIsMirrorModeEnabled(true);
  // The local user (slot 1) sits at the seat target, facing the table along
  // +y with +z up; the remote user is the one whose chair lies farthest to
  // either side of that view.
  const int local = 1;
  const glm::vec3 eye = GetSeatTarget();
  int remote = -1;
  float across = 0.0f;
  for (int slot = 2; slot < 11; ++slot) {
    const glm::vec3 to = SeatPosition(SeatIndex(slot, local), &room) - eye;
    const float side = to.x / glm::length(to);
    if (std::abs(side) > std::abs(across)) {
      across = side;
      remote = slot;
    }
  }
  ASSERT_GE(std::abs(across), 0.5f) << "no chair to either side of the seat target";
  MultiplayerClient& client = *m_core->GetMultiplayerClient();
  client.SetState(MultiplayerClient::Connected);
  client.SetUserId(local);
  client.SetClientSlots((1u << local) | (1u << remote));
  m_core->GetVRWorldTransform()->SetHeadPosition(eye);
  // Where the user sent their head from matters not: the room seats them.
  world.SetHeadTransform(remote, glm::mat4(1.0f));
  scene.Update(0.02f);
  const unsigned rate = WaveWriter::s_voiceSampleRate.load();
  ASSERT_EQ(rate, 12000u);

  const fs::path heard = m_dir / "heard.raw";
  const pid_t recorder = AudioTest::PulseFixture::StartRecording("voxouta.monitor", heard.string(), 2);
  // Connected beside the scene's microphone.
  ASSERT_TRUE(AudioTest::PulseFixture::WaitForSourceOutputs(2));
  // The remote voice, a 440 Hz tone at half scale, scrambled as peers send
  // it; eight blocks fill the source (about 0.9 s at the connected rate).
  double time = 0.0;
  std::int64_t sample = 0;
  for (int block = 0; block < 8; ++block) {
    time += 0.1;
    ASSERT_TRUE(AudioTest::PutVoiceRecord(world, remote, AudioTest::SineBlock(440.0, 16384.0, rate, &sample), time));
    scene.Update(0.02f);
    scene.SetListenerPosition(eye);
    scene.SetListenerOrientation(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 0.0f, 1.0f));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  AudioTest::PulseFixture::StopRecording(recorder);

  ASSERT_GT(fs::file_size(heard), 0u) << TestSupport::ReadFileBytes(fs::path(heard.string() + ".log"));
  const double left = AudioTest::PulseFixture::RawRms(heard, 2, 0);
  const double right = AudioTest::PulseFixture::RawRms(heard, 2, 1);
  const double nearSide = across > 0.0f ? right : left;
  const double farSide = across > 0.0f ? left : right;
  EXPECT_GT(nearSide, 0.005) << "slot " << remote << " was not heard (left " << left << ", right " << right << ")";
  EXPECT_GE(nearSide, 2.0 * farSide) << "slot " << remote << " sits at x " << across << " of the view: left " << left
                                     << ", right " << right;
}

}  // namespace
