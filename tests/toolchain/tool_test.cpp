// A tool's event dispatch and scene start: 2,000 random tools of up to 8
// components and 100 of up to 48 against scripts/dispatch_model.py (modes
// "always", "queue" and others, priorities with ties, random answers), the
// four-component case written out, ties in
// type-id order, empty tools, a component that replaces itself while it
// handles an event, and when a scene is initialised with which hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/jsontext.h"
#include "support/testfiles.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolcomponent.h"
#include "vfframework/vfmaterials/imaterialfactory.h"

namespace {

// Every recorder writes its label here when it is offered an event.
std::vector<int> g_calls;

class RecorderBase : public ToolComponent {
 public:
  RecorderBase(Tool* owner, int ownLabel) : ToolComponent(owner), label(ownLabel) {}
  bool OnPress(ControllerPtr, ControllerPtr, std::uint32_t) override {
    g_calls.push_back(label);
    return consumes;
  }

  int label;
  bool consumes = false;
};

// Each class its own type id. Eight make the random tools of everyday
// size; the rest make tools long enough that a sort which is not stable
// shows it.
template <int N>
class Recorder : public RecorderBase {
 public:
  explicit Recorder(Tool* owner) : RecorderBase(owner, N) {}
};

constexpr int k_recorderClasses = 48;

using Maker = RecorderBase* (*)(Tool&);
template <int N>
RecorderBase* Make(Tool& tool) {
  return tool.CreateComponent<Recorder<N>>();
}
template <int... N>
constexpr std::array<Maker, sizeof...(N)> Makers(std::integer_sequence<int, N...>) {
  return {Make<N>...};
}
constexpr std::array<Maker, k_recorderClasses> k_makers = Makers(std::make_integer_sequence<int, k_recorderClasses>());

template <int... N>
std::array<std::int32_t, sizeof...(N)> TypeIds(std::integer_sequence<int, N...>) {
  return {ComponentTypeId<Recorder<N>>()...};
}

template <int... N>
void AskInOrder(const std::array<int, sizeof...(N)>& order, std::integer_sequence<int, N...>) {
  using Ask = std::int32_t (*)();
  constexpr std::array<Ask, sizeof...(N)> ask = {&ComponentTypeId<Recorder<N>>...};
  for (int cls : order) ask[static_cast<std::size_t>(cls)]();
}

// Asked for in a fixed order that is not the classes' own, so that the
// type-id order of a tool's components differs from their labels' order.
std::array<std::int32_t, k_recorderClasses> AssignRecorderTypeIds() {
  std::array<int, k_recorderClasses> order{};
  // 29 is prime to 48: a permutation.
  for (int i = 0; i < k_recorderClasses; ++i) order[static_cast<std::size_t>(i)] = (i * 29 + 5) % k_recorderClasses;
  AskInOrder(order, std::make_integer_sequence<int, k_recorderClasses>());
  return TypeIds(std::make_integer_sequence<int, k_recorderClasses>());
}

// The recorder classes 0..count-1 by ascending type id: the roles of a
// written-out case go to them in that order, whatever ids earlier cases of
// the same process gave out.
std::vector<int> ByTypeId(int count) {
  const std::array<std::int32_t, k_recorderClasses> ids =
      TypeIds(std::make_integer_sequence<int, k_recorderClasses>());
  std::vector<int> classes;
  for (int cls = 0; cls < count; ++cls) classes.push_back(cls);
  std::sort(classes.begin(), classes.end(), [&ids](int a, int b) { return ids[a] < ids[b]; });
  return classes;
}

bool Press(const Tool::ComponentPtr& component) { return component->OnPress(nullptr, nullptr, 4); }

RecorderBase* Add(Tool& tool, int cls, std::int32_t mode, std::int32_t priority, bool consumes) {
  RecorderBase* made = k_makers[static_cast<std::size_t>(cls)](tool);
  made->inputMode = mode;
  made->priority = priority;
  made->consumes = consumes;
  return made;
}

TEST(ToolDispatch, RandomToolsFollowTheModel) {
  const std::array<std::int32_t, k_recorderClasses> typeIds = AssignRecorderTypeIds();
  TestSupport::TempDir dir;
  const std::string script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/dispatch_model.py";
  // 2,000 tools of up to eight components, and 100 of up to 48.
  const struct {
    const char* file;
    const char* arguments;
    Json::ArrayIndex count;
  } batches[] = {{"cases.json", " 93 2000 8 tool", 2000}, {"long.json", " 94 100 48 long", 100}};
  Json::Value results(Json::objectValue);
  Json::Value manifest(Json::objectValue);
  Json::ArrayIndex total = 0;
  for (const auto& batch : batches) {
    const std::filesystem::path casesFile = dir / batch.file;
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) +
                                      " generate " + TestSupport::ShellQuote(casesFile.string()) + batch.arguments),
              0);
    manifest["cases"].append(casesFile.string());
    const Json::Value cases = TestSupport::ParseJson(TestSupport::ReadFileBytes(casesFile))["cases"];
    ASSERT_EQ(cases.size(), batch.count);
    total += cases.size();
    for (const Json::Value& entry : cases) {
      Tool tool(nullptr, entry["name"].asString());
      for (const Json::Value& component : entry["components"])
        Add(tool, component["cls"].asInt(), component["mode"].asInt(), component["priority"].asInt(),
            component["consumes"].asBool());
      tool.RebuildPriorityList();
      g_calls.clear();
      const bool consumed = tool.DispatchInput(Press);
      Json::Value record(Json::objectValue);
      record["result"] = consumed;
      record["calls"] = Json::Value(Json::arrayValue);
      for (int label : g_calls) record["calls"].append(label);
      results[entry["name"].asString()] = record;
    }
  }
  const std::filesystem::path resultsFile = dir / "results.json";
  TestSupport::WriteFileBytes(resultsFile, TestSupport::CompactJson(results));
  manifest["results"] = resultsFile.string();
  for (std::int32_t id : typeIds) manifest["typeIds"].append(id);
  const std::filesystem::path manifestFile = dir / "manifest.json";
  TestSupport::WriteFileBytes(manifestFile, TestSupport::CompactJson(manifest));

  const auto verdicts = TestSupport::RunVerdictScript(script, manifestFile);
  EXPECT_EQ(verdicts.count(""), 0u) << verdicts.at("");
  EXPECT_EQ(verdicts.size(), total);
  int failures = 0;
  for (const auto& [name, verdict] : verdicts) {
    if (verdict == "OK") continue;
    // The first few tell the story; the rest would bury it.
    if (++failures <= 5) ADD_FAILURE() << verdict;
  }
  EXPECT_EQ(failures, 0);
}

