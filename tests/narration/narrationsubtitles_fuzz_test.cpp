// Cut and byte-flipped transcriptions loaded and shown across a
// presentation's clock, batch by batch in forked children bounded in time
// and memory: none crashes, none shows a line for a negative time, and
// each either loads or is refused.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hud/hud.h"
#include "misc/coretrace.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "support/fuzzbatches.h"
#include "support/presentationmanagerprobe.h"
#include "support/logcapture.h"
#include "support/programhome.h"
#include "support/sessioncore.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

// The "HUD::DisplayText(text,ms,flag)" entries' milliseconds.
std::vector<long> ShownDurations() {
  std::vector<long> durations;
  for (const std::string& entry : ShellTrace::Entries()) {
    if (entry.rfind("HUD::DisplayText(", 0) != 0) continue;
    const std::size_t flag = entry.rfind(',');
    const std::size_t ms = entry.rfind(',', flag - 1);
    durations.push_back(std::stol(entry.substr(ms + 1, flag - ms - 1)));
  }
  ShellTrace::Clear();
  return durations;
}

TEST(NarrationSubtitlesFuzz, DamagedTranscriptionsLoadOrAreRefusedAndShowNoNegativeTime) {
  ASSERT_TRUE(TestSupport::UseProgramHome());
  const std::string original =
      R"({"0": {"end": 2.5, "text": "Cells divide", "start": 0.0},
          "1": {"end": 6.0, "text": "and grow \"quickly\""},
          "2": {"end": 9.75, "text": "until they touch"}})";
  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(original, 60, 400, 20270103);
  const fs::path file =
      VF::FileSystem::GetAbsolutePath("whisperTranscriptions/FuzzTranscription.json", VF::Location::ProgramData);
  fs::create_directories(file.parent_path());

  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.cuts = 60;
  plan.batch = 115;
  plan.kinds = 2;
  plan.failedBatchLimit = 2;
  const TestSupport::BatchOutcome outcome =
      TestSupport::RunBatchesInChildren(plan, [&](std::size_t first, std::size_t count) {
        // Each child builds its own core: the parent forks with no thread of
        // the core's (its sound decoder's) running.
        TestSupport::SessionCore core;
        core.AddPresentationManager();
        core.AddHUD();
        PresentationManager* presentations = core.GetPresentationManager();
        PresentationManagerProbe::SetFilePath(presentations, "/lessons/Fuzz.vxp");
        TestSupport::LogCapture quiet;
        return TestSupport::CheckBatch(first, count, plan.kinds, [&](std::size_t i, std::vector<int>& tally) {
          std::ofstream(file, std::ios::binary | std::ios::trunc) << inputs[i];
          NarrationPlayer* player = core.GetNarrationPlayer();
          player->ClearSubtitles();
          player->LoadSubtitles();
          ++tally[player->GetHasSubtitles() ? 0 : 1];
          ShellTrace::Clear();
          for (const float t : {0.0f, 0.5f, 3.0f, 5.9f, 6.0f, 9.0f, 100.0f, -1.0f}) {
            PresentationManagerProbe::SetElapsedSeconds(presentations, t);
            player->UpdateSubtitles();
          }
          for (const long ms : ShownDurations())
            if (ms < 0) return std::string("a line shown for ") + std::to_string(ms) + " ms";
          return std::string();
        });
      });
  EXPECT_EQ(outcome.failures, 0);
  // Both kinds are met: flips inside a text still parse, cuts do not.
  if (outcome.failures == 0) {
    EXPECT_GT(outcome.tally[0], 0);
    EXPECT_GT(outcome.tally[1], 0);
  }
}

}  // namespace
