// The tool selection menu on a Core with GL and the real screen, opened by
// the navigation bar's "tools" action over a 20-tool catalogue: the grid
// against scripts/toolselection_grid.py (catalogue order, eight to a line,
// the step read from the template by xml.etree), each button's icon
// material, the per-frame colours and hand labels, presses of either
// pointer (sent as actions and as pointer events on the screen) putting the
// tool into that hand with the toolbars following, "close_menu" and the
// menu coming back, unknown actions, missing icons and empty catalogues;
// and the drawn menu with every tool's name read by tesseract where the
// model puts it, its tints and hand marks.
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "menuscreentest.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "menustates/toolselectionmenustate.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/testtools.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "virtualdisplay/displaycoretest.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using Entry = TestSupport::TestToolEntry;
using VF::GUI::Element;

constexpr const char* k_icon = "nav_tools.pvr";
constexpr const char* k_otherIcon = "nav_settings.pvr";
constexpr std::uint64_t k_navigationLayer = 2;
constexpr std::uint64_t k_screenLayer = 1;

// Twenty listed tools and the selector, which is never offered. The orders
// are not the names' order and two tools share one (the name decides), so
// the grid's order is the catalogue's sort, not the file's.
std::vector<Entry> Catalogue() {
  struct Tool {
    const char* name;
    const char* display;
    int order;
  };
  const Tool tools[20] = {
      {"CountingTool", "Counting", 5},   {"RoiTool", "Region", 19},        {"SWCTool", "Neuron", 3},
      {"transformTool", "Transform", 0}, {"MeshCorrectorTool", "Mesh", 11}, {"AutoSegTool", "Segment", 7},
      {"MeasureTool", "Measure", 7},     {"OnionTool", "Onion", 2},         {"LabelTool", "Label", 13},
      {"PaintTool", "Paint", 1},         {"EraseTool", "Erase", 17},        {"TraceTool", "Trace", 4},
      {"ClipTool", "Clipping", 9},       {"PointerTool", "Pointer", 15},    {"VolumeTool", "Volume", 6},
      {"SurfaceTool", "Surface", 12},    {"SliceTool", "Slice", 18},        {"CameraTool", "Camera", 10},
      {"NoteTool", "Notes", 14},         {"BlockTool", "Block", 16}};
  std::vector<Entry> entries;
  for (int i = 0; i < 20; ++i)
    entries.push_back({tools[i].name, i % 2 ? k_otherIcon : k_icon, tools[i].display,
                       std::string("Does ") + tools[i].display + ".", tools[i].order, {}});
  entries.push_back({"ToolSelector", k_icon, "Tool selector", "", 8, {}});
  return entries;
}

glm::vec4 Linear(const glm::vec4& srgb) {
  return glm::vec4(std::pow(srgb.x, 2.2f), std::pow(srgb.y, 2.2f), std::pow(srgb.z, 2.2f), srgb.w);
}

void ExpectColour(const Element* element, const glm::vec4& srgb, const std::string& what) {
  ASSERT_NE(element, nullptr) << what;
  const glm::vec4 want = Linear(srgb);
  const glm::vec4 got = element->GetProxy().GetColor();
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1e-4f) << what << " component " << c;
}

std::string JsonNumber(float value) {
  std::ostringstream out;
  out.precision(9);
  out << value;
  return out.str();
}

class ToolSelectionTest : public DisplayCoreTest {
 protected:
  void SetUp() override {
    DisplayCoreTest::SetUp();
    if (HasFatalFailure()) return;
    GUILoader::GetInstance().SetGUIDirectory("Menus/");
    TextEngine::GetInstance().SetShader(ShaderManager::GetInstance().GetShader("textShader.fs", "textShader.vs", ""));
    m_machine = m_core->GetMenuStateMachine();
    m_display = m_core->GetVirtualDisplay();
    ASSERT_NE(m_machine, nullptr);
    ASSERT_NE(m_display, nullptr);
    m_toolchain = std::make_shared<Toolchain>();
    TestSupport::LoadTestCatalogue(m_toolchain->GetToolFactory(), m_catalogue);
    m_left = std::make_shared<DesktopController>("left", 1);
    m_right = std::make_shared<DesktopController>("right", 2);
    m_toolchain->SetControllers({}, m_left, m_right);
    m_display->SetControllers(m_right, m_left);
    m_machine->SetToolchain(m_toolchain);
    m_machine->PushState<RootMenuState>();
  }
  void TearDown() override {
    if (m_machine != nullptr) {
      m_machine->Reset();
      m_machine->SetToolchain(nullptr);
    }
    m_toolchain.reset();
    TextEngine::GetInstance().SetShader(nullptr);
    DisplayCoreTest::TearDown();
  }

