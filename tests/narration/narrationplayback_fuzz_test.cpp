// Damaged packet streams of a version-5 narration with seek entries (the
// oracle's, scripts/narration_file.py): cut copies and byte flips, played
// as a presentation narration through Update steps, batch by batch in
// forked children bounded in time and memory (under AddressSanitizer in
// the sanitizer build). Each copy plays to its end, or waits on a record
// whose time has not come; every line it logs is one line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "narration/presentationfile.h"
#include "recordtesthelpers.h"
#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "support/narrationplayerprobe.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace {

using namespace RecordTest;

constexpr int k_frames = 120;

std::string CheckOne(TestSupport::SessionCore& core, const NarrationFile& original, const std::string& recording,
                     std::vector<int>& tally) {
  NarrationPlayer* player = core.GetNarrationPlayer();
  PresentationFileNarration item;
  item.narrationName = "damaged";
  item.narrationFormatVersion = 5;
  item.narrationIndex = original.narrationIndex;
  item.narrationRecording = Growable();
  if (!recording.empty()) item.narrationRecording.Write(recording.data(), recording.size());
  item.narrationRecording.Seek(0);
  TestSupport::LogCapture log;
  if (!player->PlayPresentation(item)) return "refused to play: " + log.Text();
  for (int frame = 0; frame < k_frames && player->GetState() == NarrationPlayer::Playing; ++frame)
    player->Update(0.5f);
  const std::string text = log.Text();
  if (const std::string line = RecordTest::FirstNonLogLine(text); !line.empty())
    return "a line that is no log line: " + line;
  if (player->GetState() == NarrationPlayer::Idle) {
    ++tally[0];
    return {};
  }
  // Still playing: only a record stamped after the clock may hold it back.
  const VF::FileHandle& stream = NarrationPlayerProbe::RecordStream(player);
  double next = 0.0;
  stream.ReadDouble(next);
  const bool waits = next > player->GetElapsedSeconds();
  player->StopPlaying();
  if (!waits) return "stalled before a record that is due";
  ++tally[1];
  return {};
}

TEST(NarrationPlaybackFuzz, DamagedStreamsPlayToTheirEndOrWaitForTheirNextRecord) {
  ASSERT_TRUE(TestSupport::UseProgramHome());
  TestSupport::TempDir dir;
  int status = 0;
  const std::string dump =
      RunOracle("narration_file.py", "write " + TestSupport::ShellQuote((dir / "n.vxn").string()) + " 5 2", &status);
  ASSERT_EQ(status, 0) << dump;
  NarrationFile original;
  original.Read(MemoryOf(TestSupport::ReadFileBytes(dir / "n.vxn")));
  const std::string recording = Content(original.narration.recording);
  ASSERT_GT(recording.size(), 100u);

  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(recording, 100, 500, 4321);
  // Each child builds its own core: the parent forks with no thread of the
  // core's (its sound decoder's) running.
  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.cuts = 100;
  plan.batch = 150;
  plan.kinds = 2;
  plan.failedBatchLimit = 2;
  const TestSupport::BatchOutcome outcome =
      TestSupport::RunBatchesInChildren(plan, [&](std::size_t first, std::size_t count) {
        TestSupport::SessionCore core;
        return TestSupport::CheckBatch(first, count, plan.kinds, [&](std::size_t i, std::vector<int>& tally) {
          return CheckOne(core, original, inputs[i], tally);
        });
      });
  EXPECT_EQ(outcome.failures, 0);
  if (outcome.failures == 0) EXPECT_GT(outcome.tally[0], 0);
}

}  // namespace
