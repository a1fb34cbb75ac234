// A series listed on one thread while another compares members: the list
// publishes its key order in the process-wide FileKeyCombo::keyPosOrder,
// which every comparison reads (TSan checks the two against each other).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/series/directorydescription.h"
#include "support/testfiles.h"

namespace {

using TestSupport::TempDir;
using Combo = DirectoryDescription::FileKeyCombo;

TEST(DirectoryDescriptionThreads, ComparisonsWhileAnotherThreadListsSeeAWholeOrder) {
  TempDir dir;
  // Two varying numbers: the key position decides which changes slowest.
  for (const char* name : {"s1_t1.tif", "s1_t2.tif", "s2_t1.tif", "s2_t2.tif"}) {
    TestSupport::WriteFileBytes(dir / name, "not an image");
  }
  const std::vector<std::string> byFirst = {(dir / "s1_t1.tif").string(), (dir / "s1_t2.tif").string(),
                                            (dir / "s2_t1.tif").string(), (dir / "s2_t2.tif").string()};
  const std::vector<std::string> bySecond = {(dir / "s1_t1.tif").string(), (dir / "s2_t1.tif").string(),
                                             (dir / "s1_t2.tif").string(), (dir / "s2_t2.tif").string()};

  constexpr int k_rounds = 400;
  std::atomic<bool> listing{true};
  std::atomic<bool> listedOnce{false};
  int wrongLists = 0;
  std::thread lister([&] {
    DirectoryDescription description;
    description.InspectByReferenceFile((dir / "s1_t1.tif").string());
    for (int round = 0; round < k_rounds; ++round) {
      description.SetKeyPos(round % 2);
      if (description.GetFileList() != (round % 2 == 0 ? byFirst : bySecond)) ++wrongLists;
      listedOnce = true;
    }
    listing = false;
  });

  // Smaller at both positions: smaller under either order the lister
  // publishes; only an order caught half rebuilt (empty) says otherwise.
  // The comparisons start once there is an order, and go on beside the
  // lister's later rounds.
  while (!listedOnce) std::this_thread::yield();
  const Combo smaller{"a", {"1", "1"}};
  const Combo larger{"b", {"2", "2"}};
  int comparisons = 0;
  int wrongComparisons = 0;
  while (listing || comparisons < k_rounds) {
    if (!(smaller < larger) || larger < smaller) ++wrongComparisons;
    ++comparisons;
  }
  lister.join();
  EXPECT_EQ(wrongLists, 0);
  EXPECT_EQ(wrongComparisons, 0) << "of " << comparisons << " comparisons";
}

}  // namespace
