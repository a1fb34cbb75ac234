// The audio player heard through OpenAL Soft's wave writer (its output
// device writes out.wav as it plays): what a file sounds like at speed 1
// and 2 (numpy's FFT and sox's stat of out.wav), after a seek, with a
// cover picture, and when nothing may be heard; the speed and volume
// rules; the blocks handed to the capture manager against the source's
// samples (soundfile); and the bound of what is decoded ahead.
#include <AL/al.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audiodeviceselector.h"
#include "audio/audioplayer.h"
#include "audio/playerfixture.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using AudioTest::PlayFor;
using AudioTest::PlayerFixtures;
using AudioTest::PlayerOracle;
using AudioTest::WaitForBlocks;

struct Heard {
  int rate = 0;
  double seconds = -1.0;
  double pitch = 0.0;
  double firstPitch = 0.0;
  double soxRms = -1.0;
};

Heard Parse(const std::string& answer) {
  Heard heard;
  std::istringstream in(answer);
  in >> heard.rate >> heard.seconds >> heard.pitch >> heard.firstPitch >> heard.soxRms;
  return heard;
}

class AudioPlayerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = new TestSupport::TempDir;
    s_out = s_folder->Path() / "out.wav";
    const fs::path conf = s_folder->Path() / "alsoft.conf";
    std::ofstream(conf) << "[general]\nfrequency = 48000\nchannels = mono\n[wave]\nfile = " << s_out.string()
                        << "\n";
    // Before OpenAL's first use: it reads its drivers once.
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    PlayerFixtures();
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  void SetUp() override {
    m_settings.SetString("defaultAudioInput", "");
    m_settings.SetString("defaultAudioOutput", "");
    m_devices = std::make_unique<AudioDeviceSelector>();
    ASSERT_NE(m_devices->GetCurrentOutputContext(), nullptr) << "the wave writer did not open";
    m_room = std::make_unique<AudioTest::CaptureRoom>();
    m_player = std::make_unique<AudioPlayer>(m_room->GetCore());
  }
  void TearDown() override { Finish(); }
  // out.wav whole: the player and the device closed.
  void Finish() {
    m_player.reset();
    m_devices.reset();
  }
  Heard HeardOut() {
    Finish();
    const std::string answer = PlayerOracle("heard " + TestSupport::ShellQuote(s_out.string()));
    EXPECT_EQ(answer.rfind("failed", 0), std::string::npos) << answer;
    return Parse(answer);
  }
  static std::string Fixture(const char* name) { return (PlayerFixtures() / name).string(); }

  static TestSupport::TempDir* s_folder;
  static fs::path s_out;
  TestSupport::SettingsScope m_settings;
  std::unique_ptr<AudioDeviceSelector> m_devices;
  std::unique_ptr<AudioTest::CaptureRoom> m_room;
  std::unique_ptr<AudioPlayer> m_player;
};

TestSupport::TempDir* AudioPlayerTest::s_folder = nullptr;
fs::path AudioPlayerTest::s_out;

TEST_F(AudioPlayerTest, AMissingFileDoesNotOpenAndUpdatesDoNothing) {
  TestSupport::LogCapture log;
  const std::string missing = (s_folder->Path() / "missing.mp3").string();
  EXPECT_FALSE(m_player->Open(missing.c_str()));
  EXPECT_FALSE(m_player->IsOpen());
  m_player->Play();
  m_player->Update(0.2);
  EXPECT_EQ(m_player->GetPosition(), 0.0);
  EXPECT_EQ(m_player->GetReleasedBlockCount(), 0u);
  EXPECT_TRUE(log.Has("missing.mp3")) << log.Text();
}

TEST_F(AudioPlayerTest, WithoutPlayTheQueueFillsTheClockStaysAndNothingIsHeard) {
  ASSERT_TRUE(m_player->Open(Fixture("tone440.wav").c_str()));
  ASSERT_TRUE(WaitForBlocks(*m_player, 20));
  PlayFor(*m_player, 0.3);
  EXPECT_EQ(m_player->GetPosition(), 0.0);
  EXPECT_EQ(m_player->GetReleasedBlockCount(), 0u);
  EXPECT_EQ(m_player->GetQueuedBlockCount(), 20u);
  const Heard heard = HeardOut();
  EXPECT_EQ(heard.seconds, 0.0);
  EXPECT_EQ(heard.soxRms, 0.0);
}

