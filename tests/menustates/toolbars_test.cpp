// The panels that are always in the room, on a Core with GL and the real
// templates: the tool list built from a 26-tool catalogue against
// scripts/tool_list_model.py (columns, torch mode, the fixed place of index
// 24, line breaks), the buttons' actions for either hand, the per-frame
// tool button rule, a tool put into either hand with its tool menu open or
// closed, radial roots, the tool menu's own content (a handler's panel on
// its layers, or the description), the project-dependent refresh, the
// panel grab against numpy, unknown names, missing icons and elements, bad
// catalogue texts, and the panels drawn on their views as a person sees
// them (tesseract reads the large views).
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "interactiveobject/interactiveobject.h"
#include "menuscreentest.h"
#include "menustates/menustatemachine.h"
#include "menustates/rootmenustate.h"
#include "misc/coretrace.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/testtools.h"
#include "toolchain/components/defaulttoolobjectmover.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "toolchain/toolmenuhandler.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/displaycoretest.h"
#include "virtualdisplay/virtualdisplay.h"

// The machine's tool-list hooks, which its actions call.
struct ToolbarsAccess {
  static void SetToolListActions(MenuStateMachine& machine, bool primary) { machine.m_setToolListActions(primary); }
};

namespace {

using Entry = TestSupport::TestToolEntry;
using VF::GUI::Element;
using VF::GUI::Label;

constexpr const char* k_icon = "nav_tools.pvr";
constexpr const char* k_otherIcon = "nav_settings.pvr";

// 26 listed tools plus the selector, which the list never offers. Index 7
// and 15 are the torch-mode tools; "Auto Segment" stands at a breaking index
// (12) and at one that does not break (5); 18, 19, 22 and 23 break too.
std::vector<Entry> Catalogue() {
  const char* const names[26] = {
      "CountingTool", "RoiTool",           "SWCTool",          "transformTool",  "MeshCorrectorTool",
      "AutoSegTool",  "MeasureTool",       "BlockSelectorTool", "OnionTool",     "LabelTool",
      "PaintTool",    "EraseTool",         "AutoSegTool2",     "TraceTool",      "ClipTool",
      "AutoTrackingTool", "PointerTool",   "VolumeTool",       "SurfaceTool",    "SliceTool",
      "CameraTool",   "NoteTool",          "SplitTool",        "MergeTool",      "FixedTool",
      "LastTool"};
  std::vector<Entry> entries;
  for (int i = 0; i < 26; ++i) {
    std::string display = std::string(names[i]).substr(0, std::string(names[i]).size() - 4);
    if (i == 5 || i == 12) display = "Auto Segment";
    if (i == 18) display = "Surface Area Tool";
    if (i == 19) display = "Slice View";
    if (i == 22) display = "Split Cells";
    if (i == 23) display = "Merge Cells";
    entries.push_back({names[i], i % 2 ? k_otherIcon : k_icon, display, "Does " + display + ".", i});
  }
  entries.push_back({"ToolSelector", k_icon, "Tool selector", "", 100});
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

// JsonString leaves line breaks raw; the labels carry some.
std::string Json(const std::string& text) {
  std::string json = TestSupport::JsonString(text);
  for (std::size_t at; (at = json.find('\n')) != std::string::npos;) json.replace(at, 1, "\\n");
  return json;
}

std::string JsonNumber(float value) {
  std::ostringstream out;
  out.precision(9);
  out << value;
  return out.str();
}

const std::string& LabelText(Element* element) {
  static const std::string none = "(no label)";
  auto* label = dynamic_cast<Label*>(element);
  return label != nullptr ? label->GetText() : none;
}

class ToolbarsTest : public DisplayCoreTest {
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
    TestSupport::LoadTestCatalogue(m_toolchain->GetToolFactory(), Catalogue());
    m_left = std::make_shared<DesktopController>("left", 1);
    m_right = std::make_shared<DesktopController>("right", 2);
    m_toolchain->SetControllers({}, m_left, m_right);
    // The radial views show only while their hand's controller is there.
    m_display->SetControllers(m_right, m_left);
    m_machine->PushState<RootMenuState>();
  }
  void TearDown() override {
    if (m_machine != nullptr) m_machine->SetToolchain(nullptr);
    m_toolchain.reset();
    TextEngine::GetInstance().SetShader(nullptr);
    DisplayCoreTest::TearDown();
  }

  Tool& RightTool(const std::string& name) { return *m_toolchain->GetToolFactory().GetRightTool(name); }
  Tool& LeftTool(const std::string& name) { return *m_toolchain->GetToolFactory().GetLeftTool(name); }
  Tool& HandTool(bool right, const std::string& name) { return right ? RightTool(name) : LeftTool(name); }

  // The list as the oracle reads it, and its verdicts.
  std::map<std::string, std::string> CheckListAgainstModel(bool torch) {
    std::ostringstream json;
    json << "{\"kind\": \"list\", \"template\": "
         << TestSupport::JsonString(MenuScreen::ResourceFile("Menus/ToolList.xml").string())
         << ", \"torch\": " << (torch ? "true" : "false") << ", \"tools\": [";
    const auto names = m_toolchain->GetToolFactory().GetSortedToolNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string icon, display, description;
      RightTool(names[i].first).GetIconDisplayNameDescription(icon, display, description);
      json << (i ? ", " : "") << "[" << TestSupport::JsonString(names[i].first) << ", "
           << TestSupport::JsonString(display) << "]";
    }
    json << "], \"buttons\": [";
    const char* separator = "";
    for (const std::unique_ptr<Element>& child : m_machine->GetToolListElement()->m_children) {
      auto* button = dynamic_cast<VF::GUI::Button*>(child.get());
      EXPECT_NE(button, nullptr);
      if (button == nullptr) continue;
      auto* label = dynamic_cast<Label*>(button->FindChild("ToolButtomLabel"));
      float bottom = 0.0f;
      for (const VF::GUI::LayoutValue& value : label->m_layout)
        if (value.side == VF::GUI::LayoutSide::Bottom) bottom = value.value;
      json << separator << "{\"name\": " << TestSupport::JsonString(button->GetName())
           << ", \"argument\": " << TestSupport::JsonString(button->m_argument)
           << ", \"action\": " << TestSupport::JsonString(button->m_action)
           << ", \"label\": " << Json(label->GetText()) << ", \"labelBottom\": " << JsonNumber(bottom)
           << ", \"layout\": [";
      for (std::size_t v = 0; v < button->m_layout.size(); ++v)
        json << (v ? ", " : "") << "[" << static_cast<int>(button->m_layout[v].side) << ", "
             << JsonNumber(button->m_layout[v].value) << "]";
      json << "]}";
      separator = ", ";
    }
    json << "]}";
    const std::filesystem::path manifest = m_dir / (torch ? "list_torch.json" : "list.json");
    TestSupport::WriteFileBytes(manifest, json.str());
    return TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tool_list_model.py", manifest);
  }

  // A GUI action on the layers of the mask, as a panel's button sends it.
  void SendAction(std::uint64_t mask) {
    VF::BasicEvents::GUIAction action;
    action.action = "probe";
    m_core->GetEventManager()->Emit(action, mask);
  }

  MenuStateMachine* m_machine = nullptr;
  VirtualDisplay* m_display = nullptr;
  std::shared_ptr<Toolchain> m_toolchain;
  std::shared_ptr<DesktopController> m_left;
  std::shared_ptr<DesktopController> m_right;
  TestSupport::TempDir m_dir;
};

