// The video decoder without a room display: its pictures against ffmpeg's
// own RGBA decoding, its queue bounds, the end of a clip, its clock, its
// sound (heard through OpenAL Soft's wave writer), thumbnails and the
// refusals of clips it cannot or must not open.
#include <gtest/gtest.h>

#include <AL/al.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "audio/audiodeviceselector.h"
#include "support/logcapture.h"
#include "support/narrationplayerprobe.h"
#include "support/settingsscope.h"
#include "videofixture.h"

namespace {

using namespace VideoTest;

class MP4DecoderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = new TestSupport::TempDir;
    const fs::path conf = s_folder->Path() / "alsoft.conf";
    std::ofstream(conf) << "[general]\nfrequency = 48000\nchannels = mono\n[wave]\nfile = "
                        << (s_folder->Path() / "heard.wav").string() << "\n";
    // Before OpenAL's first use: it reads its drivers once.
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    Json::Value wide = Clip("wide.mp4", "mp4", 1920, 1080);
    Json::Value odd = Clip("odd.mp4", "mp4", 641, 481, "30", 0.2);
    odd["pix"] = "yuv444p";
    Json::Value two = Clip("two.mp4", "twostreams", 64, 48, "10", 0.3);
    two["width2"] = 96;
    two["height2"] = 64;
    s_clips = SharedClips({wide, odd, two, Clip("square.mp4", "mp4", 1080, 1080, "30", 0.2),
                        Clip("vga.mp4", "mp4", 640, 480, "30", 0.2), Clip("long.mp4", "mp4", 64, 48, "30", 2.0),
                        Clip("slow.mp4", "mp4", 64, 48, "1/2", 200.0), Clip("short.mp4", "mp4", 64, 48, "30", 0.3),
                        Clip("loop.gif", "gif", 64, 48, "10", 0.5), Clip("hd.mp4", "mp4", 1920, 1080, "30", 1.0),
                        Clip("tone.mp4", "mp4", 64, 48, "30", 1.0, 1), Clip("stereo.mp4", "mp4", 64, 48, "30", 0.3, 2),
                        Clip("surround.mp4", "mp4", 64, 48, "30", 0.3, 6),
                        Clip("slowtone.mp4", "mp4", 64, 48, "1/2", 20.0, 1),
                        Clip("sound.m4a", "audioonly", 0, 0, "30", 0.3),
                        Clip("huge.gif", "gif", 8200, 2, "10", 0.1), Clip("fast.mp4", "mp4", 16, 16, "2000", 0.01)});
    s_made = !s_clips.empty();
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(s_made) << "the clips could not be made";
    m_decoder = std::make_unique<MP4Decoder>(m_room.GetCore());
  }
  // A clip, or a file the test writes beside its own.
  static std::string Path(const std::string& name) {
    const fs::path clip = s_clips / name;
    return (fs::exists(clip) ? clip : s_folder->Path() / name).string();
  }
  std::size_t Pictures() const { return MP4DecoderProbe::Pictures(*m_decoder); }
  // Waits until the decode thread has queued `count` pictures and then a
  // moment more, so that a queue that would grow past it has done so.
  std::size_t SettledAt(std::size_t count) {
    EXPECT_TRUE(WaitFor([&] { return Pictures() >= count; })) << "only " << Pictures() << " of " << count;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return Pictures();
  }

  static TestSupport::TempDir* s_folder;
  static bool s_made;
  static fs::path s_clips;
  DecoderRoom m_room;
  std::unique_ptr<MP4Decoder> m_decoder;
};

TestSupport::TempDir* MP4DecoderTest::s_folder = nullptr;
bool MP4DecoderTest::s_made = false;
fs::path MP4DecoderTest::s_clips;