// A 2 s tone of 440 Hz over 2.5 s of paced frames: the whole tone at
// speed 1 (its 20 blocks are full ones), half of its time at speed 2, at
// the same pitch either way.
TEST_F(AudioPlayerTest, ToneIsHeardForItsTimeOverTheSpeedAtItsPitch) {
  const struct {
    float speed;
    double seconds;
  } k_cases[] = {{1.0f, 2.0}, {2.0f, 1.0}};
  for (const auto& c : k_cases) {
    SCOPED_TRACE(c.speed);
    if (m_player == nullptr) SetUp();
    m_player->SetSpeed(c.speed);
    ASSERT_TRUE(m_player->Open(Fixture("tone440.wav").c_str()));
    ASSERT_TRUE(WaitForBlocks(*m_player, 1));
    m_player->Play();
    PlayFor(*m_player, 2.5);
    EXPECT_NEAR(m_player->GetPosition(), 2.5 * c.speed, 0.1);
    AudioTest::PlayOut(*m_player);
    const Heard heard = HeardOut();
    EXPECT_EQ(heard.rate, 48000);
    EXPECT_NEAR(heard.seconds, c.seconds, 0.15);
    EXPECT_NEAR(heard.pitch, 440.0, 2.0);
    EXPECT_GT(heard.soxRms, 0.1);
  }
}

// 60 s whose tone steps 200 + 10 x second Hz: after Seek (30) the first
// sound is 500 Hz.
TEST_F(AudioPlayerTest, ASeekPlaysFromTheBlockThatHoldsItsTime) {
  ASSERT_TRUE(m_player->Open(Fixture("steps.mp3").c_str()));
  ASSERT_TRUE(m_player->Seek(30.0));
  EXPECT_EQ(m_player->GetPosition(), 30.0);
  ASSERT_TRUE(WaitForBlocks(*m_player, 1));
  m_player->Play();
  PlayFor(*m_player, 0.6);
  const Heard heard = HeardOut();
  EXPECT_NEAR(heard.firstPitch, 500.0, 2.0);
  EXPECT_NEAR(heard.pitch, 500.0, 2.0);
}

TEST_F(AudioPlayerTest, TheSameSpeedNeitherRewindsNorRebuildsAndAClosedPlayerKeepsANewOne) {
  ASSERT_TRUE(m_player->Open(Fixture("tone440.wav").c_str()));
  ASSERT_TRUE(WaitForBlocks(*m_player, 20));
  const std::uint64_t rewinds = m_player->GetRewindCount();
  m_player->SetSpeed(1.0f);
  EXPECT_EQ(m_player->GetRewindCount(), rewinds);
  EXPECT_EQ(m_player->GetQueuedBlockCount(), 20u);
  m_player->SetSpeed(1.5f);
  EXPECT_EQ(m_player->GetRewindCount(), rewinds + 1);

  m_player->Close();
  TestSupport::LogCapture log;
  m_player->SetSpeed(2.0f);
  EXPECT_EQ(m_player->GetSpeed(), 2.0);
  EXPECT_EQ(log.Count("Audio file must be open to seek"), 1u) << log.Text();
  EXPECT_FALSE(m_player->Seek(1.0));
  EXPECT_EQ(log.Count("Audio file must be open to seek"), 2u) << log.Text();
  // The kept speed is the next file's: 2 s of sound in 1 s of blocks (the
  // tempo filter keeps its last window, as the chain is never drained).
  ASSERT_TRUE(m_player->Open(Fixture("tone440.wav").c_str()));
  EXPECT_EQ(m_player->GetSpeed(), 2.0);
  ASSERT_TRUE(WaitForBlocks(*m_player, 9));
  PlayFor(*m_player, 0.2);
  EXPECT_LE(m_player->GetQueuedBlockCount(), 10u);
  EXPECT_NEAR(m_player->GetQueuedSeconds(), 1.0, 0.1);
}

TEST_F(AudioPlayerTest, AVolumeHoldsUntilASeekGivesAFreshSource) {
  ASSERT_TRUE(m_player->Open(Fixture("tone440.wav").c_str()));
  m_player->SetVolume(0.5f);
  ALfloat gain = 0.0f;
  alGetSourcef(m_player->GetSource()->GetSource(), AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.5f);
  ASSERT_TRUE(m_player->Seek(0.5));
  alGetSourcef(m_player->GetSource()->GetSource(), AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 1.0f);
  EXPECT_EQ(m_player->GetSource()->GetFreeBufferCount(), 8u);
}

