// The tool catalogue's loader. Catalogues written by
// scripts/catalogue_cases.py are loaded (through the resource folders as the
// application does, or from their text) and every tool of all four sets is
// compared with that script's model: "tool" and "premium_tool", input modes,
// integer reading, nameless and repeated tools, unknown and failing
// classes, the sorted list. Beside it: the four instances and which scenes
// are started when, the messages of a missing, damaged or partly broken
// catalogue, and the application's own catalogue from data.vf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolclassregistry.h"
#include "toolchain/toolcomponent.h"
#include "toolchain/toolcreator.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

// Each N is a type of its own, so TestProbeA, TestProbeB and TestProbeC behave alike and yet take
// separate type ids. If two of them shared an id, ClassesById would keep only the later name for
// it.
template <int N>
class Probe : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
};

// Sets its own mode and priority, which the catalogue's must override, and
// keeps what its own element notes.
class ConfiguringComponent : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
  void Configure(const pugi::xml_node& node) override {
    // Leaves the opposite of whatever mode was there on entry. A loader that applied the
    // catalogue's mode before calling Configure would therefore end up with the wrong one,
    // whichever value the catalogue gives.
    inputMode = inputMode == k_queue ? k_always : k_queue;
    priority = 77;
    // pugixml answers a missing attribute with an empty string, so an element without a note
    // leaves the field empty and needs no check here.
    note = node.attribute("note").value();
  }
  std::string note;
};

class ThrowingComponent : public ToolComponent {
 public:
  // The throw comes after the ToolComponent base is complete, so the base is destroyed again but
  // no finished object ever reaches the creator.
  explicit ThrowingComponent(Tool* owner) : ToolComponent(owner) {
    throw std::runtime_error("the probe refused to start");
  }
};

// A proper std::exception whose text is empty. The loader cannot just copy what() into its
// message, because the test refuses a line with empty brackets.
struct SilentFailure : std::exception {
  const char* what() const noexcept override { return ""; }
};

class SilentThrow : public ToolComponent {
 public:
  explicit SilentThrow(Tool* owner) : ToolComponent(owner) { throw SilentFailure(); }
};

class OddThrow : public ToolComponent {
 public:
  // An int is not derived from std::exception, so only a catch-all handler stops it, and there is
  // no what() to take a reason from.
  explicit OddThrow(Tool* owner) : ToolComponent(owner) { throw 42; }
};

// Every second one fails: the left copy, made after the right one.
class LeftThrow : public ToolComponent {
 public:
  explicit LeftThrow(Tool* owner) : ToolComponent(owner) {
    // The old value of the counter decides: constructions 0, 2, 4 succeed and 1, 3, 5 throw. The
    // counter is never reset, so an odd number of extra constructions before the load would make
    // the right copy fail instead. That is a reason to keep this class out of k_builtClasses,
    // whose members are built on every SetUp.
    if (s_made++ % 2 == 1) throw std::runtime_error("the left copy refused");
  }
  static inline int s_made = 0;
};

class ConfigureThrow : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
  // Here the constructor has already succeeded, so unlike the other failing classes there is a
  // finished component for the loader to deal with when the exception arrives.
  void Configure(const pugi::xml_node&) override { throw std::logic_error("the element is not usable"); }
};

// Counts its living instances, so that released tools show.
class LifeProbe : public ToolComponent {
 public:
  explicit LifeProbe(Tool* owner) : ToolComponent(owner) {
    ++s_living;
    ++s_made;
  }
  ~LifeProbe() override { --s_living; }
  static inline int s_living = 0;
  // Only ever rises, and ClassesById builds one probe during each SetUp, so a test that compares
  // this number has to zero it first. s_living needs no such reset, as the scratch tools are gone
  // by then.
  static inline int s_made = 0;
};

// One call of InitScene as it looked at that moment. The tool pointer serves only for comparing
// identity and does not keep the tool alive, which is why the name is copied. The two flags
// separate the hand passed as argument from the hand already stored on the tool, so a loader that
// set the tool's flag too late would show.
struct SceneStart {
  const Tool* tool;
  std::string name;
  bool argument;
  bool toolRightHand;
};
// Shared by all tests of the process, because the registry builds recorders from nothing but a
// Tool pointer and leaves no way to hand them a list. SetUp empties it, and tests clear it again
// between phases.
std::vector<SceneStart> g_sceneStarts;

class SceneRecorder : public DefaultToolScene {
 public:
  using DefaultToolScene::DefaultToolScene;
  // Does not call the base version, so starting a scene in these tests leaves a record and does
  // nothing else.
  void InitScene(bool rightHand) override {
    g_sceneStarts.push_back({tool, tool->GetName(), rightHand, tool->rightHand});
  }
};

