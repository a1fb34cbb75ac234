// The GUI loader against screens and a colour theme that
// scripts/gui_screens.py writes into a temp folder, with the expectations it
// works out from the format's rules alone: the class table, proxies
// (colours, texture coordinates, radius, textures), the class-specific
// settings, layout values and nesting, the colour theme, the refusals
// (missing file, no "body", malformed XML), the registered actors, and a
// loaded screen drawn into an sRGB target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <GL/glew.h>
#include <json/json.h>
#include <pugixml.hpp>

#include "guiscreens.h"
#include "vfframework/meshdrawtestsupport.h"
#include "vfframework/shadertestsupport.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguiactors.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguidoubleslider.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguielementclasses.h"
#include "vfframework/vfgui/vfguihistogram.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguimultislider.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguiseekbar.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfgui/vfguitimeline.h"
#include "vfframework/vfgui/vfguitrianglemesh.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfscene/vfquaddrawable.h"
#include "vfframework/vftexture/vftexturemanager.h"

namespace {

using VF::GUI::Element;

// The generated folder, made once per program; the loader reads it as a
// resource folder below the system temp folder.
struct Fixtures {
  TestSupport::TempDir dir;
  std::string guiDirectory;  // relative to the search path, ending in "/"
  Json::Value expected;
  // Stays false when the script fails or expected.json does not parse. SetUp checks it, so either
  // failure shows up as one clear message in each fixture test.
  bool ready = false;
};

// Destroyed at exit, which removes the folder.
Fixtures& GetFixtures() {
  static Fixtures fixtures;
  // A static initialised by a lambda runs its body once, on the first call, after fixtures has
  // been constructed. The value of made carries no result, as true is returned even if the JSON
  // did not parse; readiness is held in fixtures.ready.
  static const bool made = [] {
    const std::string command = TestSupport::ShellQuote(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/gui_screens.py") +
                                " " + TestSupport::ShellQuote(fixtures.dir.Path().string());
    if (TestSupport::RunCommand(command) != 0) return false;
    // The search path is the parent of the temp folder, and guiDirectory is the folder's own name.
    // For a folder /tmp/abc the path added is /tmp and guiDirectory becomes "abc/"; the trailing
    // slash is needed because file names and subfolders are appended directly.
    VF::FileSystem::AddResourcesSearchPath(fixtures.dir.Path().parent_path());
    fixtures.guiDirectory = fixtures.dir.Path().filename().string() + "/";
    std::ifstream json(fixtures.dir / "expected.json");
    Json::CharReaderBuilder builder;
    std::string errors;
    fixtures.ready = Json::parseFromStream(builder, json, &fixtures.expected, &errors);
    return true;
  }();
  static_cast<void>(made);
  return fixtures;
}

glm::vec4 Vec4(const Json::Value& value) {
  return {value[0].asFloat(), value[1].asFloat(), value[2].asFloat(), value[3].asFloat()};
}

glm::vec2 Vec2(const Json::Value& value) { return {value[0].asFloat(), value[1].asFloat()}; }

// Colour components are raised to the power 2.2 and alpha passes through unchanged: (0.5, 0.5,
// 0.5, 0.5) becomes about (0.218, 0.218, 0.218, 0.5). Expectations for RenderProxy::GetColor go
// through this when they start from a theme or SetColor value.
glm::vec4 Linear(const glm::vec4& srgb) {
  return {std::pow(srgb.x, 2.2f), std::pow(srgb.y, 2.2f), std::pow(srgb.z, 2.2f), srgb.w};
}

void ExpectNear(const glm::vec4& actual, const glm::vec4& expected, float tolerance, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
}

// The class each registered actor name must create.
const std::type_info& ActorClassFor(const std::string& name) {
  // Holds pointers because std::type_info cannot be copied. Two names share
  // HighlightGrowButtonActor, so the class alone does not identify the name an actor was created
  // under. A name that is not in the table makes at() throw, which fails the test.
  static const std::map<std::string, const std::type_info*> k_classes = {
      {"Default", &typeid(VF::GUI::DefaultActor)},
      {"SlidingButton", &typeid(VF::GUI::SlidingButtonActor)},
      {"HighlightGrowButton", &typeid(VF::GUI::HighlightGrowButtonActor)},
      {"VRSelectorButtom", &typeid(VF::GUI::HighlightGrowButtonActor)},
      {"NavBarButton", &typeid(VF::GUI::NavBarButtonActor)},
      {"TransparentBackgroundButton", &typeid(VF::GUI::TransparentBackgroundButtonActor)},
  };
  return *k_classes.at(name);
}

// Walks the loaded tree and the expected JSON in step. A failed ASSERT leaves only the current
// call, so the caller still goes on to the element's siblings. The path grows with the depth and
// is put into SCOPED_TRACE, which makes a failure deep in a screen traceable to its element.
void CompareTree(const Element& element, const Json::Value& expected, const std::string& path) {
  const std::string where = path + "/" + expected["name"].asString();
  SCOPED_TRACE(where);
  EXPECT_EQ(element.GetName(), expected["name"].asString());
  const VF::RenderProxy& proxy = element.GetProxy();
  EXPECT_EQ(proxy.GetMesh() != nullptr, expected["mesh"].asBool());
  EXPECT_EQ(proxy.GetMaterial() != nullptr, expected["material"].asBool());
  ASSERT_NE(element.GetActor(), nullptr);
  const VF::GUI::Actor& actor = *element.GetActor();
  // typeid on a reference to a polymorphic object gives the dynamic class, so an actor of a
  // derived or sibling class does not pass.
  EXPECT_EQ(typeid(actor), ActorClassFor(expected["actor"].asString())) << expected["actor"].asString();
  EXPECT_TRUE(actor.IsEnabled());

  const Json::Value& layout = expected["layout"];
  // Sizes are asserted before indexing, since the loop runs over the expected count and would read
  // past a shorter m_layout. Order matters too: layout values are compared position by position,
  // and a later value can override an earlier one.
  ASSERT_EQ(element.m_layout.size(), layout.size());
  for (Json::ArrayIndex i = 0; i < layout.size(); ++i) {
    EXPECT_EQ(static_cast<int>(element.m_layout[i].side), layout[i][0].asInt()) << "layout value " << i;
    EXPECT_EQ(static_cast<int>(element.m_layout[i].unit), layout[i][1].asInt()) << "layout value " << i;
    EXPECT_FLOAT_EQ(element.m_layout[i].value, layout[i][2].asFloat()) << "layout value " << i;
  }

  // Elements without a "proxy" entry have just the presence of mesh and material checked above.
  if (expected.isMember("proxy")) {
    const Json::Value& settings = expected["proxy"];
    // The expected colour is compared as it stands, so the JSON must already hold the linear form
    // that GetColor returns, unlike the "colours" entries, which are theme values before
    // conversion.
    ExpectNear(proxy.GetColor(), Vec4(settings["color"]), 1e-5f, "colour");
    EXPECT_EQ(proxy.GetUV0(), Vec2(settings["uv0"]));
    EXPECT_EQ(proxy.GetUVT(), Vec2(settings["uvt"]));
    EXPECT_FLOAT_EQ(proxy.GetRadius(), settings["radius"].asFloat());
    ASSERT_NE(proxy.GetMaterial(), nullptr);
    const auto& textures = proxy.GetMaterial()->GetTextures();
    ASSERT_EQ(textures.size(), settings["textures"].asUInt());
    const std::string textureName = GetFixtures().expected["textures"][0].asString();
    for (const VF::TexturePtr& texture : textures) {
      // Compares handles, not pixels: each texture slot must hold the very texture the manager
      // returns for the first expected name.
      EXPECT_EQ(texture, TextureManager::GetInstance().GetTexture(textureName, false));
    }
  }

  const Json::Value& children = expected["children"];
  ASSERT_EQ(element.m_children.size(), children.size());
  for (Json::ArrayIndex i = 0; i < children.size(); ++i) CompareTree(*element.m_children[i], children[i], where);
}

class GuiLoaderTest : public MeshDrawTestSupport::DrawTest {
 protected:
  // The order matters: the base class sets up drawing first, then the fixtures are made or reused.
  // A fatal failure here makes gtest skip the test body. The loader is a singleton whose folder
  // several tests change, so the directory is set again before each test rather than once for the
  // program.
  void SetUp() override {
    MeshDrawTestSupport::DrawTest::SetUp();
    ASSERT_TRUE(GetFixtures().ready) << "gui_screens.py did not write the screens";
    GUILoader::GetInstance().SetGUIDirectory(GetFixtures().guiDirectory);
  }

  static const Json::Value& Expected() { return GetFixtures().expected; }
  static std::unique_ptr<Element> Load(const std::string& name) { return GUILoader::GetInstance().LoadDOC(name); }
};

TEST_F(GuiLoaderTest, ScreensBuildTheTreesTheFormatDescribes) {
  for (const char* name : {"classes.xml", "proxies.xml", "layout.xml", "settings.xml", "deep.xml"}) {
    SCOPED_TRACE(name);
    const std::unique_ptr<Element> root = Load(name);
    ASSERT_NE(root, nullptr);
    // The mark is expected on the element LoadDOC returns, which stands for the file's "body".
    EXPECT_TRUE(root->m_isRoot);
    CompareTree(*root, Expected()["screens"][name], "");
  }
}

TEST_F(GuiLoaderTest, EachClassNameBuildsItsElementClass) {
  // Classes whose element class is not built yet make plain elements.
  const std::map<std::string, const std::type_info*> k_classes = {
      {"Static", &typeid(Element)},
      {"Label", &typeid(VF::GUI::Label)},
      {"Button", &typeid(VF::GUI::Button)},
      {"DraggableWindow", &typeid(VF::GUI::DraggableWindow)},
      {"CheckBox", &typeid(VF::GUI::CheckBox)},
      {"Draggable", &typeid(VF::GUI::Draggable)},
      {"RadioButton", &typeid(VF::GUI::RadioButton)},
      {"TriangleMesh", &typeid(VF::GUI::TriangleMesh)},
      {"Slider", &typeid(VF::GUI::Slider)},
      {"ScrubbingSlider", &typeid(VF::GUI::ScrubbingSlider)},
      {"DoubleSlider", &typeid(VF::GUI::DoubleSlider)},
      {"DoubleScrubbingSlider", &typeid(VF::GUI::DoubleScrubbingSlider)},
      {"MultiSlider", &typeid(VF::GUI::MultiSlider)},
      {"MultiScrubbingSlider", &typeid(VF::GUI::MultiScrubbingSlider)},
      {"Timeline", &typeid(VF::GUI::Timeline)},
      {"ScrollWindow", &typeid(VF::GUI::ScrollWindow)},
      {"ScrollWindowNoDrag", &typeid(VF::GUI::ScrollWindowNoDrag)},
      {"Histogram", &typeid(VF::GUI::Histogram)},
      {"SeekBar", &typeid(VF::GUI::SeekBar)},
      {"Bogus", &typeid(Element)},
      {"button", &typeid(Element)},
      {"None", &typeid(Element)},
  };
  // Ties the table to the registry so that a newly registered class cannot go untested. The table
  // has 22 rows, three more than the registry, which therefore must hold 19 names. "Bogus" and
  // "button" are among the extra rows, as the loader reports both as unknown; the second shows
  // that names are case-sensitive.
  EXPECT_EQ(VF::GUI::GetElementClasses().size() + 3, k_classes.size()) << "a class name without a row here";
  const std::unique_ptr<Element> root = Load("classes.xml");
  ASSERT_NE(root, nullptr);
  for (const auto& [name, type] : k_classes) {
    const Element* element = root->FindChild("class_" + name);
    ASSERT_NE(element, nullptr) << name;
    // Dereferencing gives the dynamic class, so a Slider built where a ScrubbingSlider is wanted
    // fails even if one derives from the other.
    EXPECT_EQ(typeid(*element), *type) << name;
  }
  // The body of a screen can have a class of its own, with that class's settings: here the root
  // itself is a Button with an action.
  const std::unique_ptr<Element> button = Load("buttonroot.xml");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(typeid(*button), typeid(VF::GUI::Button));
  EXPECT_EQ(static_cast<VF::GUI::Button&>(*button).m_action, "Go");
}

TEST_F(GuiLoaderTest, EveryProblemOfAScreenIsLoggedOnceAtErrorLevel) {
  struct Case {
    const char* file;
    std::vector<std::string> lines;  // each logged exactly once
  };
  // Each entry lists all the errors its file may cause. deep.xml expects a single line for its
  // excessive nesting, and an empty list means the file must load without any error.
  const Case k_cases[] = {
      {"classes.xml", {"unknown class \"Bogus\"", "unknown class \"button\""}},
      {"proxies.xml",
       {"E: Unknown color variable Nope found while parsing GUI XML.",
        "E: Unknown color variable Short found while parsing GUI XML."}},
      {"deep.xml", {"nest deeper than 256 levels"}},
      {"layout.xml", {}},
      {"settings.xml", {}},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.file);
    // Created anew for each file, so the counts below start at zero and cover this load alone.
    TestSupport::LogCapture log;
    EXPECT_NE(Load(c.file), nullptr);
    // Together with the check that each listed line occurs once, this total rules out errors that
    // are not listed: two "E: " lines and two listed texts leave no room for a third.
    EXPECT_EQ(log.Count("E: "), c.lines.size()) << log.Text();
    EXPECT_EQ(log.Count("\nFile:"), c.lines.size()) << "every error has its source-location line";
    for (const std::string& line : c.lines) EXPECT_EQ(log.Count(line), 1u) << line << "\n" << log.Text();
  }
}

TEST_F(GuiLoaderTest, FilesThatCannotBeUsedGiveNullAndOneErrorLine) {
  struct Case {
    const char* file;
    std::vector<std::string> inLine;
  };
  // The parse error names the file with its folder, while the missing-file line gives just the
  // name passed to LoadDOC.
  const std::string folder = GetFixtures().guiDirectory;
  const Case k_cases[] = {
      {"absent.xml", {"E: Missing file: absent.xml\n"}},
      {"nobody.xml", {"E: No root node in document!", "nobody.xml"}},
      // Cut short after "body" began: refused, not built from the part read.
      {"malformed.xml", {"E: GUI file " + folder + "malformed.xml does not parse: ", " at byte "}},
  };
  for (const Case& c : k_cases) {
    SCOPED_TRACE(c.file);
    TestSupport::LogCapture log;
    EXPECT_EQ(Load(c.file), nullptr);
    EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
    EXPECT_EQ(log.Count("\nFile:"), 1u) << log.Text();
    const std::vector<std::string> lines = TestSupport::NonEmptyLines(log.Text());
    std::string errorLine;
    for (const std::string& line : lines) {
      // Picks the error out of the info lines that surround it. The newline is put back because
      // the split removed it, so an expected part ending in "\n", as for absent.xml, also demands
      // that nothing follows the file name.
      if (line.rfind("E: ", 0) == 0) errorLine = line + "\n";
    }
    for (const std::string& part : c.inLine) EXPECT_NE(errorLine.find(part), std::string::npos) << part;
    // Both info lines are expected even for files that cannot be used, which means they are logged
    // whatever the outcome of the load.
    EXPECT_TRUE(log.Has("I: GUILoader::LoadDOC Reading GUI xml file: " + std::string(c.file)));
    EXPECT_TRUE(log.Has("I: Reading SchemeFile: " + std::string(c.file)));
  }
}

TEST_F(GuiLoaderTest, TheMalformedFixtureIsRefusedByAnotherParserToo) {
  // Python's expat is the independent judge that the fixture is broken.
  const std::string command = TestSupport::ShellQuote(VOXMIRA_PYTHON) +
                              " -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' " +
                              TestSupport::ShellQuote((GetFixtures().dir / "malformed.xml").string()) + " 2>/dev/null";
  // ElementTree raises an exception on malformed XML, and an uncaught exception makes Python exit
  // with a non-zero status. Its traceback goes to /dev/null to keep the test output short.
  EXPECT_NE(TestSupport::RunCommand(command), 0);
}

TEST_F(GuiLoaderTest, TheRootFillsTheCanvasWhateverBodySays) {
  // layout.xml's body has left.abs 0.5 of its own; the four edge values come
  // after it and win.
  const std::unique_ptr<Element> root = Load("layout.xml");
  ASSERT_NE(root, nullptr);
  // The first two values are the canvas half height and half width, in that order, followed by its
  // size in pixels: 300 by 200 has the ratio 1.5. The root must therefore come out with a half
  // size of 1.5 by 1.0 around the origin; had the body's own left.abs of 0.5 won, the centre would
  // have moved.
  const VF::GUI::LayoutInfo info{1.0f, 1.5f, 300, 200, 0.75f, 0.75f};
  root->Update(info, 0.0f, true);
  EXPECT_FLOAT_EQ(root->m_centre.x, 0.0f);
  EXPECT_FLOAT_EQ(root->m_centre.y, 0.0f);
  EXPECT_FLOAT_EQ(root->m_halfSize.x, 1.5f);
  EXPECT_FLOAT_EQ(root->m_halfSize.y, 1.0f);
}

TEST_F(GuiLoaderTest, LoadedScreensLayOutAsTheIndependentModelSays) {
  // The layout tests' generated screens, written as GUI XML by our script;
  // the model is given the same tree with the root's appended edge values.
  TestSupport::TempDir jsonFolder;
  ASSERT_FALSE(GuiScreens::MakeScreens(jsonFolder.Path()).empty());
  const std::string subfolder = "layoutscreens";
  const std::filesystem::path folder = GetFixtures().dir / subfolder;
  // Second of two script runs: MakeScreens has written the layout screens as JSON, and this one
  // turns them into pairs of stem.xml for the loader and stem.json for the model. Output is
  // captured so that a failing script's message appears in the assertion.
  const std::string command = TestSupport::ShellQuote(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(GuiScreens::Script("gui_screens.py")) +
                              " --from-layout-screens " + TestSupport::ShellQuote(jsonFolder.Path().string()) + " " +
                              TestSupport::ShellQuote(folder.string());
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // The folder also holds the JSON halves of the pairs, which are read through the stem of their
    // XML file.
    if (entry.path().extension() != ".xml") continue;
    const std::string stem = entry.path().stem().string();
    SCOPED_TRACE(stem);
    const Json::Value screen = GuiScreens::ParseJson(TestSupport::ReadFileBytes(folder / (stem + ".json")));
    const Json::Value model = GuiScreens::RunModel(folder / (stem + ".json"));
    // The subfolder lies inside the generated GUI folder, so the name passed to the loader is
    // relative to that folder.
    const std::unique_ptr<Element> root = Load(subfolder + "/" + stem + ".xml");
    ASSERT_NE(root, nullptr);
    root->Update(GuiScreens::InfoOf(screen), 0.0f, true);
    const std::vector<Element*> elements = GuiScreens::PreOrder(root.get());
    const Json::Value& expected = model["elements"];
    ASSERT_EQ(elements.size(), expected.size());
    for (Json::ArrayIndex i = 0; i < expected.size(); ++i) {
      const Element& element = *elements[i];
      const Json::Value& want = expected[i];
      EXPECT_EQ(element.GetName(), want["name"].asString());
      // The model does not lay out an element it marks as kept, so its name is compared and its
      // numbers are not.
      if (want["kept"].asBool()) continue;
      const std::pair<const char*, glm::vec2> k_fields[] = {{"halfSize", element.m_halfSize},
                                                            {"centre", element.m_centre},
                                                            {"halfSizePixels", element.m_halfSizePixels},
                                                            {"screenAnchor", element.m_screenAnchor}};
      for (const auto& [field, value] : k_fields) {
        for (int axis = 0; axis < 2; ++axis) {
          const double expected = want[field][axis].asDouble();
          // Relative above 1 and absolute below: an expected 150 pixels allows 0.0015, an expected
          // 0.5 allows 1e-5. A fixed bound would be too tight for float pixel sizes in the
          // hundreds.
          EXPECT_NEAR(value[axis], expected, 1e-5 * std::max(1.0, std::fabs(expected)))
              << want["name"].asString() << " " << field << "[" << axis << "]";
        }
      }
    }
    ++compared;
  }
  // Without this, a folder with no XML files would pass with nothing compared.
  EXPECT_GT(compared, 0);
}

// Records what the loader hands each class, then builds as before.
class SettingsRecorder {
 public:
  // The registry is copied before any entry is wrapped, so m_saved holds the original creators.
  SettingsRecorder() : m_saved(VF::GUI::GetElementClasses()) {
    for (auto& [name, entry] : VF::GUI::GetElementClasses()) {
      // Copied by value into the closure because entry.create is overwritten on the next line;
      // reading it through a reference would make the wrapper call itself without end.
      auto create = entry.create;
      entry.create = [this, create](const VF::GUI::ElementSettings& settings) {
        // Keyed by the element's name, not its class, so the names in a recorded screen must
        // differ: a second element with the same name would overwrite the first one's settings.
        m_seen[settings.name] = settings;
        return create(settings);
      };
    }
  }
  // Puts the whole registry back. The wrapped creators hold a pointer to this object, so they must
  // not stay registered after it is gone, or the next load in another test would write through a
  // dangling pointer.
  ~SettingsRecorder() { VF::GUI::GetElementClasses() = m_saved; }
  // A copy would restore the registry a second time, while the wrappers would still record into
  // the original object.
  SettingsRecorder(const SettingsRecorder&) = delete;
  SettingsRecorder& operator=(const SettingsRecorder&) = delete;

