// The background copy of a mask file: the copy is byte for byte the source
// (Python's filecmp), progress reaches the room's bar in 32,768-byte steps
// on the thread that runs the main-thread jobs, an existing destination is
// left alone, and a cancelled, failed or abandoned copy leaves no file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "csharp/csharpcallback.h"
#include "foundation/voxels/masks/maskoctreerasterextractor.h"
#include "roommanager/roommanager.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "extractortestkit.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;
using ExtractorTesting::PoolBlocker;
using ExtractorTesting::RoomCore;
using ExtractorTesting::BarCall;

// With shallow=False, filecmp compares the contents and does not settle for equal size and
// modification time. A missing file makes Python fail, which also counts as a difference.
bool SameFiles(const fs::path& a, const fs::path& b) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " -c " +
                              TestSupport::ShellQuote("import filecmp, sys; sys.exit(0 if filecmp.cmp(sys.argv[1], "
                                                      "sys.argv[2], shallow=False) else 1)") +
                              " " + TestSupport::ShellQuote(a.string()) + " " + TestSupport::ShellQuote(b.string());
  return TestSupport::RunCommand(command) == 0;
}

TEST(MaskFileDuplication, TheCopyIsByteIdenticalAndReportsEachPieceOnTheMainThread) {
  TestSupport::TempDir dir;
  // Not a multiple of 32,768, so the copy ends with a short piece of 100,000 - 98,304 = 1,696
  // bytes.
  const std::size_t total = 100000;
  TestSupport::WriteFileBytes(dir / "a.vxk", TestSupport::PseudoRandomBytes(total, 3));
  RoomCore room;
  MaskOctreeRasterExtractor extractor(&room.core);
  extractor.DuplicateVxkFile((dir / "a.vxk").string(), (dir / "b.vxk").string());
  // The bar's calls arrive through main-thread jobs, so this thread has to run them until the bar
  // closes, and only then waits for the task itself.
  room.RunUntilClosed();
  extractor.WaitForTask();
  EXPECT_TRUE(SameFiles(dir / "a.vxk", dir / "b.vxk"));

  // At least an opening and a closing call must be there before front() and back() are read.
  ASSERT_GE(room.calls.size(), 2u);
  EXPECT_EQ(room.calls.front().what, "open");
  EXPECT_EQ(room.calls.front().title, "Duplicating the Mask File");
  std::vector<float> values;
  for (const BarCall& call : room.calls) {
    // The copy works on another thread, but each call to the bar has to come from the one running
    // this test.
    EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.what;
    if (call.what == "update") values.push_back(call.value);
  }
  // Before each piece: 0, 32,768, 65,536 and 98,304 bytes of 100,000.
  const std::vector<float> expected = {0.0f, 32.768f, 65.536f, 98.304f};
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], expected[i], 1e-3f) << i;
  EXPECT_EQ(room.calls.back().what, "close");
}

TEST(MaskFileDuplication, NothingHappensForAMissingSourceOrAnExistingDestination) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "a.vxk", TestSupport::PseudoRandomBytes(5000, 4));
  TestSupport::WriteFileBytes(dir / "b.vxk", "keep me");
  RoomCore room;
  MaskOctreeRasterExtractor extractor(&room.core);
  extractor.DuplicateVxkFile((dir / "a.vxk").string(), (dir / "b.vxk").string());
  extractor.DuplicateVxkFile((dir / "missing.vxk").string(), (dir / "c.vxk").string());
  // Both requests are turned down inside the call itself, so no task is left to wait for.
  EXPECT_FALSE(extractor.IsTaskRunning());
  // Runs whatever may have been queued for the main thread, so that the empty call list below also
  // rules out a bar about to open.
  TaskManager::GetInstance()->ProcessCallbacks();
  EXPECT_TRUE(room.calls.empty());
  EXPECT_EQ(TestSupport::ReadFileBytes(dir / "b.vxk"), "keep me");
  EXPECT_FALSE(fs::exists(dir / "c.vxk"));
}

TEST(MaskFileDuplication, ACancelledCopyLeavesNoFileAndClosesTheBar) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "a.vxk", TestSupport::PseudoRandomBytes(200000, 5));
  RoomCore room;
  MaskOctreeRasterExtractor extractor(&room.core);
  {
    // Keeps the pool busy so that the copy is still queued when the cancel request is made.
    // Without it the copy could finish first and leave its file.
    PoolBlocker blocker;
    extractor.DuplicateVxkFile((dir / "a.vxk").string(), (dir / "b.vxk").string());
    extractor.SetShouldCancel(true);
  }
  room.RunUntilClosed();
  extractor.WaitForTask();
  EXPECT_FALSE(fs::exists(dir / "b.vxk"));
  // The bar has to close on a cancelled copy too, or RunUntilClosed would have nothing to end on.
  EXPECT_EQ(room.calls.back().what, "close");
  // The request was honoured: a later copy runs to the end.
  extractor.DuplicateVxkFile((dir / "a.vxk").string(), (dir / "c.vxk").string());
  room.RunUntilClosed();
  extractor.WaitForTask();
  EXPECT_TRUE(SameFiles(dir / "a.vxk", dir / "c.vxk"));
}

TEST(MaskFileDuplication, AnExtractorDroppedWhileItsCopyWaitsCancelsAndWaitsForIt) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "a.vxk", TestSupport::PseudoRandomBytes(300000, 6));
  // No core is given, so this copy runs without a room or a progress bar.
  auto extractor = std::make_unique<MaskOctreeRasterExtractor>(nullptr);
  // Atomic because the dropping thread writes it while this thread reads it.
  std::atomic<bool> destroyed{false};
  std::thread dropper;
  {
    PoolBlocker blocker;
    extractor->DuplicateVxkFile((dir / "a.vxk").string(), (dir / "b.vxk").string());
    // The extractor is dropped on a second thread because its destructor waits for the copy, and
    // the copy waits for the blocker that this thread holds. Dropping it here would wait for ever.
    dropper = std::thread([&] {
      extractor.reset();
      destroyed = true;
    });
    // Gives the other thread time to enter the destructor, so that the check below sees it
    // waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed.load()) << "the extractor went while its task was still queued";
  }
  // Joined only after the blocker is gone, since the thread can't finish before the queued task
  // has run.
  dropper.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_FALSE(fs::exists(dir / "b.vxk"));
}

TEST(MaskFileDuplication, ACopyThatCannotBeWrittenWholeIsRemovedAndLogged) {
  TestSupport::TempDir dir;
  // The source is written before the limit is lowered, as its 150,000 bytes would not fit under it
  // either.
  TestSupport::WriteFileBytes(dir / "a.vxk", TestSupport::PseudoRandomBytes(150000, 7));
  // A file size limit stands for a full disk: writes past it fail.
  struct sigaction ignore {};
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
  // error that the copy can handle.
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again later. At 50,000 bytes it
  // falls inside the second 32,768-byte piece, so the copy fails after a part has been written.
  small.rlim_cur = 50000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  TestSupport::LogCapture log;
  MaskOctreeRasterExtractor extractor(nullptr);
  extractor.DuplicateVxkFile((dir / "a.vxk").string(), (dir / "b.vxk").string());
  extractor.WaitForTask();
  // The limit and the signal handling belong to the whole process, so both are put back before the
  // results are checked.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(fs::exists(dir / "b.vxk"));
  EXPECT_TRUE(log.Has("could not be written completely")) << log.Text();
  EXPECT_TRUE(log.Has((dir / "b.vxk").string())) << log.Text();
}

}  // namespace
