// The MP4 video sink with pictures and sound pushed as the capture manager
// pushes them, read back by the ffprobe and ffmpeg programs and numpy
// (scripts/mp4_oracle.py): codecs by mode, the even size, the frame rate,
// every picture upright, the tone, the clock, the folder rule and refusals.
#include "keyframes/keyframecapturereceiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/ffmpegobjects.h"
#include "platform/messagebox.h"
#include "support/fdcapture.h"
#include "support/keyframecapturereceiverprobe.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
using Probe = KeyFrameCaptureReceiverProbe;

constexpr double k_pi = 3.14159265358979323846;

// A picture that tells its top from its bottom and one frame from the next,
// with the few levels per pixel of a rendered scene (4:2:0 halves the
// colour's resolution). At most 64 x 64.
Raster Picture(glm::ivec2 size, int index) {
  Raster picture = Raster::ConstructEmpty(Raster::RGB8, {size.x, size.y, 1});
  for (int y = 0; y < size.y; ++y) {
    std::uint8_t* row = const_cast<std::uint8_t*>(picture.GetScanLinePtr(y, 0));
    for (int x = 0; x < size.x; ++x) {
      row[3 * x + 0] = static_cast<std::uint8_t>(40 + 2 * x);
      row[3 * x + 1] = static_cast<std::uint8_t>(30 + 3 * y);
      row[3 * x + 2] = static_cast<std::uint8_t>(60 + 10 * (index % 12) + (x + y) / 2);
    }
  }
  return picture;
}

// The picture's rows without padding, bottom row first, as stored.
void AppendRows(const Raster& picture, std::string& bytes) {
  const glm::ivec3 size = picture.GetSize();
  for (int y = 0; y < size.y; ++y)
    bytes.append(reinterpret_cast<const char*>(picture.GetScanLinePtr(y, 0)), static_cast<std::size_t>(3 * size.x));
}

// Signed 16-bit samples of a sine of `hz` at `amplitude` (of full scale).
std::vector<std::int16_t> Tone(int rate, double hz, double amplitude, int samples) {
  std::vector<std::int16_t> tone(static_cast<std::size_t>(samples));
  for (int i = 0; i < samples; ++i)
    tone[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(std::lround(32767.0 * amplitude * std::sin(2.0 * k_pi * hz * i / rate)));
  return tone;
}

class KeyFrameCaptureReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_settings.SetInt("captureFrameRate", 30);
    m_settings.SetString("videoCaptureMode", "Normal");
    // A failed step asks the user; the test answers for them.
    m_savedHandler = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      m_boxes.push_back(request.text);
      return request.buttons.back().id;
    });
  }
  void TearDown() override { Platform::SetMessageBoxHandler(m_savedHandler); }

  std::string Name(const std::string& base) const { return (m_dir / base).string(); }

  TestSupport::SettingsScope m_settings;
  TestSupport::TempDir m_dir;
  std::vector<std::string> m_boxes;
  Platform::MessageBoxHandler m_savedHandler;
};

struct EncodeCase {
  const char* mode;
  int frameRate;
  glm::ivec2 size;
  int sampleRate;
  int frames;
  const char* codec;
};