// The classes that build; the failing ones are registered apart.
const std::vector<std::string> k_builtClasses = {"TestProbeA",    "TestProbeB",        "TestProbeC",
                                                 "TestLifeProbe", "TestSceneRecorder", "TestConfiguringComponent"};

void RegisterTestClasses() {
  // The initialiser of a function-local static runs once per process, so the creators are
  // registered a single time although SetUp calls this before every test of the fixture.
  static const bool registered = [] {
    ToolClassRegistry::Register("TestProbeA", new ToolCreatorOf<Probe<0>>());
    ToolClassRegistry::Register("TestProbeB", new ToolCreatorOf<Probe<1>>());
    ToolClassRegistry::Register("TestProbeC", new ToolCreatorOf<Probe<2>>());
    ToolClassRegistry::Register("TestLifeProbe", new ToolCreatorOf<LifeProbe>());
    ToolClassRegistry::Register("TestSceneRecorder", new ToolCreatorOf<SceneRecorder>());
    ToolClassRegistry::Register("TestConfiguringComponent", new ToolCreatorOf<ConfiguringComponent>());
    ToolClassRegistry::Register("TestThrowingComponent", new ToolCreatorOf<ThrowingComponent>());
    ToolClassRegistry::Register("TestSilentThrow", new ToolCreatorOf<SilentThrow>());
    ToolClassRegistry::Register("TestOddThrow", new ToolCreatorOf<OddThrow>());
    ToolClassRegistry::Register("TestLeftThrow", new ToolCreatorOf<LeftThrow>());
    ToolClassRegistry::Register("TestConfigureThrow", new ToolCreatorOf<ConfigureThrow>());
    return true;
  }();
  (void)registered;
}

// Type id -> class name, learnt by building each class once on a scratch
// tool.
std::map<std::size_t, std::string> ClassesById() {
  std::map<std::size_t, std::string> byId;
  for (const std::string& cls : k_builtClasses) {
    // A fresh tool for each class means that a filled slot can only come from that class. With one
    // shared tool, the slots filled by earlier classes would be relabelled with each later name.
    // Its end of scope also destroys the component, which brings LifeProbe::s_living back to 0.
    Tool scratch(nullptr, "scratch");
    EXPECT_NE(ToolClassRegistry::Create(&scratch, cls), nullptr) << cls;
    // The index in components is the type id, and the slots of types the tool does not hold are
    // null. A class with id 5 leaves slots 0 to 4 empty and yields byId[5].
    for (std::size_t id = 0; id < scratch.components.size(); ++id)
      if (scratch.components[id]) byId[id] = cls;
  }
  return byId;
}

// Plain, case-sensitive substring search that keeps the order of the log. A line is returned once
// however often the text occurs in it, so the size of the result counts messages and not matches.
std::vector<std::string> Lines(const std::string& text, const std::string& containing) {
  std::vector<std::string> found;
  for (const std::string& line : TestSupport::NonEmptyLines(text))
    if (line.find(containing) != std::string::npos) found.push_back(line);
  return found;
}

