// The command socket's record of attached pipes, fed as nng feeds it: a
// pipe's addition and removal come on different threads, in either order.
// A pipe that is gone must never read as attached, or the listener would
// stop checking that it still accepts.
#include <barrier>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include "ipc/attachedpipes.h"

namespace {

struct Sequence {
  const char* name;
  std::vector<std::pair<bool, std::uint32_t>> events;  // added?, pipe
  bool empty;
};

TEST(AttachedPipes, EventsInEitherOrder) {
  const std::vector<Sequence> table = {
      {"nothing", {}, true},
      {"added", {{true, 7}}, false},
      {"added then removed", {{true, 7}, {false, 7}}, true},
      {"removed before its addition was seen", {{false, 7}, {true, 7}}, true},
      {"one of two gone early, the other attached", {{false, 7}, {true, 8}, {true, 7}}, false},
      {"two, both gone in both orders", {{true, 8}, {false, 7}, {true, 7}, {false, 8}}, true},
      {"closed as it joined (never added), then a new peer", {{false, 7}, {true, 8}}, false},
  };
  for (const Sequence& row : table) {
    SCOPED_TRACE(row.name);
    AttachedPipes pipes;
    std::uint64_t additions = 0;
    for (const auto& [added, pipe] : row.events) {
      pipes.Note(added, pipe);
      additions += added ? 1 : 0;
    }
    EXPECT_EQ(pipes.Empty(), row.empty);
    EXPECT_EQ(pipes.AddedCount(), additions);
  }
}

// Pipes closed as they joined report a removal and never an addition; the
// record of those stays bounded: a late addition within the bound is still
// matched, one older than the bound is taken for a peer.
TEST(AttachedPipes, RemovalsNeverAddedStayBounded) {
  AttachedPipes pipes;
  for (std::uint32_t pipe = 1; pipe <= 10000; ++pipe) pipes.Note(false, pipe);
  pipes.Note(true, 10000 - AttachedPipes::k_recentRemovals + 1);
  EXPECT_TRUE(pipes.Empty());
  pipes.Note(true, 10000 - AttachedPipes::k_recentRemovals);
  EXPECT_FALSE(pipes.Empty()) << "a removal older than the bound is still remembered";
}

// Two threads, as nng's: each pipe's addition on one and its removal on
// the other, in step pipe by pipe, the order within a pipe left to the
// scheduler. Every pipe is gone at the end.
TEST(AttachedPipes, AdditionsAndRemovalsRacing) {
  AttachedPipes pipes;
  constexpr std::uint32_t k_pipes = 5000;
  std::barrier step(2);
  std::thread adder([&] {
    for (std::uint32_t pipe = 1; pipe <= k_pipes; ++pipe) {
      step.arrive_and_wait();
      pipes.Note(true, pipe);
    }
  });
  for (std::uint32_t pipe = 1; pipe <= k_pipes; ++pipe) {
    step.arrive_and_wait();
    pipes.Note(false, pipe);
  }
  adder.join();
  EXPECT_EQ(pipes.AddedCount(), k_pipes);
  EXPECT_TRUE(pipes.Empty());
}

}  // namespace
