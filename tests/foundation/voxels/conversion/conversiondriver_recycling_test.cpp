// Whole conversions on every core with buffers recycled between tasks, under
// ThreadSanitizer: leaves cut into reused bricks, bodies compressed into
// reused buffers, and the root of one frame reading its children back
// (outside the volume file's lock) while the leaves of the next frame are
// appended. The result must be the source, by the numpy oracle.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "conversiontestkit.h"
#include "foundation/memorymanagement/bufferrecycler.h"
#include "foundation/voxels/conversion/conversiondriver.h"

namespace {

using namespace ConversionTesting;

TEST(ConversionDriverRecycling, TwoFramesWithParentsOnBothRoadsEqualTheSource) {
  for (const bool arbitraryReads : {true, false}) {
    SCOPED_TRACE(arbitraryReads ? "box road" : "plane road");
    ProjectFolder folder;
    // Nine blocks of 516 x 512 x 32 bytes per frame (a root over eight
    // leaves); two frames, so that the first root is built while the second
    // frame's leaves are written.
    auto reader = std::make_shared<PatternReader>(
        SourceShape{{1025, 1024, 64}, ProjectIO::UINT8, ProjectIO::SingleChannel, 2, arbitraryReads});
    const std::uint64_t reusesBefore = BufferRecycler::ReuseCount();
    const Outcome outcome = Convert(folder, "recycled", DataProvider(reader));
    ASSERT_EQ(outcome.state, ConversionDriver::Done) << outcome.error;
    EXPECT_GT(BufferRecycler::ReuseCount(), reusesBefore);
    EXPECT_EQ(BufferRecycler::IdleBytes(), 0u);
    EXPECT_EQ(OracleCheck(folder, "recycled", *reader), "ok 18 blocks, height 1, blocks of 516 x 512 x 32");
  }
}

}  // namespace
