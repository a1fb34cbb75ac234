// The toolchain core against its floors, in the same run:
// - BM_LoadRealCatalogue: ToolFactory::LoadToolsFromText of the shipped
//   resources/Toolchain.xml into a fresh factory (both passes, four
//   instances of every tool, the two remote ones starting their scenes:
//   the controller models read from the build's data.vf and uploaded; run
//   under xvfb-run). Its peer BM_ParseRealCatalogue: pugixml's
//   load_buffer of the same bytes and a walk that reads every element's
//   name and every attribute's name and value. The factory parses the text
//   once per pass, so a ratio of 2 would be parsing alone; what lies above
//   it is building and configuring tools.
// - BM_LoadGeneratedCatalogue / BM_ParseGeneratedCatalogue: the same on a
//   generated catalogue of 200 tools of 12 registered component classes
//   each (one scene naming the shipped controller models, one menu handler
//   and ten others, a mix of "always"
//   and "queue" with priorities).
//   In both loads the teardown of the factory's tools is outside the timed
//   part; the parsed documents are freed inside it on both sides.
// - BM_DispatchQueue and BM_DispatchMixed: Tool::DispatchInput of one
//   button press through a tool of 12 distinct recording component classes,
//   all "queue" and none consuming, or four "always" and eight "queue".
//   Their peer BM_FunctionLoop: a loop over a std::vector of 12
//   std::function<bool()> making the same 12 OnPress calls with the same
//   controllers.
// - BM_GetComponent: Tool::GetComponent<T> of each of the 12 classes of a
//   counting tool built by the factory. Its peer BM_MapLookup: a
//   std::unordered_map<std::string, ToolComponent*> look-up of the same 12
//   components by class name.
// Before timing, each case checks that its work is the work it claims:
// every tool built with every component and no message logged, every
// recording component called once per event, GetComponent finding the
// component of each class that the tool holds. Prints the median times and the ratios.
#include <benchmark/benchmark.h>

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <sstream>
#include <typeinfo>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "benchratio.h"
#include "support/benchgltarget.h"
#include "support/logcapture.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/countingtool/countingtoolmenuhandler.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/defaulttoolmenuaction.h"
#include "toolchain/components/defaulttoolobjectmover.h"
#include "toolchain/components/linepointercomponent.h"
#include "toolchain/components/movementcomponent.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/components/teleportcomponent.h"
#include "toolchain/components/voicecontrolcomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "toolchain/toolcomponent.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vfvr/desktopvr.h"

