// The fixed-level drawing path with the shipped render schemes: the bricks
// of the fixed level drawn front to back (scripts/drawlist_order.py), the
// others freed, and nothing drawn for a level of -1.
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "octreecasterfixture.h"

namespace {

class OctreeFixedDrawTest : public OctreeCasterTesting::OctreeCasterTest {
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

TEST_F(OctreeFixedDrawTest, ForcedHighResolutionDrawsEveryBrickOnceAndMatchesTheSettledLevel) {
  Open(1);
  // Node values (up to 73) spread over the grey range.
  m_schemes->SetCurrentPalette(0);
  m_schemes->GetCurrentRender()->GetVec2Uniform("Window")->value = glm::vec2(0.0f, 80.0f / 65535.0f);
  // The settled picture of the deepest level.
  m_driver->SetResolutionMode(1);
  m_driver->UpdateFixedLevel(2, false);
  SettleFixed(64);
  const std::vector<std::uint8_t> settled = Render(1.0f);
  m_driver->SetResolutionMode(0);

  // From nothing loaded: one draw waits for the store and draws it all.
  m_driver->SetForceHighRes(true);
  ASSERT_EQ(m_driver->GetFixedLevel(), 2);
  TestSupport::LogCapture log;
  const std::vector<std::uint8_t> forced = Render(1.0f);
  EXPECT_TRUE(log.Has("64 blocks drawn for this frame so far; total of 64 blocks expected.")) << log.Text();
  std::size_t lit = 0, differing = 0;
  for (std::size_t i = 0; i + 3 < forced.size(); i += 4) {
    lit += settled[i] != 0 || settled[i + 1] != 0 || settled[i + 2] != 0;
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(forced[i + c]) - int(settled[i + c])) > 2) {
        ++differing;
        break;
      }
  }
  EXPECT_GT(lit, 100u);
  EXPECT_EQ(differing, 0u);
  m_driver->SetForceHighRes(false);
  EXPECT_EQ(m_driver->GetResolutionMode(), 0);
}

}  // namespace