  std::map<std::string, VF::GUI::ElementSettings> m_seen;

 private:
  std::map<std::string, VF::GUI::ElementClass> m_saved;
};

TEST_F(GuiLoaderTest, EachClassIsGivenItsAttributesWithTheirDefaults) {
  // Has to exist before Load, since creators are wrapped in its constructor, and lives until the
  // end of the test, when the registry is restored.
  SettingsRecorder recorder;
  ASSERT_NE(Load("settings.xml"), nullptr);
  const Json::Value& all = Expected()["settings"];
  for (const std::string& name : all.getMemberNames()) {
    SCOPED_TRACE(name);
    // Looked up with count first, because operator[] on a missing name would insert default
    // settings, and the comparisons below could then pass for some fields.
    ASSERT_EQ(recorder.m_seen.count(name), 1u);
    const VF::GUI::ElementSettings& seen = recorder.m_seen[name];
    const Json::Value& expected = all[name];
    EXPECT_EQ(seen.action, expected["action"].asString());
    EXPECT_EQ(seen.argument, expected["argument"].asString());
    EXPECT_EQ(seen.checked, expected["checked"].asBool());
    EXPECT_FLOAT_EQ(seen.seconds, expected["seconds"].asFloat());
    EXPECT_FLOAT_EQ(seen.min, expected["min"].asFloat());
    EXPECT_FLOAT_EQ(seen.max, expected["max"].asFloat());
    EXPECT_FLOAT_EQ(seen.increment, expected["increment"].asFloat());
    EXPECT_FLOAT_EQ(seen.minIncrement, expected["minIncrement"].asFloat());
    EXPECT_FLOAT_EQ(seen.minDecrement, expected["minDecrement"].asFloat());
    EXPECT_FLOAT_EQ(seen.maxIncrement, expected["maxIncrement"].asFloat());
    EXPECT_FLOAT_EQ(seen.maxDecrement, expected["maxDecrement"].asFloat());
    EXPECT_FLOAT_EQ(seen.internalLengthPt, expected["internalLengthPt"].asFloat());
    EXPECT_EQ(seen.direction, expected["direction"].asString());
    EXPECT_FLOAT_EQ(seen.firstWidth, expected["firstWidth"].asFloat());
    // Alignment and text are compared just for the elements whose expectation lists them.
    if (expected.isMember("alignment")) {
      EXPECT_EQ(seen.alignment, expected["alignment"].asInt());
      EXPECT_EQ(seen.text, expected["text"].asString());
    }
  }
}

TEST_F(GuiLoaderTest, ThemeColoursAreReadAndBadVariablesDroppedAlone) {
  GUILoader& loader = GUILoader::GetInstance();
  {
    TestSupport::LogCapture log;
    // SetUp has already read this theme through SetGUIDirectory, outside any capture. Reading it
    // again here brings its errors into the log under test.
    loader.LoadColorVariables();
    const Json::Value& dropped = Expected()["dropped"];
    EXPECT_EQ(log.Count("E: "), dropped.size()) << log.Text();
    for (const Json::Value& name : dropped) {
      // With the total above equal to the number of dropped names, one line for each name means no
      // good variable was reported along with the bad ones.
      EXPECT_EQ(log.Count("E: Color variable " + name.asString() + " in "), 1u) << log.Text();
    }
  }
  const Json::Value& colours = Expected()["colours"];
  for (const std::string& name : colours.getMemberNames()) {
    TestSupport::LogCapture log;
    ExpectNear(loader.GetColorVariable(name), Vec4(colours[name]), 1e-6f, name);
    // A lookup that succeeds must be silent, so a fresh capture is used for each name.
    EXPECT_EQ(log.Text(), "") << name;
  }
  // Names with unusable values behave at lookup just like "Nope", a name with no value: the result
  // is all zeros, alpha included, plus one error. The wording ends in "requested", unlike the
  // message for unknown variables met while parsing a screen.
  for (const std::string name : {"Short", "Word", "Empty", "Skipped", "Nope"}) {
    TestSupport::LogCapture log;
    EXPECT_EQ(loader.GetColorVariable(name), glm::vec4(0.0f)) << name;
    EXPECT_EQ(log.Count("E: Unknown color variable " + name + " requested.\n"), 1u) << log.Text();
  }
}

TEST_F(GuiLoaderTest, VariableTextsOutliveAReloadWithoutThem) {
  GUILoader& loader = GUILoader::GetInstance();
  // Moves to a folder whose theme has no "Button". Direct lookups must follow the new theme and
  // give zero, yet a screen loaded afterwards still resolves a variable from the earlier one. The
  // two paths thus differ on purpose in this test, and merging them into a single table that is
  // cleared on reload would break it.
  loader.SetGUIDirectory(GetFixtures().guiDirectory + "other/");
  {
    TestSupport::LogCapture log;
    EXPECT_EQ(loader.GetColorVariable("Button"), glm::vec4(0.0f));
    EXPECT_TRUE(log.Has("Unknown color variable Button requested."));
  }
  TestSupport::LogCapture log;
  const std::unique_ptr<Element> root = loader.LoadDOC("stale.xml");
  ASSERT_NE(root, nullptr);
  // A colour that could not be resolved would log an error during the load, so silence here
  // belongs to the expectation as much as the colour below.
  EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
  const Element* stale = root->FindChild("stale");
  ASSERT_NE(stale, nullptr);
  ExpectNear(stale->GetProxy().GetColor(), Vec4(Expected()["stale"]), 1e-5f, "stale");
}

TEST_F(GuiLoaderTest, AMissingThemeIsSilentAndABrokenOneIsRefused) {
  GUILoader& loader = GUILoader::GetInstance();
  {
    TestSupport::LogCapture log;
    loader.SetGUIDirectory(GetFixtures().guiDirectory + "nothing-here/");
    // Checked before the lookup on the next line, because that lookup may log an error of its own.
    // The zero colour shows that the previous folder's value was dropped although no new theme was
    // found.
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(loader.GetColorVariable("Transparent"), glm::vec4(0.0f));
  }
  TestSupport::LogCapture log;
  // SetGUIDirectory itself reads the theme, so the parse error appears here without a call to
  // LoadColorVariables.
  loader.SetGUIDirectory(GetFixtures().guiDirectory + "broken/");
  EXPECT_EQ(log.Count("E: "), 1u) << log.Text();
  EXPECT_TRUE(log.Has("broken/_ColorVariables.xml does not parse: ")) << log.Text();
  // Nothing of the part before the cut is used.
  log.Clear();
  // The log was cleared first, so the parse error cannot be mistaken for the lookup's message.
  EXPECT_EQ(loader.GetColorVariable("Button"), glm::vec4(0.0f));
  EXPECT_TRUE(log.Has("Unknown color variable Button requested."));
}

TEST_F(GuiLoaderTest, TheShippedThemeAndCheckBoxTemplateLoadCleanly) {
  // The packed theme against the source file as Python's parser reads it.
  const std::string command =
      TestSupport::ShellQuote(VOXMIRA_PYTHON) +
      " -c 'import sys, json, xml.etree.ElementTree as E; "
      "print(json.dumps({c.get(\"name\"): [float(v) / 255 for v in c.get(\"value\").split(\",\")[:4]] "
      "for c in E.parse(sys.argv[1]).getroot()}))' " +
      TestSupport::ShellQuote(std::string(VOXMIRA_RESOURCES_DIR) + "/Menus/_ColorVariables.xml");
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  // Maps each name to its first four values divided by 255, so "255,0,51,255" is read as 1, 0,
  // 0.2, 1. These are the values GetColorVariable returns, without conversion to linear.
  const Json::Value theme = GuiScreens::ParseJson(output);

  TestSupport::LogCapture log;
  GUILoader& loader = GUILoader::GetInstance();
  // Leaves the generated folder for the shipped one. SetUp of the next test switches back.
  loader.SetGUIDirectory("Menus/");
  for (const char* name : {"Button", "Transparent", "AccentDark"}) {
    ASSERT_TRUE(theme.isMember(name)) << name;
    ExpectNear(loader.GetColorVariable(name), Vec4(theme[name]), 1e-6f, name);
  }
  const std::unique_ptr<Element> row = loader.LoadDOC("CheckBoxTemplate.xml");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
  EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
  Element* box = row->FindChild("CheckBox");
  Element* label = row->FindChild("CheckBoxLabel");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_NE(box->GetProxy().GetMaterial(), nullptr);
  // The theme value is converted here, though not in the lookups above, because a proxy returns
  // its colour in linear form.
  ExpectNear(box->GetProxy().GetColor(), Linear(Vec4(theme["Button"])), 1e-5f, "box colour");
  // The box is square at the left of its row, the label beside it.
  row->Update(VF::GUI::LayoutInfo{1.0f, 1.0f, 512, 512, 0.75f, 0.75f}, 0.0f, true);
  EXPECT_NEAR(box->m_halfSize.x, box->m_halfSize.y, 1e-5f);
  // Two zero half sizes would also count as equal, so the square must have some extent as well.
  EXPECT_GT(box->m_halfSize.x, 0.0f);
  // The right edge of the box must lie strictly left of the label's left edge: a box at centre
  // -0.9 with half width 0.05 ends at -0.85, so the label has to start beyond that.
  EXPECT_LT(box->m_centre.x + box->m_halfSize.x, label->m_centre.x - label->m_halfSize.x);
}

// A final empty part is dropped, but just one: "a," gives one part and "a,b,," gives three, the
// last of them empty. Empty parts at the start or in the middle are kept, and so are spaces. These
// are the results of repeated std::getline calls, and callers that count the parts depend on them.
TEST(GuiLoaderSplitString, PartsFollowTheDelimiters) {
  struct Case {
    const char* text;
    std::vector<std::string> parts;
  };
  const Case k_cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a"}},
      {",a", {"", "a"}},
      {",", {""}},
      {"a,b,,", {"a", "b", ""}},
      {" 1 , 2 ", {" 1 ", " 2 "}},
  };
  for (const Case& c : k_cases) EXPECT_EQ(GUILoader::SplitString(c.text, ','), c.parts) << '"' << c.text << '"';
}

