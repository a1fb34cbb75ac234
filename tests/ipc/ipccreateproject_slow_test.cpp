// Project creation (id 1) of a series too large for one brick (9 slices of
// 4800 x 4800 uint16, 396 MiB): the conversion takes long enough for the
// progress polling (every 50 ms) to see it under way, and the pyramid's
// parent bricks are checked as well as its leaves. With 3 slices the 8-bit
// conversion ended within two polls on a quiet 15-core machine, before any
// brick was counted.
#include <string>

#include <gtest/gtest.h>

#include "ipccreateprojecttest.h"

namespace {

using namespace IpcCreateTest;

// Progress lines come, every one below 100 and none going back; the
// project is whole in both depths.
TEST_F(IpcCreate, Progress) {
  const Series large = WriteTiffs(m_dir / "large", "plane", 9, 4800, 4800, 9);
  for (const char* depth : {"16", "8"}) {
    SCOPED_TRACE(std::string("depth ") + depth);
    const std::string name = std::string("large") + depth;
    const bool eight = std::string(depth) == "8";
    Lines expected = {"Found 9 file(s) from which to create the project.", k_finished, Added(name)};
    if (eight) expected.insert(expected.begin() + 1, k_marked);
    EXPECT_GE(ExpectReplies(CreateLines(Payload(large, name, depth, "")), expected), 1u)
        << "no progress line during a conversion of 396 MiB";
    EXPECT_EQ(m_refreshes.calls, 1);
    ExpectProject(name, large, eight ? 8 : 16, k_readerSize);
  }
}

}  // namespace
