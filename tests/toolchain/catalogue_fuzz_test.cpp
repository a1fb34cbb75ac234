// Tool catalogues that are damaged, empty, oversized or huge.
//
// Cut and byte-flipped copies of the shipped catalogue are loaded in child
// processes with a time and memory bound (under AddressSanitizer in the
// sanitizer build): the factory must build exactly the tools of the tree
// that pugixml makes of the same bytes, which the test walks itself, and
// tell the user about the damage. A catalogue above the size cap is refused
// before a byte of it is read; empty and NUL-filled ones give no tools and
// a warning naming the file; ten thousand tools, ten thousand components
// and attribute values of a megabyte load and come back unchanged.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "support/childprocess.h"
#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "support/residentmemory.h"
#include "support/testfiles.h"
#include "support/testtools.h"
#include "toolchain/tool.h"
#include "toolchain/toolclassregistry.h"
#include "toolchain/toolcomponent.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ForkRun;
using TestSupport::k_childMemoryKiB;
using TestSupport::k_childMismatch;
using TestSupport::k_childPassed;
using TestSupport::RunForked;
using TestSupport::SanitizerSpoke;

constexpr const char* k_fileName = "Toolchain.xml";
constexpr int k_cuts = 1000;
constexpr int k_flips = 1000;

std::string ShippedCatalogue() { return TestSupport::ReadFileBytes(fs::path(VOXMIRA_RESOURCES_DIR) / k_fileName); }

// Where the registry's classes land in a tool: the component slot and the
// dynamic type each class builds, learnt by building one on a scratch tool.
class ClassSlots {
 public:
  struct Where {
    std::size_t slot;
    std::string type;
  };
  // Null for a name the registry does not know.
  const Where* Find(const std::string& className) {
    auto known = m_known.find(className);
    if (known != m_known.end()) return &known->second;
    if (!ToolClassRegistry::IsRegistered(className)) return nullptr;
    ToolComponent* made = ToolClassRegistry::Create(&m_scratch, className);
    if (made == nullptr) return nullptr;
    for (std::size_t slot = 0; slot < m_scratch.components.size(); ++slot) {
      if (m_scratch.components[slot].get() == made)
        return &m_known.emplace(className, Where{slot, typeid(*made).name()}).first->second;
    }
    return nullptr;
  }

 private:
  Tool m_scratch{nullptr, "scratch"};
  std::map<std::string, Where> m_known;
};

struct ExpectedComponent {
  std::string className;
  std::string type;
  std::int32_t inputMode;
  std::int32_t priority;
};

struct ExpectedTool {
  std::int32_t order = 0;
  std::string icon;
  std::string displayName;
  std::string description;
  // By slot: a later component of a slot's class family replaces the
  // earlier one there.
  std::map<std::size_t, ExpectedComponent> components;
};

struct ExpectedCatalogue {
  bool parsed = false;
  std::map<std::string, ExpectedTool> tools;
};

// The tools of the tree pugixml makes of the bytes: the first top-level
// "tools" element, its "tool" and "premium_tool" children, a later tool of
// one name replacing the earlier, and of each its "component" children whose
// class the registry knows.
ExpectedCatalogue WalkTree(const std::string& bytes, ClassSlots& slots) {
  ExpectedCatalogue expected;
  pugi::xml_document document;
  expected.parsed = static_cast<bool>(document.load_buffer(bytes.data(), bytes.size()));
  for (pugi::xml_node element = document.child("tools").first_child(); element; element = element.next_sibling()) {
    const std::string elementName = element.name();
    if (element.type() != pugi::node_element || (elementName != "tool" && elementName != "premium_tool")) continue;
    ExpectedTool tool;
    tool.order = element.attribute("order").as_int();
    tool.icon = element.attribute("icon").value();
    tool.displayName = element.attribute("displayName").value();
    tool.description = element.child("description").attribute("text").value();
    for (pugi::xml_node component = element.child("component"); component;
         component = component.next_sibling("component")) {
      const std::string className = component.attribute("class").value();
      const ClassSlots::Where* where = slots.Find(className);
      if (where == nullptr) continue;
      const bool queue = std::string(component.attribute("inputmode").value()) == "queue";
      tool.components[where->slot] = {className, where->type, queue ? ToolComponent::k_queue : ToolComponent::k_always,
                                      component.attribute("priority").as_int()};
    }
    expected.tools[element.attribute("name").value()] = std::move(tool);
  }
  return expected;
}