namespace {

constexpr int k_generatedTools = 200;
constexpr int k_componentsPerTool = 12;

// ---------------------------------------------------------------------------
// Catalogues

// The registered classes by family: a tool holds one scene and one menu
// handler, so a generated tool takes one of each and ten of the others.
const char* const k_scenes[] = {
    "DefaultToolScene",        "CutPlaneToolScene",       "SWCToolScene",          "CountingToolScene",
    "MeasuringToolScene",      "RoiToolScene",            "CoordinateReaderScene", "OnionTrackerToolScene",
    "DecoratorToolScene",      "MeshCorrectorToolScene",  "PointTracerToolScene",  "KeyFrameToolScene",
    "ProofreadToolScene",      "MeshReviewToolScene",     "DVIDSliceToolScene",    "DroneDirectorToolScene",
    "TransformationToolScene", "AutoTrackingToolScene",
};
const char* const k_menuHandlers[] = {
    "BlockSelectorToolMenuHandler",   "RoiToolMenuHandler",           "CameraToolMenuHandler",
    "MultivariateDataToolMenuHandler", "VoiceRecorderToolMenuHandler", "MultiplayerToolMenuHandler",
    "LabelToolMenuHandler",           "KeyFrameToolMenuHandler",      "MeshReviewToolMenuHandler",
    "DVIDSliceToolMenuHandler",       "DroneDirectorToolMenuHandler", "RayCasterToolMenuHandler",
    "NarratorToolMenuHandler",        "SWCToolMenuHandler",           "TransformationToolMenuHandler",
    "CutPlaneToolMenuHandler",        "CountingToolMenuHandler",      "MeasuringToolMenuHandler",
    "CoordinateToolMenuHandler",      "OnionTrackerToolMenuHandler",  "DecoratorToolMenuHandler",
    "MeshSelectorToolMenuHandler",    "MeshCorrectorToolMenuHandler", "PointTracerToolMenuHandler",
    "DrawingToolMenuHandler",         "ExerciseCreatorToolMenuHandler", "AutoTrackingToolMenuHandler",
};
const char* const k_others[] = {
    "DefaultToolDevices",      "DefaultToolMenuAction",   "DefaultToolObjectMover",
    "BlockSelectorToolLogic",  "TeleportComponent",       "LinePointerComponent",
    "TransformationTool",      "CutPlane",                "SWCToolLogic",
    "CountingToolLogic",       "MeasuringToolLogic",      "RoiToolLogic",
    "OnionTrackerToolLogic",   "DecoratorToolLogic",      "MeshSelectorToolLogic",
    "MeshCorrectorToolLogic",  "PointTracerLogic",        "CameraToolLogic",
    "MultivariateDataToolLogic", "VoiceRecorderToolLogic", "HexaRadialMenuComponent",
    "RadialMenuComponent",     "MultiplayerToolLogic",    "SwipeControlComponent",
    "LabelToolLogic",          "KeyFrameToolLogic",       "ProofreadToolLogic",
    "MeshReviewToolLogic",     "DVIDSliceToolLogic",      "DroneDirectorToolLogic",
    "RayCasterToolLogic",      "NarratorToolLogic",       "DrawingToolLogic",
    "MovementComponent",       "ControllerExerciseComponent", "MeshMover",
    "VoiceControlComponent",   "ControllerExerciseRecorderComponent", "ExerciseCreatorToolLogic",
    "AutoTrackingToolLogic",
};
constexpr int k_sceneCount = static_cast<int>(std::size(k_scenes));
constexpr int k_handlerCount = static_cast<int>(std::size(k_menuHandlers));
constexpr int k_otherCount = static_cast<int>(std::size(k_others));
static_assert(k_sceneCount + k_handlerCount + k_otherCount == 85, "every registered class once");

std::string Component(const char* className, bool queue, int priority) {
  return std::string("    <component class=\"") + className + "\" inputmode=\"" + (queue ? "queue" : "always") +
         "\" priority=\"" + std::to_string(priority) + "\"/>\n";
}

std::string GeneratedCatalogue() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tools>\n";
  for (int i = 0; i < k_generatedTools; ++i) {
    const std::string n = std::to_string(i);
    xml += "  <tool name=\"benchTool" + n + "\" icon=\"tool_" + n + ".pvr\" displayName=\"Bench Tool " + n +
           "\" voiceCmd=\"bench tool " + n + "\" order=\"" + std::to_string(10 * i) + "\">\n";
    xml += "    <description text=\"Generated tool number " + n + " with twelve components.\"/>\n";
    // The scene names the shipped controller models, as every scene of the
    // shipped catalogue does.
    std::string scene = Component(k_scenes[i % k_sceneCount], true, 300);
    scene.replace(scene.size() - 3, 3, ">\n      <handlePrimary>\n");
    const char* const models[][2] = {{"viveModel", "vive"},
                                     {"oculusModelLeft", "oculus_left"},
                                     {"oculusModelRight", "oculus_right"},
                                     {"windowsModelLeft", "windows_left"},
                                     {"windowsModelRight", "windows_right"},
                                     {"reverbModelLeft", "reverb_left"},
                                     {"reverbModelRight", "reverb_right"}};
    for (const auto& [name, file] : models)
      scene += std::string("        <parameter name=\"") + name + "\" type=\"string\" value=\"models/controllers/controller_" +
               file + ".bdae\"/>\n";
    xml += scene + "      </handlePrimary>\n    </component>\n";
    xml += Component(k_menuHandlers[i % k_handlerCount], false, 0);
    // Ten consecutive entries of the others from a start that moves with
    // the tool: distinct within a tool, every class used across tools.
    for (int k = 0; k < k_componentsPerTool - 2; ++k) {
      const bool queue = k % 3 != 0;
      xml += Component(k_others[(3 * i + k) % k_otherCount], queue, queue ? 100 + 50 * k : 0);
    }
    xml += "  </tool>\n";
  }
  return xml + "</tools>\n";
}