// SetUp has the script write its cases into a temporary folder. A test loads a case into a
// ToolFactory, Dump turns the factory into JSON, and Verdicts hands the dumps back to the same
// script, which compares them with its model. The expected values thus live in the script, and the
// C++ side only reports what was loaded.
class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before ClassesById, which creates the classes by their registered names.
    RegisterTestClasses();
    m_byId = ClassesById();
    // A fatal failure here makes gtest skip the test body, so no test runs against a folder that
    // was only partly written.
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(Script()) +
                                      " write " + TestSupport::ShellQuote(m_dir.Path().string())),
              0);
    g_sceneStarts.clear();
  }

  static std::string Script() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/catalogue_cases.py"; }
  std::filesystem::path CatalogueOf(const std::string& name) const { return m_dir / name / "Toolchain.xml"; }
  std::string TextOf(const std::string& name) const { return TestSupport::ReadFileBytes(CatalogueOf(name)); }

  ToolFactory LoadCase(const std::string& name) const {
    ToolFactory factory;
    // Passes an empty toolchain and goes past the resource folders. The last argument is the name
    // that messages about the catalogue carry, which the test of damaged catalogues looks for.
    factory.LoadToolsFromText({}, TextOf(name), name + "/Toolchain.xml");
    return factory;
  }

  Json::Value DumpTool(const std::shared_ptr<Tool>& tool) const {
    // A missing tool becomes an explicit JSON null, so the model can tell "not built" from "built
    // without components".
    if (!tool) return Json::Value(Json::nullValue);
    Json::Value out(Json::objectValue);
    out["name"] = tool->name;
    out["order"] = tool->order;
    out["icon"] = tool->icon;
    out["displayName"] = tool->displayName;
    out["description"] = tool->description;
    out["voiceCommand"] = tool->voiceCommand;
    out["rightHand"] = tool->rightHand;
    out["components"] = Json::Value(Json::objectValue);
    for (std::size_t id = 0; id < tool->components.size(); ++id) {
      const Tool::ComponentPtr& component = tool->components[id];
      if (!component) continue;
      // The component's back pointer must name this very copy. A component shared between the
      // copies, or built for another one, would fail here even though its values matched.
      EXPECT_EQ(component->tool, tool.get()) << tool->name;
      auto known = m_byId.find(id);
      const std::string cls = known != m_byId.end() ? known->second : "unknown id " + std::to_string(id);
      Json::Value entry(Json::arrayValue);
      // An entry is mode, then priority, then the note for ConfiguringComponent alone. A queued
      // component (mode 0) of priority 5 gives [0, 5], and with the note "x" a configured one
      // gives [0, 5, "x"].
      entry.append(component->inputMode);
      entry.append(component->priority);
      if (auto* configured = dynamic_cast<const ConfiguringComponent*>(component.get())) entry.append(configured->note);
      out["components"][cls] = entry;
    }
    // Every component is offered events, none twice.
    std::size_t held = 0;
    for (const Tool::ComponentPtr& component : tool->components) held += component ? 1 : 0;
    // Compares sizes only: a component left out of priorityList, or entered a second time, makes
    // the two counts differ.
    EXPECT_EQ(tool->priorityList.size(), held) << tool->name;
    return out;
  }

  // The factory as the model describes it, for the case's names.
  Json::Value Dump(const ToolFactory& factory, const std::string& caseName) const {
    const Json::Value names = TestSupport::ParseJson(TestSupport::ReadFileBytes(m_dir / caseName / "names.json"));
    Json::Value dump(Json::objectValue);
    for (const Json::Value& entry : names) {
      const std::string name = entry.asString();
      // The Get calls are used on purpose, since the Acquire calls would start the local scenes
      // and so change the factory while it is being described.
      const std::shared_ptr<Tool> tools[] = {factory.GetRightTool(name), factory.GetLeftTool(name),
                                             factory.GetRemoteTool(name, true), factory.GetRemoteTool(name, false)};
      const char* sets[] = {"right", "left", "remoteRight", "remoteLeft"};
      for (int i = 0; i < 4; ++i) dump[sets[i]][name] = DumpTool(tools[i]);
      // Four objects, not one shared.
      std::set<const Tool*> distinct;
      for (const auto& tool : tools)
        if (tool) distinct.insert(tool.get());
      // When the right copy exists, all four must exist and differ: two sets sharing one object
      // would give 3. When it does not, the expected 0 also demands that the other three are null.
      EXPECT_EQ(distinct.size(), tools[0] ? 4u : 0u) << caseName << " " << name;
    }
    // Set up front so that a factory without listed tools still reports an empty array and not a
    // missing key.
    dump["sorted"] = Json::Value(Json::arrayValue);
    for (const auto& [name, order] : factory.GetSortedToolNames()) {
      Json::Value pair(Json::arrayValue);
      pair.append(name);
      pair.append(order);
      dump["sorted"].append(pair);
    }
    return dump;
  }

  // Runs the model on the dumps; one verdict per case.
  std::map<std::string, std::string> Verdicts(const std::map<std::string, Json::Value>& dumps) const {
    // The manifest maps each case name to the file holding its dump, so a single run of the script
    // can judge many cases.
    Json::Value manifest(Json::objectValue);
    for (const auto& [name, dump] : dumps) {
      const std::filesystem::path file = m_dir / name / "dump.json";
      TestSupport::WriteFileBytes(file, TestSupport::CompactJson(dump));
      manifest["dumps"][name] = file.string();
    }
    const std::filesystem::path manifestFile = m_dir / "manifest.json";
    TestSupport::WriteFileBytes(manifestFile, TestSupport::CompactJson(manifest));
    return TestSupport::RunVerdictScript(Script(), manifestFile);
  }

  void ExpectModel(const std::string& caseName, const ToolFactory& factory) const {
    const auto verdicts = Verdicts({{caseName, Dump(factory, caseName)}});
    // Checked with ASSERT because the at() below throws when the case has no verdict. The message
    // passes on what the script reported instead, if it reported anything.
    ASSERT_EQ(verdicts.count(caseName), 1u) << (verdicts.count("") ? verdicts.at("") : "no verdict");
    EXPECT_EQ(verdicts.at(caseName), "OK");
  }

  TestSupport::TempDir m_dir;
  std::map<std::size_t, std::string> m_byId;
};