TEST(GuiQuadDrawable, CornersAndTextureCoordinatesRunTopDown) {
  VF::QuadDrawable quad;
  // The first argument is the texture origin and the second the extent, not the far corner: u runs
  // from 0.25 to 0.25 + 0.5 = 0.75 and v from 0.5 to 0.5 + 0.25 = 0.75. The smaller v belongs to
  // the top corners, where y is 1.
  quad.Build(glm::vec2(0.25f, 0.5f), glm::vec2(0.5f, 0.25f));
  ASSERT_EQ(quad.GetVertexCount(), 4);
  ASSERT_EQ(quad.GetIndexCount(), 6);
  // The stride has to match before the raw bytes are read as Vertex structs below; otherwise each
  // vertex after the first would be read from the wrong place.
  ASSERT_EQ(quad.GetStride(), static_cast<int>(sizeof(VF::QuadDrawable::Vertex)));
  const auto* vertices = reinterpret_cast<const VF::QuadDrawable::Vertex*>(quad.GetRawVertices());
  const float k_expected[4][5] = {
      {-1, -1, 0, 0.25f, 0.75f}, {-1, 1, 0, 0.25f, 0.5f}, {1, 1, 0, 0.75f, 0.5f}, {1, -1, 0, 0.75f, 0.75f}};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(vertices[i].m_position[k], k_expected[i][k]) << i;
    for (int k = 0; k < 2; ++k) EXPECT_FLOAT_EQ(vertices[i].m_uv[k], k_expected[i][3 + k]) << i;
  }
  const std::vector<std::uint16_t> indices(quad.GetRawShortIndices(), quad.GetRawShortIndices() + 6);
  // Two triangles, 0-2-1 and 0-3-2, share the diagonal from corner 0 to corner 2. Both run
  // counter-clockwise when seen with y up, so a change of order in one of them would make it
  // vanish under back-face culling.
  EXPECT_EQ(indices, (std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2}));
  EXPECT_EQ(quad.GetAttributeOffset(VF::Mesh::Attribute::Position), 0);
  // The texture coordinates follow three 4-byte position floats, hence 12. An attribute the quad
  // does not have is reported as -1.
  EXPECT_EQ(quad.GetAttributeOffset(VF::Mesh::Attribute::Uv), 12);
  EXPECT_EQ(quad.GetAttributeOffset(VF::Mesh::Attribute::Normal), -1);
}

