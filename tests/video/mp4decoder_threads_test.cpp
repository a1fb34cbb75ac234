// The video decoder's frame calls against its decode thread: clips opened,
// played, updated and closed while the thread fills the queues, and the
// decoder destroyed while it decodes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/narrationplayerprobe.h"
#include "videofixture.h"

namespace {

using namespace VideoTest;

class MP4DecoderThreadsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_clips = new fs::path(SharedClips({Clip("a.mp4", "mp4", 64, 48, "30", 0.4, 1), Clip("b.gif", "gif", 32, 24, "10", 0.3),
                                        Clip("c.mp4", "mp4", 48, 48, "30", 0.2)}));
  }
  static void TearDownTestSuite() {
    delete s_clips;
    s_clips = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(s_clips->empty()); }
  static std::string Path(const std::string& name) { return (*s_clips / name).string(); }

  static fs::path* s_clips;
  DecoderRoom m_room;
};

fs::path* MP4DecoderThreadsTest::s_clips = nullptr;

// Every step leaves the queue within its bound and the state the calls
// say; the clips' ends (a rewind on the decode thread) come between them.
TEST_F(MP4DecoderThreadsTest, FrameCallsWhileTheThreadDecodes) {
  MP4Decoder decoder(m_room.GetCore());
  const char* clips[] = {"a.mp4", "b.gif", "c.mp4"};
  for (int round = 0; round < 24; ++round) {
    const std::string clip = Path(clips[round % 3]);
    ASSERT_TRUE(decoder.Open(clip.c_str())) << clip;
    ASSERT_TRUE(decoder.Play());
    NarrationPlayerProbe::SetState(&m_room.Narration(),
                                   round % 4 == 3 ? NarrationPlayer::k_playing : NarrationPlayer::k_idle);
    for (int step = 0; step < 40 + round; ++step) {
      decoder.Update(0.02);
      EXPECT_LE(MP4DecoderProbe::Pictures(decoder), static_cast<std::size_t>(MP4DecoderProbe::QueueLimit(decoder)));
      if (step % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (step == 20 && round % 2 == 0) decoder.Stop();
      if (step == 25 && round % 2 == 0) decoder.Play();
    }
    if (round % 5 == 0) {
      decoder.Close();
      EXPECT_FALSE(decoder.IsOpen());
      EXPECT_EQ(MP4DecoderProbe::Pictures(decoder), 0u);
    }
  }
  NarrationPlayerProbe::SetState(&m_room.Narration(), NarrationPlayer::k_idle);
}

// Destroyed while its thread decodes a playing clip.
TEST_F(MP4DecoderThreadsTest, DestroyedWhileDecoding) {
  for (int i = 0; i < 6; ++i) {
    auto decoder = std::make_unique<MP4Decoder>(m_room.GetCore());
    ASSERT_TRUE(decoder->Open(Path(i % 2 == 0 ? "a.mp4" : "b.gif").c_str()));
    decoder->Play();
    if (i % 3 == 0) ASSERT_TRUE(WaitFor([&] { return MP4DecoderProbe::Pictures(*decoder) > 0; }));
    decoder.reset();
  }
}

}  // namespace