TEST_F(CatalogueTest, EveryWrittenCatalogueLoadsAsTheModelSays) {
  const Json::Value cases = TestSupport::ParseJson(TestSupport::ReadFileBytes(m_dir / "cases.json"));
  // Keeps the test from passing with nothing checked if the script wrote an empty or shortened
  // list.
  ASSERT_GE(cases.size(), 10u);
  std::map<std::string, Json::Value> dumps;
  for (const Json::Value& entry : cases) {
    const std::string name = entry.asString();
    dumps[name] = Dump(LoadCase(name), name);
  }
  const auto verdicts = Verdicts(dumps);
  // gtest evaluates the streamed message only when the check fails, so at() is reached only when
  // the entry is present.
  EXPECT_EQ(verdicts.count(""), 0u) << verdicts.at("");
  for (const Json::Value& entry : cases) {
    const std::string name = entry.asString();
    ASSERT_EQ(verdicts.count(name), 1u) << name;
    EXPECT_EQ(verdicts.at(name), "OK");
  }
}

TEST_F(CatalogueTest, TheApplicationsLoaderReadsTheCatalogueFromTheResourceFolders) {
  VF::FileSystem::AddResourcesSearchPath(m_dir / "basic");
  // Capturing starts before the load, so the first line and the counts of warnings and errors
  // below cover the whole of LoadTools.
  TestSupport::LogCapture log;
  const auto toolchain = std::make_shared<Toolchain>();
  ToolFactory factory;
  factory.LoadTools(toolchain);
  const std::vector<std::string> lines = TestSupport::NonEmptyLines(log.Text());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "I: Reading tools list: Toolchain.xml");
  EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
  EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
  ExpectModel("basic", factory);
  for (const char* name : {"CountingTool", "CutplaneTool", "None", "ToolSelector", "Bare"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(factory.GetRightTool(name), nullptr);
    EXPECT_TRUE(factory.GetRightTool(name)->rightHand);
    EXPECT_FALSE(factory.GetLeftTool(name)->rightHand);
    EXPECT_TRUE(factory.GetRemoteTool(name, true)->rightHand);
    EXPECT_FALSE(factory.GetRemoteTool(name, false)->rightHand);
    // Each copy knows the toolchain it was built for, without keeping it.
    for (const auto& tool : {factory.GetRightTool(name), factory.GetLeftTool(name), factory.GetRemoteTool(name, true),
                             factory.GetRemoteTool(name, false)})
      EXPECT_EQ(tool->toolchain.lock(), toolchain);
  }
  // Only the local variable may own the toolchain now. The pointers from lock() in the loop were
  // temporaries and are gone, so a tool or the factory keeping a strong reference would raise this
  // above 1.
  EXPECT_EQ(toolchain.use_count(), 1);
}

TEST_F(CatalogueTest, RemoteScenesStartWhileLoadingAndLocalOnesAtTheirFirstAcquisition) {
  VF::FileSystem::AddResourcesSearchPath(m_dir / "basic");
  ToolFactory factory;
  factory.LoadTools({});
  // The two tools with a scene, remote right then left, in catalogue order,
  // each told its hand and already marked with it.
  ASSERT_EQ(g_sceneStarts.size(), 4u);
  const std::pair<std::string, bool> expected[] = {
      {"CountingTool", true}, {"CountingTool", false}, {"None", true}, {"None", false}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& [name, right] = expected[i];
    EXPECT_EQ(g_sceneStarts[i].tool, factory.GetRemoteTool(name, right).get());
    // The argument and the tool's own flag are checked apart: the first is what the loader passed,
    // the second what a scene would read from its tool while starting.
    EXPECT_EQ(g_sceneStarts[i].argument, right);
    EXPECT_EQ(g_sceneStarts[i].toolRightHand, right);
    EXPECT_FALSE(factory.GetRemoteTool(name, right)->sceneNeedsInit);
  }
  // A tool without a scene keeps its mark everywhere.
  EXPECT_TRUE(factory.GetRemoteTool("CutplaneTool", true)->sceneNeedsInit);

  // From here the counts speak of acquisitions alone, without the four remote starts.
  g_sceneStarts.clear();
  const std::shared_ptr<Tool> right = factory.GetRightTool("CountingTool");
  const std::shared_ptr<Tool> left = factory.GetLeftTool("CountingTool");
  EXPECT_TRUE(g_sceneStarts.empty());
  EXPECT_TRUE(right->sceneNeedsInit);
  EXPECT_TRUE(left->sceneNeedsInit);

  EXPECT_EQ(factory.AcquireRightTool("CountingTool"), right);
  ASSERT_EQ(g_sceneStarts.size(), 1u);
  EXPECT_EQ(g_sceneStarts[0].tool, right.get());
  EXPECT_TRUE(g_sceneStarts[0].argument);
  EXPECT_FALSE(right->sceneNeedsInit);
  EXPECT_TRUE(left->sceneNeedsInit);
  // The first acquisition cleared sceneNeedsInit, so this one returns the same object and the
  // count stays at 1.
  EXPECT_EQ(factory.AcquireRightTool("CountingTool"), right);
  EXPECT_EQ(g_sceneStarts.size(), 1u);

  EXPECT_EQ(factory.AcquireLeftTool("CountingTool"), left);
  ASSERT_EQ(g_sceneStarts.size(), 2u);
  EXPECT_EQ(g_sceneStarts[1].tool, left.get());
  EXPECT_FALSE(g_sceneStarts[1].argument);

  // Marked again after a change of VR device, the next acquisition starts
  // it again with the same hand.
  right->sceneNeedsInit = true;
  factory.AcquireRightTool("CountingTool");
  ASSERT_EQ(g_sceneStarts.size(), 3u);
  EXPECT_TRUE(g_sceneStarts[2].argument);

  // Neither an unknown name nor a tool without a scene adds a start, so the count is still 3 after
  // these lines.
  EXPECT_EQ(factory.AcquireRightTool("Missing"), nullptr);
  EXPECT_EQ(factory.AcquireLeftTool("Missing"), nullptr);
  EXPECT_EQ(factory.AcquireRightTool("CutplaneTool"), factory.GetRightTool("CutplaneTool"));
  EXPECT_EQ(g_sceneStarts.size(), 3u);
}