TEST_F(KeyFrameCaptureReceiverTest, PicturesAndSoundComeBackAsFfmpegReadsThem) {
  const EncodeCase cases[] = {
      {"Normal", 30, {64, 48}, 48000, 12, "h264"},
      {"Anaglyph", 24, {48, 32}, 12000, 5, "h264"},
      {"Stereo 360", 30, {64, 64}, 48000, 7, "hevc"},
      {"Stereo 180", 30, {32, 32}, 44100, 3, "hevc"},
      {"Mono 360", 25, {64, 32}, 16000, 4, "hevc"},
      // Odd sides are encoded at the even size below them.
      {"Normal", 30, {65, 49}, 48000, 6, "h264"},
      {"Mono 360", 30, {33, 17}, 48000, 3, "hevc"},
  };
  int index = 0;
  for (const EncodeCase& c : cases) {
    const std::string label = std::string(c.mode) + " " + std::to_string(c.size.x) + "x" + std::to_string(c.size.y);
    m_settings.SetString("videoCaptureMode", c.mode);
    m_settings.SetInt("captureFrameRate", c.frameRate);
    const std::string name = Name("video" + std::to_string(index++));
    std::string pushed;
    // A second of sound in pushes of an odd length, so that bytes and half
    // samples wait between pushes; it ends inside an encoder frame.
    const int soundSamples = c.sampleRate + 333;
    const std::vector<std::int16_t> tone = Tone(c.sampleRate, 1000.0, 0.5, soundSamples);
    {
      KeyFrameCaptureReceiver receiver(name, c.size, c.sampleRate, 2147483647, nullptr);
      ASSERT_FALSE(Probe::Failed(receiver)) << label;
      EXPECT_EQ(receiver.GetSize(), c.size) << label;
      const auto* bytes = reinterpret_cast<const char*>(tone.data());
      const int total = static_cast<int>(tone.size() * 2);
      int sent = 0;
      for (int i = 0; i < c.frames; ++i) {
        const Raster picture = Picture(c.size, i);
        AppendRows(picture, pushed);
        receiver.PushFrame(picture);
        const int chunk = std::min(total - sent, (total / c.frames) | 1);
        receiver.PushAudioBuffer(bytes + sent, chunk);
        sent += chunk;
      }
      receiver.PushAudioBuffer(bytes + sent, total - sent);
      EXPECT_FALSE(receiver.IsDone()) << label;
    }
    TestSupport::WriteFileBytes(m_dir / "pushed.raw", pushed);
    Json::Value request(Json::objectValue);
    request["file"] = name + ".mp4";
    const Json::Value probe = TestSupport::RunScriptOracle("mp4_oracle.py", "probe", request);
    const Json::Value& video = probe["video"];
    EXPECT_EQ(video["codec_name"].asString(), c.codec) << label;
    EXPECT_EQ(video["pix_fmt"].asString(), "yuv420p") << label;
    EXPECT_EQ(video["width"].asInt(), c.size.x & ~1) << label;
    EXPECT_EQ(video["height"].asInt(), c.size.y & ~1) << label;
    EXPECT_EQ(video["r_frame_rate"].asString(), std::to_string(c.frameRate) + "/1") << label;
    EXPECT_EQ(video["nb_read_frames"].asString(), std::to_string(c.frames)) << label;
    EXPECT_EQ(video["index"].asInt(), 0) << label;
    const Json::Value& audio = probe["audio"];
    EXPECT_EQ(audio["codec_name"].asString(), "aac") << label;
    EXPECT_EQ(audio["profile"].asString(), "LC") << label;
    EXPECT_EQ(audio["channels"].asInt(), 1) << label;
    EXPECT_EQ(audio["sample_rate"].asString(), std::to_string(c.sampleRate)) << label;
    EXPECT_EQ(audio["index"].asInt(), 1) << label;

    request["raw"] = (m_dir / "pushed.raw").string();
    request["width"] = c.size.x;
    request["height"] = c.size.y;
    request["count"] = c.frames;
    const Json::Value pictures = TestSupport::RunScriptOracle("mp4_oracle.py", "pictures", request);
    EXPECT_EQ(pictures["frames"].asInt(), c.frames) << label;
    ASSERT_EQ(pictures["psnr"].size(), static_cast<unsigned>(c.frames)) << label;
    for (unsigned i = 0; i < pictures["psnr"].size(); ++i)
      EXPECT_GE(pictures["psnr"][i].asDouble(), 40.0) << label << " frame " << i;
    // The control: the picture as stored, bottom row first, is not what the
    // file shows.
    EXPECT_LT(pictures["flipped_psnr"][0].asDouble(), 30.0) << label;

    request["rate"] = c.sampleRate;
    const Json::Value sound = TestSupport::RunScriptOracle("mp4_oracle.py", "sound", request);
    EXPECT_NEAR(sound["peak_hz"].asDouble(), 1000.0, 2.0) << label;
    // A sine of half full scale: 20 log10(0.5 / sqrt 2).
    EXPECT_NEAR(sound["rms_db"].asDouble(), 20.0 * std::log10(0.5 / std::sqrt(2.0)), 1.0) << label;
    EXPECT_NEAR(sound["samples"].asDouble(), soundSamples, 1024.0) << label;
  }
}

