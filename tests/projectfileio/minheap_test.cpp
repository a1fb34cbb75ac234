// The eviction heap of the block cache, checked against a brute-force model:
// a plain list of positions whose smallest current key is what a pop must
// give.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "projectfileio/minheap.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

constexpr std::int64_t k_absent = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t k_loading = k_absent - 1;

// The model: the positions in the heap, with their multiplicity.
class Model {
 public:
  explicit Model(const std::vector<std::int64_t>& keys) : m_keys(keys) {}

  void Push(std::uint64_t position) {
    if (position < m_keys.size()) m_positions.push_back(position);
  }
  void Rebuild(std::int64_t staleFrom) {
    m_positions.erase(std::remove_if(m_positions.begin(), m_positions.end(),
                                     [&](std::uint64_t p) { return m_keys[p] >= staleFrom; }),
                      m_positions.end());
  }
  std::int64_t SmallestKey() const {
    std::int64_t smallest = k_absent;
    for (std::uint64_t p : m_positions) smallest = std::min(smallest, m_keys[p]);
    return smallest;
  }
  // False when the position is not in the model.
  bool Remove(std::uint64_t position) {
    auto it = std::find(m_positions.begin(), m_positions.end(), position);
    if (it == m_positions.end()) return false;
    m_positions.erase(it);
    return true;
  }
  std::size_t Size() const { return m_positions.size(); }

 private:
  const std::vector<std::int64_t>& m_keys;
  std::vector<std::uint64_t> m_positions;
};

// Pops everything and returns the keys in pop order.
std::vector<std::int64_t> DrainKeys(MinHeap& heap, const std::vector<std::int64_t>& keys) {
  std::vector<std::int64_t> popped;
  while (!heap.Empty()) popped.push_back(keys[heap.PopTop()]);
  return popped;
}

TEST(MinHeap, PopsPositionsInKeyOrder) {
  std::vector<std::int64_t> keys = {50, 10, 40, 20, 30, 0, 60, 70};
  MinHeap heap(&keys);
  for (std::uint64_t p : {0, 1, 2, 3, 4, 5, 6, 7}) heap.Push(p);
  EXPECT_EQ(heap.Size(), 8u);
  std::vector<std::uint64_t> order;
  while (!heap.Empty()) order.push_back(heap.PopTop());
  EXPECT_EQ(order, (std::vector<std::uint64_t>{5, 1, 3, 4, 2, 0, 6, 7}));
}

TEST(MinHeap, EqualKeysAllComeOutBeforeLargerOnes) {
  std::vector<std::int64_t> keys = {7, 3, 7, 3, 3, 9};
  MinHeap heap(&keys);
  for (std::uint64_t p : {5, 0, 2, 1, 3, 4}) heap.Push(p);
  std::vector<std::uint64_t> firstThree;
  for (int i = 0; i < 3; ++i) firstThree.push_back(heap.PopTop());
  std::sort(firstThree.begin(), firstThree.end());
  EXPECT_EQ(firstThree, (std::vector<std::uint64_t>{1, 3, 4}));
  EXPECT_EQ(DrainKeys(heap, keys), (std::vector<std::int64_t>{7, 7, 9}));
}

TEST(MinHeap, RebuildOrdersByTheKeysAsTheyAreNow) {
  // Stamps change while positions sit in the heap: a block used again gets
  // a newer stamp and must no longer be the first to go.
  std::vector<std::int64_t> keys = {0, 1, 2, 3};
  MinHeap heap(&keys);
  for (std::uint64_t p : {0, 1, 2, 3}) heap.Push(p);
  keys[0] = 10;
  keys[1] = 11;
  heap.Rebuild(k_loading);
  EXPECT_EQ(heap.PopTop(), 2u);
  EXPECT_EQ(heap.PopTop(), 3u);
  EXPECT_EQ(heap.PopTop(), 0u);
  EXPECT_EQ(heap.PopTop(), 1u);
  EXPECT_TRUE(heap.Empty());
}

TEST(MinHeap, RebuildDropsPositionsWhoseKeyIsStale) {
  std::vector<std::int64_t> keys = {4, k_absent, 2, k_loading, 6};
  MinHeap heap(&keys);
  for (std::uint64_t p : {0, 1, 2, 3, 4, 2, 1}) heap.Push(p);
  heap.Rebuild(k_loading);
  // Positions 1 and 3 hold no cached block; both copies of 1 go.
  EXPECT_EQ(heap.Size(), 4u);
  EXPECT_EQ(DrainKeys(heap, keys), (std::vector<std::int64_t>{2, 2, 4, 6}));

  // The boundary itself counts as stale.
  std::vector<std::int64_t> edge = {5, 6, 7};
  MinHeap edgeHeap(&edge);
  for (std::uint64_t p : {0, 1, 2}) edgeHeap.Push(p);
  edgeHeap.Rebuild(6);
  EXPECT_EQ(edgeHeap.Size(), 1u);
  EXPECT_EQ(edgeHeap.PopTop(), 0u);
}