TEST(ToolFactoryFiles, AMissingCatalogueIsReportedOnceAndLeavesNoTools) {
  TestSupport::LogCapture log;
  ToolFactory factory;
  factory.LoadTools({});
  const std::string text = log.Text();
  const std::string head = "I: Reading tools list: Toolchain.xml\nE: Missing file: Toolchain.xml\nFile:";
  ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
  const std::string trailerEnd = "\nline:146\n";
  // Guards the subtractions below: with a shorter text the unsigned sizes would wrap round or
  // substr would throw.
  ASSERT_GE(text.size(), head.size() + trailerEnd.size());
  EXPECT_EQ(text.substr(text.size() - trailerEnd.size()), trailerEnd) << text;
  // Cuts off the known head and trailer and leaves the source path. Its beginning depends on where
  // the project was built, so only its end is compared. The search for a newline then shows that
  // no second message sits between the two parts.
  const std::string source = text.substr(head.size(), text.size() - head.size() - trailerEnd.size());
  const std::string ours = "src/toolchain/toolfactory/toolfactory.cpp";
  ASSERT_GE(source.size(), ours.size()) << text;
  EXPECT_EQ(source.substr(source.size() - ours.size()), ours) << text;
  EXPECT_EQ(source.find('\n'), std::string::npos) << text;
  EXPECT_EQ(log.Count("E: "), 1u);

  EXPECT_EQ(factory.GetRightTool(""), nullptr);
  EXPECT_EQ(factory.GetLeftTool("None"), nullptr);
  EXPECT_EQ(factory.AcquireRightTool("None"), nullptr);
  EXPECT_EQ(factory.AcquireLeftTool("None"), nullptr);
  EXPECT_EQ(factory.GetRemoteTool("None", true), nullptr);
  EXPECT_EQ(factory.GetRemoteTool("None", false), nullptr);
  EXPECT_TRUE(factory.GetSortedToolNames().empty());
}

TEST_F(CatalogueTest, APremiumToolIsBuiltAsATool) {
  const ToolFactory factory = LoadCase("premium");
  const auto alpha = factory.GetRightTool("Alpha");
  const auto beta = factory.GetRightTool("Beta");
  ASSERT_TRUE(alpha && beta);
  EXPECT_EQ(alpha->order, 7);
  EXPECT_EQ(beta->GetIconDisplayNameDescription(), alpha->GetIconDisplayNameDescription());
  EXPECT_EQ(beta->voiceCommand, "same");
  ASSERT_EQ(beta->components.size(), alpha->components.size());
  for (std::size_t id = 0; id < alpha->components.size(); ++id) {
    // The negations turn the pointers into bools, so this compares whether the slot is filled and
    // not which object is in it. After the check on the next line both sides can be dereferenced.
    ASSERT_EQ(!alpha->components[id], !beta->components[id]) << id;
    if (!alpha->components[id]) continue;
    EXPECT_EQ(typeid(*beta->components[id]), typeid(*alpha->components[id]));
    EXPECT_EQ(beta->components[id]->inputMode, alpha->components[id]->inputMode);
    EXPECT_EQ(beta->components[id]->priority, alpha->components[id]->priority);
  }
}

