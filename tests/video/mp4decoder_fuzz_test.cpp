// Cut and byte-flipped copies of small MP4 and GIF clips through the video
// decoder, in bounded children (under AddressSanitizer in the sanitizer
// build): opened or refused with a line naming the file and one notice,
// a hundred decode passes and frames within the queue's bounds, and a
// thumbnail of a sane size or none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "videofixture.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace VideoTest;
using TestSupport::BatchPlan;

enum Kind { Opened, Pictured, Thumbnailed, Kinds };

std::string CheckOne(MP4Decoder& decoder, DecoderRoom& room, const fs::path& input, const std::string& bytes,
                     std::vector<int>& tally) {
  TestSupport::WriteFileBytes(input, bytes);
  room.Notices().clear();
  TestSupport::LogCapture log;
  if (decoder.Open(input.c_str())) {
    ++tally[Opened];
    decoder.Play();
    std::size_t most = 0;
    for (int step = 0; step < 100; ++step) {
      MP4DecoderProbe::DecodePass(decoder);
      const std::size_t queued = MP4DecoderProbe::Pictures(decoder);
      most = std::max(most, queued);
      if (queued > static_cast<std::size_t>(MP4DecoderProbe::QueueLimit(decoder)))
        return "the queue holds " + std::to_string(queued) + " pictures";
      decoder.Update(0.04);
    }
    if (most > 0) ++tally[Pictured];
    const MP4Decoder::Geometry g = MP4DecoderProbe::Geometry(decoder);
    if (g.outputWidth > 2 * MP4Decoder::k_largestSide || g.outputHeight > 2 * MP4Decoder::k_largestSide)
      return "an output of " + std::to_string(g.outputWidth) + " x " + std::to_string(g.outputHeight);
    decoder.Close();
  } else {
    if (!log.Has(input.string())) return "refused without naming the file: " + log.Text();
    if (room.Notices().size() != 1) return "refused with " + std::to_string(room.Notices().size()) + " notices";
  }
  const Raster thumbnail = decoder.GetThumbnail(input.c_str());
  if (thumbnail.Valid()) {
    ++tally[Thumbnailed];
    const glm::ivec3 size = thumbnail.GetSize();
    if (size.x > MP4Decoder::k_largestSide || size.y > MP4Decoder::k_largestSide)
      return "a thumbnail of " + std::to_string(size.x) + " x " + std::to_string(size.y);
  }
  return "";
}

void Fuzz(const Json::Value& clip, unsigned seed) {
  const fs::path clips = SharedClips({clip});
  ASSERT_FALSE(clips.empty());
  const std::string original = TestSupport::ReadFileBytes(clips / clip["name"].asString());
  ASSERT_FALSE(original.empty());
  // Every 256 bytes, at most 200 cuts.
  const int cuts = std::min(200, static_cast<int>(original.size() / 256));
  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(original, cuts, 300, seed);
  BatchPlan plan;
  plan.inputs = inputs.size();
  plan.cuts = static_cast<std::size_t>(cuts);
  plan.batch = 100;
  plan.kinds = Kinds;
  plan.failedBatchLimit = 3;
  const TestSupport::TempDir dir;
  const fs::path input = dir / clip["name"].asString();
  const TestSupport::BatchOutcome outcome =
      TestSupport::RunBatchesInChildren(plan, [&](std::size_t first, std::size_t count) {
        DecoderRoom room;
        MP4Decoder decoder(room.GetCore());
        av_log_set_level(AV_LOG_QUIET);
        return TestSupport::CheckBatch(first, count, Kinds, [&](std::size_t i, std::vector<int>& tally) {
          return CheckOne(decoder, room, input, inputs[i], tally);
        });
      });
  EXPECT_EQ(outcome.failures, 0);
  // Most flipped copies still open and show pictures: the checks ran on
  // clips that play, not only on refusals.
  EXPECT_GT(outcome.tally[Opened], 0);
  EXPECT_GT(outcome.tally[Pictured], 0);
  EXPECT_GT(outcome.tally[Thumbnailed], 0);
}

TEST(MP4DecoderFuzz, DamagedMp4Clips) { Fuzz(Clip("small.mp4", "mp4", 32, 24, "10", 1.0, 1), 21); }
TEST(MP4DecoderFuzz, DamagedGifClips) { Fuzz(Clip("small.gif", "gif", 32, 24, "10", 0.5), 22); }

}  // namespace