// The whole list against the placement model, with and without torch mode:
// columns, the torch-mode tools left out (index 8 then opens column 2),
// index 24's fixed place, line breaks and the moved "Auto\nSegment" label;
// each button's name, action and argument.
TEST_F(ToolbarsTest, TheToolListPlacesEveryToolAsTheModelDoes) {
  for (bool torch : {false, true}) {
    SCOPED_TRACE(torch ? "torch mode" : "no torch mode");
    m_core->SetTorchMode(torch);
    m_machine->SetToolchain(m_toolchain);
    ASSERT_NE(m_machine->GetToolListElement(), nullptr);
    const std::map<std::string, std::string> verdicts = CheckListAgainstModel(torch);
    ASSERT_EQ(verdicts.count("count"), 1u) << (verdicts.count("") ? verdicts.at("") : "(nothing printed)");
    for (const auto& [name, verdict] : verdicts) EXPECT_EQ(verdict, "OK") << name;
    EXPECT_EQ(m_machine->GetToolListElement()->m_children.size(), torch ? 26u : 24u);
    EXPECT_EQ(m_machine->GetToolList()->FindChild("ToolButtomTemplate"), nullptr) << "the template stayed in the list";
  }
  // Spot checks a reader can follow without the model: without torch mode
  // "Onion" (index 8) opens column 2 and index 24 sits at (-125, 65).
  m_core->SetTorchMode(false);
  m_machine->SetToolchain(m_toolchain);
  Element* onion = m_machine->GetToolListElement()->FindChild("Onion");
  ASSERT_NE(onion, nullptr);
  EXPECT_FLOAT_EQ(onion->m_layout[2].value, 2 * 211 + 85);
  EXPECT_FLOAT_EQ(onion->m_layout[3].value, 65);
  EXPECT_EQ(m_machine->GetToolListElement()->FindChild("BlockSelector"), nullptr);
  Element* fixed = m_machine->GetToolListElement()->FindChild("Fixed");
  ASSERT_NE(fixed, nullptr);
  EXPECT_FLOAT_EQ(fixed->m_layout[2].value, -125);
  EXPECT_FLOAT_EQ(fixed->m_layout[3].value, 65);
}

// Each button's icon is its own material of the sprite program holding
// exactly the catalogue's icon texture.
TEST_F(ToolbarsTest, EachToolButtonShowsItsIconThroughItsOwnSpriteMaterial) {
  m_machine->SetToolchain(m_toolchain);
  VF::Shader* sprite = ShaderManager::GetInstance().GetShader("SpriteTextured.fs", "SpriteTextured.vs", "");
  std::vector<const VF::MaterialInstance*> seen;
  for (const std::unique_ptr<Element>& child : m_machine->GetToolListElement()->m_children) {
    auto* button = dynamic_cast<VF::GUI::Button*>(child.get());
    ASSERT_NE(button, nullptr);
    Element* icon = button->FindChild("icon");
    ASSERT_NE(icon, nullptr);
    const VF::MaterialInstancePtr& material = icon->GetProxy().GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "AutoGenerated Material");
    EXPECT_EQ(material->GetShader(), sprite);
    std::string file, display, description;
    RightTool(button->m_argument).GetIconDisplayNameDescription(file, display, description);
    ASSERT_EQ(material->GetTextures().size(), 1u) << display;
    EXPECT_EQ(material->GetTextures()[0], TextureManager::GetInstance().GetTexture(file, false)) << display;
    EXPECT_GE(icon->m_textureIndex, 0) << "the sprite's texture uniform was not bound";
    for (const VF::MaterialInstance* other : seen) EXPECT_NE(other, material.get()) << display;
    seen.push_back(material.get());
  }
}

// The actions for the hand the list opens for, on every button.
TEST_F(ToolbarsTest, TheToolListActionsFollowTheHandTheListOpensFor) {
  m_machine->SetToolchain(m_toolchain);
  for (bool primary : {true, false, true}) {
    SCOPED_TRACE(primary ? "right" : "left");
    ToolbarsAccess::SetToolListActions(*m_machine, primary);
    for (const std::unique_ptr<Element>& child : m_machine->GetToolListElement()->m_children) {
      auto* button = dynamic_cast<VF::GUI::Button*>(child.get());
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->m_action, primary ? "tool_list_buttom_action_primary" : "tool_list_buttom_action_secondary");
    }
  }
}

// The rule the frame applies to each button: the hand labels hidden, the
// icon grey (0.3) for an unavailable tool and "OffWhite" otherwise, active
// while visible, and the hand's own tool in "Accent" x 1.5, for whichever
// hand the list belongs to.
TEST_F(ToolbarsTest, EveryFrameTheToolButtonsShowAvailabilityAndTheHandsTool) {
  m_machine->SetToolchain(m_toolchain);
  m_machine->SetTool(true, "PaintTool");
  m_machine->SetTool(false, "LabelTool");
  TestSupport::SetToolUnavailable(RightTool("MeasureTool"), true);
  m_machine->SetAreHiddenToolsDirty(true);
  const GUILoader& loader = GUILoader::GetInstance();
  Element* list = m_machine->GetToolListElement();
  list->FindChild("Trace")->m_visible = false;
  for (bool primary : {true, false}) {
    SCOPED_TRACE(primary ? "the right hand's list" : "the left hand's list");
    m_display->SetToolListPrimary(primary);
    for (const std::unique_ptr<Element>& child : list->m_children) {
      child->FindChild("RightToolLabel")->m_visible = true;
      child->FindChild("LeftToolLabel")->m_visible = true;
    }
    m_machine->OnTick(0.016f);
    for (const std::unique_ptr<Element>& child : list->m_children) {
      const std::string& name = child->GetName();
      const auto* button = dynamic_cast<VF::GUI::Button*>(child.get());
      EXPECT_FALSE(child->FindChild("RightToolLabel")->m_visible) << name;
      EXPECT_FALSE(child->FindChild("LeftToolLabel")->m_visible) << name;
      EXPECT_EQ(button->m_inputEnabled, child->m_visible) << name;
      glm::vec4 want = loader.GetColorVariable("OffWhite");
      if (name == "Measure") want = glm::vec4(0.3f, 0.3f, 0.3f, 1.0f);
      if (button->m_argument == (primary ? "PaintTool" : "LabelTool")) want = loader.GetColorVariable("Accent") * 1.5f;
      ExpectColour(child->FindChild("icon"), want, name);
    }
  }
  // The availability refresh tints the buttons themselves.
  ExpectColour(list->FindChild("Measure"), glm::vec4(0.25f, 0.25f, 0.25f, 1.0f), "Measure");
  ExpectColour(list->FindChild("Paint"), glm::vec4(1.0f), "Paint");
}