bool ReadRealCatalogue(std::string& text) {
  std::ifstream in(std::string(VOXMIRA_SOURCE_DIR) + "/resources/Toolchain.xml", std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return !text.empty();
}

// Every element's name and every attribute's name and value touched; the
// sum of their lengths keeps the reads from being optimised away.
std::size_t WalkAttributes(const pugi::xml_node& node) {
  std::size_t total = 0;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    total += std::strlen(child.name());
    for (const pugi::xml_attribute& attribute : child.attributes())
      total += std::strlen(attribute.name()) + std::strlen(attribute.value());
    total += WalkAttributes(child);
  }
  return total;
}

std::size_t ParseAndWalk(const std::string& text) {
  pugi::xml_document document;
  if (!document.load_buffer(text.data(), text.size())) return 0;
  return WalkAttributes(document);
}

struct CatalogueShape {
  // Tool names in catalogue order and, per name, the registered component
  // classes of its last element: what the factory must build.
  std::vector<std::string> names;
  std::unordered_map<std::string, std::size_t> components;
};

CatalogueShape ShapeOf(const std::string& text) {
  CatalogueShape shape;
  pugi::xml_document document;
  document.load_buffer(text.data(), text.size());
  for (const pugi::xml_node& tool : document.child("tools").children()) {
    if (std::strcmp(tool.name(), "tool") != 0 && std::strcmp(tool.name(), "premium_tool") != 0) continue;
    const std::string name = tool.attribute("name").value();
    if (shape.components.count(name) == 0) shape.names.push_back(name);
    std::size_t count = 0;
    for (const pugi::xml_node& component : tool.children("component"))
      if (ToolClassRegistry::IsRegistered(component.attribute("class").value())) ++count;
    shape.components[name] = count;
  }
  return shape;
}

// Empty when the factory built every tool of the text with every component
// in each of its four sets and logged nothing; otherwise why not.
std::string CheckLoad(const std::string& text, const std::string& label) {
  const CatalogueShape shape = ShapeOf(text);
  if (shape.names.empty()) return label + " holds no tools";
  TestSupport::LogCapture log;
  ToolFactory factory;
  factory.LoadToolsFromText({}, text, label);
  if (!log.Text().empty()) return label + " logged while loading: " + log.Text();
  for (const std::string& name : shape.names) {
    const std::size_t expected = shape.components.at(name);
    for (const std::shared_ptr<Tool>& tool : {factory.GetRightTool(name), factory.GetLeftTool(name),
                                              factory.GetRemoteTool(name, true), factory.GetRemoteTool(name, false)}) {
      if (!tool) return label + ": the tool \"" + name + "\" is missing from a set";
      if (tool->priorityList.size() != expected)
        return label + ": the tool \"" + name + "\" has " + std::to_string(tool->priorityList.size()) +
               " components, not " + std::to_string(expected);
    }
  }
  if (ParseAndWalk(text) == 0) return label + ": the peer's walk read nothing";
  return {};
}

struct Catalogues {
  bool ready = false;
  std::string error;
  std::string real;
  std::string generated;
};

Catalogues& GetCatalogues() {
  static Catalogues c = [] {
    Catalogues made;
    if (!ReadRealCatalogue(made.real)) {
      made.error = std::string("cannot read ") + VOXMIRA_SOURCE_DIR + "/resources/Toolchain.xml";
      return made;
    }
    made.generated = GeneratedCatalogue();
    // The other participants' tools start their scenes while loading: the
    // controller models come out of the build's archive into GL buffers.
    if (BenchSupport::MakeArchiveGlTarget(VOXMIRA_DATA_VF, 64, 64) == 0) {
      made.error = "no GL context or archive for the controller models";
      return made;
    }
    made.error = CheckLoad(made.real, "Toolchain.xml");
    if (made.error.empty()) made.error = CheckLoad(made.generated, "the generated catalogue");
    made.ready = made.error.empty();
    return made;
  }();
  return c;
}