// Four components in ascending type-id order: first "always", second
// "queue" 5, third "queue" 10, fourth "always".
TEST(ToolDispatch, AlwaysComponentsFirstThenQueueByPriority) {
  const std::vector<int> role = ByTypeId(4);
  struct Case {
    const char* what;
    std::array<bool, 4> consumes;
    std::vector<int> calls;
    bool result;
  };
  const Case cases[] = {
      {"the first consumes: the fourth still sees it, the queue does not", {true, true, true, false}, {0, 3}, true},
      {"the fourth consumes", {false, true, true, true}, {0, 3}, true},
      {"the third consumes: the second does not see it", {false, true, true, false}, {0, 3, 2}, true},
      {"the third passes: the second's answer is the result", {false, true, false, false}, {0, 3, 2, 1}, true},
      {"nobody consumes", {false, false, false, false}, {0, 3, 2, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tool tool(nullptr, "four");
    // Created out of type-id order; the list is in type-id order regardless.
    Add(tool, role[3], ToolComponent::k_always, 0, c.consumes[3]);
    Add(tool, role[1], ToolComponent::k_queue, 5, c.consumes[1]);
    Add(tool, role[0], ToolComponent::k_always, 0, c.consumes[0]);
    Add(tool, role[2], ToolComponent::k_queue, 10, c.consumes[2]);
    tool.RebuildPriorityList();
    std::vector<int> expected;
    for (int position : c.calls) expected.push_back(role[static_cast<std::size_t>(position)]);
    g_calls.clear();
    EXPECT_EQ(tool.DispatchInput(Press), c.result);
    EXPECT_EQ(g_calls, expected);
    // Dispatch leaves the list as it was: a second event goes the same way.
    g_calls.clear();
    EXPECT_EQ(DispatchToTool(std::shared_ptr<Tool>(&tool, [](Tool*) {}), Press), c.result);
    EXPECT_EQ(g_calls, expected);
  }
}

TEST(ToolDispatch, EqualPrioritiesGoInTypeIdOrder) {
  const std::vector<int> role = ByTypeId(3);
  Tool tool(nullptr, "ties");
  Add(tool, role[2], ToolComponent::k_queue, 7, false);
  RecorderBase* middle = Add(tool, role[1], ToolComponent::k_queue, 7, false);
  Add(tool, role[0], ToolComponent::k_queue, 7, false);
  tool.RebuildPriorityList();
  g_calls.clear();
  EXPECT_FALSE(tool.DispatchInput(Press));
  EXPECT_EQ(g_calls, role);

  // The middle one consumes: the last never sees it.
  middle->consumes = true;
  g_calls.clear();
  EXPECT_TRUE(tool.DispatchInput(Press));
  EXPECT_EQ(g_calls, (std::vector<int>{role[0], role[1]}));
}

TEST(ToolDispatch, OtherModesAreNeverCalled) {
  Tool tool(nullptr, "modes");
  Add(tool, 0, 2, 100, true);
  Add(tool, 1, -1, 50, true);
  Add(tool, 2, ToolComponent::k_queue, 1, false);
  tool.RebuildPriorityList();
  g_calls.clear();
  EXPECT_FALSE(tool.DispatchInput(Press));
  EXPECT_EQ(g_calls, (std::vector<int>{2}));
}

TEST(ToolDispatch, NothingToDispatchToIsNotConsumed) {
  int handled = 0;
  const Tool::InputHandler counting = [&handled](const Tool::ComponentPtr&) {
    ++handled;
    return true;
  };
  Tool empty(nullptr, "empty");
  empty.RebuildPriorityList();
  EXPECT_FALSE(empty.DispatchInput(counting));
  EXPECT_FALSE(DispatchToTool(nullptr, counting));
  EXPECT_EQ(handled, 0);

  // A component added after the last rebuild waits for the next one.
  Tool later(nullptr, "later");
  later.RebuildPriorityList();
  Add(later, 0, ToolComponent::k_always, 0, true);
  EXPECT_FALSE(DispatchToTool(std::shared_ptr<Tool>(&later, [](Tool*) {}), counting));
  EXPECT_EQ(handled, 0);
  later.RebuildPriorityList();
  EXPECT_TRUE(later.DispatchInput(counting));
  EXPECT_EQ(handled, 1);
}

// What happened, in order, around a component that replaces itself.
std::vector<std::string> g_events;

// On a press it puts a new component of its own class in its place (the
// tool releases it) and, when asked, rebuilds the dispatch list too, so
// that only the dispatch's own share keeps it alive; then it goes on using
// its members.
class SelfReplacer : public ToolComponent {
 public:
  explicit SelfReplacer(Tool* owner) : ToolComponent(owner), m_note(64, 'x') {}
  ~SelfReplacer() override { g_events.push_back("destroyed " + m_note.substr(0, 3)); }

  bool OnPress(ControllerPtr, ControllerPtr, std::uint32_t) override {
    SelfReplacer* next = tool->CreateComponent<SelfReplacer>();
    next->inputMode = inputMode;
    next->m_note = "new" + std::string(61, 'y');
    if (rebuild) tool->RebuildPriorityList();
    // Members after the replacement: freed memory here is what ASan sees.
    m_note.replace(0, 3, "old");
    ++m_presses;
    g_events.push_back("handled " + m_note.substr(0, 3) + " " + std::to_string(m_presses));
    return true;
  }

  bool rebuild = false;

 private:
  std::string m_note;
  int m_presses = 0;
};

TEST(ToolDispatch, AComponentReplacedByItsOwnHandlerFinishesTheCall) {
  for (const bool rebuild : {false, true}) {
    SCOPED_TRACE(rebuild ? "with the list rebuilt" : "list kept");
    g_events.clear();
    {
      Tool tool(nullptr, "replacing");
      Add(tool, 0, ToolComponent::k_always, 0, false);
      SelfReplacer* first = tool.CreateComponent<SelfReplacer>();
      first->inputMode = ToolComponent::k_queue;
      first->rebuild = rebuild;
      tool.RebuildPriorityList();
      g_calls.clear();
      EXPECT_TRUE(tool.DispatchInput(Press));
      EXPECT_EQ(g_calls, (std::vector<int>{0}));
      ASSERT_FALSE(g_events.empty());
      EXPECT_EQ(g_events.front(), "handled old 1");
      SelfReplacer* now = tool.GetComponent<SelfReplacer>();
      ASSERT_NE(now, nullptr);
      EXPECT_NE(now, first);
      if (rebuild) {
        // Only the call's own share held it; it went when the call ended.
        EXPECT_EQ(g_events, (std::vector<std::string>{"handled old 1", "destroyed old"}));
      } else {
        // The dispatch list still holds it until the next rebuild.
        EXPECT_EQ(g_events, (std::vector<std::string>{"handled old 1"}));
        tool.RebuildPriorityList();
        EXPECT_EQ(g_events, (std::vector<std::string>{"handled old 1", "destroyed old"}));
      }
    }
    EXPECT_EQ(g_events.back(), "destroyed new");
  }
}

// A stand-in material factory: only its address matters.
class NoMaterials : public VF::IMaterialFactory {
 public:
  std::shared_ptr<VF::MaterialInstance> CreateMaterial(const VF::EffectRecord&, const std::string&) override {
    return nullptr;
  }
};

// Records each initialisation: the hand it was given and the material
// factory it found set.
class RecordingScene : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;
  bool IsHidden() override { return hidden; }
  void InitScene(bool rightHand) override {
    hands.push_back(rightHand);
    factories.push_back(materialFactory);
  }

  bool hidden = false;
  std::vector<bool> hands;
  std::vector<VF::IMaterialFactory*> factories;
};

TEST(ToolScene, AShownSceneIsInitialisedOnceWithTheToolsHand) {
  NoMaterials stale;
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right hand" : "left hand");
    Tool tool(nullptr, "scened");
    tool.rightHand = right;
    auto* scene = tool.CreateComponent<RecordingScene>();
    // Found through the family's base, as the tool looks for it.
    ASSERT_EQ(tool.GetComponent<DefaultToolScene>(), scene);
    scene->materialFactory = &stale;
    ASSERT_TRUE(tool.sceneNeedsInit);

    tool.InitScene();
    EXPECT_FALSE(tool.sceneNeedsInit);
    EXPECT_EQ(scene->hands, std::vector<bool>{right});
    // The tool's Core has no material factory: the scene was given that,
    // not left with what it held before.
    EXPECT_EQ(scene->factories, std::vector<VF::IMaterialFactory*>{nullptr});

    tool.InitScene();
    EXPECT_EQ(scene->hands.size(), 1u);

    // Marked again (a change of VR device): initialised again.
    tool.sceneNeedsInit = true;
    tool.InitScene();
    EXPECT_EQ(scene->hands, (std::vector<bool>{right, right}));
    EXPECT_FALSE(tool.sceneNeedsInit);
  }
}