// A tool put into either hand, with its tool menu open and closed, in each
// slot: the toolbar's indicator only while the menu is closed and the active
// button selected only while it is open, the other buttons dimmed without
// their name strip, and the tool menu's name and icon.
TEST_F(ToolbarsTest, SetToolShowsTheToolOnItsHandsToolbarAndToolMenu) {
  m_machine->SetToolchain(m_toolchain);
  const glm::vec4 white = GUILoader::GetInstance().GetColorVariable("White");
  for (bool right : {true, false}) {
    for (bool open : {false, true}) {
      for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(std::string(right ? "right" : "left") + (open ? ", menu open" : ", menu closed") + ", slot " +
                     std::to_string(slot));
        (right ? m_toolchain->SetRightSlotIndex(slot) : m_toolchain->SetLeftSlotIndex(slot));
        m_display->SetViewVisible(right ? 4 : 5, open);
        m_machine->SetTool(right, slot == 1 ? "LabelTool" : "PaintTool");
        EXPECT_EQ(right ? m_toolchain->GetRightToolName() : m_toolchain->GetLeftToolName(),
                  slot == 1 ? "LabelTool" : "PaintTool");
        const std::string display = slot == 1 ? "Label" : "Paint";
        const std::string file = slot == 1 ? k_otherIcon : k_icon;
        const VF::TexturePtr texture = TextureManager::GetInstance().GetTexture(file, false);
        Element* toolbar = m_machine->GetToolbar(right);
        for (int i = 0; i < 3; ++i) {
          Element* button = toolbar->FindChild("Tool" + std::to_string(i + 1) + "Button");
          Element* indicator = toolbar->FindChild("Indicator" + std::to_string(i + 1));
          ASSERT_TRUE(button != nullptr && indicator != nullptr);
          const bool active = i == slot;
          EXPECT_EQ(indicator->m_visible, active && !open) << i;
          EXPECT_EQ(button->m_selected, active && open) << i;
          EXPECT_EQ(button->FindChild("ToolLabel")->m_visible, active) << i;
          ExpectColour(button->FindChild("Icon"), active ? white : glm::vec4(0.7f, 0.7f, 0.7f, 1.0f),
                       "icon " + std::to_string(i));
          if (active) {
            EXPECT_EQ(LabelText(button->FindChild("Name")), display);
            const auto& textures = button->FindChild("Icon")->GetProxy().GetMaterial()->GetTextures();
            ASSERT_EQ(textures.size(), 1u);
            EXPECT_EQ(textures[0], texture);
          }
        }
        Element* menu = m_machine->GetToolMenuRoot(right);
        const std::string hand = right ? "Right" : "Left";
        EXPECT_EQ(LabelText(menu->FindChild("ToolName" + hand)), display);
        Element* icon = menu->FindChild("ToolIcon" + hand);
        const auto& textures = icon->GetProxy().GetMaterial()->GetTextures();
        ASSERT_EQ(textures.size(), 1u);
        EXPECT_EQ(textures[0], texture);
        ExpectColour(icon, white, "tool menu icon");
        EXPECT_FALSE(m_display->IsViewVisible(right ? 11 : 10)) << "the hand's radial menu stayed open";
      }
    }
  }
}

// The tools with a radial menu install their component's root as the
// hand's; a tool missing its component leaves the root with one error line.
TEST_F(ToolbarsTest, RadialMenuToolsInstallTheirComponentsRoot) {
  m_machine->SetToolchain(m_toolchain);
  struct Case {
    const char* tool;
    bool hexa;
  };
  for (const Case c : {Case{"CountingTool", false}, Case{"MeshCorrectorTool", false}, Case{"RoiTool", true}}) {
    for (bool right : {true, false}) {
      SCOPED_TRACE(std::string(c.tool) + (right ? " right" : " left"));
      Tool& tool = HandTool(right, c.tool);
      RadialMenuComponentBase* component =
          c.hexa ? static_cast<RadialMenuComponentBase*>(tool.CreateComponent<HexaRadialMenuComponent>())
                 : tool.CreateComponent<RadialMenuComponent>();
      component->SetMenuRoot(GUILoader::GetInstance().LoadDOC("RadialMenu.xml"));
      m_display->SetViewVisible(right ? 11 : 10, true);
      m_machine->SetTool(right, c.tool);
      EXPECT_EQ(m_machine->GetRadialMenu(!right), component->GetMenuRoot());
      EXPECT_FALSE(m_display->IsViewVisible(right ? 11 : 10));
    }
  }
  // The wrong kind of component counts as none.
  Tool& roi = RightTool("RoiTool");
  TestSupport::RemoveComponent<HexaRadialMenuComponent>(roi);
  roi.CreateComponent<RadialMenuComponent>()->SetMenuRoot(GUILoader::GetInstance().LoadDOC("RadialMenu.xml"));
  const VF::GUI::Element* before = m_machine->GetRadialMenu(false);
  TestSupport::LogCapture log;
  m_machine->SetTool(true, "RoiTool");
  EXPECT_EQ(m_machine->GetRadialMenu(false), before);
  EXPECT_EQ(log.Count("HexaRadialMenuComponent"), 1u) << log.Text();
  EXPECT_EQ(m_toolchain->GetRightToolName(), "RoiTool") << "the tool itself is still put into the hand";
}

// A tool with a menu handler: its panel goes into the tool menu on the
// hand's layer, its receivers listen on that layer plus the wrist's and the
// states' as it asks, unpaused; the panel it replaces is detached at once
// and deleted at the next frame.
TEST_F(ToolbarsTest, AToolsMenuHandlerFillsTheToolMenuOnItsLayers) {
  m_machine->SetToolchain(m_toolchain);
  struct Case {
    bool right;
    bool wrist;
    bool states;
  };
  const Case cases[] = {{true, false, false}, {false, false, false}, {true, true, false},
                        {false, false, true}, {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.right ? "right" : "left") + (c.wrist ? " +wrist" : "") + (c.states ? " +states" : ""));
    Tool& tool = HandTool(c.right, "SWCTool");
    auto* handler = tool.CreateComponent<TestSupport::RecordingMenuHandler>();
    handler->SetPanelTemplate(GUILoader::GetInstance().LoadDOC("WristMenu.xml"));
    handler->SetRaisesMenuPriority(c.wrist);
    handler->SetAddsMenuPriorityBit(c.states);
    handler->SetPaused(true);
    m_machine->SetTool(c.right, "SWCTool");
    const std::string hand = c.right ? "Right" : "Left";
    Element* content = m_machine->GetToolMenuRoot(c.right)->FindChild("UserContent" + hand);
    ASSERT_EQ(content->m_children.size(), 1u);
    EXPECT_EQ(content->m_children[0].get(), handler->GetCurrentPanel());
    EXPECT_FALSE(handler->IsPaused());
    const std::uint64_t layer = c.right ? 8 : 16;
    for (std::uint64_t mask : {layer, std::uint64_t{32}, std::uint64_t{1}, std::uint64_t{c.right ? 16u : 8u}}) {
      const std::size_t before = handler->GetActions().size();
      SendAction(mask);
      const bool wanted = mask == layer || (mask == 32 && c.wrist) || (mask == 1 && c.states);
      EXPECT_EQ(handler->GetActions().size() - before, wanted ? 1u : 0u) << "mask " << mask;
    }
    // A press on the panel's own check box reaches the machine's layer for
    // that hand: the panel itself was subscribed with it.
    auto* box = dynamic_cast<VF::GUI::CheckBox*>(handler->GetCurrentPanel()->FindChild("Checkbox0"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->VF::EventManager::PointerButtonReceiver::GetEventManager(), m_core->GetEventManager());
    // Putting the tool in again replaces the panel; the old one waits for
    // the next frame, where it is deleted (AddressSanitizer sees a late use).
    const VF::MaterialInstancePtr marker = handler->GetCurrentPanel()->GetProxy().GetMaterial();
    auto own = std::make_shared<VF::MaterialInstance>("marker", marker->GetMaterial(), std::vector<std::uint32_t>{});
    handler->GetCurrentPanel()->GetProxy().SetMaterial(own);
    const std::weak_ptr<VF::MaterialInstance> watch = own;
    own.reset();
    m_machine->SetTool(c.right, "SWCTool");
    ASSERT_EQ(content->m_children.size(), 1u);
    EXPECT_FALSE(watch.expired()) << "the replaced panel was deleted during SetTool";
    m_machine->OnTick(0.016f);
    EXPECT_TRUE(watch.expired()) << "the replaced panel outlived the next frame";
    TestSupport::RemoveComponent<ToolMenuHandler>(tool);
    m_machine->SetTool(c.right, "PaintTool");
  }
}