// The first difference between a built tool and the expected one, or empty.
std::string CompareTool(const std::shared_ptr<Tool>& tool, const std::string& name, const ExpectedTool& expected,
                        bool rightHand, bool local, const char* set) {
  std::ostringstream why;
  const std::string where = std::string(set) + " tool \"" + name.substr(0, 40) + "\": ";
  if (!tool) return where + "missing";
  if (tool->name != name) return where + "holds the name \"" + tool->name.substr(0, 40) + "\"";
  if (tool->rightHand != rightHand) return where + "is marked for the wrong hand";
  if (tool->order != expected.order) {
    why << where << "order " << tool->order << ", expected " << expected.order;
    return why.str();
  }
  if (local && (tool->icon != expected.icon || tool->displayName != expected.displayName ||
                tool->description != expected.description))
    return where + "icon, display name or description differ";
  std::size_t held = 0;
  for (std::size_t slot = 0; slot < tool->components.size(); ++slot) {
    const Tool::ComponentPtr& component = tool->components[slot];
    if (!component) continue;
    ++held;
    auto it = expected.components.find(slot);
    if (it == expected.components.end()) {
      why << where << "has a component of type " << typeid(*component).name() << " in slot " << slot
          << " that the tree does not give";
      return why.str();
    }
    const ExpectedComponent& want = it->second;
    if (typeid(*component).name() != want.type || component->inputMode != want.inputMode ||
        component->priority != want.priority) {
      why << where << "slot " << slot << " holds " << typeid(*component).name() << " (mode " << component->inputMode
          << ", priority " << component->priority << "), expected " << want.className << " (mode " << want.inputMode
          << ", priority " << want.priority << ")";
      return why.str();
    }
    if (component->tool != tool.get()) return where + "a component belongs to another tool";
  }
  if (held != expected.components.size()) {
    why << where << held << " components, the tree gives " << expected.components.size();
    return why.str();
  }
  if (tool->priorityList.size() != held) return where + "the priority list does not hold every component";
  return std::string();
}

std::string CompareFactory(const ToolFactory& factory, const ExpectedCatalogue& expected) {
  std::set<std::string> listed;
  for (const auto& [name, order] : factory.GetSortedToolNames()) {
    if (!listed.insert(name).second) return "the list names \"" + name.substr(0, 40) + "\" twice";
    if (expected.tools.count(name) == 0) return "the list names \"" + name.substr(0, 40) + "\", not in the tree";
  }
  for (const auto& [name, tool] : expected.tools) {
    if (name != "ToolSelector" && listed.count(name) == 0)
      return "the list lacks \"" + name.substr(0, 40) + "\" of the tree";
    std::string problem = CompareTool(factory.GetRightTool(name), name, tool, true, true, "right");
    if (problem.empty()) problem = CompareTool(factory.GetLeftTool(name), name, tool, false, true, "left");
    if (problem.empty()) problem = CompareTool(factory.GetRemoteTool(name, true), name, tool, true, false, "remote right");
    if (problem.empty()) problem = CompareTool(factory.GetRemoteTool(name, false), name, tool, false, false, "remote left");
    if (!problem.empty()) return problem;
    if (factory.GetRightTool(name) == factory.GetRemoteTool(name, true) ||
        factory.GetRightTool(name) == factory.GetLeftTool(name))
      return "\"" + name.substr(0, 40) + "\": two sets share one tool";
  }
  return std::string();
}

// The user hears of a catalogue the parser could not read whole: one
// warning naming the file.
std::string CompareWarnings(const std::string& log, const ExpectedCatalogue& expected, const std::string& bytes) {
  const std::string named = std::string("\"") + k_fileName + "\"";
  const bool warned = log.find("W: ") != std::string::npos && log.find(named) != std::string::npos;
  if ((bytes.empty() || !expected.parsed) && !warned) return "a damaged catalogue loaded without a warning";
  // The other participants' scenes load their controller models while the
  // catalogue loads; no model is here (and a flipped byte may name another
  // file): the scene reader's refusals are the scenes' business. So are the
  // radial menus' panel documents, which are not here either.
  std::size_t at = 0;
  while ((at = log.find("E: ", at)) != std::string::npos) {
    if (log.compare(at, 14, "E: Scene file ") != 0 &&
        log.compare(at, 37, "E: Missing file: RadialMenu.xml\nFile:") != 0 &&
        log.compare(at, 41, "E: Missing file: HexaRadialMenu.xml\nFile:") != 0)
      return "an error for a catalogue that was there: " + log.substr(at, 300);
    at += 3;
  }
  return std::string();
}