  void Send(const std::string& action, const std::string& argument, std::uint64_t layer, int pointer = 0) {
    VF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.inProgress = false;
    event.pointer = pointer;
    m_core->GetEventManager()->Emit(event, layer);
  }
  // The navigation bar's "Tools" button, as the user presses it.
  ToolSelectionMenuState* OpenFromBar() {
    Send("tools", "", k_navigationLayer);
    return dynamic_cast<ToolSelectionMenuState*>(m_machine->GetFrontState());
  }
  std::vector<Element*> Buttons(const ToolSelectionMenuState& state) const {
    std::vector<Element*> buttons;
    if (state.GetToolListElement() == nullptr) return buttons;
    for (const std::unique_ptr<Element>& child : state.GetToolListElement()->m_children)
      buttons.push_back(child.get());
    return buttons;
  }
  Tool& RightTool(const std::string& name) { return *m_toolchain->GetToolFactory().GetRightTool(name); }

  std::vector<Entry> m_catalogue = Catalogue();
  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  std::shared_ptr<Toolchain> m_toolchain;
  std::shared_ptr<DesktopController> m_left;
  std::shared_ptr<DesktopController> m_right;
  TestSupport::TempDir m_dir;
};

// The grid against the model, which sorts the catalogue itself and reads
// the template's layout values from the XML: names, actions, arguments,
// labels and every layout value of every button.
TEST_F(ToolSelectionTest, TheGridPlacesEveryCatalogueToolEightToALine) {
  ToolSelectionMenuState* state = OpenFromBar();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->GetType(), 8);
  EXPECT_TRUE(state->HasMenuScreen());
  EXPECT_EQ(state->GetRoot()->FindChild("ToolButtomTemplate"), nullptr) << "the template stayed on the screen";
  std::ostringstream json;
  json << "{\"kind\": \"grid\", \"template\": "
       << TestSupport::JsonString(MenuScreen::ResourceFile("Menus/Toolbar.xml").string()) << ", \"catalogue\": [";
  for (std::size_t i = 0; i < m_catalogue.size(); ++i)
    json << (i ? ", " : "") << "[" << TestSupport::JsonString(m_catalogue[i].name) << ", "
         << TestSupport::JsonString(m_catalogue[i].displayName) << ", " << m_catalogue[i].order << "]";
  json << "], \"buttons\": [";
  const char* separator = "";
  for (Element* child : Buttons(*state)) {
    auto* button = dynamic_cast<VF::GUI::Button*>(child);
    ASSERT_NE(button, nullptr);
    auto* label = dynamic_cast<VF::GUI::Label*>(button->FindChild("ToolButtomLabel"));
    ASSERT_NE(label, nullptr);
    json << separator << "{\"name\": " << TestSupport::JsonString(button->GetName())
         << ", \"argument\": " << TestSupport::JsonString(button->m_argument)
         << ", \"action\": " << TestSupport::JsonString(button->m_action)
         << ", \"label\": " << TestSupport::JsonString(label->GetText()) << ", \"layout\": [";
    for (std::size_t v = 0; v < button->m_layout.size(); ++v)
      json << (v ? ", " : "") << "[" << static_cast<int>(button->m_layout[v].side) << ", "
           << static_cast<int>(button->m_layout[v].unit) << ", " << JsonNumber(button->m_layout[v].value) << "]";
    json << "]}";
    separator = ", ";
  }
  json << "]}";
  TestSupport::WriteFileBytes(m_dir / "grid.json", json.str());
  const auto verdicts = TestSupport::RunVerdictScript(
      std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/toolselection_grid.py", m_dir / "grid.json");
  ASSERT_EQ(verdicts.count("count"), 1u) << (verdicts.count("") ? verdicts.at("") : "(nothing printed)");
  EXPECT_EQ(verdicts.size(), 21u);
  for (const auto& [name, verdict] : verdicts) EXPECT_EQ(verdict, "OK") << name;

  // What a reader can follow without the model: s = 130 + 40; the ninth
  // tool opens the second line; the eighth ends the first.
  const std::vector<Element*> buttons = Buttons(*state);
  ASSERT_EQ(buttons.size(), 20u);
  EXPECT_FLOAT_EQ(buttons[8]->m_layout[3].value, 0.0f);
  EXPECT_FLOAT_EQ(buttons[8]->m_layout[2].value, 170.0f * 1.2f);
  EXPECT_FLOAT_EQ(buttons[7]->m_layout[3].value, 7 * 170.0f);
  EXPECT_FLOAT_EQ(buttons[7]->m_layout[2].value, 0.0f);
  EXPECT_EQ(buttons[0]->GetName(), "Transform");
  EXPECT_EQ(state->GetRoot()->FindChild("Tool selector"), nullptr) << "the selector was offered";
}