// Without a handler the tool menu shows the tool's description: a label at
// (0.1, 0.15) from the content's top-left, standing on its bottom-left
// corner, in the "Large" style.
TEST_F(ToolbarsTest, AToolWithoutAMenuHandlerShowsItsDescription) {
  m_machine->SetToolchain(m_toolchain);
  for (bool right : {true, false}) {
    SCOPED_TRACE(right ? "right" : "left");
    m_machine->SetTool(right, "MeasureTool");
    Element* content = m_machine->GetToolMenuRoot(right)->FindChild(right ? "UserContentRight" : "UserContentLeft");
    ASSERT_EQ(content->m_children.size(), 1u);
    auto* label = dynamic_cast<Label*>(content->m_children[0].get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), "Does Measure.");
    EXPECT_EQ(label->GetName(), "");
    EXPECT_EQ(label->m_alignment, Label::k_left | Label::k_bottom);
    EXPECT_EQ(label->m_fontStyle, TextEngine::GetInstance().GetFontStyle("Large"));
    EXPECT_GE(label->m_fontStyle, 0);
    ASSERT_EQ(label->m_layout.size(), 4u);
    const VF::GUI::LayoutSide sides[4] = {VF::GUI::LayoutSide::Left, VF::GUI::LayoutSide::Top,
                                          VF::GUI::LayoutSide::Width, VF::GUI::LayoutSide::Height};
    const float values[4] = {0.1f, 0.15f, 0.0f, 0.0f};
    for (int v = 0; v < 4; ++v) {
      EXPECT_EQ(label->m_layout[v].side, sides[v]) << v;
      EXPECT_EQ(label->m_layout[v].unit, VF::GUI::LayoutUnit::Abs) << v;
      EXPECT_FLOAT_EQ(label->m_layout[v].value, values[v]) << v;
    }
    // Laid out for the tool menu's view at once: 0.1 canvas units right of
    // the content's left edge.
    EXPECT_NEAR(label->m_centre.x - content->m_centre.x + content->m_halfSize.x, 0.1f, 1e-4f);
  }
}

// The project-dependent refresh: the wrist panel for the channel count,
// each of the four tools of both hands told once, then both hands' tools
// put in again; an empty left hand is left alone.
TEST_F(ToolbarsTest, ProjectDependentMenusTellTheFourToolsAndRefreshBothHands) {
  m_machine->SetToolchain(m_toolchain);
  std::vector<TestSupport::RecordingMenuHandler*> handlers;
  const std::vector<std::string> told = {"SWCTool", "transformTool", "RoiTool", "MeshCorrectorTool"};
  for (const std::string& name : told) {
    for (bool right : {true, false}) {
      handlers.push_back(HandTool(right, name).CreateComponent<TestSupport::RecordingMenuHandler>());
    }
  }
  auto* other = RightTool("PaintTool").CreateComponent<TestSupport::RecordingMenuHandler>();
  RightTool("RoiTool").CreateComponent<HexaRadialMenuComponent>();
  m_machine->SetTool(true, "RoiTool");
  m_machine->SetTool(false, "LabelTool");
  auto* rightName = dynamic_cast<Label*>(m_machine->GetToolMenuRoot(true)->FindChild("ToolNameRight"));
  auto* leftName = dynamic_cast<Label*>(m_machine->GetToolMenuRoot(false)->FindChild("ToolNameLeft"));
  rightName->SetText("stale", true);
  leftName->SetText("stale", true);
  ShellTrace::Clear();
  m_machine->ReloadProjectDependentMenus(3);
  for (auto* handler : handlers) EXPECT_EQ(handler->GetProjectChanges(), 1);
  EXPECT_EQ(other->GetProjectChanges(), 0);
  EXPECT_NE(m_machine->GetWristMenuRoot(), nullptr) << "no wrist panel for three channels";
  // In order: the wrist panel, the four tools right then left, then the
  // hands' tools put in again (the right Roi tool's menu built last).
  const std::vector<std::string> trace = ShellTrace::Entries();
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[0], "MenuStateMachine::ReloadProjectDependentMenus(3)");
  EXPECT_EQ(trace[1], "MenuStateMachine::ReloadWristMenu(3,0)");
  for (std::size_t i = 1; i < handlers.size(); ++i)
    EXPECT_LT(handlers[i - 1]->GetLastProjectChangeTick(), handlers[i]->GetLastProjectChangeTick()) << told[i / 2];
  auto* roiRight = handlers[4];
  EXPECT_GT(roiRight->GetLastBuildTick(), handlers.back()->GetLastProjectChangeTick());
  EXPECT_EQ(rightName->GetText(), "Roi");
  EXPECT_EQ(leftName->GetText(), "Label");

  // A left hand without a tool: only the right one is put in again.
  m_toolchain->SetControllers({}, nullptr, m_right);
  ASSERT_EQ(m_toolchain->GetLeftToolName(), "");
  rightName->SetText("stale", true);
  leftName->SetText("stale", true);
  TestSupport::LogCapture log;
  m_machine->ReloadProjectDependentMenus(1);
  EXPECT_EQ(rightName->GetText(), "Roi");
  EXPECT_EQ(leftName->GetText(), "stale");
  EXPECT_EQ(log.Count("no tool is named"), 0u) << log.Text();
}