TEST_F(KeyFrameCaptureReceiverTest, TheFrameCounterIsTheClockOfTheCapture) {
  const glm::ivec2 size(16, 16);
  const Raster picture = Picture(size, 0);
  {
    // Empty pictures advance the clock and add nothing to the file.
    KeyFrameCaptureReceiver receiver(Name("clock"), size, 48000, 2147483647, nullptr);
    for (int i = 0; i < 45; ++i) receiver.PushFrame(picture);
    for (int i = 0; i < 15; ++i) receiver.PushFrame(Raster());
    EXPECT_EQ(receiver.GetNextFrameTime(), 2.0f);
    EXPECT_EQ(Probe::FramesPushed(receiver), 45);
    EXPECT_EQ(Probe::FramesSkipped(receiver), 15);
    // 2147483647 ms is about 24.8 days, no end in practice.
    EXPECT_FALSE(receiver.IsDone());
  }
  Json::Value request(Json::objectValue);
  request["file"] = Name("clock") + ".mp4";
  EXPECT_EQ(TestSupport::RunScriptOracle("mp4_oracle.py", "probe", request)["video"]["nb_read_frames"].asString(),
            "45");

  struct EndCase {
    int endTimeMs;
    bool setNoEnd;
    int doneAfter;  // pictures; 0: never within 70
  };
  const EndCase ends[] = {{2000, false, 61}, {2000, true, 0}, {2147483647, false, 0}, {1000, false, 31}};
  for (const EndCase& c : ends) {
    KeyFrameCaptureReceiver receiver(Name("end"), size, 48000, c.endTimeMs, nullptr);
    if (c.setNoEnd) receiver.SetEndTime(2147483647);
    int doneAt = 0;
    for (int i = 1; i <= 70 && doneAt == 0; ++i) {
      receiver.PushFrame(i % 3 == 0 ? Raster() : picture);
      if (receiver.IsDone()) doneAt = i;
    }
    EXPECT_EQ(doneAt, c.doneAfter) << c.endTimeMs << (c.setNoEnd ? " then no end" : "");
  }

  // Sound waits in whole encoder frames of 1024 samples.
  KeyFrameCaptureReceiver receiver(Name("sound"), size, 48000, 2147483647, nullptr);
  const std::string silence(4000, '\0');
  receiver.PushAudioBuffer(silence.data(), 3000);
  EXPECT_EQ(Probe::SamplesEncoded(receiver), 1024);
  EXPECT_EQ(Probe::CarryOverLength(receiver), 952);
  receiver.PushAudioBuffer(silence.data(), 1200);
  EXPECT_EQ(Probe::SamplesEncoded(receiver), 2048);
  EXPECT_EQ(Probe::CarryOverLength(receiver), 104);
  receiver.PushAudioBuffer(silence.data(), 0);
  receiver.PushAudioBuffer(nullptr, 100);
  EXPECT_EQ(Probe::CarryOverLength(receiver), 104);
}