void LoadCatalogue(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto factory = std::make_unique<ToolFactory>();
    factory->LoadToolsFromText({}, text, "bench catalogue");
    state.PauseTiming();
    factory.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void ParseCatalogue(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseAndWalk(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_LoadRealCatalogue(benchmark::State& state) {
  Catalogues& c = GetCatalogues();
  if (!c.ready) return state.SkipWithError(c.error.c_str());
  LoadCatalogue(state, c.real);
}
void BM_ParseRealCatalogue(benchmark::State& state) {
  Catalogues& c = GetCatalogues();
  if (!c.ready) return state.SkipWithError(c.error.c_str());
  ParseCatalogue(state, c.real);
}
void BM_LoadGeneratedCatalogue(benchmark::State& state) {
  Catalogues& c = GetCatalogues();
  if (!c.ready) return state.SkipWithError(c.error.c_str());
  LoadCatalogue(state, c.generated);
}
void BM_ParseGeneratedCatalogue(benchmark::State& state) {
  Catalogues& c = GetCatalogues();
  if (!c.ready) return state.SkipWithError(c.error.c_str());
  ParseCatalogue(state, c.generated);
}

// ---------------------------------------------------------------------------
// Dispatch

constexpr std::uint32_t k_button = 1;

// Twelve classes, so twelve type ids; each press is counted and passed on.
template <int I>
class RecordingComponent : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
  bool OnPress(ControllerPtr, ControllerPtr, std::uint32_t button) override {
    ++presses;
    lastButton = button;
    return false;
  }
  std::int64_t presses = 0;
  std::uint32_t lastButton = 0;
};

template <int... I>
std::vector<ToolComponent*> AddRecorders(Tool& tool, std::integer_sequence<int, I...>) {
  return {tool.CreateComponent<RecordingComponent<I>>()...};
}

template <int... I>
std::vector<std::int64_t> PressCounts(const Tool& tool, std::integer_sequence<int, I...>) {
  return {tool.GetComponent<RecordingComponent<I>>()->presses...};
}

using Recorders = std::make_integer_sequence<int, k_componentsPerTool>;

struct DispatchSetup {
  bool ready = false;
  std::string error;
  ToolComponent::ControllerPtr right;
  ToolComponent::ControllerPtr left;
  // All "queue", and four "always" before eight "queue".
  std::unique_ptr<Tool> queueTool;
  std::unique_ptr<Tool> mixedTool;
  // The peer's calls, in the queue tool's dispatch order.
  std::vector<std::function<bool()>> calls;
  Tool::InputHandler handler;
};

std::unique_ptr<Tool> RecordingTool(bool mixed) {
  auto tool = std::make_unique<Tool>(nullptr, mixed ? "mixed" : "queue");
  const std::vector<ToolComponent*> made = AddRecorders(*tool, Recorders{});
  for (std::size_t i = 0; i < made.size(); ++i) {
    const bool always = mixed && i % 3 == 0;
    made[i]->inputMode = always ? ToolComponent::k_always : ToolComponent::k_queue;
    made[i]->priority = always ? 0 : 100 + 10 * static_cast<std::int32_t>(i);
  }
  tool->RebuildPriorityList();
  return tool;
}

// Empty when one dispatch called each recorder once, consumed nothing and
// the peer's loop did the same; otherwise why not.
std::string CheckDispatch(DispatchSetup& s, Tool& tool) {
  const std::vector<std::int64_t> before = PressCounts(tool, Recorders{});
  if (tool.priorityList.size() != static_cast<std::size_t>(k_componentsPerTool))
    return "the recording tool has " + std::to_string(tool.priorityList.size()) + " components in its list";
  if (tool.DispatchInput(s.handler)) return "a recording component consumed the press";
  const std::vector<std::int64_t> after = PressCounts(tool, Recorders{});
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i] + 1) return "recording component " + std::to_string(i) + " missed the press";
  return {};
}