TEST(MP4DecoderGeometry, PicturesAreFittedIntoFourByThree) {
  struct Case {
    int width, height;
    MP4Decoder::Geometry expected;
  };
  const Case cases[] = {
      {1920, 1080, {1920, 1440, -180, 0}},
      {1080, 1080, {1440, 1080, 0, -180}},
      {640, 480, {640, 480, 0, 0}},
      // An odd side is kept whole: the 4:3 side rounded down to even
      // would be one pixel short of the picture.
      {641, 481, {641, 481, 0, 0}},
      {1921, 1081, {1921, 1440, -179, 0}},
      {100, 200, {266, 200, 0, -83}},
  };
  for (const Case& c : cases) {
    const MP4Decoder::Geometry g = MP4Decoder::FitGeometry(c.width, c.height);
    EXPECT_EQ(g.outputWidth, c.expected.outputWidth) << c.width << "x" << c.height;
    EXPECT_EQ(g.outputHeight, c.expected.outputHeight) << c.width << "x" << c.height;
    EXPECT_EQ(g.verticalOffset, c.expected.verticalOffset) << c.width << "x" << c.height;
    EXPECT_EQ(g.horizontalOffset, c.expected.horizontalOffset) << c.width << "x" << c.height;
  }
  EXPECT_EQ(MP4Decoder::QueueLimitFor(30, 1), 45);
  EXPECT_EQ(MP4Decoder::QueueLimitFor(30000, 1001), 43);
  EXPECT_EQ(MP4Decoder::QueueLimitFor(1, 2), 90);
  EXPECT_EQ(MP4Decoder::QueueLimitFor(0, 0), 90);
}

// Paused at its start a clip decodes its first picture only; playing, the
// rest follow up to its last (the decoder's held-back pictures included).
// Every picture is ffmpeg's own decoding, upright after the raster's flip,
// centred in a border of transparent black.
TEST_F(MP4DecoderTest, PicturesAreFfmpegsDecodingCentredInTransparentBlack) {
  struct Case {
    const char* name;
    int width, height, frames;
    MP4Decoder::Geometry expected;
  };
  const Case cases[] = {
      {"wide.mp4", 1920, 1080, 15, {1920, 1440, -180, 0}},
      {"square.mp4", 1080, 1080, 6, {1440, 1080, 0, -180}},
      {"vga.mp4", 640, 480, 6, {640, 480, 0, 0}},
      {"odd.mp4", 641, 481, 6, {641, 481, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_decoder->Open(Path(c.name).c_str()));
    EXPECT_TRUE(m_decoder->IsOpen());
    EXPECT_FALSE(m_decoder->GetIsPlaying());
    EXPECT_EQ(SettledAt(1), 1u) << "a paused clip at its start decodes one picture";
    const MP4Decoder::Geometry g = MP4DecoderProbe::Geometry(*m_decoder);
    EXPECT_EQ(g.outputWidth, c.expected.outputWidth);
    EXPECT_EQ(g.outputHeight, c.expected.outputHeight);
    EXPECT_EQ(g.verticalOffset, c.expected.verticalOffset);
    EXPECT_EQ(g.horizontalOffset, c.expected.horizontalOffset);
    const MP4Decoder::VideoFrame first = MP4DecoderProbe::Picture(*m_decoder, 0);
    ASSERT_TRUE(first.raster.Valid());
    EXPECT_EQ(first.raster.GetDataType(), Raster::RGBA8);
    EXPECT_EQ(first.raster.GetSize(), glm::ivec3(c.expected.outputWidth, c.expected.outputHeight, 1));
    EXPECT_EQ(first.timestamp, 0);
    Json::Value verdict = Compare(s_folder->Path(), first.raster, Path(c.name), c.width, c.height, g, 0);
    EXPECT_GE(verdict["psnr"].asDouble(), 40.0) << verdict;
    EXPECT_EQ(verdict["borderMax"].asInt(), 0) << verdict;
    EXPECT_EQ(verdict["frames"].asInt(), c.frames);

    ASSERT_TRUE(m_decoder->Play());
    EXPECT_EQ(SettledAt(static_cast<std::size_t>(c.frames)), static_cast<std::size_t>(c.frames));
    const MP4Decoder::VideoFrame last = MP4DecoderProbe::Picture(*m_decoder, static_cast<std::size_t>(c.frames - 1));
    verdict = Compare(s_folder->Path(), last.raster, Path(c.name), c.width, c.height, g, c.frames - 1);
    EXPECT_GE(verdict["psnr"].asDouble(), 40.0) << verdict;
    EXPECT_NEAR(static_cast<double>(last.timestamp) * MP4DecoderProbe::VideoTimeBase(*m_decoder),
                (c.frames - 1) / 30.0, 1e-6);
    m_decoder->Close();
    EXPECT_FALSE(m_decoder->IsOpen());
    EXPECT_EQ(Pictures(), 0u);
  }
}

// A picture without a time stamp or a duration (as a stream that stores
// none decodes) is timed by the pictures before it and the stream's average
// frame rate, as ffprobe reads that rate.
TEST_F(MP4DecoderTest, PicturesWithoutTimeStampsAreTimedByTheirCountAndTheFrameRate) {
  std::string rate;
  ASSERT_EQ(TestSupport::RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=avg_frame_rate -of "
                                    "csv=p=0 " + TestSupport::ShellQuote(Path("short.mp4")),
                                    &rate),
            0)
      << rate;
  int num = 0, den = 0;
  ASSERT_EQ(std::sscanf(rate.c_str(), "%d/%d", &num, &den), 2) << rate;
  ASSERT_GT(num, 0);
  const double interval = static_cast<double>(den) / num;

  ASSERT_TRUE(m_decoder->Open(Path("short.mp4").c_str()));
  ASSERT_TRUE(m_decoder->Play());
  const std::size_t decoded = SettledAt(9);
  ASSERT_EQ(decoded, 9u);
  const double base = MP4DecoderProbe::VideoTimeBase(*m_decoder);
  std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 64;
  frame->height = 48;
  ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  for (int plane = 0; plane < 3; ++plane)
    std::memset(frame->data[plane], 128, static_cast<std::size_t>(frame->linesize[plane]) * (plane == 0 ? 48 : 24));
  frame->pts = AV_NOPTS_VALUE;
  frame->pkt_dts = AV_NOPTS_VALUE;
  frame->best_effort_timestamp = AV_NOPTS_VALUE;
  frame->pkt_duration = 0;
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    MP4DecoderProbe::AppendPicture(*m_decoder, frame.get());
    const MP4Decoder::VideoFrame queued = MP4DecoderProbe::Picture(*m_decoder, decoded + k);
    ASSERT_TRUE(queued.raster.Valid());
    EXPECT_NEAR(static_cast<double>(queued.timestamp) * base, static_cast<double>(decoded + k) * interval, 1e-6);
    EXPECT_NEAR(static_cast<double>(queued.duration) * base, interval, 1e-6);
  }
  m_decoder->Close();
}