// "move_menu" from the navigation bar or the podium: the active tool's
// mover of the pressing controller's hand gets the grab (pose against
// numpy) and the display's handle is dragged; other presses do nothing.
TEST_F(ToolbarsTest, MoveMenuHandsTheGrabToThePressingHandsMover) {
  m_machine->SetToolchain(m_toolchain);
  m_machine->SetTool(true, "PaintTool");
  m_machine->SetTool(false, "LabelTool");
  DefaultToolObjectMover* rightMover = RightTool("PaintTool").CreateComponent<DefaultToolObjectMover>();
  DefaultToolObjectMover* leftMover = LeftTool("LabelTool").CreateComponent<DefaultToolObjectMover>();
  const std::shared_ptr<InteractiveObject>& handle = m_display->GetHandleObject();
  ASSERT_NE(handle, nullptr);
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  ASSERT_NE(world, nullptr);
  world->SetRotation(0.7f);
  world->SetTranslation(glm::vec3(1.5f, -2.0f, 0.25f));
  m_right->SetPosition(glm::vec3(0.3f, 0.4f, 1.2f));
  m_right->SetOrientation(glm::rotate(glm::mat4(1.0f), 0.9f, glm::normalize(glm::vec3(1.0f, 2.0f, -0.5f))));
  m_left->SetPosition(glm::vec3(-0.5f, 0.1f, 0.9f));
  m_left->SetOrientation(glm::rotate(glm::mat4(1.0f), -0.4f, glm::vec3(0.0f, 0.0f, 1.0f)));

  VF::BasicEvents::GUIPress other;
  other.action = "projects";
  m_core->GetEventManager()->Emit(other, 2);
  EXPECT_FALSE(rightMover->GetGrab().grabbing);
  EXPECT_FALSE(handle->IsGrabbed());

  for (int pointer : {0, 1}) {
    SCOPED_TRACE("pointer " + std::to_string(pointer));
    handle->SetGrabbed(false);
    const glm::mat4 handlePose = handle->GetTransform();
    VF::BasicEvents::GUIPress press;
    press.action = "move_menu";
    press.pointer = pointer;
    m_core->GetEventManager()->Emit(press, pointer == 0 ? 2 : 2048);
    const DefaultToolObjectMover::GrabState& grab = (pointer == 0 ? rightMover : leftMover)->GetGrab();
    EXPECT_TRUE(grab.grabbing);
    EXPECT_EQ(grab.target.lock(), handle);
    EXPECT_EQ(grab.objectPose, handlePose);
    EXPECT_EQ(grab.newPose, glm::mat4(1.0f));
    EXPECT_TRUE(handle->IsGrabbed());
    const DesktopController& controller = pointer == 0 ? *m_right : *m_left;
    std::ostringstream json;
    json.precision(9);
    const auto numbers = [&json](const float* values, int count) {
      json << "[";
      for (int k = 0; k < count; ++k) json << (k ? ", " : "") << values[k];
      json << "]";
    };
    json << "{\"kind\": \"grab\", \"position\": ";
    numbers(&controller.GetPosition().x, 3);
    json << ", \"orientation\": ";
    numbers(&controller.GetOrientation()[0][0], 16);
    json << ", \"worldAngle\": " << world->GetRotation() << ", \"worldTranslation\": ";
    const glm::vec3 translation = world->GetTranslation();
    numbers(&translation.x, 3);
    json << ", \"pose\": ";
    numbers(&grab.controllerPose[0][0], 16);
    json << "}";
    const std::filesystem::path manifest = m_dir / ("grab" + std::to_string(pointer) + ".json");
    TestSupport::WriteFileBytes(manifest, json.str());
    const auto verdicts =
        TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tool_list_model.py", manifest);
    ASSERT_EQ(verdicts.count("pose"), 1u) << (verdicts.count("") ? verdicts.at("") : "");
    EXPECT_EQ(verdicts.at("pose"), "OK");
  }
  EXPECT_TRUE(rightMover->GetGrab().grabbing) << "the left press changed the right hand's grab";
}

// A name no tool has (from the host, a replay, an edited catalogue) changes
// nothing on either hand's panels and says so once.
TEST_F(ToolbarsTest, AnUnknownToolNameChangesNothingWithOneWarning) {
  m_machine->SetToolchain(m_toolchain);
  m_machine->SetTool(true, "PaintTool");
  m_display->SetViewVisible(11, true);
  Element* toolbar = m_machine->GetToolbar(true);
  for (const char* name : {"NoSuchTool", ""}) {
    SCOPED_TRACE(std::string("\"") + name + "\"");
    TestSupport::LogCapture log;
    m_machine->SetTool(true, name);
    EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
    EXPECT_NE(log.Text().find(std::string("\"") + name + "\""), std::string::npos) << log.Text();
    EXPECT_EQ(m_toolchain->GetRightToolName(), "PaintTool");
    EXPECT_EQ(LabelText(toolbar->FindChild("Tool1Button")->FindChild("Name")), "Paint");
    EXPECT_TRUE(toolbar->FindChild("Tool1Button")->FindChild("ToolLabel")->m_visible);
    EXPECT_TRUE(m_display->IsViewVisible(11));
  }
}

// An icon the resources lack shows the fallback icon, with one warning
// naming the file each time it is needed, in the list and on the panels.
TEST_F(ToolbarsTest, AMissingIconShowsTheFallbackIconWithOneWarning) {
  std::vector<Entry> catalogue = Catalogue();
  catalogue[10].icon = "no_such_icon.pvr";
  TestSupport::LoadTestCatalogue(m_toolchain->GetToolFactory(), catalogue);
  const VF::TexturePtr fallback = TextureManager::GetInstance().GetTexture("tool_unknown.pvr", false);
  TestSupport::LogCapture log;
  m_machine->SetToolchain(m_toolchain);
  EXPECT_EQ(log.Count("no_such_icon.pvr"), 1u) << log.Text();
  Element* icon = m_machine->GetToolListElement()->FindChild("Paint")->FindChild("icon");
  EXPECT_EQ(icon->GetProxy().GetMaterial()->GetTextures().at(0), fallback);
  log.Clear();
  m_machine->SetTool(false, "PaintTool");
  EXPECT_EQ(log.Count("no_such_icon.pvr"), 1u) << log.Text();
  EXPECT_EQ(m_machine->GetToolMenuRoot(false)->FindChild("ToolIconLeft")->GetProxy().GetMaterial()->GetTextures().at(0),
            fallback);
}

// Bad catalogue texts: markup characters and empty names are shown as
// given and break nothing; 200 tools all get finite places, and the list
// scrolls far enough to reach the last of them.
TEST_F(ToolbarsTest, BadCatalogueTextsAndTwoHundredToolsStayPlaced) {
  std::vector<Entry> catalogue;
  catalogue.push_back({"<b>Markup</b>", k_icon, "<n>Bold & \"quoted\" </b>", "<<>>", 0});
  catalogue.push_back({"", k_icon, "", "", 1});
  catalogue.push_back({"Blank", k_icon, "", "", 2});
  for (int i = 3; i < 200; ++i)
    catalogue.push_back({"Tool" + std::to_string(i), k_icon, "Tool number " + std::to_string(i), "", i});
  TestSupport::LoadTestCatalogue(m_toolchain->GetToolFactory(), catalogue);
  TestSupport::LogCapture log;
  m_machine->SetToolchain(m_toolchain);
  Element* list = m_machine->GetToolListElement();
  ASSERT_EQ(list->m_children.size(), 200u);
  EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
  EXPECT_EQ(list->m_children[0]->GetName(), "<n>Bold & \"quoted\" </b>");
  EXPECT_EQ(dynamic_cast<VF::GUI::Button*>(list->m_children[0].get())->m_argument, "<b>Markup</b>");
  EXPECT_EQ(dynamic_cast<VF::GUI::Button*>(list->m_children[1].get())->m_argument, "");
  m_machine->SetTool(true, "<b>Markup</b>");
  EXPECT_EQ(LabelText(m_machine->GetToolMenuRoot(true)->FindChild("ToolNameRight")), "<n>Bold & \"quoted\" </b>");
  m_machine->SetTool(true, "");
  EXPECT_EQ(m_toolchain->GetRightToolName(), "");
  m_display->SetViewVisible(8, true);
  m_machine->OnTick(0.016f);
  float lowest = 0.0f;
  for (const std::unique_ptr<Element>& child : list->m_children) {
    for (float v : {child->m_centre.x, child->m_centre.y, child->m_halfSize.x, child->m_halfSize.y})
      EXPECT_TRUE(std::isfinite(v)) << child->GetName();
    lowest = std::max(lowest, child->m_layout[3].value);
  }
  EXPECT_FLOAT_EQ(lowest, (199 - 17 - 1) * 129.0f + 65.0f) << "column 4 holds indices 17-199 but 24";
  auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(list);
  ASSERT_NE(scroll, nullptr);
  EXPECT_GE(scroll->GetScrollLength(), lowest + 59.0f) << "the list cannot scroll to its last row";
}

