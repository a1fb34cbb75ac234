// The recorder's files of fed voice blocks as soundfile, wave, mpg123 and
// ffprobe read them: the samples of a WAV recording exactly, an MP3
// recording within the codec's loss and whole to its last samples, a voice
// captured at 12000 Hz at its real pitch and length, and the refusals.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/audiorecorder.h"
#include "audio/wavewriter.h"
#include "audiooracle.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

using AudioTest::Oracle;
using AudioTest::Q;
using AudioTest::Words;
namespace fs = std::filesystem;

constexpr int k_blockSamples = 1354;

// `count` blocks made by the oracle (noise, or a tone of `frequency` at
// `rate`), with a WAV file of the same samples beside them for comparison.
std::vector<std::int16_t> MakeBlocks(const TestSupport::TempDir& dir, int count, int rate, double frequency) {
  const fs::path raw = dir / "blocks.raw";
  const std::string made = Oracle("blocks " + Q(raw) + " " + std::to_string(count) + " 7 " + std::to_string(rate) +
                                  " " + std::to_string(frequency));
  EXPECT_EQ(made, std::to_string(count * k_blockSamples));
  const std::string bytes = TestSupport::ReadFileBytes(raw);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

void Feed(AudioRecorder& recorder, const std::vector<std::int16_t>& samples) {
  for (std::size_t at = 0; at + k_blockSamples <= samples.size(); at += k_blockSamples)
    recorder.WriteSamples(&samples[at], k_blockSamples * 2);
}

class AudioRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override { WaveWriter::s_voiceSampleRate = 48000; }
  void TearDown() override { WaveWriter::s_voiceSampleRate = 48000; }
  TestSupport::TempDir m_dir;
};

TEST_F(AudioRecorderTest, AWavRecordingHoldsTheFedBlocksExactly) {
  const std::vector<std::int16_t> samples = MakeBlocks(m_dir, 20, 48000, 0);
  AudioRecorder recorder;
  recorder.Record((m_dir / "narration").string(), 1);
  EXPECT_TRUE(recorder.IsRecording());
  Feed(recorder, samples);
  recorder.StopRecording();
  EXPECT_FALSE(recorder.IsRecording());
  EXPECT_EQ(Oracle("probe " + Q(m_dir / "narration.wav")), "wav pcm_s16le 48000 1");
  EXPECT_EQ(Oracle("same " + Q(m_dir / "blocks.raw.wav") + " " + Q(m_dir / "narration.wav")),
            "48000 48000 27080 27080 1");
  // Stopping again changes nothing.
  const std::string bytes = TestSupport::ReadFileBytes(m_dir / "narration.wav");
  recorder.StopRecording();
  EXPECT_EQ(TestSupport::ReadFileBytes(m_dir / "narration.wav"), bytes);
}

TEST_F(AudioRecorderTest, AnMp3RecordingKeepsItsTailAndTheFedSound) {
  const std::vector<std::int16_t> samples = MakeBlocks(m_dir, 50, 48000, 523.25);
  for (int format : {0, 7}) {
    SCOPED_TRACE(format);
    const fs::path base = m_dir / ("voice" + std::to_string(format));
    AudioRecorder recorder;
    recorder.Record(base.string(), format);
    Feed(recorder, samples);
    recorder.StopRecording();
    const fs::path file = base.string() + ".mp3";
    EXPECT_EQ(Oracle("probe " + Q(file)), "mp3 mp3 48000 1");
    const std::string answer = Oracle("snr " + Q(m_dir / "blocks.raw.wav") + " " + Q(file));
    const std::vector<std::string> words = Words(answer);
    ASSERT_EQ(words.size(), 4u) << answer;
    // As long as the samples fed: mpg123 reads the encoder's delay and
    // padding from the file's LAME header, so a lost tail (here the 884
    // samples after the last whole 1152-sample frame) shows.
    EXPECT_NEAR(std::atof(words[2].c_str()), 50.0 * k_blockSamples, 64.0) << answer;
    EXPECT_GE(std::atof(words[3].c_str()), 20.0) << answer;
  }
}

TEST_F(AudioRecorderTest, ASecondRecordIsRefusedAndTheFirstFileGoesOn) {
  const std::vector<std::int16_t> samples = MakeBlocks(m_dir, 10, 48000, 0);
  AudioRecorder recorder;
  recorder.Record((m_dir / "first").string(), 1);
  Feed(recorder, std::vector<std::int16_t>(samples.begin(), samples.begin() + 5 * k_blockSamples));
  TestSupport::LogCapture log;
  recorder.Record((m_dir / "second").string(), 1);
  EXPECT_EQ(log.Text().rfind("E: Cannot record; AudioRecorder is already recording.\nFile:audio/audiorecorder\nline:", 0),
            0u)
      << log.Text();
  EXPECT_FALSE(fs::exists(m_dir / "second.wav"));
  EXPECT_TRUE(recorder.IsRecording());
  Feed(recorder, std::vector<std::int16_t>(samples.begin() + 5 * k_blockSamples, samples.end()));
  recorder.StopRecording();
  EXPECT_EQ(Oracle("same " + Q(m_dir / "blocks.raw.wav") + " " + Q(m_dir / "first.wav")),
            "48000 48000 13540 13540 1");
}

