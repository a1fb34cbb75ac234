// The narrators' voice of a presentation as one WAV file: what Python's
// wave module reads back (rate, frames, each block's samples), which items
// count as the narrator's voice, the file's place and the refusals.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/wavewriter.h"
#include "narration/presentationfile.h"
#include "narration/recordtesthelpers.h"
#include "support/logcapture.h"
#include "support/programhome.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

const bool s_home = TestSupport::UseProgramHome();

using RecordTest::Put;

// A voice item of `user` whose samples are all `value`; `length` is what
// the item claims, `actual` how many sample bytes follow.
std::string VoiceItem(std::int32_t user, std::int16_t value, std::int32_t length = 2708, int actual = -1) {
  std::string item;
  Put(item, std::uint32_t{400});
  Put(item, user);
  Put(item, 1.25);
  Put(item, length);
  const int bytes = actual < 0 ? length : actual;
  for (int i = 0; i < bytes / 2; ++i) Put(item, value);
  return item;
}

std::string ColourItem(std::int32_t user, std::uint32_t colour) {
  std::string item;
  Put(item, std::uint32_t{218});
  Put(item, user);
  Put(item, colour);
  return item;
}

std::string Record(double time, const std::string& packet) { return RecordTest::RecordBytes(time, packet); }

PresentationFile::Narration NarrationOf(const std::string& stream) {
  PresentationFile::Narration narration;
  narration.narrationRecording = VF::FileHandle(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  if (!stream.empty()) narration.narrationRecording.Write(stream.data(), stream.size());
  narration.narrationRecording.Seek(stream.size());  // the export rewinds it
  return narration;
}

// Ten records of one voice block each, the samples of block k all `base`+k,
// with a colour item of another user before every other block.
std::string TenBlocks(std::int16_t base) {
  std::string stream;
  for (int k = 0; k < 10; ++k) {
    std::string packet = VoiceItem(0, static_cast<std::int16_t>(base + k));
    if (k % 2 == 0) packet = ColourItem(2, 0xff00ffu) + packet;
    stream += Record(0.1 * k, packet);
  }
  return stream;
}

// Python's wave module over `path`: channels, width, rate, frames, then the
// value of each run of 1354 equal samples ("mixed" for a run that is not).
std::string WaveBlocks(const std::filesystem::path& path) {
  const std::string script =
      "import struct, sys, wave\n"
      "with wave.open(sys.argv[1], 'rb') as w:\n"
      "    frames = w.readframes(w.getnframes())\n"
      "    s = struct.unpack('<%dh' % (len(frames) // 2), frames)\n"
      "    runs = [s[i:i + 1354] for i in range(0, len(s), 1354)]\n"
      "    print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), end=' ')\n"
      "    print(' '.join(str(r[0]) if len(set(r)) == 1 and len(r) == 1354 else 'mixed' for r in runs))\n";
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " + TestSupport::ShellQuote(script) +
                                                 " " + TestSupport::ShellQuote(path.string()) + " 2>&1",
                                             &output);
  return status == 0 ? output : "failed: " + output;
}

std::string Expected(int channels, int rate, const std::vector<int>& values) {
  std::string text = std::to_string(channels) + " 2 " + std::to_string(rate) + " " +
                     std::to_string(values.size() * 1354) + " ";
  for (std::size_t k = 0; k < values.size(); ++k) text += (k ? " " : "") + std::to_string(values[k]);
  return text + "\n";
}

std::vector<int> Span(int from, int count) {
  std::vector<int> values;
  for (int k = 0; k < count; ++k) values.push_back(from + k);
  return values;
}

class PresentationVoiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s_home); }
  TestSupport::TempDir m_dir;
};