// A template without an element the panels need: each lookup that fails
// is one error line naming the file and element; the rest still works.
TEST_F(ToolbarsTest, AMissingTemplateElementIsSkippedWithOneErrorLine) {
  m_machine->SetToolchain(m_toolchain);
  m_display->SetViewVisible(4, false);
  Element* toolbar = m_machine->GetToolbar(true);
  ASSERT_NE(toolbar->FindAndRemoveChild("Indicator2"), nullptr);
  ASSERT_NE(m_machine->GetToolMenuRoot(true)->FindAndRemoveChild("ToolIconRight"), nullptr);
  TestSupport::LogCapture log;
  m_machine->SetTool(true, "PaintTool");
  EXPECT_EQ(log.Count("E: "), 2u) << log.Text();
  EXPECT_EQ(log.Count("ToolbarRight.xml has no element \"Indicator2\""), 1u) << log.Text();
  EXPECT_EQ(log.Count("ToolmenuRight.xml has no element \"ToolIconRight\""), 1u) << log.Text();
  EXPECT_EQ(LabelText(m_machine->GetToolMenuRoot(true)->FindChild("ToolNameRight")), "Paint");
  EXPECT_TRUE(toolbar->FindChild("Indicator1")->m_visible);
}

// The tool-switch listener: a slot switch by the toolchain refreshes the
// hand's panels.
TEST_F(ToolbarsTest, ASlotSwitchByTheToolchainRefreshesTheToolbar) {
  m_machine->SetToolchain(m_toolchain);
  m_display->SetViewVisible(5, false);
  m_toolchain->SetLeftSlotIndex(0);
  m_machine->SetTool(false, "PaintTool");
  m_toolchain->SetLeftSlotIndex(2);
  m_machine->SetTool(false, "LabelTool");
  m_toolchain->SwitchToSlot(false, 0);
  Element* toolbar = m_machine->GetToolbar(false);
  EXPECT_TRUE(toolbar->FindChild("Indicator1")->m_visible);
  EXPECT_FALSE(toolbar->FindChild("Indicator3")->m_visible);
  EXPECT_EQ(LabelText(m_machine->GetToolMenuRoot(false)->FindChild("ToolNameLeft")), "Paint");
  m_toolchain->CycleTool(false);
  EXPECT_TRUE(toolbar->FindChild("Indicator3")->m_visible);
  EXPECT_EQ(LabelText(m_machine->GetToolMenuRoot(false)->FindChild("ToolNameLeft")), "Label");
}

// The templates: each loads cleanly, names theme colours only, and holds
// the elements with the actions the machine and its action table use.
TEST_F(ToolbarsTest, ThePanelTemplatesHoldTheirElementsAndActions) {
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, std::string>> buttons;  // element, action ("" for no button)
  };
  std::vector<Case> cases = {
      {"NavigationBar.xml",
       {{"ProjectsButton", "projects"}, {"ImageSettingsButton", "image_settings"},
        {"ExitProjectButton", "exit_project"}, {"TutorialsButton", "tutorials"}, {"SettingsButton", "settings"},
        {"ToolsButton", "tools"}, {"LockButton", "lock_menu_position"}, {"GrabBar", "move_menu"}, {"PinIcon", ""},
        {"Export", "export"}}},
      {"ToolmenuRight.xml",
       {{"ToolNameRight", ""}, {"ToolIconRight", ""}, {"UserContentRight", ""},
        {"LockButtonRight", "lock_right_tool_menu"}, {"CloseButtonRight", "close_right_tool_menu"}}},
      {"ToolmenuLeft.xml",
       {{"ToolNameLeft", ""}, {"ToolIconLeft", ""}, {"UserContentLeft", ""},
        {"LockButtonLeft", "lock_left_tool_menu"}, {"CloseButtonLeft", "close_left_tool_menu"}}},
      {"ToolList.xml",
       {{"ToolList", ""}, {"ToolButtomTemplate", "tool_list_buttom_action"}, {"icon", ""}, {"ToolButtomLabel", ""},
        {"RightToolLabel", ""}, {"LeftToolLabel", ""}, {"CloseToolListButton", "close_tool_list"}}},
      {"ViewerPodium.xml",
       {{"seek_bar", "viewer_podium_seek"}, {"seek_bar_background", ""},
        {"PlayPauseButton", "viewer_podium_play_pause"},
        {"BackTenButton", "viewer_podium_back_10"}, {"ForwardTenButton", "viewer_podium_forward_10"},
        {"PreviousSpeedButton", "viewer_podium_previous_speed"}, {"NextSpeedButton", "viewer_podium_next_speed"},
        {"PlaybackSpeed", ""}, {"PlaybackSpeedLabel", ""}, {"VolumeSlider", "viewer_podium_volume_slider_change"},
        {"VolumeButton", "viewer_podium_volume_button"}, {"current_time", ""}, {"end_time", ""},
        {"presentation_name", ""}, {"NextButton", "viewer_podium_next"}, {"PreviousButton", "viewer_podium_previous"},
        {"CloseButton", "viewer_podium_close"}, {"PinIcon", ""}, {"GrabBar", "move_menu"}}},
  };
  for (const char* hand : {"right", "left"}) {
    Case toolbar{hand == std::string("right") ? "ToolbarRight.xml" : "ToolbarLeft.xml", {}};
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      toolbar.buttons.push_back({"Tool" + n + "Button", "tool" + n + "_" + hand});
      toolbar.buttons.push_back({"ToolListDropdownButton" + n, "tool" + n + "_dropdown_" + hand});
      toolbar.buttons.push_back({"Indicator" + n, ""});
    }
    cases.push_back(toolbar);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TestSupport::LogCapture log;
    const std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(c.file);
    ASSERT_NE(root, nullptr) << log.Text();
    EXPECT_EQ(log.Count("W: "), 0u) << log.Text();
    EXPECT_EQ(log.Count("E: "), 0u) << log.Text();
    for (const auto& [name, action] : c.buttons) {
      Element* element = root->FindChild(name);
      ASSERT_NE(element, nullptr) << name;
      if (action.empty()) continue;
      auto* pointer = dynamic_cast<VF::GUI::PointerElement*>(element);
      auto* slider = dynamic_cast<VF::GUI::Slider*>(element);
      ASSERT_TRUE(pointer != nullptr || slider != nullptr) << name;
      EXPECT_EQ(pointer != nullptr ? pointer->m_action : slider->GetAction(), action) << name;
    }
    if (std::string(c.file).rfind("Toolbar", 0) == 0) {
      for (int i = 1; i <= 3; ++i) {
        Element* button = root->FindChild("Tool" + std::to_string(i) + "Button");
        for (const char* child : {"Icon", "ToolLabel", "Name"}) EXPECT_NE(button->FindChild(child), nullptr) << child;
      }
    }
    pugi::xml_document document;
    const std::string path = MenuScreen::ResourceFile(std::string("Menus/") + c.file).string();
    ASSERT_TRUE(document.load_file(path.c_str())) << path;
    for (const pugi::xpath_node& proxy : document.select_nodes("//proxy[@color]")) {
      EXPECT_EQ(proxy.node().attribute("color").as_string()[0], '$')
          << "a literal colour in " << proxy.parent().attribute("name").as_string();
    }
  }
  // Each navigation button has an icon; "Export" is hidden once loaded by
  // the machine, since no menu answers it yet.
  m_machine->SetToolchain(m_toolchain);
  Element* bar = m_machine->GetNavigationBar();
  for (const char* name : {"ProjectsButton", "ImageSettingsButton", "ExitProjectButton", "TutorialsButton",
                           "SettingsButton", "ToolsButton", "Export"})
    EXPECT_NE(bar->FindChild(name)->FindChild("Icon"), nullptr) << name;
  EXPECT_FALSE(bar->FindChild("Export")->m_visible);
  m_machine->OnTick(0.016f);
  EXPECT_FALSE(bar->FindChild("Export")->m_visible);
  auto* volume = dynamic_cast<VF::GUI::Slider*>(m_machine->GetViewerPodium()->FindChild("VolumeSlider"));
  EXPECT_FLOAT_EQ(volume->GetMinimum(), 0.0f);
  EXPECT_FLOAT_EQ(volume->GetMaximum(), 4.0f);
}