TEST_F(CatalogueTest, AToolOfARepeatedNameReplacesTheEarlierOnesEverywhere) {
  // SetUp has already built one probe through ClassesById, which would otherwise make the expected
  // 4 a 5.
  LifeProbe::s_made = 0;
  ASSERT_EQ(LifeProbe::s_living, 0);
  const ToolFactory factory = LoadCase("duplicates");
  // The earlier "Twin" was built four times and all four copies are gone.
  EXPECT_EQ(LifeProbe::s_made, 4);
  // The factory is still alive here, so zero means that none of its four sets holds on to a
  // replaced copy.
  EXPECT_EQ(LifeProbe::s_living, 0);
  EXPECT_EQ(factory.GetRightTool("Twin")->icon, "second.pvr");
  EXPECT_EQ(factory.GetRemoteTool("Twin", false)->order, 2);

  // A tool lives while anyone holds it, a copy of the factory included.
  std::weak_ptr<Tool> other;
  {
    // Copying a factory copies its shared pointers and not the tools, so both factories hand out
    // the same object. The weak pointer stays valid after the block because the original still
    // owns that tool.
    ToolFactory copy = factory;
    other = copy.GetLeftTool("Other");
    EXPECT_EQ(copy.GetLeftTool("Other"), factory.GetLeftTool("Other"));
  }
  EXPECT_FALSE(other.expired());
  std::weak_ptr<Tool> remote;
  {
    // This factory is the sole owner of its tools. Once it is gone the weak pointer must expire,
    // which would fail if a component held its own tool alive.
    ToolFactory own = LoadCase("duplicates");
    remote = own.GetRemoteTool("Twin", true);
    EXPECT_FALSE(remote.expired());
  }
  EXPECT_TRUE(remote.expired());
}

TEST_F(CatalogueTest, AnUnknownClassIsSkippedWithOneWarning) {
  TestSupport::LogCapture log;
  const ToolFactory factory = LoadCase("unregistered");
  const std::vector<std::string> warnings = Lines(log.Text(), "W: ");
  // Three unknown classes in "Gap" and one in "Ghost" make 4. A warning for every built copy would
  // give 16.
  ASSERT_EQ(warnings.size(), 4u) << log.Text();
  // TestProbeC is registered, so "testprobec" shows that class names are matched with their case.
  // The quotes are part of the pattern and keep a name from matching inside a longer one.
  for (const char* cls : {"\"NoSuchClass\"", "\"testprobec\"", "\"\""}) {
    const auto line = std::find_if(warnings.begin(), warnings.end(), [&cls](const std::string& w) {
      return w.find(cls) != std::string::npos && w.find("\"Gap\"") != std::string::npos;
    });
    EXPECT_NE(line, warnings.end()) << cls << "\n" << log.Text();
  }
  EXPECT_EQ(Lines(log.Text(), "\"Ghost\"").size(), 1u);
  EXPECT_EQ(log.Count("E: "), 0u);
  ExpectModel("unregistered", factory);
}