DispatchSetup& GetDispatchSetup() {
  static DispatchSetup s = [] {
    DispatchSetup made;
    made.right = std::make_shared<DesktopController>("right", 0);
    made.left = std::make_shared<DesktopController>("left", 1);
    made.queueTool = RecordingTool(false);
    made.mixedTool = RecordingTool(true);
    // Both sides hold their own shares of the controllers and copy them
    // into each call alike.
    made.handler = [right = made.right, left = made.left](const Tool::ComponentPtr& component) {
      return component->OnPress(right, left, k_button);
    };
    for (const Tool::ComponentPtr& component : made.queueTool->priorityList) {
      ToolComponent* raw = component.get();
      made.calls.emplace_back(
          [raw, right = made.right, left = made.left] { return raw->OnPress(right, left, k_button); });
    }
    made.error = CheckDispatch(made, *made.queueTool);
    if (made.error.empty()) made.error = CheckDispatch(made, *made.mixedTool);
    if (made.error.empty()) {
      const std::vector<std::int64_t> before = PressCounts(*made.queueTool, Recorders{});
      for (const std::function<bool()>& call : made.calls) call();
      const std::vector<std::int64_t> after = PressCounts(*made.queueTool, Recorders{});
      for (std::size_t i = 0; i < after.size() && made.error.empty(); ++i)
        if (after[i] != before[i] + 1) made.error = "the peer's loop missed recording component " + std::to_string(i);
    }
    made.ready = made.error.empty();
    return made;
  }();
  return s;
}

void Dispatch(benchmark::State& state, Tool& tool, const Tool::InputHandler& handler) {
  for (auto _ : state) benchmark::DoNotOptimize(tool.DispatchInput(handler));
  state.SetItemsProcessed(state.iterations() * k_componentsPerTool);
}

void BM_DispatchQueue(benchmark::State& state) {
  DispatchSetup& s = GetDispatchSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  Dispatch(state, *s.queueTool, s.handler);
}

void BM_DispatchMixed(benchmark::State& state) {
  DispatchSetup& s = GetDispatchSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  Dispatch(state, *s.mixedTool, s.handler);
}

void BM_FunctionLoop(benchmark::State& state) {
  DispatchSetup& s = GetDispatchSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    bool consumed = false;
    for (const std::function<bool()>& call : s.calls) consumed = call() || consumed;
    benchmark::DoNotOptimize(consumed);
  }
  state.SetItemsProcessed(state.iterations() * k_componentsPerTool);
}

// ---------------------------------------------------------------------------
// Look-up

// The counting tool's classes, as the catalogue gives them to it.
const char* const k_countingClasses[] = {
    "DefaultToolDevices",    "CountingToolScene",     "DefaultToolMenuAction", "LinePointerComponent",
    "DefaultToolObjectMover", "RadialMenuComponent",  "SwipeControlComponent", "TeleportComponent",
    "MovementComponent",     "VoiceControlComponent", "CountingToolLogic",     "CountingToolMenuHandler",
};
static_assert(std::size(k_countingClasses) == k_componentsPerTool);

std::string ClassNameOf(const ToolComponent& component) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(component).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : typeid(component).name();
  std::free(demangled);
  return name;
}

template <typename... T>
struct TypeList {};
using CountingTypes =
    TypeList<DefaultToolDevices, CountingToolScene, DefaultToolMenuAction, LinePointerComponent, DefaultToolObjectMover,
             RadialMenuComponent, SwipeControlComponent, TeleportComponent, MovementComponent, VoiceControlComponent,
             CountingToolLogic, CountingToolMenuHandler>;

template <typename... T>
std::vector<ToolComponent*> LookUpAll(const Tool& tool, TypeList<T...>) {
  return {static_cast<ToolComponent*>(tool.GetComponent<T>())...};
}

// The caller's view: each of the twelve asked for by type, the answers
// folded so that none can be skipped.
template <typename... T>
std::uintptr_t LookUpFolded(const Tool& tool, TypeList<T...>) {
  return (... ^ reinterpret_cast<std::uintptr_t>(static_cast<ToolComponent*>(tool.GetComponent<T>())));
}

struct LookupSetup {
  bool ready = false;
  std::string error;
  ToolFactory factory;
  std::shared_ptr<Tool> tool;
  std::unordered_map<std::string, ToolComponent*> byName;
  std::vector<std::string> names;
};

