// Cut and byte-flipped copies of small WAV, MP3 and MP4 files through the
// audio toolbox, each batch in a child bounded in time and memory (under
// AddressSanitizer in the sanitizer tree): nothing crashes or hangs, a
// refused file is named in the log, a refused job writes nothing, and an
// input that a failed in-place trim was given is kept byte for byte.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include "audio/mp3utils.h"
#include "audiooracle.h"
#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::BatchPlan;

// What each child counts: inputs opened, filtered into a new file, trimmed
// in place, and measured with at least one value.
enum Kind { Opened, Filtered, Trimmed, Measured, Kinds };

std::size_t FolderSize(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::string CheckOne(const std::string& bytes, const std::string& extension, std::vector<int>& tally) {
  TestSupport::TempDir dir;
  const fs::path input = dir / ("damaged" + extension);
  TestSupport::WriteFileBytes(input, bytes);
  TestSupport::LogCapture log;
  AVFormatContext* demuxer = nullptr;
  AVCodecContext* decoder = nullptr;
  if (MP3Utils::OpenInputFile(input.c_str(), demuxer, decoder)) {
    ++tally[Opened];
    MP3Utils::CloseInputFile(demuxer, decoder);
  } else if (!log.Has(input.string())) {
    return "refused without naming the file: " + log.Text();
  }
  const fs::path output = dir / "out.wav";
  if (MP3Utils::FilterAudio(input.string(), "anull", output.string())) {
    ++tally[Filtered];
    fs::remove(output);
  } else if (fs::exists(output)) {
    return "a refused filter job left its output";
  }
  if (FolderSize(dir.Path()) != 1) return "a filter job left a temporary file";
  if (MP3Utils::TrimAudioFile(input.string(), 0.05f, 0.15f)) {
    ++tally[Trimmed];
  } else if (TestSupport::ReadFileBytes(input) != bytes) {
    return "a failed in-place trim changed its input";
  }
  if (FolderSize(dir.Path()) != 1) return "a trim left a temporary file";
  // Measured on the original bytes again: the trim may have rewritten them.
  TestSupport::WriteFileBytes(input, bytes);
  if (!MP3Utils::GetAudioMagnitudes(input.string()).second.empty()) ++tally[Measured];
  return "";
}

void Fuzz(const std::string& name, unsigned seed) {
  const std::string original = TestSupport::ReadFileBytes(AudioTest::Fixtures() / name);
  ASSERT_FALSE(original.empty());
  const int cuts = static_cast<int>(original.size() / 256);
  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(original, cuts, 300, seed);
  const std::string extension = fs::path(name).extension().string();
  BatchPlan plan;
  plan.inputs = inputs.size();
  plan.cuts = static_cast<std::size_t>(cuts);
  plan.batch = 100;
  plan.kinds = Kinds;
  plan.failedBatchLimit = 3;
  // Each input has a folder of its own.
  plan.parallel = 4;
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first, std::size_t count) {
    av_log_set_level(AV_LOG_QUIET);
    return TestSupport::CheckBatch(first, count, Kinds, [&](std::size_t i, std::vector<int>& tally) {
      return CheckOne(inputs[i], extension, tally);
    });
  });
  EXPECT_EQ(outcome.failures, 0);
  // The whole file and most flipped copies still play: the checks above ran
  // on files that open, not only on refusals.
  EXPECT_GT(outcome.tally[Opened], 0);
  EXPECT_GT(outcome.tally[Filtered], 0);
  EXPECT_GT(outcome.tally[Measured], 0);
}

TEST(MP3UtilsFuzz, DamagedWavFiles) { Fuzz("small.wav", 11); }
TEST(MP3UtilsFuzz, DamagedMp3Files) { Fuzz("small.mp3", 12); }
TEST(MP3UtilsFuzz, DamagedMp4Files) { Fuzz("small.mp4", 13); }

}  // namespace