// Each panel listens on its own layer: a press on a button of one panel
// reaches no other's receivers.
TEST_F(ToolbarsTest, EachPanelIsSubscribedOnItsOwnLayer) {
  m_machine->SetToolchain(m_toolchain);
  struct Case {
    Element* panel;
    const char* button;
    std::uint64_t layer;
  };
  const Case cases[] = {
      {m_machine->GetNavigationBar(), "ProjectsButton", 2},   {m_machine->GetNavigationBar(), "GrabBar", 2},
      {m_machine->GetToolbar(true), "Tool2Button", 256},      {m_machine->GetToolbar(false), "Tool3Button", 512},
      {m_machine->GetToolMenuRoot(true), "LockButtonRight", 8},
      {m_machine->GetToolMenuRoot(false), "CloseButtonLeft", 16},
      {m_machine->GetToolList(), "CloseToolListButton", 1024}, {m_machine->GetToolList(), "Paint", 1024},
      {m_machine->GetViewerPodium(), "PlayPauseButton", 2048},
  };
  auto& channel = m_core->GetEventManager()->GetChannel<VF::BasicEvents::GUIPointerButton>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    ASSERT_NE(c.panel, nullptr);
    auto* button = dynamic_cast<VF::GUI::PointerElement*>(c.panel->FindChild(c.button));
    ASSERT_NE(button, nullptr);
    std::uint64_t mask = 0;
    ASSERT_TRUE(channel.FindMask(button, &mask));
    EXPECT_EQ(mask, c.layer);
  }
}

// The narrator's copies of the toolbars and tool menus: loaded with the
// panels, heard on no layer, the tool buttons dimmed with white icons and
// neither labels nor indicators.
TEST_F(ToolbarsTest, TheNarratorsCopiesAreDimmedAndHearNothing) {
  m_machine->SetToolchain(m_toolchain);
  auto& channel = m_core->GetEventManager()->GetChannel<VF::BasicEvents::GUIPointerButton>();
  const glm::vec4 white = GUILoader::GetInstance().GetColorVariable("White");
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right" : "left");
    Element* toolbar = m_machine->GetNarratorToolbar(right);
    Element* toolMenu = m_machine->GetNarratorToolMenu(right);
    ASSERT_NE(toolbar, nullptr);
    ASSERT_NE(toolMenu, nullptr);
    EXPECT_NE(toolbar, m_machine->GetToolbar(right));
    for (int slot = 1; slot <= 3; ++slot) {
      Element* button = toolbar->FindChild("Tool" + std::to_string(slot) + "Button");
      ASSERT_NE(button, nullptr);
      std::uint64_t mask = 0;
      EXPECT_FALSE(channel.FindMask(dynamic_cast<VF::GUI::PointerElement*>(button), &mask)) << mask;
      ExpectColour(button, glm::vec4(0.7f, 0.7f, 0.7f, 1.0f), "button");
      EXPECT_FALSE(button->FindChild("ToolLabel")->m_visible);
      ExpectColour(button->FindChild("Icon"), white, "icon");
      EXPECT_FALSE(toolbar->FindChild("Indicator" + std::to_string(slot))->m_visible);
    }
    Element* close = toolMenu->FindChild(right ? "CloseButtonRight" : "CloseButtonLeft");
    ASSERT_NE(close, nullptr);
    std::uint64_t mask = 0;
    EXPECT_FALSE(channel.FindMask(dynamic_cast<VF::GUI::PointerElement*>(close), &mask)) << mask;
  }
}

// Hiding the tool list clears the drop-down that opened it, on both
// toolbars.
TEST_F(ToolbarsTest, HidingTheToolListClearsEveryDropDown) {
  m_machine->SetToolchain(m_toolchain);
  for (bool right : {true, false})
    for (int i = 1; i <= 3; ++i)
      m_machine->GetToolbar(right)->FindChild("ToolListDropdownButton" + std::to_string(i))->m_selected = true;
  m_display->SetViewVisible(8, true);
  m_display->SetViewVisible(8, false);
  for (bool right : {true, false})
    for (int i = 1; i <= 3; ++i)
      EXPECT_FALSE(m_machine->GetToolbar(right)->FindChild("ToolListDropdownButton" + std::to_string(i))->m_selected)
          << (right ? "right " : "left ") << i;
}

// The panels as a person sees them: each drawn on its view and read back,
// checked against its template by the screen harness (panels in their
// theme colours up to their edges, texts set by the code where FreeType or
// tesseract put them).
class ToolbarsScreenTest : public ToolbarsTest {
 protected:
  void Show(int view, Element* root, MenuScreen::Screen& screen) {
    ASSERT_NE(root, nullptr);
    MenuScreen::DrawScreen(*m_display, view, *root, screen.clear);
    const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, view, m_dir.Path());
    MenuScreen::ExpectShown(screen, verdicts);
  }
};

// The navigation bar: its panels and icons in their colours; the buttons'
// names read by tesseract one button at a time where the harness places the
// buttons (read all at once, tesseract loses short words spread along one
// row).
TEST_F(ToolbarsScreenTest, TheNavigationBarShowsItsButtonsWithoutExport) {
  m_machine->SetToolchain(m_toolchain);
  Element* bar = m_machine->GetNavigationBar();
  ASSERT_NE(bar, nullptr);
  MenuScreen::Screen screen;
  screen.menu = MenuScreen::ResourceFile("Menus/NavigationBar.xml");
  screen.hidden = {"Export"};
  // The first "Icon" is the projects folder's; the pin's head is at the
  // top of its glyph. White texels show the tint.
  screen.colours["Icon"] = glm::ivec4(255, 255, 255, 255);
  screen.colours["PinIcon"] = glm::ivec4(214, 218, 224, 255);
  screen.samples["Icon"] = glm::vec2(0.5f, 0.6f);
  screen.samples["PinIcon"] = glm::vec2(0.5f, 0.25f);
  screen.samples["GrabBar"] = glm::vec2(0.1f, 0.5f);
  screen.samples["NavigationBar"] = glm::vec2(0.5f, 0.985f);
  screen.check = {"NavigationBar", "GrabBar", "Icon", "PinIcon"};
  ASSERT_NE(bar, nullptr);
  MenuScreen::DrawScreen(*m_display, 1, *bar, screen.clear);
  const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, 1, m_dir.Path());
  MenuScreen::ExpectShown(screen, verdicts);
  EXPECT_EQ(verdicts.rects.count("Export"), 0u) << "the hidden export button was placed";

  const std::pair<const char*, const char*> names[] = {
      {"ProjectsButton", "Projects"}, {"ImageSettingsButton", "Image"}, {"ExitProjectButton", "Close"},
      {"TutorialsButton", "Help"},    {"SettingsButton", "Settings"},   {"ToolsButton", "Tools"},
      {"LockButton", "Pin"}};
  std::ostringstream json;
  json << "{\"kind\": \"words\", \"picture\": " << Json((m_dir / "view1.png").string()) << ", \"boxes\": {";
  for (std::size_t i = 0; i < std::size(names); ++i) {
    ASSERT_EQ(verdicts.rects.count(names[i].first), 1u) << names[i].first;
    const glm::ivec4 r = verdicts.rects.at(names[i].first);
    // The lower part of the button, under its icon.
    json << (i ? ", " : "") << Json(names[i].first) << ": [" << r.x << ", " << (r.y + r.w) / 2 + 20 << ", " << r.z
         << ", " << r.w << ", " << Json(names[i].second) << "]";
  }
  json << "}}";
  const std::filesystem::path manifest = m_dir / "words1.json";
  TestSupport::WriteFileBytes(manifest, json.str());
  const auto read =
      TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tool_list_model.py", manifest);
  EXPECT_EQ(read.count(""), 0u) << (read.count("") ? read.at("") : "");
  EXPECT_EQ(read.size(), std::size(names));
  for (const auto& [name, verdict] : read) EXPECT_EQ(verdict, "OK") << name;
}