// Each button's quad is its own sprite material holding exactly its
// catalogue icon.
TEST_F(ToolSelectionTest, EachButtonShowsItsIconThroughItsOwnSpriteMaterial) {
  ToolSelectionMenuState* state = OpenFromBar();
  ASSERT_NE(state, nullptr);
  VF::Shader* sprite = ShaderManager::GetInstance().GetShader("SpriteTextured.fs", "SpriteTextured.vs", "");
  std::vector<const VF::MaterialInstance*> seen;
  for (Element* button : Buttons(*state)) {
    auto* pointer = dynamic_cast<VF::GUI::PointerElement*>(button);
    ASSERT_NE(pointer, nullptr);
    const VF::MaterialInstancePtr& material = button->GetProxy().GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "AutoGenerated Material");
    EXPECT_EQ(material->GetShader(), sprite);
    std::string file, display, description;
    RightTool(pointer->m_argument).GetIconDisplayNameDescription(file, display, description);
    ASSERT_EQ(material->GetTextures().size(), 1u) << display;
    EXPECT_EQ(material->GetTextures()[0], TextureManager::GetInstance().GetTexture(file, false)) << display;
    EXPECT_GE(button->m_textureIndex, 0) << "the sprite's texture uniform was not bound";
    for (const VF::MaterialInstance* other : seen) EXPECT_NE(other, material.get()) << display;
    seen.push_back(material.get());
  }
  EXPECT_EQ(seen.size(), 20u);
}