// The children's tallies: copies that keep every tool of the shipped
// catalogue, and copies that lose some.
enum Kind : std::size_t { k_complete, k_partial, k_kinds };

// Loads each input as the catalogue and compares, in a child.
int CheckInputs(const std::vector<std::string>& inputs, std::size_t first, std::size_t count) {
  ClassSlots slots;
  TestSupport::LogCapture log;
  const std::size_t full = WalkTree(ShippedCatalogue(), slots).tools.size();
  return TestSupport::CheckBatch(first, count, k_kinds, [&](std::size_t i, std::vector<int>& tally) {
    const std::string& bytes = inputs[i];
    log.Clear();
    ToolFactory factory;
    factory.LoadToolsFromText({}, bytes, k_fileName);
    const ExpectedCatalogue expected = WalkTree(bytes, slots);
    std::string problem = CompareFactory(factory, expected);
    if (problem.empty()) problem = CompareWarnings(log.Text(), expected, bytes);
    tally[expected.tools.size() == full ? k_complete : k_partial] += 1;
    return problem;
  });
}

TEST(CatalogueFuzzTest, CutAndFlippedCataloguesGiveTheToolsOfTheirTree) {
  const std::string original = ShippedCatalogue();
  ASSERT_GT(original.size(), 1000u);
  {
    // The shipped catalogue itself is whole and has tools of known classes,
    // or the comparison proves little.
    ClassSlots slots;
    const ExpectedCatalogue whole = WalkTree(original, slots);
    ASSERT_TRUE(whole.parsed);
    ASSERT_GE(whole.tools.size(), 5u);
    for (const auto& [name, tool] : whole.tools) EXPECT_GE(tool.components.size(), 5u) << name;
  }
  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(original, k_cuts, k_flips, 90210);
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(
      {.inputs = inputs.size(), .cuts = k_cuts, .batch = 50, .kinds = k_kinds, .failedBatchLimit = 10},
      [&](std::size_t first, std::size_t count) { return CheckInputs(inputs, first, count); });
  EXPECT_EQ(outcome.failures, 0);
  // Both roads were taken: copies that keep every tool and copies that lose
  // some.
  EXPECT_GT(outcome.tally[k_complete], 0);
  EXPECT_GT(outcome.tally[k_partial], 0);
}

// The comparison is not blind: a factory that lost one component of one
// tool is told apart from the tree.
TEST(CatalogueFuzzTest, TheTreeComparisonSeesALostComponent) {
  const std::string original = ShippedCatalogue();
  ClassSlots slots;
  const ExpectedCatalogue expected = WalkTree(original, slots);
  ASSERT_FALSE(expected.tools.empty());
  ToolFactory factory;
  factory.LoadToolsFromText({}, original, k_fileName);
  ASSERT_EQ(CompareFactory(factory, expected), "");
  const auto& [name, tool] = *expected.tools.begin();
  const std::size_t slot = tool.components.begin()->first;
  factory.GetRemoteTool(name, false)->components[slot].reset();
  EXPECT_NE(CompareFactory(factory, expected), "");
}

// Maps into this process now every page of the read-only file mappings it
// has: its program's and libraries' code and constant data. A forked child
// shares the parent's pages of those files but maps each only when it first
// touches it, a page-cache folio of up to 2 MiB at a time, so its resident
// size rises by megabytes of code it runs (more under the sanitizers) that
// take no memory of its own. False when the kernel cannot do it.
bool MapFilePagesNow() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long low = 0;
    unsigned long high = 0;
    char perms[5] = {};
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %4s %*s %*s %*s %n", &low, &high, perms, &pathAt) != 3 || pathAt == 0)
      continue;
    const std::string path = line.substr(pathAt);
    // Devices and memory files are not what the child runs.
    if (perms[0] != 'r' || perms[1] != '-' || path.empty() || path[0] != '/' || path.rfind("/dev/", 0) == 0 ||
        path.rfind("/memfd:", 0) == 0 || path.find(" (deleted)") != std::string::npos)
      continue;
    if (madvise(reinterpret_cast<void*>(low), high - low, MADV_POPULATE_READ) != 0 && errno == EINVAL) return false;
  }
  return true;
}

