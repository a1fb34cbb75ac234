// A process saving the volume library over and over, killed at random
// moments: every index it leaves is one whole saved generation (Python's
// json module reads them all, scripts/volume_library_oracle.py), no
// generation is lost, and the leftovers of an interrupted save are never
// read.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "support/childprocess.h"
#include "volumelibraryfixture.h"

namespace {

using namespace VolumeLibraryTesting;

// Adds entries e<n>, e<n+1>, ... noting their numbers, one save each, until
// killed; tells the parent once it has loaded.
[[noreturn]] void SaveForever(int ready) {
  VolumeLibrary library;
  library.ReloadLibrary();
  const char byte = 1;
  if (write(ready, &byte, 1) != 1) _exit(2);
  close(ready);
  for (std::size_t i = library.GetLibraryEntries().size();; ++i) {
    Entry entry;
    entry.name = "e" + std::to_string(i);
    entry.notes = std::to_string(i);
    entry.path = "/data/" + entry.name + ".vxg";
    library.PutEntry(entry);
  }
}

class VolumeLibraryCrashTest : public VolumeLibraryTest {};

TEST_F(VolumeLibraryCrashTest, AKilledSaverAlwaysLeavesOneWholeGeneration) {
  {
    VolumeLibrary library;
    library.ReloadLibrary();
  }
  const fs::path snapshots = m_dir.Path() / "snapshots";
  fs::create_directories(snapshots);
  const fs::path temporary = Index().string() + ".tmp";
  const fs::path backup = Index().string() + ".bak";
  std::mt19937 random(20261227);
  std::uniform_int_distribution<int> delayMicroseconds(0, 60000);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Whole libraries of another content where an interrupted save of an
    // older program would have left them: loading either would bring in
    // "planted".
    if (!fs::exists(temporary)) WriteFixture("named planted /planted.vxg 0", temporary);
    WriteFixture("named planted /planted.vxg 0", backup);
    const TestSupport::KilledRun run =
        TestSupport::ForkAndKill(SaveForever, std::chrono::microseconds(delayMicroseconds(random)));
    ASSERT_TRUE(run.forked);
    ASSERT_TRUE(run.started) << "the saving process stopped before it loaded, status " << run.status;
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "the saving process ended by itself, status " << run.status;
    char name[32];
    std::snprintf(name, sizeof name, "snap_%03d", round);
    ASSERT_TRUE(fs::is_regular_file(Index()));
    fs::copy_file(Index(), snapshots / name);
  }
  const std::string verdict = Oracle("generations " + Q(snapshots));
  ASSERT_EQ(verdict.rfind("ok ", 0), 0u) << verdict;
  // The saver got somewhere: the kills did not all land before a save.
  EXPECT_GT(std::stoi(verdict.substr(3)), 50) << verdict;
}

}  // namespace