// The frame's rule per button, for a table of hands: 0.7 grey, 0.3 for an
// unavailable tool, "AccentBrightSolid" for a tool in a hand (also when it
// is unavailable), the hand labels of the hands holding it, enabled exactly
// while visible. The availability refresh tints the buttons 0.25 and 1.
TEST_F(ToolSelectionTest, EveryFrameTheButtonsShowTheHandsAndTheUnavailableTools) {
  TestSupport::SetToolUnavailable(RightTool("MeasureTool"), true);
  TestSupport::SetToolUnavailable(RightTool("LabelTool"), true);
  ToolSelectionMenuState* state = OpenFromBar();
  ASSERT_NE(state, nullptr);
  Element* list = state->GetToolListElement();
  ASSERT_NE(list, nullptr);
  // Before any frame: the availability refresh of the grid's build.
  ExpectColour(list->FindChild("Measure"), glm::vec4(0.25f, 0.25f, 0.25f, 1.0f), "Measure");
  ExpectColour(list->FindChild("Paint"), glm::vec4(1.0f), "Paint");

  struct Case {
    const char* name;
    const char* right;
    const char* left;
  };
  const Case cases[] = {{"different tools", "PaintTool", "EraseTool"},
                        {"one tool in both hands", "VolumeTool", "VolumeTool"},
                        {"an unavailable tool in hand", "LabelTool", "transformTool"}};
  const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("AccentBrightSolid");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Send("toolbuttom_action", c.right, k_screenLayer, 0);
    Send("toolbuttom_action", c.left, k_screenLayer, 1);
    ASSERT_EQ(m_toolchain->GetRightToolName(), c.right);
    ASSERT_EQ(m_toolchain->GetLeftToolName(), c.left);
    list->FindChild("Trace")->m_visible = false;
    for (Element* button : Buttons(*state)) {
      button->FindChild("RightToolLabel")->m_visible = true;
      button->FindChild("LeftToolLabel")->m_visible = false;
    }
    m_machine->OnTick(0.016f);
    for (Element* child : Buttons(*state)) {
      const auto* button = dynamic_cast<VF::GUI::Button*>(child);
      ASSERT_NE(button, nullptr);
      const std::string& name = child->GetName();
      const bool inRight = button->m_argument == c.right;
      const bool inLeft = button->m_argument == c.left;
      EXPECT_EQ(child->FindChild("RightToolLabel")->m_visible, inRight) << name;
      EXPECT_EQ(child->FindChild("LeftToolLabel")->m_visible, inLeft) << name;
      EXPECT_EQ(button->m_inputEnabled, child->m_visible) << name;
      glm::vec4 want(0.7f, 0.7f, 0.7f, 1.0f);
      if (name == "Measure" || name == "Label") want = glm::vec4(0.3f, 0.3f, 0.3f, 1.0f);
      if (inRight || inLeft) want = accent;
      ExpectColour(child, want, name);
    }
    list->FindChild("Trace")->m_visible = true;
  }
  // A refresh for a project that changed what can be used.
  TestSupport::SetToolUnavailable(RightTool("MeasureTool"), false);
  state->RefreshUnavailableTools();
  ExpectColour(list->FindChild("Measure"), glm::vec4(1.0f), "Measure");
  ExpectColour(list->FindChild("Label"), glm::vec4(0.25f, 0.25f, 0.25f, 1.0f), "Label");
}

// A press on a button itself, through the screen's pointer events: pointer
// 1 puts the tool into the left hand, pointer 0 into the right, and each
// hand's toolbar and tool menu then show it.
TEST_F(ToolSelectionTest, APressPutsTheToolIntoThePressingPointersHand) {
  ToolSelectionMenuState* state = OpenFromBar();
  ASSERT_NE(state, nullptr);
  Element* root = state->GetRoot();
  root->Update(m_display->GetLayoutInfo(0), 0.0f, true);
  struct Case {
    int pointer;
    const char* tool;
    const char* display;
    bool right;
  };
  const Case cases[] = {{1, "SurfaceTool", "Surface", false}, {0, "CameraTool", "Camera", true},
                        {1, "NoteTool", "Notes", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    Element* button = state->GetToolListElement()->FindChild(c.display);
    ASSERT_NE(button, nullptr);
    VF::BasicEvents::GUIPointerMove move;
    move.x = button->m_centre.x;
    move.y = button->m_centre.y;
    move.pointer = c.pointer;
    m_core->GetEventManager()->Emit(move, k_screenLayer);
    for (bool pressed : {true, false}) {
      VF::BasicEvents::GUIPointerButton press;
      press.pressed = pressed;
      press.pointer = c.pointer;
      m_core->GetEventManager()->Emit(press, k_screenLayer);
    }
    EXPECT_EQ(c.right ? m_toolchain->GetRightToolName() : m_toolchain->GetLeftToolName(), c.tool);
    const std::string hand = c.right ? "Right" : "Left";
    auto* name = dynamic_cast<VF::GUI::Label*>(m_machine->GetToolMenuRoot(c.right)->FindChild("ToolName" + hand));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetText(), c.display);
    const int slot = m_toolchain->GetActiveSlot(c.right);
    auto* onBar = dynamic_cast<VF::GUI::Label*>(
        m_machine->GetToolbar(c.right)->FindChild("Tool" + std::to_string(slot + 1) + "Button")->FindChild("Name"));
    ASSERT_NE(onBar, nullptr);
    EXPECT_EQ(onBar->GetText(), c.display);
    // The pointer leaves before the next case's press.
    move.x = move.y = 1e6f;
    m_core->GetEventManager()->Emit(move, k_screenLayer);
  }
  EXPECT_EQ(m_toolchain->GetRightToolName(), "CameraTool");
  EXPECT_EQ(m_toolchain->GetLeftToolName(), "NoteTool");
}