TEST_F(AudioRecorderTest, RecordingsToTheSaveFolderShareOneDatedFolder) {
  AudioRecorder recorder;
  EXPECT_TRUE(recorder.GetRecordings().empty());
  const std::vector<std::int16_t> samples = MakeBlocks(m_dir, 4, 48000, 0);
  for (int i = 0; i < 2; ++i) {
    recorder.RecordToSaveFolder();
    ASSERT_TRUE(recorder.IsRecording());
    Feed(recorder, samples);
    recorder.StopRecording();
  }
  const fs::path folder = recorder.GetSaveFolder();
  EXPECT_EQ(folder.parent_path().lexically_normal(),
            VF::FileSystem::GetAbsolutePath(VF::Path("x"), VF::Location::UserMusic).parent_path().lexically_normal());
  // A dated folder of dated files: "YYYY-MM-DD_hh-mm-ss".
  const std::string pattern = "dddd-dd-dd_dd-dd-dd";
  auto dated = [&](const std::string& name) {
    if (name.size() < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
      if (pattern[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != pattern[i]) return false;
    return true;
  };
  EXPECT_TRUE(dated(folder.filename().string())) << folder;
  std::vector<std::string> names = recorder.GetRecordings();
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& name : names) {
    EXPECT_TRUE(dated(name)) << name;
    EXPECT_EQ(fs::path(name).extension(), ".mp3");
    EXPECT_EQ(Oracle("probe " + Q(folder / name)), "mp3 mp3 48000 1");
  }
  EXPECT_NE(names[0], names[1]);
  std::error_code error;
  fs::remove_all(folder, error);
}

// A voice captured at 12000 Hz (a joined room) is converted: the file at
// 48000 Hz plays the tone at its pitch for the time it was spoken.
TEST_F(AudioRecorderTest, AVoiceAtTwelveKilohertzKeepsItsPitchAndLength) {
  WaveWriter::s_voiceSampleRate = 12000;
  const std::vector<std::int16_t> samples = MakeBlocks(m_dir, 18, 12000, 440.0);
  for (int format : {1, 0}) {
    SCOPED_TRACE(format);
    const fs::path base = m_dir / ("room" + std::to_string(format));
    AudioRecorder recorder;
    recorder.Record(base.string(), format);
    Feed(recorder, samples);
    recorder.StopRecording();
    const fs::path file = base.string() + (format == 1 ? ".wav" : ".mp3");
    const std::string answer = Oracle("tone " + Q(file));
    const std::vector<std::string> words = Words(answer);
    ASSERT_EQ(words.size(), 3u) << answer;
    EXPECT_EQ(words[0], "48000");
    // 18 blocks at 12000 Hz last 2.031 s.
    const double seconds = 18.0 * k_blockSamples / 12000.0;
    EXPECT_NEAR(std::atof(words[1].c_str()) / 48000.0, seconds, format == 1 ? 0.005 : 1152.0 / 48000.0) << answer;
    EXPECT_NEAR(std::atof(words[2].c_str()), 440.0, 2.0) << answer;
  }
}

TEST_F(AudioRecorderTest, AFileThatCannotBeOpenedAbandonsTheRecording) {
  TestSupport::WriteFileBytes(m_dir / "file", "not a folder");
  AudioRecorder recorder;
  TestSupport::LogCapture log;
  recorder.Record((m_dir / "file" / "voice").string(), 1);
  EXPECT_TRUE(log.Has("Cannot open file")) << log.Text();
  EXPECT_FALSE(recorder.IsRecording());
  const std::vector<std::int16_t> block(k_blockSamples, 5);
  recorder.WriteSamples(block.data(), k_blockSamples * 2);
  recorder.StopRecording();
  EXPECT_EQ(TestSupport::ReadFileBytes(m_dir / "file"), "not a folder");
  // The recorder is usable again.
  recorder.Record((m_dir / "after").string(), 1);
  recorder.WriteSamples(block.data(), k_blockSamples * 2);
  recorder.StopRecording();
  EXPECT_EQ(Oracle("probe " + Q(m_dir / "after.wav")), "wav pcm_s16le 48000 1");
}

}  // namespace