// A resource folder of the test's own holding "Toolchain.xml" with the
// bytes or size given; the engine's real reading path finds it there.
class CatalogueFileTest : public ::testing::Test {
 protected:
  void SetUp() override { VF::FileSystem::AddResourcesSearchPath(m_dir.Path()); }
  fs::path File() const { return m_dir / k_fileName; }

  TestSupport::TempDir m_dir;
};

TEST_F(CatalogueFileTest, ACatalogueAboveTheCapIsRefusedBeforeItIsRead) {
  struct SizeCase {
    std::size_t bytes;
    bool refused;
  };
  // A file of NUL bytes without a block on disk: reading it would take its
  // size in memory, refusing it takes nothing.
  const std::vector<SizeCase> cases = {{ToolFactory::k_maxCatalogueBytes + (std::size_t{1} << 20), true},
                                       {ToolFactory::k_maxCatalogueBytes + 1, true},
                                       {ToolFactory::k_maxCatalogueBytes, false}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    { std::ofstream(File(), std::ios::binary | std::ios::trunc); }
    fs::resize_file(File(), c.bytes);
    const fs::path errors = m_dir / "child.err";
    const ForkRun child = RunForked(
        [] {
          if (!MapFilePagesNow()) {
            std::fprintf(stderr, "the program's files could not be mapped in before measuring\n");
            return k_childMismatch;
          }
          // The child's peak starts at what it holds now.
          const TestSupport::ResidentGrowth growth;
          TestSupport::LogCapture log;
          ToolFactory factory;
          factory.LoadTools({});
          const long grownKiB = growth.KiB();
          std::fprintf(stderr, "growth %ld\n%s", grownKiB, log.Text().c_str());
          return factory.GetSortedToolNames().empty() && !factory.GetRemoteTool("", true) ? k_childPassed
                                                                                           : k_childMismatch;
        },
        120, errors);
    const std::string err = TestSupport::ReadFileBytes(errors);
    ASSERT_TRUE(child.exited && child.code == k_childPassed) << child.Describe() << "\n" << err;
    EXPECT_FALSE(SanitizerSpoke(err)) << err;
    long growthKiB = -1;
    ASSERT_EQ(std::sscanf(err.c_str(), "growth %ld", &growthKiB), 1) << err;
    const std::string sizeText = std::to_string(c.bytes) + " bytes";
    std::size_t errorLines = 0;
    for (std::size_t at = err.find("E: "); at != std::string::npos; at = err.find("E: ", at + 1)) ++errorLines;
    if (c.refused) {
      EXPECT_EQ(errorLines, 1u) << err;
      EXPECT_NE(err.find("E: The tool catalogue \"Toolchain.xml\" is " + sizeText), std::string::npos) << err;
      EXPECT_EQ(err.find("W: "), std::string::npos) << err;
      EXPECT_LT(growthKiB, 4 * 1024) << "the refused catalogue was read into memory";
    } else {
      // At the cap it is read, and its NUL bytes are a damaged catalogue.
      EXPECT_EQ(errorLines, 0u) << err;
      EXPECT_EQ(err.find(sizeText), std::string::npos) << err;
      EXPECT_NE(err.find("W: The tool catalogue \"Toolchain.xml\""), std::string::npos) << err;
      EXPECT_GT(growthKiB, 16 * 1024) << "a catalogue at the cap was not read";
    }
    EXPECT_EQ(fs::file_size(File()), c.bytes);
  }
}

TEST(CatalogueTextTest, TextAboveTheCapIsRefusedWithItsSize) {
  TestSupport::LogCapture log;
  ToolFactory factory;
  std::string text = TestSupport::CatalogueXml({{"Big", "", "", "", 0, {"DefaultToolDevices"}}});
  text.resize(ToolFactory::k_maxCatalogueBytes + 1, ' ');
  factory.LoadToolsFromText({}, text, "big.xml");
  EXPECT_EQ(factory.GetRightTool("Big"), nullptr);
  EXPECT_EQ(factory.GetRemoteTool("Big", true), nullptr);
  EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has("\"big.xml\" is " + std::to_string(text.size()) + " bytes")) << log.Text();
}