// "close_menu" hides the menu view and keeps the menu on top; the bar's
// "Tools" button then shows the same menu again, and a second press hides
// it, never stacking a second one.
TEST_F(ToolSelectionTest, CloseMenuHidesTheViewAndTheSameMenuComesBack) {
  ToolSelectionMenuState* state = OpenFromBar();
  ASSERT_NE(state, nullptr);
  ASSERT_TRUE(m_display->IsViewVisible(0));
  const std::vector<std::uint8_t> stack = m_machine->GetStateTypes();
  Send("close_menu", "", k_screenLayer);
  EXPECT_FALSE(m_display->IsViewVisible(0));
  EXPECT_EQ(m_machine->GetFrontState(), state);
  EXPECT_EQ(m_machine->GetStateTypes(), stack);
  m_machine->OnTick(0.016f);
  EXPECT_EQ(m_machine->GetFrontState(), state) << "the closed menu was deleted";
  Send("tools", "", k_navigationLayer);
  EXPECT_TRUE(m_display->IsViewVisible(0));
  EXPECT_EQ(m_machine->GetFrontState(), state);
  Send("tools", "", k_navigationLayer);
  EXPECT_FALSE(m_display->IsViewVisible(0));
  EXPECT_EQ(m_machine->GetStateTypes(), stack);
}

// Actions the menu has no entry for (the always-present panels' among
// them) are told once each as unknown and change nothing.
TEST_F(ToolSelectionTest, AnUnknownActionIsLoggedAndChangesNothing) {
  ToolSelectionMenuState* state = OpenFromBar();
  ASSERT_NE(state, nullptr);
  const std::string right = m_toolchain->GetRightToolName();
  TestSupport::LogCapture log;
  Send("no_such_action", "PaintTool", k_screenLayer);
  EXPECT_TRUE(log.Has("Unknown event: no_such_action")) << log.Text();
  EXPECT_TRUE(log.Has("File:")) << log.Text();
  EXPECT_EQ(m_toolchain->GetRightToolName(), right);
  EXPECT_TRUE(m_display->IsViewVisible(0));
  EXPECT_EQ(m_machine->GetFrontState(), state);
  // An unknown tool name in a press keeps the hand's tool.
  Send("toolbuttom_action", "NoSuchTool", k_screenLayer, 0);
  EXPECT_EQ(m_toolchain->GetRightToolName(), right);
}

// A tool whose icon is not in the resources shows the fallback icon, with
// one warning naming the file; the other buttons keep theirs.
TEST_F(ToolSelectionTest, AMissingIconShowsTheFallbackWithOneWarning) {
  m_catalogue[3].icon = "no_such_icon.pvr";
  TestSupport::LoadTestCatalogue(m_toolchain->GetToolFactory(), m_catalogue);
  TestSupport::LogCapture log;
  ToolSelectionMenuState* state = OpenFromBar();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(log.Count("no_such_icon.pvr"), 1u) << log.Text();
  Element* transform = state->GetToolListElement()->FindChild("Transform");
  ASSERT_NE(transform, nullptr);
  const VF::MaterialInstancePtr& material = transform->GetProxy().GetMaterial();
  ASSERT_NE(material, nullptr);
  ASSERT_EQ(material->GetTextures().size(), 1u);
  EXPECT_EQ(material->GetTextures()[0], TextureManager::GetInstance().GetTexture("tool_unknown.pvr", false));
  EXPECT_EQ(state->GetToolListElement()->m_children.size(), 20u);
}