TEST(ToolScene, AHiddenSceneKeepsItsMark) {
  Tool tool(nullptr, "hidden");
  tool.rightHand = true;
  auto* scene = tool.CreateComponent<RecordingScene>();
  scene->hidden = true;
  tool.InitScene();
  tool.InitScene();
  EXPECT_TRUE(tool.sceneNeedsInit);
  EXPECT_TRUE(scene->hands.empty());
  EXPECT_EQ(scene->materialFactory, nullptr);

  // Shown later, the kept mark lets it start.
  scene->hidden = false;
  tool.InitScene();
  EXPECT_FALSE(tool.sceneNeedsInit);
  EXPECT_EQ(scene->hands, std::vector<bool>{true});
}

TEST(ToolScene, AToolWithoutASceneKeepsItsMark) {
  Tool bare(nullptr, "bare");
  bare.InitScene();
  EXPECT_TRUE(bare.sceneNeedsInit);

  // Components of other classes are no scene.
  Tool other(nullptr, "other");
  Add(other, 0, ToolComponent::k_always, 0, false);
  other.CreateComponent<ToolComponent>();
  other.InitScene();
  EXPECT_TRUE(other.sceneNeedsInit);

  // A scene that was there and is gone again.
  Tool emptied(nullptr, "emptied");
  emptied.CreateComponent<RecordingScene>();
  emptied.components[static_cast<std::size_t>(ComponentTypeId<DefaultToolScene>())].reset();
  emptied.InitScene();
  EXPECT_TRUE(emptied.sceneNeedsInit);
}

}  // namespace