// The narration player passes 0 for a frame over half a second: the clock
// stays and nothing more is released.
TEST_F(AudioPlayerTest, AFrameCountedAsNoTimeMovesNothing) {
  ASSERT_TRUE(m_player->Open(Fixture("tone440.wav").c_str()));
  ASSERT_TRUE(WaitForBlocks(*m_player, 20));
  m_player->Play();
  m_player->Update(0.25);
  const std::uint64_t released = m_player->GetReleasedBlockCount();
  EXPECT_EQ(released, 3u);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  m_player->Update(0.0);
  EXPECT_DOUBLE_EQ(m_player->GetPosition(), 0.25);
  EXPECT_EQ(m_player->GetReleasedBlockCount(), released);
}

// The cover picture's packets never reach the sound's decoder.
TEST_F(AudioPlayerTest, AnMP3WithACoverPicturePlaysWhole) {
  TestSupport::LogCapture log;
  ASSERT_TRUE(m_player->Open(Fixture("cover.mp3").c_str()));
  ASSERT_TRUE(WaitForBlocks(*m_player, 1));
  m_player->Play();
  PlayFor(*m_player, 1.9);
  AudioTest::PlayOut(*m_player);
  EXPECT_FALSE(log.Has("Failed to send packet")) << log.Text();
  const Heard heard = HeardOut();
  // 1.5 s of sound less a last partial block.
  EXPECT_NEAR(heard.seconds, 1.45, 0.15);
  EXPECT_NEAR(heard.pitch, 440.0, 2.0);
}

// What a sink on the capture manager gets: at speed 1, the source's samples up to its
// last full block, in order; a stereo track mixed to mono.
TEST_F(AudioPlayerTest, TheBlocksHandedOverAreTheSourceSamples) {
  for (const char* name : {"tone440.wav", "stereo.wav"}) {
    SCOPED_TRACE(name);
    m_room->ClearHanded();
    const std::size_t samples = std::string(name) == "tone440.wav" ? 96000u : 48000u;
    ASSERT_TRUE(m_player->Open(Fixture(name).c_str()));
    // All decoded first: a block that ends before the clock is dropped.
    ASSERT_TRUE(WaitForBlocks(*m_player, samples / 4800));
    m_player->Play();
    for (int i = 0; i < 30; ++i) m_player->Update(0.1);
    EXPECT_EQ(m_player->GetQueuedBlockCount(), 0u);
    const fs::path raw = s_folder->Path() / "handed.raw";
    TestSupport::WriteFileBytes(raw, m_room->Handed());
    const std::string answer = PlayerOracle("handed " + TestSupport::ShellQuote(Fixture(name)) + " " +
                                            TestSupport::ShellQuote(raw.string()));
    EXPECT_EQ(answer, std::to_string(samples) + " " + std::to_string(samples) + " same");
    m_player->Close();
  }
}

// A 20-minute file: the queue stops a minute past the clock and is filled
// again as the clock moves.
TEST_F(AudioPlayerTest, DecodingAheadStopsAMinutePastTheClock) {
  const fs::path longFile = s_folder->Path() / "long.wav";
  ASSERT_EQ(TestSupport::RunCommand("sox -n -r 8000 -b 16 -c 1 " + TestSupport::ShellQuote(longFile.string()) +
                                    " synth 1200 sine 300 vol 0.5"),
            0);
  ASSERT_TRUE(m_player->Open(longFile.c_str()));
  const double limit = AudioPlayer::k_decodeAheadSeconds;
  // 4800 samples at 8 kHz: 0.6 s blocks.
  ASSERT_TRUE(WaitForBlocks(*m_player, 100));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double ahead = m_player->GetQueuedSeconds();
  EXPECT_GE(ahead, limit);
  // At most one slice of packets past the bound.
  EXPECT_LT(ahead, limit + 10.0);
  m_player->Play();
  m_player->Update(30.0);
  EXPECT_LT(m_player->GetQueuedSeconds(), limit);
  ASSERT_TRUE(AudioTest::WaitUntil([&] { return m_player->GetQueuedSeconds() >= limit; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LT(m_player->GetQueuedSeconds(), limit + 10.0);
  // A seek while the file decodes is served.
  ASSERT_TRUE(m_player->Seek(600.0));
  EXPECT_EQ(m_player->GetPosition(), 600.0);
  ASSERT_TRUE(WaitForBlocks(*m_player, 10));
  EXPECT_LT(m_player->GetQueuedSeconds(), limit + 10.0);
}

}  // namespace