// Both toolbars with the tool of slot 0 in hand and the menu closed: the
// indicator under slot 0 only, the tool's name on its strip.
TEST_F(ToolbarsScreenTest, BothToolbarsShowTheActiveSlotsToolAndIndicator) {
  m_machine->SetToolchain(m_toolchain);
  for (bool right : {true, false}) {
    SCOPED_TRACE(right ? "right" : "left");
    m_display->SetViewVisible(right ? 4 : 5, false);
    (right ? m_toolchain->SetRightSlotIndex(0) : m_toolchain->SetLeftSlotIndex(0));
    m_machine->SetTool(right, "PaintTool");
    MenuScreen::Screen screen;
    screen.menu = MenuScreen::ResourceFile(right ? "Menus/ToolbarRight.xml" : "Menus/ToolbarLeft.xml");
    screen.hidden = {"Indicator2", "Indicator3"};
    screen.texts["Name"] = "Paint";
    const std::string body = right ? "ToolbarRight" : "ToolbarLeft";
    screen.check = {body, "Indicator1", "ToolLabel", "Name"};
    screen.samples[body] = glm::vec2(0.005f, 0.5f);
    screen.samples["ToolLabel"] = glm::vec2(0.04f, 0.5f);
    Show(right ? 2 : 3, m_machine->GetToolbar(right), screen);
    EXPECT_FALSE(m_machine->GetToolbar(right)->FindChild("Indicator2")->m_visible);
  }
}

// Both tool menus for a tool without a menu handler: its display name on
// top, read by tesseract, and the content panel below.
TEST_F(ToolbarsScreenTest, BothToolMenusShowTheToolsDisplayName) {
  std::vector<Entry> catalogue = Catalogue();
  catalogue[6].displayName = "Measure Distance";
  TestSupport::LoadTestCatalogue(m_toolchain->GetToolFactory(), catalogue);
  m_machine->SetToolchain(m_toolchain);
  for (bool right : {true, false}) {
    SCOPED_TRACE(right ? "right" : "left");
    m_machine->SetTool(right, "MeasureTool");
    const std::string hand = right ? "Right" : "Left";
    MenuScreen::Screen screen;
    screen.menu = MenuScreen::ResourceFile("Menus/Toolmenu" + hand + ".xml");
    screen.texts["ToolName" + hand] = "Measure Distance";
    screen.check = {"Toolmenu" + hand, "ToolName" + hand, "UserContent" + hand};
    screen.samples["Toolmenu" + hand] = glm::vec2(0.5f, 0.995f);
    screen.samples["UserContent" + hand] = glm::vec2(0.5f, 0.9f);
    ASSERT_GE(m_display->GetSurface(right ? 4 : 5).height, 300);
    Show(right ? 4 : 5, m_machine->GetToolMenuRoot(right), screen);
  }
}

// The tool list: its frame and title against the template, and every
// button inside the view showing its tool's name where the placement rule
// puts it (tesseract, scripts/tool_list_model.py).
TEST_F(ToolbarsScreenTest, TheToolListShowsEveryToolsNameWhereTheRulePutsIt) {
  std::vector<Entry> catalogue = Catalogue();
  const char* const words[] = {"Count", "Region", "Trace", "Move", "Mesh", "Auto Segment", "Measure",
                               "Block", "Onion", "Label", "Paint", "Erase", "Auto Segment", "Neuron",
                               "Clipping", "Track", "Pointer", "Volume", "Surface Area", "Slice View",
                               "Camera", "Note", "Split Cells", "Merge Cells", "Fixed", "Last"};
  for (int i = 0; i < 26; ++i) catalogue[i].displayName = words[i];
  TestSupport::LoadTestCatalogue(m_toolchain->GetToolFactory(), catalogue);
  m_machine->SetToolchain(m_toolchain);
  // The frame's rule hides the hand labels of tools in no hand. The icons
  // stay out of this picture: beside them tesseract loses the small words.
  m_machine->OnTick(0.016f);
  for (const std::unique_ptr<Element>& button : m_machine->GetToolListElement()->m_children)
    button->FindChild("icon")->m_visible = false;
  MenuScreen::Screen screen;
  screen.menu = MenuScreen::ResourceFile("Menus/ToolList.xml");
  screen.removed = {"ToolButtomTemplate"};
  // The buttons the code adds reach the panel's right edge; the harness
  // knows the template's elements only, so the panel itself is not checked.
  // The close button's cross shows its tint at its middle.
  screen.colours["Icon"] = glm::ivec4(214, 218, 224, 255);
  screen.check = {"Icon"};
  Element* list = m_machine->GetToolList();
  ASSERT_NE(list, nullptr);
  MenuScreen::DrawScreen(*m_display, 8, *list, screen.clear);
  const MenuScreen::Verdicts verdicts = MenuScreen::Check(screen, *m_display, 8, m_dir.Path());
  MenuScreen::ExpectShown(screen, verdicts);
  ASSERT_EQ(verdicts.rects.count("ToolListTitle"), 1u);
  const glm::ivec4 title = verdicts.rects.at("ToolListTitle");
  {
    std::ostringstream json;
    json << "{\"kind\": \"words\", \"picture\": " << Json((m_dir / "view8.png").string())
         << ", \"boxes\": {\"ToolListTitle\": [" << title.x << ", " << title.y << ", " << title.z << ", " << title.w
         << ", \"Tools\"]}}";
    TestSupport::WriteFileBytes(m_dir / "title.json", json.str());
    const auto read = TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tool_list_model.py",
                                                    m_dir / "title.json");
    ASSERT_EQ(read.count("ToolListTitle"), 1u) << (read.count("") ? read.at("") : "");
    EXPECT_EQ(read.at("ToolListTitle"), "OK");
  }

  std::ostringstream json;
  json << "{\"kind\": \"picture\", \"picture\": " << TestSupport::JsonString((m_dir / "view8.png").string())
       << ", \"top\": 84, \"torch\": false, \"tools\": [";
  for (std::size_t i = 0; i < 26; ++i)
    json << (i ? ", " : "") << "[" << Json(catalogue[i].name) << ", " << Json(catalogue[i].displayName) << "]";
  json << "]}";
  const std::filesystem::path manifest = m_dir / "picture.json";
  TestSupport::WriteFileBytes(manifest, json.str());
  const auto read =
      TestSupport::RunVerdictScript(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/tool_list_model.py", manifest);
  EXPECT_EQ(read.count(""), 0u) << read.at("");
  EXPECT_GE(read.size(), 15u) << "too few buttons lie inside the view to read";
  for (const auto& [name, verdict] : read) EXPECT_EQ(verdict, "OK") << name;
}

}  // namespace