TEST_F(GuiLoaderTest, ALoadedScreenDrawsItsColoursThroughTheSrgbPipeline) {
  const std::unique_ptr<Element> root = Load("draw.xml");
  ASSERT_NE(root, nullptr);
  constexpr int k_size = 64;
  MeshDrawTestSupport::Target target(k_size, GL_SRGB8_ALPHA8);
  // With this enabled, OpenGL encodes the linear shader output to sRGB when it writes to an sRGB
  // target; without it the linear values would be stored as they are and read back too dark. It is
  // disabled again after drawing so that the state does not leak into later tests.
  glEnable(GL_FRAMEBUFFER_SRGB);
  target.Clear(0, 0, 0, 0);
  const VF::GUI::LayoutInfo info{1.0f, 1.0f, k_size, k_size, 0.75f, 0.75f};
  root->Update(info, 0.0f, true);
  // Canvas units are clip coordinates for a square canvas of half height 1.
  root->Draw(glm::mat4(1.0f), true);
  glDisable(GL_FRAMEBUFFER_SRGB);
  const Json::Value& drawn = Expected()["drawn"];
  // The probes sit in the middle of each half of the 64-pixel target, at x 16 and x 48 with y 32,
  // away from the edges of the halves. A difference of one step out of 255 is accepted for
  // rounding.
  const struct {
    const char* name;
    int x;
  } k_probes[] = {{"left_half", k_size / 4}, {"right_half", 3 * k_size / 4}};
  for (const auto& probe : k_probes) {
    SCOPED_TRACE(probe.name);
    const std::vector<std::uint8_t> pixel = target.Pixel(probe.x, k_size / 2);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(pixel[i], drawn[probe.name][i].asInt(), 1) << "component " << i;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// --- actors -------------------------------------------------------------

TEST_F(GuiLoaderTest, RegisteredActorsActOnlyWhileHoveredAndEnabled) {
  const glm::vec4 button = Vec4(Expected()["colours"]["Button"]);
  const glm::vec4 transparent = Vec4(Expected()["colours"]["Transparent"]);
  const glm::vec4 preset(0.3f, 0.4f, 0.5f, 1.0f);
  const glm::vec2 halfSize(0.2f, 0.1f);
  const glm::vec2 centre(0.5f, -0.25f);
  // Grow scales the size. GrowBright also brightens to the theme's button colour, and
  // GrowBrightElseTheme sets a theme colour even when the actor does not act.
  enum Effect { Slide, Grow, GrowBright, GrowBrightElseTheme };
  const std::pair<const char*, Effect> k_actors[] = {{"SlidingButton", Slide},
                                                     {"HighlightGrowButton", Grow},
                                                     {"VRSelectorButtom", Grow},
                                                     {"NavBarButton", GrowBright},
                                                     {"TransparentBackgroundButton", GrowBrightElseTheme}};
  for (const auto& [name, effect] : k_actors) {
    // Runs through all eight combinations: bits 5, for example, is hovered and selected but not
    // enabled, so the actor must not act.
    for (const int bits : {0, 1, 2, 3, 4, 5, 6, 7}) {
      const bool hovered = (bits & 1) != 0;
      const bool enabled = (bits & 2) != 0;
      const bool selected = (bits & 4) != 0;
      SCOPED_TRACE(std::string(name) + " hovered " + std::to_string(hovered) + " enabled " +
                   std::to_string(enabled) + " selected " + std::to_string(selected));
      std::unique_ptr<VF::GUI::Actor> actor = GUILoader::GetInstance().CreateActor(name);
      ASSERT_NE(actor, nullptr);
      actor->SetEnabled(enabled);
      // Proxy, size and centre are new in each round because Update changes them in place; reusing
      // them would carry one case's growth or slide into the next.
      VF::RenderProxy proxy;
      proxy.SetColor(preset);
      glm::vec2 size = halfSize;
      glm::vec2 at = centre;
      actor->Update(0.016f, proxy, size, at, hovered, /*pressed=*/false, selected);

      const bool acts = hovered && enabled;
      glm::vec2 expectedSize = halfSize;
      glm::vec2 expectedCentre = centre;
      // The preset comes back in linear form even when the actor leaves it alone, as GetColor
      // converts what SetColor was given.
      glm::vec4 expectedColour = Linear(preset);
      // The slide is 0.3 of the half width: 0.3 * 0.2 = 0.06, so the centre moves from 0.5 to
      // 0.56. y stays as it was.
      if (effect == Slide && acts) expectedCentre.x += 0.3f * halfSize.x;
      // Size grows by 3 percent on both axes, here from (0.2, 0.1) to (0.206, 0.103), while the
      // centre stays.
      if (effect != Slide && acts) expectedSize *= 1.03f;
      // The factor applies to all four components before the conversion, which leaves alpha alone:
      // a button alpha of 1 is expected as 1.25, not clamped to 1.
      if ((effect == GrowBright || effect == GrowBrightElseTheme) && acts) expectedColour = Linear(button * 1.25f);
      // The preset is overwritten in this case. Selection counts only while the actor is not
      // acting; a hovered and enabled one shows the brightened colour whether selected or not.
      if (effect == GrowBrightElseTheme && !acts) expectedColour = Linear(selected ? button : transparent);
      EXPECT_NEAR(size.x, expectedSize.x, 1e-6f);
      EXPECT_NEAR(size.y, expectedSize.y, 1e-6f);
      EXPECT_NEAR(at.x, expectedCentre.x, 1e-6f);
      EXPECT_NEAR(at.y, expectedCentre.y, 1e-6f);
      ExpectNear(proxy.GetColor(), expectedColour, 1e-5f, "colour");
    }
  }
}

TEST_F(GuiLoaderTest, ActorsCreateFreshEnabledActorsOfTheirOwnClass) {
  for (const char* name :
       {"SlidingButton", "HighlightGrowButton", "VRSelectorButtom", "NavBarButton", "TransparentBackgroundButton"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<VF::GUI::Actor> actor = GUILoader::GetInstance().CreateActor(name);
    ASSERT_NE(actor, nullptr);
    // Disabled first to show that Create builds a new actor rather than copying this one: the
    // fresh actor must be enabled all the same.
    actor->SetEnabled(false);
    const std::unique_ptr<VF::GUI::Actor> fresh = actor->Create();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(typeid(*fresh), typeid(*actor));
    EXPECT_EQ(typeid(*fresh), ActorClassFor(name));
    EXPECT_TRUE(fresh->IsEnabled());
  }
  // Names must match exactly. The registered name ends in "Buttom", so this spelling is unknown
  // and yields null instead of a default actor.
  EXPECT_EQ(GUILoader::GetInstance().CreateActor("VRSelectorButton"), nullptr);
}

TEST_F(GuiLoaderTest, ASlideLastsOnlyWhileTheElementIsHovered) {
  const std::unique_ptr<Element> root = Load("classes.xml");
  ASSERT_NE(root, nullptr);
  Element* sliding = root->FindChild("class_Static");
  ASSERT_NE(sliding, nullptr);
  // The element keeps the actor the screen gave it, but its layout is replaced with absolute
  // values so that the expected centre can be worked out by hand.
  sliding->ClearLayout();
  sliding->AddLayoutValue(VF::GUI::LayoutSide::Left, VF::GUI::LayoutUnit::Abs, 0.2f);
  sliding->AddLayoutValue(VF::GUI::LayoutSide::Width, VF::GUI::LayoutUnit::Abs, 0.4f);
  sliding->AddLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Abs, 0.2f);
  sliding->AddLayoutValue(VF::GUI::LayoutSide::Height, VF::GUI::LayoutUnit::Abs, 0.2f);
  const VF::GUI::LayoutInfo info{1.0f, 1.0f, 100, 100, 0.75f, 0.75f};
  // Layout: x from -0.8 to -0.4, centre -0.6, half width 0.2.
  root->Update(info, 0.0f, true);
  EXPECT_NEAR(sliding->m_centre.x, -0.6f, 1e-6f);
  // Set by hand, as no input is simulated. It persists across the frames below until it is cleared
  // again.
  sliding->m_hovered[1] = true;
  for (int frame = 0; frame < 3; ++frame) {
    root->Update(info, 0.016f, true);
    // The slide starts from the laid-out centre each frame, so the result stays at -0.6 + 0.06 =
    // -0.54. If it were added to the previous frame's centre, the third frame would reach -0.42.
    EXPECT_NEAR(sliding->m_centre.x, -0.6f + 0.3f * 0.2f, 1e-6f) << "frame " << frame;
  }
  sliding->m_hovered[1] = false;
  // One update without hover is enough to return to the layout position, because nothing of the
  // slide is stored in the layout.
  root->Update(info, 0.016f, true);
  EXPECT_NEAR(sliding->m_centre.x, -0.6f, 1e-6f);
}

TEST_F(GuiLoaderTest, ASecondRegistrationReplacesThePrototype) {
  GUILoader& loader = GUILoader::GetInstance();
  TestSupport::LogCapture log;
  // The loader is a singleton and this test does not unregister the name, so it must be one that
  // no other test looks up.
  loader.RegisterActorClass<VF::GUI::SlidingButtonActor>("TestOnlyActor");
  EXPECT_TRUE(log.Has("I: Registered GUI actor TestOnlyActor class"));
  loader.RegisterActorClass<VF::GUI::NavBarButtonActor>("TestOnlyActor");
  const std::unique_ptr<VF::GUI::Actor> actor = loader.CreateActor("TestOnlyActor");
  ASSERT_NE(actor, nullptr);
  // The later registration wins. Keeping the first, as std::map::insert or emplace would do, makes
  // this fail.
  EXPECT_EQ(typeid(*actor), typeid(VF::GUI::NavBarButtonActor));
}

}  // namespace
