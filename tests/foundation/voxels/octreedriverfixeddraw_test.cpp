// The fixed-level drawing path with the shipped render schemes: the bricks
// of the fixed level drawn front to back (scripts/drawlist_order.py), the
// others freed, and nothing drawn for a level of -1.
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "octreecasterfixture.h"

namespace {

class OctreeFixedDrawTest : public OctreeCasterTesting::OctreeDrawTest {
 protected:
  void SettleFixed(std::size_t expected) {
    for (int i = 0; i < 600; ++i) {
      Draw();
      m_driver->Update();
      if (m_driver->GetMissingBlockCount() == 0 && m_driver->GetDrawList().size() == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Draw();
  }
};

TEST_F(OctreeFixedDrawTest, TheFixedLevelsBricksAreDrawnFrontToBackAndTheRestFreed) {
  Open(1);
  Settle();
  OctreeDriverTestAccess access(*m_driver);
  // The view-dependent draw loaded bricks of several levels.
  m_driver->SetResolutionMode(1);
  for (int level : {1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    m_driver->UpdateFixedLevel(level, false);
    const std::size_t count = level == 1 ? 8u : 64u;
    SettleFixed(count);
    const std::vector<DrawItem> items = m_driver->GetDrawList();
    ASSERT_EQ(items.size(), count);
    const std::string verdict = CheckWithPython(items);
    EXPECT_EQ(verdict.rfind("ok", 0), 0u) << verdict;
    std::set<int> drawn;
    for (const DrawItem& item : items) drawn.insert(item.node);
    for (int node = 0; node < access.NodeCount(); ++node)
      EXPECT_EQ(access.Loaded(node), drawn.count(node) != 0) << "node " << node;
  }
  // A level of -1 requests and draws nothing.
  m_driver->UpdateFixedLevel(-1, false);
  m_driver->Update();
  EXPECT_TRUE(OctreeDriverTestAccess(*m_driver).Requests().empty());
  Draw();
  EXPECT_TRUE(m_driver->GetDrawList().empty());
}

}  // namespace