LookupSetup& GetLookupSetup() {
  static LookupSetup s;
  static const bool made = [] {
    std::string xml = "<tools>\n  <tool name=\"countingTool\" order=\"1\">\n";
    for (int i = 0; i < k_componentsPerTool; ++i)
      xml += Component(k_countingClasses[i], i % 3 != 0, 100 + 10 * i);
    xml += "  </tool>\n</tools>\n";
    s.factory.LoadToolsFromText({}, xml, "counting catalogue");
    s.tool = s.factory.GetRightTool("countingTool");
    if (!s.tool) {
      s.error = "the counting tool was not built";
      return false;
    }
    // The map is filled from what the tool holds, named by each
    // component's dynamic type, so that it does not lean on GetComponent.
    for (const Tool::ComponentPtr& component : s.tool->components)
      if (component) s.byName[ClassNameOf(*component)] = component.get();
    const std::vector<ToolComponent*> byType = LookUpAll(*s.tool, CountingTypes{});
    for (int i = 0; i < k_componentsPerTool; ++i) {
      const auto found = s.byName.find(k_countingClasses[i]);
      if (found == s.byName.end() || found->second != byType[static_cast<std::size_t>(i)]) {
        s.error = std::string("GetComponent and the tool's own ") + k_countingClasses[i] + " disagree";
        return false;
      }
      s.names.emplace_back(k_countingClasses[i]);
    }
    s.ready = true;
    return true;
  }();
  static_cast<void>(made);
  return s;
}

void BM_GetComponent(benchmark::State& state) {
  LookupSetup& s = GetLookupSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  const Tool& tool = *s.tool;
  for (auto _ : state) {
    benchmark::DoNotOptimize(&tool);
    benchmark::DoNotOptimize(LookUpFolded(tool, CountingTypes{}));
  }
  state.SetItemsProcessed(state.iterations() * k_componentsPerTool);
}

void BM_MapLookup(benchmark::State& state) {
  LookupSetup& s = GetLookupSetup();
  if (!s.ready) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) {
    std::uintptr_t folded = 0;
    for (const std::string& name : s.names) {
      const auto found = s.byName.find(name);
      folded ^= reinterpret_cast<std::uintptr_t>(found == s.byName.end() ? nullptr : found->second);
    }
    benchmark::DoNotOptimize(folded);
  }
  state.SetItemsProcessed(state.iterations() * k_componentsPerTool);
}

BENCHMARK(BM_ParseRealCatalogue)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LoadRealCatalogue)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ParseGeneratedCatalogue)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LoadGeneratedCatalogue)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FunctionLoop)->Unit(benchmark::kNanosecond)->UseRealTime();
BENCHMARK(BM_DispatchQueue)->Unit(benchmark::kNanosecond)->UseRealTime();
BENCHMARK(BM_DispatchMixed)->Unit(benchmark::kNanosecond)->UseRealTime();
BENCHMARK(BM_MapLookup)->Unit(benchmark::kNanosecond)->UseRealTime();
BENCHMARK(BM_GetComponent)->Unit(benchmark::kNanosecond)->UseRealTime();

struct Pair {
  const char* name;
  const char* peer;
  const char* unit;
};

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    const Pair pairs[] = {
        {"BM_LoadRealCatalogue", "BM_ParseRealCatalogue", "us"},
        {"BM_LoadGeneratedCatalogue", "BM_ParseGeneratedCatalogue", "us"},
        {"BM_DispatchQueue", "BM_FunctionLoop", "ns"},
        {"BM_DispatchMixed", "BM_FunctionLoop", "ns"},
        {"BM_GetComponent", "BM_MapLookup", "ns"},
    };
    std::printf("\nmedian time, ratio against its peer:\n");
    for (const Pair& pair : pairs) {
      const double time = MedianTime(pair.name);
      const double peer = MedianTime(pair.peer);
      if (time <= 0.0 || peer <= 0.0) continue;
      std::printf("  %-26s %10.3f %s  %-27s %10.3f %s  ratio %.3g\n", pair.name, time, pair.unit, pair.peer, peer,
                  pair.unit, time / peer);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