TEST_F(PresentationVoiceTest, TwoNarrationsGiveOneFileTheFirstNarrationsBlocksFirst) {
  PresentationFile presentation;
  presentation.header.title = "Lesson 1";
  presentation.narrations.push_back(NarrationOf(TenBlocks(100)));
  presentation.narrations.push_back(NarrationOf(TenBlocks(200)));
  WaveWriter writer;
  writer.AddBuffer(nullptr, 0);  // a block left from before is dropped
  ASSERT_TRUE(writer.ExportNarrationAudioForTranscription(presentation));
  const std::filesystem::path file =
      VF::FileSystem::GetAbsolutePath("WhisperInput/Lesson 1.wav", VF::Location::ProgramData);
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  std::vector<int> values = Span(100, 10);
  for (int v : Span(200, 10)) values.push_back(v);
  EXPECT_EQ(WaveBlocks(file), Expected(1, 12000, values));
  // The header's byte rate is twice its sample rate.
  const std::string bytes = TestSupport::ReadFileBytes(file);
  std::uint32_t byteRate = 0;
  std::memcpy(&byteRate, bytes.data() + 28, 4);
  EXPECT_EQ(byteRate, 24000u);
}

TEST_F(PresentationVoiceTest, WhatCountsAsTheNarratorsVoice) {
  struct Case {
    const char* what;
    std::string stream;
    std::vector<int> blocks;  // empty: nothing to write
    const char* warning;
  };
  const std::string other = Record(0.0, VoiceItem(3, 7)) + Record(0.5, ColourItem(3, 1) + VoiceItem(3, 8));
  const Case cases[] = {
      {"slot-3 voice is skipped", other + Record(1.0, VoiceItem(0, 9)) + Record(2.0, VoiceItem(3, 10)), {9}, ""},
      {"only other users", other, {}, "WaveWriter has no data to write"},
      {"an empty stream", "", {}, "WaveWriter has no data to write"},
      {"two voice items in one record", Record(0.0, VoiceItem(0, 1) + VoiceItem(0, 2)), {1, 2}, ""},
      // A type without a processor: the rest of its record goes, the next
      // record is read.
      {"an unknown item", Record(0.0, VoiceItem(0, 1) + std::string("\xff\xff\x00\x00", 4) + VoiceItem(0, 2)) +
                              Record(1.0, VoiceItem(0, 3)),
       {1, 3}, "has no processor"},
      {"a negative length", Record(0.0, VoiceItem(0, 1, -4, 0) + VoiceItem(0, 2)) + Record(1.0, VoiceItem(0, 3)),
       {3}, "negative"},
      {"a length past the record", Record(0.0, VoiceItem(0, 1, 5000, 100)) + Record(1.0, VoiceItem(0, 3)), {3},
       "past its record"},
      {"a voice item longer than a block", Record(0.0, VoiceItem(0, 4, 4000) + VoiceItem(0, 5)), {4, 5},
       "longer than one block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresentationFile presentation;
    presentation.narrations.push_back(NarrationOf(c.stream));
    presentation.narrations.push_back(NarrationOf(""));
    WaveWriter writer;
    TestSupport::LogCapture log;
    const std::filesystem::path file = m_dir / "voice.wav";
    std::filesystem::remove(file);
    const bool written = writer.WritePresentationVoice(presentation, file.string(), VF::Location::Temp);
    EXPECT_EQ(written, !c.blocks.empty());
    if (*c.warning != '\0') {
      EXPECT_TRUE(log.Has(c.warning)) << log.Text();
    }
    if (c.blocks.empty()) {
      EXPECT_FALSE(std::filesystem::exists(file));
      continue;
    }
    EXPECT_EQ(WaveBlocks(file), Expected(1, 12000, c.blocks));
  }
}

TEST_F(PresentationVoiceTest, ATitleThatIsNoPlainNameIsRefused) {
  for (const char* title : {"../escape", "a/b", "back\\slash"}) {
    SCOPED_TRACE(title);
    PresentationFile presentation;
    presentation.header.title = title;
    presentation.narrations.push_back(NarrationOf(TenBlocks(1)));
    WaveWriter writer;
    TestSupport::LogCapture log;
    EXPECT_FALSE(writer.ExportNarrationAudioForTranscription(presentation));
    EXPECT_TRUE(log.Has("is not a plain file name")) << log.Text();
  }
  EXPECT_FALSE(std::filesystem::exists(VF::FileSystem::GetAbsolutePath("escape.wav", VF::Location::ProgramData)));
}

}  // namespace
