// Component type ids and lookups: which registered classes share an id,
// the order in which ids are handed out, types no tool holds, and what a
// second component of one id does to the first.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "registeredclasses.h"
#include "support/freshprocess.h"
#include "support/testfiles.h"
#include "support/testtools.h"
#include "toolchain/componenttypeid.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/roitool/roitoolmenuhandler.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "toolchain/toolcomponent.h"
#include "toolchain/toolmenuhandler.h"

namespace {

using RegisteredClassList::FamilyOf;

// Where the tool stores its only component; -1 when it holds none or more.
int StoredIndex(const Tool& tool) {
  int index = -1;
  for (std::size_t i = 0; i < tool.components.size(); ++i) {
    if (!tool.components[i]) continue;
    if (index >= 0) return -1;
    index = static_cast<int>(i);
  }
  return index;
}

std::size_t HeldCount(const Tool& tool) {
  return static_cast<std::size_t>(std::count_if(tool.components.begin(), tool.components.end(),
                                                [](const Tool::ComponentPtr& c) { return c != nullptr; }));
}

bool RunsAlone() { return TestSupport::RunsAloneInAFreshProcess("VOXMIRA_COMPONENTMODEL_ALONE"); }

// Components that count their own destruction.
struct CountedLogic : ToolComponent {
  using ToolComponent::ToolComponent;
  ~CountedLogic() override { ++destroyed; }
  static inline int destroyed = 0;
};

struct CountedScene : DefaultToolScene {
  using DefaultToolScene::DefaultToolScene;
  ~CountedScene() override { ++destroyed; }
  static inline int destroyed = 0;
};

// Types that no tool ever holds.
struct NeverHeld : ToolComponent {
  using ToolComponent::ToolComponent;
};
struct AskedFirst : ToolComponent {
  using ToolComponent::ToolComponent;
};
struct AskedSecond : ToolComponent {
  using ToolComponent::ToolComponent;
};
struct AskedLast : ToolComponent {
  using ToolComponent::ToolComponent;
};

// Each registered class, created alone on a tool, lands at its family's id:
// all scene classes (DefaultToolScene and CoordinateReaderScene among them)
// at one, all menu handlers at another, every other class at one of its
// own; the scene id is DefaultToolScene's and the handler id the base's.
TEST(ComponentTypeIds, ScenesShareOneIdHandlersAnotherAndEveryOtherClassHasItsOwn) {
  const std::vector<std::string> names = RegisteredClassList::Names();
  ASSERT_EQ(names.size(), 85u) << VOXMIRA_REGISTERED_CLASSES;
  std::map<std::string, std::set<int>> idsOfFamily;
  std::map<int, std::set<std::string>> familiesOfId;
  for (const std::string& name : names) {
    Tool tool(nullptr, "probe");
    ASSERT_NE(ToolClassRegistry::Create(&tool, name), nullptr) << name;
    const int id = StoredIndex(tool);
    ASSERT_GE(id, 0) << name << " is not stored at one index";
    idsOfFamily[FamilyOf(name)].insert(id);
    familiesOfId[id].insert(FamilyOf(name));
  }
  for (const auto& [family, ids] : idsOfFamily) EXPECT_EQ(ids.size(), 1u) << family << " is spread over several ids";
  for (const auto& [id, families] : familiesOfId)
    EXPECT_EQ(families.size(), 1u) << "id " << id << " is shared by " << *families.begin() << " and "
                                   << *families.rbegin();
  EXPECT_EQ(*idsOfFamily["scene"].begin(), ComponentTypeId<DefaultToolScene>());
  EXPECT_EQ(*idsOfFamily["menu handler"].begin(), ComponentTypeId<ToolMenuHandler>());
  // 18 scenes and 27 handlers fold into two ids.
  EXPECT_EQ(idsOfFamily.size(), 85u - 18u - 27u + 2u);
}

// In a fresh process, classes created in a shuffled order get ids 0, 1, 2
// ... in the order in which each new family is first created; a class of a
// family already seen takes that family's id. The counter ends at the
// number of families.
TEST(ComponentTypeIds, IdsAreDenseFromZeroInTheOrderOfFirstUse) {
  if (!RunsAlone()) return;
  ASSERT_EQ(ComponentTypeCounter(), 0) << "an id was handed out before any tool existed";
  std::vector<std::string> names = RegisteredClassList::Names();
  ASSERT_EQ(names.size(), 85u);
  std::mt19937 shuffle(20240617u);
  std::shuffle(names.begin(), names.end(), shuffle);
  std::map<std::string, int> idOfFamily;
  for (const std::string& name : names) {
    const std::string family = FamilyOf(name);
    const int expected =
        idOfFamily.emplace(family, static_cast<int>(idOfFamily.size())).first->second;
    Tool tool(nullptr, "probe");
    ASSERT_NE(ToolClassRegistry::Create(&tool, name), nullptr) << name;
    EXPECT_EQ(StoredIndex(tool), expected) << name;
    EXPECT_EQ(tool.components.size(), static_cast<std::size_t>(expected) + 1) << name;
  }
  EXPECT_EQ(ComponentTypeCounter(), static_cast<int>(idOfFamily.size()));
}

// Asking for a type no tool holds gives it the next id (the counter moves
// on once, not at every question) and finds nothing, on any tool.
TEST(ComponentTypeIds, ATypeNoToolHoldsTakesTheNextIdAndIsNotFound) {
  Tool tool(nullptr, "probe");
  tool.CreateComponent<DefaultToolScene>();
  const int before = ComponentTypeCounter();
  EXPECT_EQ(tool.GetComponent<NeverHeld>(), nullptr);
  EXPECT_EQ(ComponentTypeCounter(), before + 1);
  EXPECT_EQ(ComponentTypeId<NeverHeld>(), before);
  EXPECT_EQ(tool.GetComponent<DefaultToolScene>()->GetComponent<NeverHeld>(), nullptr);
  EXPECT_EQ(ComponentTypeCounter(), before + 1);
  EXPECT_EQ(HeldCount(tool), 1u);
}

// A second component of one type replaces the first, which is destroyed at
// once; the tool then holds the second only, also when the registry builds
// both.
TEST(ToolComponents, CreatingOneClassTwiceLeavesTheSecond) {
  CountedLogic::destroyed = 0;
  auto tool = std::make_unique<Tool>(nullptr, "probe");
  CountedLogic* first = tool->CreateComponent<CountedLogic>();
  CountedLogic* second = tool->CreateComponent<CountedLogic>();
  EXPECT_EQ(CountedLogic::destroyed, 1);
  EXPECT_NE(first, second);
  EXPECT_EQ(tool->GetComponent<CountedLogic>(), second);
  EXPECT_EQ(second->tool, tool.get());
  EXPECT_EQ(HeldCount(*tool), 1u);
  tool.reset();
  EXPECT_EQ(CountedLogic::destroyed, 2);

  Tool registered(nullptr, "probe");
  ToolComponent* made = ToolClassRegistry::Create(&registered, "CountingToolLogic");
  ASSERT_NE(made, nullptr);
  const int index = StoredIndex(registered);
  ASSERT_GE(index, 0);
  const std::weak_ptr<ToolComponent> earlier = registered.components[static_cast<std::size_t>(index)];
  ToolComponent* again = ToolClassRegistry::Create(&registered, "CountingToolLogic");
  EXPECT_TRUE(earlier.expired());
  EXPECT_EQ(StoredIndex(registered), index);
  EXPECT_EQ(registered.components[static_cast<std::size_t>(index)].get(), again);
}

// A tool holds one scene and one menu handler: a second scene class
// replaces the first and is what the lookup through DefaultToolScene finds
// (and through its own class); a second handler class replaces the first
// the same way; the scene and the handler stand side by side.
TEST(ToolComponents, ASecondSceneOrHandlerClassReplacesTheFirst) {
  CountedScene::destroyed = 0;
  Tool tool(nullptr, "probe");
  ToolComponent* plain = ToolClassRegistry::Create(&tool, "DefaultToolScene");
  ASSERT_NE(plain, nullptr);
  CountedScene* counted = tool.CreateComponent<CountedScene>();
  EXPECT_EQ(tool.GetComponent<DefaultToolScene>(), counted);
  EXPECT_EQ(HeldCount(tool), 1u);

  ToolComponent* counting = ToolClassRegistry::Create(&tool, "CountingToolScene");
  ASSERT_NE(counting, nullptr);
  EXPECT_EQ(CountedScene::destroyed, 1);
  EXPECT_EQ(static_cast<ToolComponent*>(tool.GetComponent<DefaultToolScene>()), counting);
  EXPECT_NE(dynamic_cast<CountingToolScene*>(tool.GetComponent<DefaultToolScene>()), nullptr);
  EXPECT_EQ(static_cast<ToolComponent*>(tool.GetComponent<CountingToolScene>()), counting);
  EXPECT_EQ(HeldCount(tool), 1u);

  auto* recording = tool.CreateComponent<TestSupport::RecordingMenuHandler>();
  EXPECT_EQ(tool.GetComponent<ToolMenuHandler>(), recording);
  EXPECT_EQ(HeldCount(tool), 2u);
  ToolComponent* roi = ToolClassRegistry::Create(&tool, "RoiToolMenuHandler");
  ASSERT_NE(roi, nullptr);
  EXPECT_EQ(static_cast<ToolComponent*>(tool.GetComponent<ToolMenuHandler>()), roi);
  EXPECT_NE(dynamic_cast<RoiToolMenuHandler*>(tool.GetComponent<ToolMenuHandler>()), nullptr);
  EXPECT_EQ(HeldCount(tool), 2u);
  // A component asks its own tool.
  EXPECT_EQ(static_cast<ToolComponent*>(roi->GetComponent<DefaultToolScene>()), counting);
  EXPECT_EQ(static_cast<ToolComponent*>(counting->GetComponent<ToolMenuHandler>()), roi);
}

// A lookup finds nothing on a tool without components, at an empty entry
// below the last one held, beyond the end of the vector, and from a
// component without a tool.
TEST(ToolComponents, LookupsOfEmptyEntriesAndBeyondTheVectorAreNull) {
  // Ids in the order first, second, last.
  const int first = ComponentTypeId<AskedFirst>();
  const int second = ComponentTypeId<AskedSecond>();
  const int last = ComponentTypeId<AskedLast>();
  ASSERT_LT(first, second);
  ASSERT_LT(second, last);

  Tool empty(nullptr, "empty");
  EXPECT_EQ(empty.GetComponent<AskedFirst>(), nullptr);
  EXPECT_EQ(empty.GetComponent<DefaultToolScene>(), nullptr);
  EXPECT_EQ(empty.GetComponent<ToolMenuHandler>(), nullptr);

  Tool tool(nullptr, "probe");
  AskedSecond* held = tool.CreateComponent<AskedSecond>();
  ASSERT_EQ(tool.components.size(), static_cast<std::size_t>(second) + 1);
  EXPECT_EQ(tool.GetComponent<AskedFirst>(), nullptr);
  EXPECT_EQ(tool.GetComponent<AskedLast>(), nullptr);
  EXPECT_EQ(tool.GetComponent<AskedSecond>(), held);
  EXPECT_EQ(held->GetComponent<AskedSecond>(), held);

  ToolComponent loose(nullptr);
  EXPECT_EQ(loose.GetComponent<AskedSecond>(), nullptr);
  EXPECT_EQ(loose.GetComponent<DefaultToolScene>(), nullptr);
}

}  // namespace