TEST_F(CatalogueFileTest, EmptyAndNulFilledCataloguesGiveNoToolsAndAWarning) {
  const std::string whole = TestSupport::CatalogueXml({{"A", "", "", "", 0, {"DefaultToolDevices"}}});
  struct Case {
    const char* what;
    std::string bytes;
    // What the warning says is wrong.
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"empty", "", "\" is empty; no tools are loaded."},
      {"one NUL", std::string(1, '\0'), "\" is damaged: "},
      {"4096 NULs", std::string(4096, '\0'), "\" is damaged: "},
      {"a NUL before the catalogue", std::string(1, '\0') + whole, "\" is damaged: "},
      {"NULs in place of the catalogue", std::string(whole.size(), '\0'), "\" is damaged: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::WriteFileBytes(File(), c.bytes);
    TestSupport::LogCapture log;
    ToolFactory factory;
    factory.LoadTools({});
    EXPECT_TRUE(factory.GetSortedToolNames().empty());
    EXPECT_EQ(factory.GetRightTool("A"), nullptr);
    EXPECT_EQ(factory.GetLeftTool("A"), nullptr);
    EXPECT_EQ(factory.GetRemoteTool("A", true), nullptr);
    EXPECT_EQ(factory.GetRemoteTool("A", false), nullptr);
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    EXPECT_TRUE(log.Has(std::string("W: The tool catalogue \"Toolchain.xml") + c.reason)) << log.Text();
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
    // The file is only read.
    EXPECT_EQ(TestSupport::ReadFileBytes(File()), c.bytes);
  }
  // The same folder with a sound catalogue: what the cases lacked was the
  // catalogue, not the way to it.
  TestSupport::WriteFileBytes(File(), whole);
  TestSupport::LogCapture log;
  ToolFactory factory;
  factory.LoadTools({});
  EXPECT_NE(factory.GetRightTool("A"), nullptr);
  EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
}

// Generic classes every tool of the shipped catalogue carries.
const std::vector<std::string> k_generic = {"DefaultToolDevices",    "DefaultToolMenuAction", "DefaultToolObjectMover",
                                            "LinePointerComponent",  "TeleportComponent",     "SwipeControlComponent",
                                            "MovementComponent",     "VoiceControlComponent", "RadialMenuComponent"};

// Runs the check in a child with a generous time limit: a load that does
// not end is a failure, not a hung test run.
void ExpectInChild(const std::function<std::string()>& check, unsigned seconds) {
  TestSupport::TempDir dir;
  const fs::path errors = dir / "child.err";
  const ForkRun child = RunForked(
      [&] {
        const std::string problem = check();
        std::fprintf(stderr, "%s", problem.c_str());
        return problem.empty() ? k_childPassed : k_childMismatch;
      },
      seconds, errors);
  const std::string err = TestSupport::ReadFileBytes(errors);
  EXPECT_TRUE(child.exited && child.code == k_childPassed) << child.Describe() << "\n" << err;
  EXPECT_FALSE(SanitizerSpoke(err)) << err;
  EXPECT_LT(child.maxResidentKiB, k_childMemoryKiB);
}

TEST(LargeCatalogueTest, TenThousandToolsLoad) {
  constexpr int k_tools = 10000;
  ExpectInChild(
      [] {
        std::vector<TestSupport::TestToolEntry> entries;
        for (int i = 0; i < k_tools; ++i) {
          char name[16];
          std::snprintf(name, sizeof name, "T%05d", i);
          // Orders run against the names, so the list's order is the
          // factory's doing.
          entries.push_back({name, "", "", "", k_tools - i, {k_generic[i % 9], k_generic[(i + 4) % 9]}});
        }
        ToolFactory factory;
        factory.LoadToolsFromText({}, TestSupport::CatalogueXml(entries), k_fileName);
        const auto names = factory.GetSortedToolNames();
        if (names.size() != std::size_t{k_tools}) return "listed " + std::to_string(names.size()) + " tools";
        for (int i = 0; i < k_tools; ++i) {
          const auto& [name, order] = names[static_cast<std::size_t>(i)];
          const TestSupport::TestToolEntry& entry = entries[static_cast<std::size_t>(k_tools - 1 - i)];
          if (name != entry.name || order != entry.order) return "list place " + std::to_string(i) + " holds " + name;
          for (const auto& tool : {factory.GetRightTool(name), factory.GetLeftTool(name),
                                   factory.GetRemoteTool(name, true), factory.GetRemoteTool(name, false)}) {
            if (!tool || tool->priorityList.size() != 2) return name + " lacks a tool or its two components";
          }
        }
        return std::string();
      },
      60);
}