TEST_F(KeyFrameCaptureReceiverTest, ARepeatedAudioDecodingTimeIsDropped) {
  KeyFrameCaptureReceiver receiver(Name("dts"), {16, 16}, 48000, 2147483647, nullptr);
  const std::vector<std::int16_t> tone = Tone(48000, 1000.0, 0.5, 8192);
  receiver.PushAudioBuffer(reinterpret_cast<const char*>(tone.data()), static_cast<int>(tone.size() * 2));
  ASSERT_TRUE(Probe::HasAudioTimeStamp(receiver));
  const std::int64_t last = Probe::LastAudioTimeStamp(receiver);
  struct Case {
    std::int64_t dts;
    bool said;  // the muxer's refusal reported
  };
  // One at the last time is dropped before the muxer sees it; one before it
  // reaches the muxer, which refuses it and says so (once).
  const Case cases[] = {{last, false}, {last - 1, true}, {last - 2, false}};
  for (const Case& c : cases) {
    TestSupport::LogCapture log;
    AudioFiles::PacketPtr packet(av_packet_alloc());
    ASSERT_EQ(av_new_packet(packet.get(), 8), 0);
    packet->pts = packet->dts = c.dts;
    packet->duration = 1024;
    Probe::WriteAudioPacket(receiver, packet.get());
    EXPECT_EQ(log.Has("Error writing to the video"), c.said) << c.dts << "\n" << log.Text();
  }
}

TEST_F(KeyFrameCaptureReceiverTest, LargeSoundPushesAndPicturesOfAnotherSize) {
  const glm::ivec2 size(32, 24);
  const int rate = 48000;
  // More than the 2708 encoder frames an appending buffer would hold.
  const int samples = 2800 * 1024 + 37;
  const std::vector<std::int16_t> tone = Tone(rate, 1000.0, 0.25, samples);
  TestSupport::LogCapture log;
  {
    KeyFrameCaptureReceiver receiver(Name("large"), size, rate, 2147483647, nullptr);
    receiver.PushAudioBuffer(reinterpret_cast<const char*>(tone.data()), static_cast<int>(tone.size() * 2));
    EXPECT_EQ(Probe::SamplesEncoded(receiver), 2800 * 1024);
    EXPECT_EQ(Probe::CarryOverLength(receiver), 74);
    receiver.PushFrame(Picture(size, 0));
    receiver.PushFrame(Picture({16, 16}, 1));
    receiver.PushFrame(Picture({size.x, size.y + 1}, 2));
    receiver.PushFrame(Raster::ConstructEmpty(Raster::RGBA8, {size.x, size.y, 1}));
    receiver.PushFrame(Picture(size, 3));
    EXPECT_EQ(Probe::FramesPushed(receiver), 2);
    EXPECT_EQ(Probe::FramesSkipped(receiver), 3);
    EXPECT_FLOAT_EQ(receiver.GetNextFrameTime(), 5.0f / 30.0f);
  }
  EXPECT_EQ(log.Count("a picture of"), 1u) << log.Text();
  Json::Value request(Json::objectValue);
  request["file"] = Name("large") + ".mp4";
  EXPECT_EQ(TestSupport::RunScriptOracle("mp4_oracle.py", "probe", request)["video"]["nb_read_frames"].asString(),
            "2");
  request["rate"] = rate;
  const Json::Value sound = TestSupport::RunScriptOracle("mp4_oracle.py", "sound", request);
  EXPECT_NEAR(sound["samples"].asDouble(), samples, 1024.0);
  EXPECT_NEAR(sound["peak_hz"].asDouble(), 1000.0, 2.0);
}