// A catalogue without tools gives an empty grid; without a toolchain the
// menu still opens and its frames do nothing.
TEST_F(ToolSelectionTest, AnEmptyCatalogueOrNoToolchainGivesAnEmptyGrid) {
  TestSupport::LoadTestCatalogue(m_toolchain->GetToolFactory(), {});
  ToolSelectionMenuState* state = OpenFromBar();
  ASSERT_NE(state, nullptr);
  ASSERT_NE(state->GetToolListElement(), nullptr);
  EXPECT_TRUE(state->GetToolListElement()->m_children.empty());
  m_machine->OnTick(0.016f);
  m_machine->PopState();
  m_machine->OnTick(0.016f);
  m_machine->SetToolchain(nullptr);
  ToolSelectionMenuState* bare = m_machine->PushState<ToolSelectionMenuState>();
  ASSERT_NE(bare->GetToolListElement(), nullptr);
  EXPECT_TRUE(bare->GetToolListElement()->m_children.empty());
  m_machine->OnTick(0.016f);
  bare->RefreshUnavailableTools();
}

// The menu as a person sees it: drawn on view 0 and read back, each tool's
// name read by tesseract under the icon where the model (xml.etree on the
// screen's XML, not our layout code) puts the button; the icons stay out of
// the reading box. Each icon shows its tint (the right hand's tool and an
// unavailable tool in the left hand in the accent colour, another
// unavailable tool dark grey) and only the tools in hand their "R" or "L".
TEST_F(ToolSelectionTest, TheDrawnMenuShowsEveryToolsNameWhereTheGridPutsIt) {
  TestSupport::SetToolUnavailable(RightTool("MeasureTool"), true);
  TestSupport::SetToolUnavailable(RightTool("SliceTool"), true);
  ToolSelectionMenuState* state = OpenFromBar();
  ASSERT_NE(state, nullptr);
  Send("toolbuttom_action", "PaintTool", k_screenLayer, 0);
  Send("toolbuttom_action", "SliceTool", k_screenLayer, 1);
  m_machine->OnTick(0.016f);
  MenuScreen::DrawScreen(*m_display, 0, *state->GetRoot(), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const std::filesystem::path picture = m_dir / "view0.png";
  ASSERT_TRUE(MenuScreen::SaveViewPng(*m_display, 0, picture));
  const ViewSurface surface = m_display->GetSurface(0);
  std::ostringstream json;
  json << "{\"kind\": \"picture\", \"template\": "
       << TestSupport::JsonString(MenuScreen::ResourceFile("Menus/Toolbar.xml").string())
       << ", \"picture\": " << TestSupport::JsonString(picture.string())
       << ", \"pointsPerPixel\": [" << JsonNumber(surface.pointToPixel.x) << ", "
       << JsonNumber(surface.pointToPixel.y) << "], \"right\": \"PaintTool\", \"left\": \"SliceTool\""
       << ", \"unavailable\": [\"Measure\", \"Slice\"], \"colours\": "
       << TestSupport::JsonString(MenuScreen::ResourceFile("Menus/_ColorVariables.xml").string())
       << ", \"catalogue\": [";
  for (std::size_t i = 0; i < m_catalogue.size(); ++i)
    json << (i ? ", " : "") << "[" << TestSupport::JsonString(m_catalogue[i].name) << ", "
         << TestSupport::JsonString(m_catalogue[i].displayName) << ", " << m_catalogue[i].order << "]";
  json << "]}";
  TestSupport::WriteFileBytes(m_dir / "picture.json", json.str());
  const auto verdicts = TestSupport::RunVerdictScript(
      std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/toolselection_grid.py", m_dir / "picture.json");
  EXPECT_EQ(verdicts.count(""), 0u) << verdicts.at("");
  EXPECT_EQ(verdicts.size(), 41u);
  for (const auto& [name, verdict] : verdicts) EXPECT_EQ(verdict, "OK") << name;
}

}  // namespace