TEST(LargeCatalogueTest, OneToolOfTenThousandComponentsLoads) {
  constexpr int k_components = 10000;
  ExpectInChild(
      [] {
        std::string xml = "<tools><tool name=\"Many\">";
        // Per class, the last element with it is the one the tool keeps.
        std::map<std::string, std::pair<int, bool>> last;
        for (int i = 0; i < k_components; ++i) {
          const std::string& className = k_generic[static_cast<std::size_t>(i * 7 + i / 9) % 9];
          const bool queue = (i / 3) % 2 == 0;
          xml += "<component class=\"" + className + "\" inputmode=\"" + (queue ? "queue" : "always") +
                 "\" priority=\"" + std::to_string(i) + "\"/>";
          last[className] = {i, queue};
        }
        xml += "</tool></tools>";
        ToolFactory factory;
        factory.LoadToolsFromText({}, xml, k_fileName);
        ClassSlots slots;
        for (const auto& tool : {factory.GetRightTool("Many"), factory.GetLeftTool("Many"),
                                 factory.GetRemoteTool("Many", true), factory.GetRemoteTool("Many", false)}) {
          if (!tool) return std::string("a tool is missing");
          if (tool->priorityList.size() != last.size())
            return "the tool holds " + std::to_string(tool->priorityList.size()) + " components";
          for (const auto& [className, kept] : last) {
            const ClassSlots::Where* where = slots.Find(className);
            const Tool::ComponentPtr& component = tool->components.at(where->slot);
            const std::int32_t mode = kept.second ? ToolComponent::k_queue : ToolComponent::k_always;
            if (!component || typeid(*component).name() != where->type || component->priority != kept.first ||
                component->inputMode != mode)
              return className + " is not the last one given";
          }
        }
        return std::string();
      },
      60);
}

TEST(LargeCatalogueTest, MegabyteAttributeValuesComeBackUnchanged) {
  ExpectInChild(
      [] {
        // Printable text with markup characters, line breaks and tabs
        // (written escaped), and two- and three-byte UTF-8 characters.
        const auto text = [](std::uint64_t seed) {
          const std::string raw = TestSupport::PseudoRandomBytes(std::size_t{1} << 20, seed);
          static const char* const k_pieces[] = {"<", ">", "&", "\"", "'", "\n", "\t", "\xc3\xa9", "\xe2\x82\xac", " "};
          std::string out;
          for (unsigned char byte : raw) {
            if (out.size() >= (std::size_t{1} << 20)) break;
            if (byte < 40) {
              out += k_pieces[byte % 10];
            } else {
              out += static_cast<char>('0' + byte % 75);
            }
          }
          return out;
        };
        TestSupport::TestToolEntry entry{text(1), text(2), text(3), text(4), 5, {"DefaultToolDevices"}};
        const std::string voice = text(5);
        std::string xml = TestSupport::CatalogueXml({entry});
        const std::string open = "<tool ";
        xml.insert(xml.find(open) + open.size(), "voiceCmd=\"" + TestSupport::XmlAttribute(voice) + "\" ");
        ToolFactory factory;
        factory.LoadToolsFromText({}, xml, k_fileName);
        const auto names = factory.GetSortedToolNames();
        if (names.size() != 1 || names[0].first != entry.name) return std::string("the long name is not listed");
        for (const auto& tool : {factory.GetRightTool(entry.name), factory.GetLeftTool(entry.name),
                                 factory.GetRemoteTool(entry.name, true), factory.GetRemoteTool(entry.name, false)}) {
          if (!tool) return std::string("a tool is missing");
          if (tool->name != entry.name || tool->voiceCommand != voice) return std::string("name or voice differ");
          std::string icon, displayName, description;
          tool->GetIconDisplayNameDescription(icon, displayName, description);
          if (icon != entry.icon || displayName != entry.displayName || description != entry.description)
            return std::string("icon, display name or description differ");
          if (tool->priorityList.size() != 1) return std::string("the component is missing");
        }
        return std::string();
      },
      60);
}

}  // namespace