TEST(MinHeap, RebuildOfAnEmptyOrAllStaleHeapLeavesItEmpty) {
  std::vector<std::int64_t> keys = {k_absent, k_absent};
  MinHeap heap(&keys);
  heap.Rebuild(k_loading);
  EXPECT_TRUE(heap.Empty());
  heap.Push(0);
  heap.Push(1);
  heap.Rebuild(k_loading);
  EXPECT_TRUE(heap.Empty());
}

TEST(MinHeap, PushOutsideTheKeyColumnIsReportedAndIgnored) {
  TestSupport::LogCapture log;
  std::vector<std::int64_t> keys = {3, 1};
  MinHeap heap(&keys);
  heap.Push(2);
  const std::size_t perReport = log.Count("Invalid position");
  EXPECT_GT(perReport, 0u);
  heap.Push(std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(heap.Empty());
  EXPECT_EQ(log.Count("Invalid position"), 2 * perReport);

  // The column may grow after the heap was made.
  keys.push_back(0);
  heap.Push(0);
  heap.Push(2);
  EXPECT_EQ(heap.PopTop(), 2u);
  EXPECT_EQ(heap.PopTop(), 0u);
}

TEST(MinHeap, AgreesWithABruteForceModelOverRandomOperations) {
  TestSupport::LogCapture log;  // out-of-range pushes are reported
  std::mt19937_64 random(20240611);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::int64_t> keys(1 + random() % 64);
    // Small key range so that ties are common; some entries not cached.
    auto randomKey = [&] {
      const auto pick = random() % 10;
      if (pick == 0) return k_absent;
      if (pick == 1) return k_loading;
      return static_cast<std::int64_t>(random() % 20);
    };
    for (auto& k : keys) k = randomKey();
    MinHeap heap(&keys);
    Model model(keys);

    for (int step = 0; step < 400; ++step) {
      const auto op = random() % 10;
      if (op < 4) {
        // Mostly inside, sometimes just past or far past the column.
        std::uint64_t position = random() % (keys.size() + 2);
        if (random() % 50 == 0) position = std::numeric_limits<std::uint64_t>::max() - random() % 3;
        heap.Push(position);
        model.Push(position);
      } else if (op < 6) {
        // Keys change behind the heap's back; the order holds again only
        // after a rebuild, so a rebuild follows before any pop.
        for (int n = 0; n < 3; ++n) keys[random() % keys.size()] = randomKey();
        const std::int64_t staleFrom = random() % 4 == 0 ? static_cast<std::int64_t>(random() % 20) : k_loading;
        heap.Rebuild(staleFrom);
        model.Rebuild(staleFrom);
      } else {
        const std::int64_t staleFrom = k_loading;
        heap.Rebuild(staleFrom);
        model.Rebuild(staleFrom);
        ASSERT_EQ(heap.Size(), model.Size()) << "round " << round << " step " << step;
        if (heap.Empty()) continue;
        const std::int64_t smallest = model.SmallestKey();
        const std::uint64_t top = heap.PopTop();
        ASSERT_LT(top, keys.size());
        ASSERT_EQ(keys[top], smallest) << "round " << round << " step " << step;
        ASSERT_TRUE(model.Remove(top)) << "popped position " << top << " was never pushed";
      }
      ASSERT_EQ(heap.Size(), model.Size()) << "round " << round << " step " << step;
    }

    // Without key changes, successive pops need no rebuild.
    heap.Rebuild(k_loading);
    model.Rebuild(k_loading);
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    while (!heap.Empty()) {
      const std::uint64_t top = heap.PopTop();
      ASSERT_EQ(keys[top], model.SmallestKey());
      ASSERT_GE(keys[top], last);
      last = keys[top];
      ASSERT_TRUE(model.Remove(top));
    }
    EXPECT_EQ(model.Size(), 0u);
  }
}

// Python's heapq, fed the same pushes and pops, pops the same keys in the
// same order (positions of equal keys may come out in another order).
TEST(MinHeap, PopsTheSameKeysAsPythonsHeapq) {
  std::mt19937_64 random(77);
  std::vector<std::int64_t> keys(200);
  for (auto& k : keys) k = static_cast<std::int64_t>(random() % 50);
  MinHeap heap(&keys);
  std::ostringstream script;
  for (const std::int64_t k : keys) script << k << ' ';
  script << '\n';
  std::string popped;
  for (int step = 0; step < 2000; ++step) {
    if (random() % 3 != 0 || heap.Empty()) {
      const std::uint64_t position = random() % keys.size();
      heap.Push(position);
      script << "push " << position << '\n';
    } else {
      popped += std::to_string(keys[heap.PopTop()]) + "\n";
      script << "pop\n";
    }
  }
  while (!heap.Empty()) {
    popped += std::to_string(keys[heap.PopTop()]) + "\n";
    script << "pop\n";
  }
  TestSupport::TempDir dir;
  const std::string operations = (dir / "operations.txt").string();
  std::ofstream(operations) << script.str();
  std::string expected;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                "/minheap_heapq.py") +
                                        " " + TestSupport::ShellQuote(operations),
                                    &expected),
            0)
      << expected;
  EXPECT_EQ(popped, expected);
}

}  // namespace