TEST_F(CatalogueTest, AComponentThatFailsCostsItsToolOnlyThatComponent) {
  TestSupport::LogCapture log;
  const ToolFactory factory = LoadCase("throwing");
  const std::vector<std::string> errors = Lines(log.Text(), "E: ");
  ASSERT_EQ(errors.size(), 5u) << log.Text();
  const std::pair<const char*, const char*> reasons[] = {
      {"\"TestThrowingComponent\"", "the probe refused to start"},
      {"\"TestLeftThrow\"", "the left copy refused"},
      {"\"TestConfigureThrow\"", "the element is not usable"},
      {"\"TestSilentThrow\"", ""},
      {"\"TestOddThrow\"", ""},
  };
  for (const auto& [cls, reason] : reasons) {
    SCOPED_TRACE(cls);
    const std::vector<std::string> lines = Lines(log.Text(), cls);
    ASSERT_EQ(lines.size(), 1u) << log.Text();
    // rfind with position 0 can match only at the very start, so this tests the prefix of the
    // line.
    EXPECT_EQ(lines[0].rfind("E: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("\"Fragile\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(reason), std::string::npos) << lines[0];
    // A failure without text still gives a reason.
    EXPECT_EQ(lines[0].find("()"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("( "), std::string::npos) << lines[0];
  }
  ExpectModel("throwing", factory);
}

TEST_F(CatalogueTest, ADamagedCatalogueGivesTheToolsItsTreeHolds) {
  for (const char* name : {"damaged_component", "damaged_tool_tag"}) {
    SCOPED_TRACE(name);
    const std::string text = TextOf(name);
    // The XML reader's own view of the same bytes.
    pugi::xml_document document;
    // pugixml keeps what it parsed before the error. The expectations are built from that partial
    // tree, so the test needs no fixed list of surviving tools.
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size());
    ASSERT_FALSE(parsed);
    std::map<std::string, pugi::xml_node> inTree;
    for (const pugi::xml_node& element : document.child("tools").children())
      if (std::string(element.name()) == "tool" || std::string(element.name()) == "premium_tool")
        inTree[element.attribute("name").value()] = element;
    ASSERT_FALSE(inTree.empty());

    // A value cut short is still a value in the tree: a class name cut
    // short is an unknown class, told as any other.
    std::size_t unknown = 0;
    for (const pugi::xml_node& element : document.child("tools").children())
      for (const pugi::xml_node& component : element.children("component"))
        unknown += ToolClassRegistry::IsRegistered(component.attribute("class").value()) ? 0 : 1;

    TestSupport::LogCapture log;
    ToolFactory factory;
    factory.LoadToolsFromText({}, text, std::string(name) + "/Toolchain.xml");
    // One warning for the damage itself plus one for each component element of unknown class: a
    // single class name cut short gives 2.
    EXPECT_EQ(Lines(log.Text(), "W: ").size(), 1 + unknown) << log.Text();
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
    const std::vector<std::string> damage = Lines(log.Text(), parsed.description());
    ASSERT_EQ(damage.size(), 1u) << log.Text();
    EXPECT_EQ(damage[0].rfind("W: ", 0), 0u) << damage[0];
    EXPECT_NE(damage[0].find(std::string(name) + "/Toolchain.xml"), std::string::npos) << damage[0];
    // The leading space keeps an offset of 12 from being found inside 512.
    EXPECT_NE(damage[0].find(" " + std::to_string(parsed.offset)), std::string::npos) << damage[0];

    std::set<std::string> listed;
    for (const auto& [tool, order] : factory.GetSortedToolNames()) listed.insert(tool);
    std::set<std::string> expected;
    for (const auto& [tool, element] : inTree)
      if (tool != "ToolSelector") expected.insert(tool);
    EXPECT_EQ(listed, expected);
    for (const auto& [toolName, element] : inTree) {
      SCOPED_TRACE(toolName);
      // A set, because a class repeated within one tool fills the same slot again and counts once
      // in priorityList.
      std::set<std::string> classes;
      for (const pugi::xml_node& component : element.children("component"))
        if (ToolClassRegistry::IsRegistered(component.attribute("class").value()))
          classes.insert(component.attribute("class").value());
      for (const auto& tool : {factory.GetRightTool(toolName), factory.GetLeftTool(toolName),
                               factory.GetRemoteTool(toolName, true), factory.GetRemoteTool(toolName, false)}) {
        ASSERT_NE(tool, nullptr);
        EXPECT_EQ(tool->order, element.attribute("order").as_int());
        EXPECT_EQ(tool->priorityList.size(), classes.size());
      }
    }
  }
}

TEST_F(CatalogueTest, TheToolSelectorIsFetchedButNeverListed) {
  const ToolFactory factory = LoadCase("sorting");
  ASSERT_NE(factory.GetRightTool("ToolSelector"), nullptr);
  EXPECT_NE(factory.AcquireLeftTool("ToolSelector"), nullptr);
  const auto sorted = factory.GetSortedToolNames();
  // The exclusion goes by the exact name: "toolselector" in small letters is an ordinary tool and
  // stays in the list.
  EXPECT_TRUE(std::none_of(sorted.begin(), sorted.end(), [](const auto& e) { return e.first == "ToolSelector"; }));
  EXPECT_TRUE(std::any_of(sorted.begin(), sorted.end(), [](const auto& e) { return e.first == "toolselector"; }));
}

// The application's own catalogue, packed into data.vf.
TEST(ToolFactoryFiles, TheApplicationsCatalogueBuildsEveryToolFourTimesWithoutAWarning) {
  // The other participants' scenes start while loading: their controller
  // models go to the GPU.
  std::string glError;
  ASSERT_NE(TestSupport::GlContext::Get(&glError), nullptr) << glError;
  ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
  const std::filesystem::path source =
      std::filesystem::path(VOXMIRA_TEST_SCRIPTS_DIR) / ".." / ".." / ".." / "resources" / "Toolchain.xml";
  const std::string text = TestSupport::ReadFileBytes(source);
  ASSERT_FALSE(text.empty()) << source;
  {
    // The expectations below are read from the source file while the loader reads the packed one,
    // so they hold only if both have the same bytes. The block closes the handle before LoadTools
    // opens the file again.
    const VF::FileHandle packed = VF::FileSystem::OpenFile("Toolchain.xml");
    ASSERT_TRUE(packed.Valid());
    std::string bytes(packed.GetSize(), '\0');
    ASSERT_TRUE(packed.Read(bytes.data(), bytes.size()));
    ASSERT_EQ(bytes, text) << "data.vf holds another Toolchain.xml than " << source;
  }

  // The folders the application sets before its toolchain starts: the
  // radial menus load their panels and blank icon while they are made.
  ShaderManager::GetInstance().SetShaderFolder("shaders/");
  GUILoader::GetInstance().SetGUIDirectory("Menus/");
  TextureManager::GetInstance().SetTextureDirectory("Textures/");
  // And its configuration: the cut plane and label tools label their
  // radial sections from the settings while they are made, and the
  // skeleton tracing tool takes its first node type from its table.
  TestSupport::SettingsScope settings;
  for (const char* name :
       {"showPatchR", "showPatchL", "useSlabClippingR", "useSlabClippingL", "showAllPlanes", "showLabels"})
    settings.SetBool(name, false);
  settings.SetString("swcTypes", "0:Undefined;1:Soma;2:Axon;3:Basal Dendrite;4:Apical Dendrite");
  TestSupport::LogCapture log;
  // Declared after the settings scope and therefore destroyed before it, so the settings are still
  // in place while the tools go.
  ToolFactory factory;
  factory.LoadTools({});
  EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
  EXPECT_EQ(log.Count("E: "), 0u) << log.Text();

  pugi::xml_document document;
  ASSERT_TRUE(document.load_buffer(text.data(), text.size()));
  std::map<std::string, pugi::xml_node> tools;
  for (const pugi::xml_node& element : document.child("tools").children())
    if (std::string(element.name()) == "tool" || std::string(element.name()) == "premium_tool")
      tools[element.attribute("name").value()] = element;
  ASSERT_FALSE(tools.empty());

  std::size_t listed = 0;
  for (const auto& [name, element] : tools) {
    SCOPED_TRACE(name);
    listed += name != "ToolSelector" ? 1 : 0;
    // What each component element makes: its class's type, mode and
    // priority at its type id (a later one of one id replaces the earlier).
    struct Expected {
      const std::type_info* type;
      std::int32_t mode;
      std::int32_t priority;
    };
    std::map<std::size_t, Expected> expected;
    for (const pugi::xml_node& component : element.children("component")) {
      const std::string cls = component.attribute("class").value();
      // A new scratch tool for each element, so that no earlier component of the same type is in
      // the way when the slot is looked up.
      Tool scratch(nullptr, "scratch");
      ToolComponent* made = ToolClassRegistry::Create(&scratch, cls);
      ASSERT_NE(made, nullptr) << "unregistered class " << cls;
      // The walk stops at the slot that holds the new component. It has no bound of its own and
      // relies on Create having stored the component in scratch.
      std::size_t id = 0;
      while (scratch.components[id].get() != made) ++id;
      // Only "queue" gives mode 0; any other text, or no attribute, gives 1, and a missing
      // priority reads as 0. So inputmode "queue" with priority "5" expects mode 0 and priority 5.
      // Keeping the address of the type_info is fine after scratch is gone, since such objects
      // live until the program ends.
      expected[id] = {&typeid(*made), std::string(component.attribute("inputmode").value()) == "queue" ? 0 : 1,
                      component.attribute("priority").as_int()};
    }
    std::set<const Tool*> distinct;
    const std::pair<std::shared_ptr<Tool>, bool> copies[] = {{factory.GetRightTool(name), true},
                                                             {factory.GetLeftTool(name), false},
                                                             {factory.GetRemoteTool(name, true), true},
                                                             {factory.GetRemoteTool(name, false), false}};
    for (const auto& [tool, right] : copies) {
      ASSERT_NE(tool, nullptr);
      distinct.insert(tool.get());
      EXPECT_EQ(tool->rightHand, right);
      EXPECT_EQ(tool->order, element.attribute("order").as_int());
      EXPECT_EQ(tool->icon, element.attribute("icon").value());
      EXPECT_EQ(tool->displayName, element.attribute("displayName").value());
      EXPECT_EQ(tool->voiceCommand, element.attribute("voiceCmd").value());
      EXPECT_EQ(tool->description, element.child("description").attribute("text").value());
      std::size_t held = 0;
      for (std::size_t id = 0; id < tool->components.size(); ++id) {
        const Tool::ComponentPtr& component = tool->components[id];
        auto want = expected.find(id);
        // Works both ways: a filled slot nobody asked for fails just like an expected one left
        // empty. It also ensures that want can be dereferenced once the component is known to
        // exist.
        ASSERT_EQ(component != nullptr, want != expected.end()) << "type id " << id;
        if (!component) continue;
        ++held;
        EXPECT_EQ(typeid(*component), *want->second.type) << want->second.type->name();
        EXPECT_EQ(component->inputMode, want->second.mode) << want->second.type->name();
        EXPECT_EQ(component->priority, want->second.priority) << want->second.type->name();
      }
      // The loop never visits an expected id beyond the end of components, so such a gap shows up
      // only in this count.
      EXPECT_EQ(held, expected.size());
      EXPECT_EQ(tool->priorityList.size(), held);
    }
    EXPECT_EQ(distinct.size(), 4u);
  }
  // The map holds each name once, so a catalogue that repeats a name must not lengthen the list
  // either.
  EXPECT_EQ(factory.GetSortedToolNames().size(), listed);
}

}  // namespace
