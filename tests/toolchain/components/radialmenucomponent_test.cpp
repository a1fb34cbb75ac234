// A tool's radial menu is published to the menus with its hand.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "toolchain/components/radialmenucomponent.h"
#include "vfframework/vfgui/vfguielement.h"

namespace {

// The tests call menu components directly and check what reaches the root sink, which the fixture
// points at m_published. SetMenuRoot gives a component its root; NotifySection then passes that
// root and the hand to the sink and also records the call in the component. The sink is static on
// the base class, so one registration serves both component kinds.
struct Published {
  VF::GUI::Element* root;
  bool right;
};

class RadialMenuComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RadialMenuComponentBase::SetRootSink(
        [this](VF::GUI::Element* root, bool right) { m_published.push_back({root, right}); });
  }
  // The sink outlives the fixture that its lambda captures; left set, a later NotifySection would
  // write into a destroyed m_published.
  void TearDown() override { RadialMenuComponentBase::SetRootSink(nullptr); }

  static std::unique_ptr<VF::GUI::Element> Root(const char* name) {
    auto root = std::make_unique<VF::GUI::Element>();
    root->Init(name, nullptr);
    return root;
  }

  std::vector<Published> m_published;
};

TEST_F(RadialMenuComponentTest, EitherKindPublishesItsOwnRootWithTheHand) {
  RadialMenuComponent counting(nullptr);
  HexaRadialMenuComponent roi(nullptr);
  counting.SetMenuRoot(Root("RadialMenu"));
  roi.SetMenuRoot(Root("HexaRadialMenu"));

  counting.NotifySection(true);
  roi.NotifySection(false);
  counting.NotifySection(false);

  ASSERT_EQ(m_published.size(), 3u);
  EXPECT_EQ(m_published[0].root, counting.GetMenuRoot());
  EXPECT_TRUE(m_published[0].right);
  EXPECT_EQ(m_published[1].root, roi.GetMenuRoot());
  EXPECT_EQ(m_published[1].root->GetName(), "HexaRadialMenu");
  EXPECT_FALSE(m_published[1].right);
  EXPECT_EQ(m_published[2].root, counting.GetMenuRoot());
  EXPECT_FALSE(m_published[2].right);

  // The component's record holds just its own calls, so its entry 1 is the published entry 2;
  // roi's call came between.
  ASSERT_EQ(counting.GetNotifications().size(), 2u);
  EXPECT_TRUE(counting.GetNotifications()[0].right);
  EXPECT_FALSE(counting.GetNotifications()[1].right);
}

TEST_F(RadialMenuComponentTest, WithoutASinkTheCallIsOnlyRecorded) {
  // Drops the sink that SetUp installed, so m_published must stay empty.
  RadialMenuComponentBase::SetRootSink(nullptr);
  RadialMenuComponent counting(nullptr);
  counting.SetMenuRoot(Root("RadialMenu"));
  counting.NotifySection(true);
  EXPECT_TRUE(m_published.empty());
  ASSERT_EQ(counting.GetNotifications().size(), 1u);
  EXPECT_EQ(counting.GetNotifications()[0].root, counting.GetMenuRoot());
}

}  // namespace