TEST_F(KeyFrameCaptureReceiverTest, ALessonsFolderIsMadeInTheVideosFolderAndNothingElse) {
  const fs::path videos = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserVideos);
  std::error_code ignored;
  fs::remove_all(videos, ignored);
  {
    // The videos folder itself is made when it is missing; a name directly
    // in it makes no folder.
    KeyFrameCaptureReceiver receiver((videos / "plain").string(), {16, 16}, 48000, 2147483647, nullptr);
    EXPECT_FALSE(Probe::Failed(receiver));
  }
  EXPECT_TRUE(fs::is_regular_file(videos / "plain.mp4"));
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(videos)) entries.push_back(entry.path().filename());
  EXPECT_EQ(entries, std::vector<fs::path>{"plain.mp4"});
  {
    KeyFrameCaptureReceiver receiver((videos / "Lessons" / "cells").string(), {16, 16}, 48000, 2147483647, nullptr);
    EXPECT_FALSE(Probe::Failed(receiver));
  }
  EXPECT_TRUE(fs::is_regular_file(videos / "Lessons" / "cells.mp4"));
  // Only one level, and only inside the videos folder: a name elsewhere
  // whose folder is missing is refused and makes nothing there.
  TestSupport::LogCapture log;
  const fs::path elsewhere = m_dir / "missing" / "Lessons" / "x";
  {
    KeyFrameCaptureReceiver receiver(elsewhere.string(), {16, 16}, 48000, 2000, nullptr);
    EXPECT_TRUE(Probe::Failed(receiver));
    EXPECT_TRUE(receiver.IsDone());
  }
  EXPECT_FALSE(fs::exists(m_dir / "missing"));
  EXPECT_EQ(log.Count("Cannot record the video " + elsewhere.string() + ".mp4: cannot open the file"), 1u)
      << log.Text();
}

TEST_F(KeyFrameCaptureReceiverTest, AReceiverThatCannotRecordSaysWhyOnceAndTouchesNothing) {
  struct Case {
    int frameRate;
    glm::ivec2 size;
    int sampleRate;
    const char* reason;
  };
  const Case cases[] = {
      {0, {16, 16}, 48000, "captureFrameRate is 0"},
      {-30, {16, 16}, 48000, "captureFrameRate is -30"},
      {30, {1, 16}, 48000, "the size 1 x 16 is too small"},
      {30, {16, 16}, 0, "sample rate 0 Hz"},
      {30, {16, 16}, 12345, "could not open the AAC encoder at 12345 Hz"},
  };
  int index = 0;
  for (const Case& c : cases) {
    m_settings.SetInt("captureFrameRate", c.frameRate);
    const std::string name = Name("refused" + std::to_string(index++));
    TestSupport::LogCapture log;
    {
      KeyFrameCaptureReceiver receiver(name, c.size, c.sampleRate, 2147483647, nullptr);
      EXPECT_TRUE(receiver.IsDone()) << c.reason;
      // Everything it is handed is ignored.
      receiver.PushFrame(Picture(c.size, 0));
      const std::string sound(5000, '\1');
      receiver.PushAudioBuffer(sound.data(), static_cast<int>(sound.size()));
      EXPECT_TRUE(receiver.IsFrameNeeded());
    }
    EXPECT_FALSE(fs::exists(name + ".mp4")) << c.reason;
    EXPECT_EQ(log.Count("Cannot record the video " + name + ".mp4: "), 1u) << log.Text();
    EXPECT_EQ(log.Count(c.reason), 1u) << log.Text();
  }
}

// The encoders' own lines (x264's profile and statistics, the AAC
// encoder's remarks) go to the engine's log as FFmpeg graded them, not to
// the terminal of the person recording.
TEST_F(KeyFrameCaptureReceiverTest, TheEncodersOwnLinesGoToTheLogNotToTheTerminal) {
  TestSupport::LogCapture log;
  const std::string path = Name("quiet");
  std::string terminal;
  {
    TestSupport::FdCapture capture(2);
    {
      KeyFrameCaptureReceiver receiver(path, {32, 32}, 48000, 2147483647, nullptr);
      const std::vector<std::int16_t> tone = Tone(48000, 1000.0, 0.5, 4800);
      for (int i = 0; i < 3; ++i) {
        receiver.PushFrame(Picture({32, 32}, i));
        receiver.PushAudioBuffer(reinterpret_cast<const char*>(tone.data()), static_cast<int>(tone.size() * 2));
      }
    }
    terminal = capture.Text();
  }
  EXPECT_EQ(terminal, "");
  const std::string text = log.Text();
  EXPECT_NE(text.find("I: [libx264 @ 0x"), std::string::npos) << text;
  EXPECT_NE(text.find("] profile "), std::string::npos) << text;
  EXPECT_TRUE(fs::is_regular_file(path + ".mp4"));
}

}  // namespace