// A second and a half of pictures ahead, or 90 below one frame a second;
// pictures of 1920 x 1440 stop at 256 MB before their count.
TEST_F(MP4DecoderTest, TheQueueHoldsASecondAndAHalfOfPicturesAndAtMost256MB) {
  struct Case {
    const char* name;
    int limit;
    std::size_t settled;
  };
  const std::size_t hdPicture = std::size_t{1920} * 1440 * 4;
  const Case cases[] = {
      {"long.mp4", 45, 45},
      {"slow.mp4", 90, 90},
      {"hd.mp4", 45, (MP4Decoder::k_queueBytes + hdPicture - 1) / hdPicture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(m_decoder->Open(Path(c.name).c_str()));
    EXPECT_EQ(MP4DecoderProbe::QueueLimit(*m_decoder), c.limit);
    ASSERT_TRUE(m_decoder->Play());
    EXPECT_EQ(SettledAt(c.settled), c.settled);
    m_decoder->Close();
  }
}

// At its end an MP4 clip rewinds to its first picture and stops; a GIF
// rewinds and plays on.
TEST_F(MP4DecoderTest, AnMP4StopsAtItsStartAfterItsEndWhileAGifLoops) {
  ASSERT_TRUE(m_decoder->Open(Path("short.mp4").c_str()));
  ASSERT_TRUE(m_decoder->Play());
  ASSERT_TRUE(WaitFor([&] {
    m_decoder->Update(0.02);
    return !m_decoder->GetIsPlaying();
  }));
  EXPECT_TRUE(m_decoder->IsOpen());
  EXPECT_EQ(MP4DecoderProbe::Position(*m_decoder), 0.0);
  EXPECT_EQ(SettledAt(1), 1u);
  EXPECT_EQ(MP4DecoderProbe::Picture(*m_decoder, 0).timestamp, 0);

  ASSERT_TRUE(m_decoder->Open(Path("loop.gif").c_str()));
  ASSERT_TRUE(m_decoder->Play());
  double highest = 0.0;
  int wraps = 0;
  ASSERT_TRUE(WaitFor([&] {
    m_decoder->Update(0.02);
    const double position = MP4DecoderProbe::Position(*m_decoder);
    if (position + 1e-9 < highest) {
      ++wraps;
      highest = 0.0;
    }
    highest = std::max(highest, position);
    return wraps == 2;
  }));
  EXPECT_TRUE(m_decoder->GetIsPlaying());
}

// The clock runs while the clip plays, and while the narration records or
// plays whatever the clip's own state; not while it is paused or idle.
TEST_F(MP4DecoderTest, TheClockRunsWithTheNarrationAfterStop) {
  ASSERT_TRUE(m_decoder->Open(Path("long.mp4").c_str()));
  ASSERT_EQ(SettledAt(1), 1u);
  struct Step {
    bool playing;
    int narration;
    bool runs;
  };
  const Step steps[] = {
      {false, NarrationPlayer::k_idle, false},   {true, NarrationPlayer::k_idle, true},
      {false, NarrationPlayer::k_playing, true}, {false, NarrationPlayer::k_recording, true},
      {false, NarrationPlayer::k_paused, false}, {true, NarrationPlayer::k_paused, false},
      {true, NarrationPlayer::k_playing, true},
  };
  for (const Step& s : steps) {
    if (s.playing) {
      ASSERT_TRUE(m_decoder->Play());
    } else {
      EXPECT_FALSE(m_decoder->Stop());
    }
    NarrationPlayerProbe::SetState(&m_room.Narration(), s.narration);
    ASSERT_TRUE(WaitFor([&] { return Pictures() > 0; }));
    const double before = MP4DecoderProbe::Position(*m_decoder);
    m_decoder->Update(0.01);
    EXPECT_NEAR(MP4DecoderProbe::Position(*m_decoder) - before, s.runs ? 0.01 : 0.0, 1e-12)
        << s.playing << " " << s.narration;
  }
  NarrationPlayerProbe::SetState(&m_room.Narration(), NarrationPlayer::k_idle);
  EXPECT_FALSE(m_decoder->Stop());
  m_decoder->Close();
  EXPECT_FALSE(m_decoder->Play()) << "nothing to play";
}

// Sound waits in its queue until the clock reaches it, and is decoded no
// more than two seconds ahead of it; wider sound is mixed to stereo.
TEST_F(MP4DecoderTest, SoundWaitsForTheClockAndStaysTwoSecondsAhead) {
  ASSERT_TRUE(m_decoder->Open(Path("slowtone.mp4").c_str()));
  ASSERT_TRUE(m_decoder->Play());
  ASSERT_TRUE(WaitFor([&] { return MP4DecoderProbe::SoundBlocks(*m_decoder) > 0 && Pictures() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_LE(MP4DecoderProbe::LastSoundTime(*m_decoder), MP4Decoder::k_soundAheadSeconds + 0.05);
  EXPECT_GE(MP4DecoderProbe::LastSoundTime(*m_decoder), MP4Decoder::k_soundAheadSeconds - 0.05);
  EXPECT_NEAR(MP4DecoderProbe::FirstSoundTime(*m_decoder), 0.0, 0.05);
  m_decoder->Update(0.5);
  EXPECT_GT(MP4DecoderProbe::FirstSoundTime(*m_decoder), 0.5) << "due blocks were handed over";
  // The queue follows the clock.
  ASSERT_TRUE(WaitFor([&] { return MP4DecoderProbe::LastSoundTime(*m_decoder) > 2.4; }));

  struct Channels {
    const char* name;
    int queued;
  };
  for (const Channels& c : {Channels{"tone.mp4", 1}, Channels{"stereo.mp4", 2}, Channels{"surround.mp4", 2}}) {
    ASSERT_TRUE(m_decoder->Open(Path(c.name).c_str())) << c.name;
    EXPECT_EQ(MP4DecoderProbe::SoundChannels(*m_decoder), c.queued) << c.name;
  }
}

// The 1 kHz tone of a clip comes out of OpenAL for as long as the clip.
TEST_F(MP4DecoderTest, TheClipsToneIsHeard) {
  TestSupport::SettingsScope settings;
  settings.SetString("defaultAudioInput", "");
  settings.SetString("defaultAudioOutput", "");
  auto devices = std::make_unique<AudioDeviceSelector>();
  ASSERT_NE(devices->GetCurrentOutputContext(), nullptr) << "the wave writer did not open";
  ASSERT_TRUE(m_decoder->Open(Path("tone.mp4").c_str()));
  ASSERT_TRUE(m_decoder->Play());
  using Clock = std::chrono::steady_clock;
  Clock::time_point last = Clock::now();
  const Clock::time_point start = last;
  while (m_decoder->GetIsPlaying() && Clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Clock::time_point now = Clock::now();
    m_decoder->Update(std::chrono::duration<double>(now - last).count());
    last = now;
  }
  EXPECT_FALSE(m_decoder->GetIsPlaying());
  // What the source still holds plays out before the device closes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  m_decoder.reset();
  devices.reset();
  Json::Value request(Json::objectValue);
  request["wav"] = (s_folder->Path() / "heard.wav").string();
  const Json::Value heard = TestSupport::RunScriptOracle("clip_oracle.py", "heard", request);
  EXPECT_NEAR(heard["pitch"].asDouble(), 1000.0, 10.0) << heard;
  EXPECT_GT(heard["seconds"].asDouble(), 0.8) << heard;
  EXPECT_GT(heard["rms"].asDouble(), 0.2) << heard;
}

// The last video stream's first picture at its own size, upright; the
// decoder's own clip is left alone.
TEST_F(MP4DecoderTest, AThumbnailIsTheFirstPictureOfTheLastVideoStream) {
  ASSERT_TRUE(m_decoder->Open(Path("long.mp4").c_str()));
  const Raster thumbnail = m_decoder->GetThumbnail(Path("two.mp4").c_str());
  ASSERT_TRUE(thumbnail.Valid());
  EXPECT_EQ(thumbnail.GetSize(), glm::ivec3(96, 64, 1));
  const Json::Value verdict =
      Compare(s_folder->Path(), thumbnail, Path("two.mp4"), 96, 64, MP4Decoder::Geometry{96, 64, 0, 0}, 0, 1);
  EXPECT_GE(verdict["psnr"].asDouble(), 40.0) << verdict;
  EXPECT_TRUE(m_decoder->IsOpen());
  const Raster gif = m_decoder->GetThumbnail(Path("loop.gif").c_str());
  EXPECT_EQ(gif.GetSize(), glm::ivec3(64, 48, 1));
  TestSupport::LogCapture log;
  EXPECT_FALSE(m_decoder->GetThumbnail(Path("missing.mp4").c_str()).Valid());
  EXPECT_FALSE(m_decoder->GetThumbnail(Path("sound.m4a").c_str()).Valid());
  EXPECT_FALSE(m_decoder->GetThumbnail(Path("huge.gif").c_str()).Valid());
  EXPECT_TRUE(log.Has("missing.mp4") && log.Has("sound.m4a") && log.Has("huge.gif")) << log.Text();
}

// Each refusal is a line naming the file and a five-second notice; the
// decoder stays closed and allocates no picture.
TEST_F(MP4DecoderTest, OpenFailuresShowTheirNoticesForFiveSeconds) {
  TestSupport::WriteFileBytes(s_folder->Path() / "text.mp4", "not a clip at all\n");
  TestSupport::WriteFileBytes(s_folder->Path() / "list.mp4",
                              "ffconcat version 1.0\nfile '" + Path("long.mp4") + "'\n");
  struct Case {
    const char* name;
    std::string notice;
  };
  const Case cases[] = {
      {"missing.mp4", "Could not open file: No such file or directory"},
      {"text.mp4", "Could not open file: Invalid data found when processing input"},
      // A playlist naming other files is not among the containers read.
      {"list.mp4", "Could not open file: Invalid argument"},
      {"sound.m4a", "Could not find video stream"},
      {"huge.gif", "Could not open file: its pictures are 8200 x 2 pixels (at most 8192 on a side)"},
      {"fast.mp4", "Could not open file: its frame rate is 2000 per second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_room.Notices().clear();
    TestSupport::LogCapture log;
    EXPECT_FALSE(m_decoder->Open(Path(c.name).c_str()));
    EXPECT_FALSE(m_decoder->IsOpen());
    ASSERT_EQ(m_room.Notices().size(), 1u);
    EXPECT_EQ(m_room.Notices()[0].first, c.notice);
    EXPECT_EQ(m_room.Notices()[0].second, 5.0f);
    EXPECT_TRUE(log.Has(c.name)) << log.Text();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Pictures(), 0u);
    m_decoder->Update(0.1);
  }
}

}  // namespace
