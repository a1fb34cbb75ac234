// Cut and flipped packet streams of a version-1 narration converted through
// Update steps to their end, batch by batch in forked children bounded in
// time and memory (under AddressSanitizer in the sanitizer build). Each
// conversion stores a version-5 narration, is refused as corrupt, or waits
// on a record whose time has not come; every line it logs is one line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "datalibraries/narrationlibrary.h"
#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "recordtesthelpers.h"
#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "support/narrationplayerprobe.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace {

constexpr int k_frames = 40;

using RecordTest::Put;

// 6 s of records: the narrator's voice every 0.5 s, a colour item of
// user 2 beside every other one, a voice item of user 3.
std::string OldStream() {
  std::string stream;
  for (int k = 0; k <= 12; ++k) {
    std::string packet;
    Put(packet, std::uint32_t{400});
    Put(packet, std::int32_t{k == 5 ? 3 : 0});
    Put(packet, 0.5 * k);
    Put(packet, std::uint32_t{2708});
    for (int i = 0; i < 1354; ++i) Put(packet, static_cast<std::int16_t>((i * 37 + k) % 2000 - 1000));
    if (k % 2 == 1) {
      Put(packet, std::uint32_t{218});
      Put(packet, std::int32_t{2});
      Put(packet, static_cast<std::uint32_t>(k));
    }
    Put(stream, 0.5 * k);
    Put(stream, static_cast<std::uint32_t>(packet.size()));
    stream += packet;
  }
  return stream;
}

std::string CheckOne(TestSupport::SessionCore& core, const std::string& recording, std::vector<int>& tally) {
  NarrationPlayer* player = core.GetNarrationPlayer();
  NarrationLibrary* library = core.GetNarrationLibrary();
  NarrationFile old;
  old.header.formatVersion = 1;
  old.narration.narrationDurationSeconds = 6;
  old.narration.recording = RecordTest::MemoryOf(recording);
  if (!library->HasFile("damaged.vxn")) {
    if (library->CreateNarrationFile(old, "damaged").empty()) return "not stored";
  } else {
    library->UpdateNarrationFile(old, "damaged");
  }
  TestSupport::LogCapture log;
  player->ConvertNarrationToNewFormat("damaged");
  for (int frame = 0; frame < k_frames && player->GetIsConverting(); ++frame) player->Update(0.016f);
  const std::string text = log.Text();
  if (const std::string line = RecordTest::FirstNonLogLine(text); !line.empty())
    return "a line that is no log line: " + line;
  if (!player->GetIsConverting()) {
    if (player->GetState() != NarrationPlayer::Idle) return "left converting's state behind";
    const NarrationFile stored = player->ReadNarrationFile("damaged");
    if (stored.header.formatVersion == 5) {
      ++tally[0];
    } else if (log.Has("Corrupted scene file.") || log.Has("could not be stored")) {
      ++tally[1];
    } else {
      return "neither converted nor refused: " + text;
    }
    return {};
  }
  // Still converting: only a record stamped after the clock may hold it.
  const VF::FileHandle& stream = NarrationPlayerProbe::RecordStream(player);
  double next = 0.0;
  stream.ReadDouble(next);
  const bool waits = next > player->GetElapsedSeconds();
  player->StopPlaying();
  if (player->GetIsConverting()) return "stopping did not end the conversion";
  if (!waits) return "stalled before a record that is due";
  ++tally[2];
  return {};
}

TEST(NarrationConversionFuzz, DamagedOldStreamsConvertAreRefusedOrWaitForTheirNextRecord) {
  ASSERT_TRUE(TestSupport::UseProgramHome());
  const std::string recording = OldStream();
  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(recording, 60, 240, 2027);
  // Each child builds its own core: the parent forks with no thread of the
  // core's (its sound decoder's) running.
  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.cuts = 60;
  plan.batch = 100;
  plan.kinds = 3;
  plan.failedBatchLimit = 2;
  const TestSupport::BatchOutcome outcome =
      TestSupport::RunBatchesInChildren(plan, [&](std::size_t first, std::size_t count) {
        TestSupport::SessionCore core;
        return TestSupport::CheckBatch(first, count, plan.kinds, [&](std::size_t i, std::vector<int>& tally) {
          return CheckOne(core, inputs[i], tally);
        });
      });
  EXPECT_EQ(outcome.failures, 0);
  if (outcome.failures == 0) {
    EXPECT_GT(outcome.tally[0], 0);
  }
}

}  // namespace
