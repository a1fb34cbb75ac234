// The WAV writer: the file it writes as Python's wave module reads it
// (format, rate, frames, samples), its sizes, and its refusals.
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include "audio/wavewriter.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// What Python's wave module reads from `path`: channels, sample width,
// rate, frame count and the sum of the signed samples, then the header's
// two size fields as struct reads them.
std::string WaveReading(const std::filesystem::path& path) {
  const std::string script =
      "import struct, sys, wave\n"
      "with wave.open(sys.argv[1], 'rb') as w:\n"
      "    frames = w.readframes(w.getnframes())\n"
      "    total = sum(struct.unpack('<%dh' % (len(frames) // 2), frames))\n"
      "    print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), total, end=' ')\n"
      "head = open(sys.argv[1], 'rb').read(44)\n"
      "print(struct.unpack_from('<I', head, 4)[0], struct.unpack_from('<I', head, 28)[0],"
      " struct.unpack_from('<I', head, 40)[0])\n";
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " + TestSupport::ShellQuote(script) +
                                                 " " + TestSupport::ShellQuote(path.string()),
                                             &output);
  return status == 0 ? output : "failed: " + output;
}

std::vector<std::int16_t> Block(std::int16_t value) { return std::vector<std::int16_t>(1354, value); }

class WaveWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { WaveWriter::s_voiceSampleRate = 48000; }
  void TearDown() override { WaveWriter::s_voiceSampleRate = 48000; }
  TestSupport::TempDir m_dir;
};

TEST_F(WaveWriterTest, FiveBlocksMakeA16BitMonoFileOfTheirSamples) {
  WaveWriter writer;
  writer.SetOutputPath((m_dir / "clip.mp3").string(), VF::Location::Temp);
  EXPECT_EQ(writer.GetOutputPath(), (m_dir / "clip.wav").string());
  writer.StartRecording();
  for (std::int16_t i = 1; i <= 5; ++i) writer.AddBuffer(Block(static_cast<std::int16_t>(-i)).data(), 2708);
  writer.StopRecording();
  ASSERT_TRUE(writer.Write());
  EXPECT_EQ(std::filesystem::file_size(m_dir / "clip.wav"), 44u + 13540u);
  // 1354 samples of each of -1 .. -5.
  EXPECT_EQ(WaveReading(m_dir / "clip.wav"), "1 2 48000 6770 -20310 13576 96000 13540\n");
  // The blocks stay: a second file holds them again.
  writer.SetOutputPath((m_dir / "again").string(), VF::Location::Temp);
  EXPECT_EQ(writer.GetOutputPath(), (m_dir / "again.wav").string());
  ASSERT_TRUE(writer.Write());
  EXPECT_EQ(TestSupport::ReadFileBytes(m_dir / "again.wav"), TestSupport::ReadFileBytes(m_dir / "clip.wav"));
}

TEST_F(WaveWriterTest, ARecordingTakesTheVoiceRateAndBlocksKeepTheirSize) {
  WaveWriter writer;
  writer.SetOutputPath((m_dir / "voice").string(), VF::Location::Temp);
  WaveWriter::s_voiceSampleRate = 12000;
  writer.StartRecording();
  // A short block is padded with silence; a long one is cut to a block.
  const std::vector<std::int16_t> three{100, 200, 300};
  writer.AddBuffer(three.data(), 6);
  std::vector<std::int16_t> long_(2000, 1);
  writer.AddBuffer(long_.data(), long_.size() * 2);
  ASSERT_TRUE(writer.Write());
  EXPECT_EQ(WaveReading(m_dir / "voice.wav"), "1 2 12000 2708 1954 5452 24000 5416\n");
}

TEST_F(WaveWriterTest, NothingToWriteOrNoPlaceToWriteItIsAWarningAndFalse) {
  WaveWriter writer;
  writer.SetOutputPath((m_dir / "empty").string(), VF::Location::Temp);
  TestSupport::LogCapture log;
  EXPECT_FALSE(writer.Write());
  EXPECT_EQ(log.Text(), "W: WaveWriter has no data to write\n");
  EXPECT_FALSE(std::filesystem::exists(m_dir / "empty.wav"));
  writer.AddBuffer(Block(7).data(), 2708);
  TestSupport::WriteFileBytes(m_dir / "file", "not a folder");
  writer.SetOutputPath((m_dir / "file" / "clip").string(), VF::Location::Temp);
  log.Clear();
  EXPECT_FALSE(writer.Write());
  EXPECT_EQ(log.Text(), "W: Wave file could not be opened for writing\n");
  // The blocks remain for another try.
  writer.SetOutputPath((m_dir / "retry").string(), VF::Location::Temp);
  EXPECT_TRUE(writer.Write());
  writer.Clear();
  EXPECT_FALSE(writer.Write());
}

TEST_F(WaveWriterTest, AWriteThatFailsPartWayLeavesThePreviousFileWhole) {
  WaveWriter writer;
  writer.SetOutputPath((m_dir / "clip").string(), VF::Location::Temp);
  writer.AddBuffer(Block(3).data(), 2708);
  ASSERT_TRUE(writer.Write());
  const std::string previous = TestSupport::ReadFileBytes(m_dir / "clip.wav");
  for (int i = 0; i < 4; ++i) writer.AddBuffer(Block(9).data(), 2708);
  // Files of this process stop growing at 4 kB, as on a full disk: the
  // file opens and the samples do not all go in.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit small{4096, limit.rlim_max};
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  TestSupport::LogCapture log;
  const bool written = writer.Write();
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(log.Text(), "W: Wave file could not be opened for writing\n");
  EXPECT_EQ(TestSupport::ReadFileBytes(m_dir / "clip.wav"), previous);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "clip.wav.part"));
  // Room again: the whole clip goes in.
  ASSERT_TRUE(writer.Write());
  EXPECT_EQ(WaveReading(m_dir / "clip.wav"), "1 2 48000 6770 52806 13576 96000 13540\n");
}

}  // namespace
