// 1,000 cut and 1,000 byte-flipped copies of the application's
// "Tutorial.xml", loaded in bounded children (under AddressSanitizer in the
// sanitizer build): no crash, at most one line logged per file, and never
// more steps than the copy has step elements.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/tutorialprobe.h"
#include "tutorial/tutorial.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(TutorialFuzzTest, DamagedCopiesOfTheTourLoadWithoutHarm) {
  const std::string original =
      TestSupport::ReadFileBytes(std::filesystem::path(VOXMIRA_RESOURCES_DIR) / "Tutorial.xml");
  ASSERT_GT(Occurrences(original, "<step"), 3u);
  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(original, 1000, 1000, 20270103u);
  TestSupport::TempDir folder;
  VF::FileSystem::AddResourcesSearchPath(folder.Path());
  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.cuts = 1000;
  plan.batch = 250;
  plan.kinds = 2;
  plan.failedBatchLimit = 2;
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first,
                                                                                         std::size_t count) {
    return TestSupport::CheckBatch(first, count, plan.kinds, [&](std::size_t i, std::vector<int>& tally) {
      Tutorial& tutorial = Tutorial::GetInstance();
      TutorialProbe::Reset(tutorial);
      TestSupport::WriteFileBytes(folder / "Tutorial.xml", inputs[i]);
      TestSupport::LogCapture log;
      tutorial.Load();
      const std::size_t lines = log.Count("W: ") + log.Count("E: ");
      if (lines > 1) return "logged " + std::to_string(lines) + " lines: " + log.Text();
      const std::size_t steps = tutorial.GetSteps().size();
      if (steps > Occurrences(inputs[i], "<step")) return "more steps than step elements: " + std::to_string(steps);
      // A run over whatever was kept ends without harm.
      tutorial.Start();
      for (int frame = 0; frame < 8 && tutorial.IsRunning(); ++frame) {
        tutorial.NotifyEvent("MenuMoveStep");
        tutorial.Update(10.0f);
      }
      ++tally[lines == 0 ? 0 : 1];
      return std::string();
    });
  });
  EXPECT_EQ(outcome.failures, 0);
  ASSERT_EQ(outcome.tally.size(), 2u);
  // Most cut copies do not parse whole, and each says so.
  EXPECT_GT(outcome.tally[1], 900) << "copies loaded with a warning";
  EXPECT_GT(outcome.tally[0], 0) << "copies loaded whole";
}

}  // namespace
