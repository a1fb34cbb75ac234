// The frame thread's calls on the audio player while its decode thread
// works (run under ThreadSanitizer too): Update, Seek, SetSpeed, Open and
// Close in a fixed mixed order, on OpenAL's null driver.
#include <string>

#include <gtest/gtest.h>

#include "audio/audiodeviceselector.h"
#include "audio/audioplayer.h"
#include "audio/playerfixture.h"

namespace {

TEST(AudioPlayerThreadsTest, FrameCallsMeetTheDecodeThreadSafely) {
  AudioTest::CaptureRoom room;
  AudioDeviceSelector devices;
  AudioPlayer player(room.GetCore());
  const std::string files[] = {(AudioTest::PlayerFixtures() / "steps.mp3").string(),
                               (AudioTest::PlayerFixtures() / "tone440.wav").string()};
  const float speeds[] = {1.0f, 1.5f, 0.75f, 2.0f};
  ASSERT_TRUE(player.Open(files[0].c_str()));
  player.Play();
  for (int step = 0; step < 240; ++step) {
    switch (step % 8) {
      case 0:
      case 2:
      case 5:
        player.Update(0.05);
        break;
      case 1:
        ASSERT_TRUE(player.Seek(static_cast<double>(step % 40)));
        break;
      case 3:
        player.SetSpeed(speeds[(step / 8) % 4]);
        break;
      case 4:
        ASSERT_TRUE(player.Open(files[(step / 8) % 2].c_str()));
        player.Play();
        break;
      case 6:
        if (step % 48 == 6) {
          player.Close();
          EXPECT_EQ(player.GetQueuedBlockCount(), 0u);
          ASSERT_TRUE(player.Open(files[1].c_str()));
          player.Play();
        }
        break;
      default:
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        break;
    }
  }
  // Still a working player: the file decodes and plays from its start.
  ASSERT_TRUE(player.Open(files[1].c_str()));
  ASSERT_TRUE(AudioTest::WaitForBlocks(player, 1));
  player.Play();
  const std::uint64_t before = player.GetReleasedBlockCount();
  player.Update(0.0);
  EXPECT_EQ(player.GetReleasedBlockCount(), before + 1);
  EXPECT_GT(room.HandedBlocks(), 0);
}

}  // namespace
