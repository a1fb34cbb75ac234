// The panels that are always in the room: the navigation bar, the toolbars
// and tool menus of both hands, the tool list and the menu panel's grab.
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "interactiveobject/interactiveobject.h"
#include "menustates/menustatemachine.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "toolchain/components/defaulttoolobjectmover.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "toolchain/toolmenuhandler.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;

// Event layers of the panels.
constexpr std::uint64_t k_navigationLayer = 2;
// Each layer is a single bit, so several can be combined into one mask, as SetTool does when it
// subscribes a tool's menu handler.
constexpr std::uint64_t k_toolMenuRightLayer = 8;
constexpr std::uint64_t k_toolMenuLeftLayer = 16;
// The prompt code subscribes its screens with a constant of the same value; the two have to stay
// equal.
constexpr std::uint64_t k_promptLayer = 128;
constexpr std::uint64_t k_toolbarRightLayer = 256;
constexpr std::uint64_t k_toolbarLeftLayer = 512;
constexpr std::uint64_t k_toolListLayer = 1024;
constexpr std::uint64_t k_podiumLayer = 2048;

// View numbers of the virtual display. SetTool asks the tool menu views whether a menu is open,
// and hides the radial views when a hand changes its tool.
constexpr int k_toolMenuRightView = 4;
constexpr int k_toolMenuLeftView = 5;
constexpr int k_radialLeftView = 10;
constexpr int k_radialRightView = 11;

// What a tool whose icon the pack lacks shows instead.
constexpr const char* k_fallbackIcon = "tool_unknown.pvr";

// Upper end of the podium's volume slider, which starts at 0.
constexpr float k_maxVolumeGain = 4.0f;
const glm::vec4 k_dimmed(0.7f, 0.7f, 0.7f, 1.0f);
const glm::vec4 k_unavailableIcon(0.3f, 0.3f, 0.3f, 1.0f);

// The tool list's columns: catalogue indices 0-1, 2-6, 7-13, 14-16, 17 on.
int GroupOf(int index, int group) {
  // The caller feeds back the group of the previous index, and the result never falls below it.
  // Index 7 arriving with group 1 gives 2, index 14 with group 2 gives 3, and index 15 with group
  // 3 passes every test and stays 3.
  if (index >= 17 && group <= 3) return 4;
  if (index >= 14 && group <= 2) return 3;
  if (index > 6 && group < 2) return 2;
  if (index > 1 && group == 0) return 1;
  return group;
}

// The indices whose display names break at every space.
bool BreaksLines(int index) {
  // These are positions in the factory's sorted list, not names. A tool added or removed ahead of
  // them shifts which names break, and the same holds for the columns in GroupOf.
  return index == 12 || index == 18 || index == 19 || index == 22 || index == 23;
}

void ReplaceSpaces(std::string& text) { std::replace(text.begin(), text.end(), ' ', '\n'); }

// A named element the panel code needs; a template without it is told once
// per lookup, naming the file, and the step that needed it is skipped.
Element* Need(Element* root, const std::string& name, const char* file) {
  // A panel that did not load is passed over quietly here, so one missing file does not bring a
  // message for each of its elements.
  if (root == nullptr) return nullptr;
  Element* found = root->FindChild(name);
  if (found == nullptr) Print(2, "%s has no element \"%s\"; that part of the panel is left out.", file, name.c_str());
  return found;
}

// Casting a null pointer yields null, so these two can wrap a lookup directly and one test covers
// both "not found" and "wrong type".
VF::GUI::Label* AsLabel(Element* element) { return dynamic_cast<VF::GUI::Label*>(element); }
VF::GUI::PointerElement* AsPointer(Element* element) { return dynamic_cast<VF::GUI::PointerElement*>(element); }

// Returns null when the file does not load. Without an event manager the panel is still loaded and
// can be drawn, but gets no events.
std::unique_ptr<Element> LoadPanel(const char* file, VF::EventManager* events, std::uint64_t layer) {
  std::unique_ptr<Element> panel = GUILoader::GetInstance().LoadDOC(file);
  if (panel != nullptr && events != nullptr) panel->Subscribe(events, layer);
  return panel;
}

// The textures of the element become exactly this one.
void ShowTexture(Element* element, const VF::TexturePtr& texture) {
  if (element == nullptr) return;
  const VF::MaterialInstancePtr& material = element->GetProxy().GetMaterial();
  if (material == nullptr) return;
  // Replacing slot 0 alone would leave the further textures in place, so an element with several
  // gets a new material instance instead.
  if (material->GetTextures().size() > 1) {
    // A fresh instance of the same material holds only the icon.
    const VF::MaterialInstancePtr own = material->GetMaterial()->CreateInstance(material->GetName());
    own->AddTexture(texture);
    // The proxy is copied, changed and handed back through BindProxyUniforms, which ties the
    // element to the new instance.
    VF::RenderProxy proxy = element->GetProxy();
    proxy.SetMaterial(own);
    element->BindProxyUniforms(proxy);
    return;
  }
  material->SetTexture(0, texture);
}

const char* HandName(bool right) { return right ? "Right" : "Left"; }
const char* ToolbarFile(bool right) { return right ? "ToolbarRight.xml" : "ToolbarLeft.xml"; }
const char* ToolMenuFile(bool right) { return right ? "ToolmenuRight.xml" : "ToolmenuLeft.xml"; }

// The texture of an icon file the catalogue names; the fallback icon, with
// one warning naming the file, when the pack lacks it (the texture manager
// would stop at its assertion box).
VF::TexturePtr ToolIconTexture(const std::string& file) {
  TextureManager& textures = TextureManager::GetInstance();
  // An empty name is ruled out first, since joined to the directory it would name no file.
  if (!file.empty() && VF::FileSystem::IsFile(VF::Path(textures.GetTextureDirectory()) / file))
    return textures.GetTexture(file, false);
  Print(1, "The tool icon \"%s\" is not in the resources; the tool shows the fallback icon %s.", file.c_str(),
        k_fallbackIcon);
  // Fetched without the file test above, so the resources must contain the fallback icon.
  return textures.GetTexture(k_fallbackIcon, false);
}

}  // namespace

// Rebuilds every panel from its file. Each old panel is destroyed before its successor is loaded,
// so the two are never subscribed side by side. The deletion is immediate, not queued as in
// SetTool, so this must not run while one of these panels is delivering an event.
void MenuStateMachine::ReloadToolbar(VF::EventManager* eventManager) {
  m_navigationBar.reset();
  m_navigationBar = LoadPanel("NavigationBar.xml", eventManager, k_navigationLayer);
  // No menu answers "export" yet: a button that does nothing stays hidden.
  if (Element* exportButton = Need(m_navigationBar.get(), "Export", "NavigationBar.xml")) {
    exportButton->m_visible = false;
    exportButton->SetActive(false);
  }
  m_toolbarRight.reset();
  m_toolbarRight = LoadPanel("ToolbarRight.xml", eventManager, k_toolbarRightLayer);
  m_toolbarLeft.reset();
  m_toolbarLeft = LoadPanel("ToolbarLeft.xml", eventManager, k_toolbarLeftLayer);
  m_promptRoot.reset();
  // A first prompt screen, loaded but not shown. The prompt functions load their own screen on
  // each show and retire this one.
  m_promptRoot = LoadPanel("Prompt.xml", eventManager, k_promptLayer);
  // A plain pointer into m_toolList, cleared before the panel that owns its target goes away.
  // BuildToolList sets it again.
  m_toolListElement = nullptr;
  m_toolList.reset();
  m_toolList = LoadPanel("ToolList.xml", eventManager, k_toolListLayer);
  m_toolMenuRight.reset();
  m_toolMenuRight = LoadPanel("ToolmenuRight.xml", eventManager, k_toolMenuRightLayer);
  m_toolMenuLeft.reset();
  m_toolMenuLeft = LoadPanel("ToolmenuLeft.xml", eventManager, k_toolMenuLeftLayer);
  m_viewerPodium.reset();
  m_viewerPodium = LoadPanel("ViewerPodium.xml", eventManager, k_podiumLayer);
  if (auto* volume = dynamic_cast<VF::GUI::Slider*>(Need(m_viewerPodium.get(), "VolumeSlider", "ViewerPodium.xml"))) {
    // The range is set first so that the stored gain is placed on the 0 to 4 scale.
    volume->SetRange(0.0f, k_maxVolumeGain);
    volume->SetValue(ConfigManager::GetFloatVariable("globalAudioGain"));
  }
  // The narrator's copies of the toolbars and tool menus: drawn for the
  // other users of a session, never pointed at, so not subscribed.
  GUILoader& loader = GUILoader::GetInstance();
  m_narratorToolbarRight = loader.LoadDOC("ToolbarRight.xml");
  m_narratorToolbarLeft = loader.LoadDOC("ToolbarLeft.xml");
  m_narratorToolMenuRight = loader.LoadDOC("ToolmenuRight.xml");
  m_narratorToolMenuLeft = loader.LoadDOC("ToolmenuLeft.xml");
  // The fresh copies show no tool: the next narrator frame fills them again.
  m_narratorRightToolName.clear();
  m_narratorLeftToolName.clear();
  // Needs the ToolList.xml panel loaded above, and fills it with one button per tool.
  BuildToolList();
  // Puts the narrator's toolbars into an empty state: all three slots dimmed, without labels or
  // indicators. The users' own toolbars are not touched here; SetTool dresses those.
  for (const bool right : {true, false}) {
    Element* toolbar = (right ? m_narratorToolbarRight : m_narratorToolbarLeft).get();
    if (toolbar == nullptr) continue;
    for (int slot = 1; slot <= 3; ++slot) {
      Element* button = Need(toolbar, "Tool" + std::to_string(slot) + "Button", ToolbarFile(right));
      if (button != nullptr) {
        button->GetProxy().SetColor(k_dimmed);
        if (Element* label = button->FindChild("ToolLabel")) label->m_visible = false;
        if (Element* icon = button->FindChild("Icon")) icon->GetProxy().SetColor(loader.GetColorVariable("White"));
      }
      if (Element* indicator = Need(toolbar, "Indicator" + std::to_string(slot), ToolbarFile(right)))
        indicator->m_visible = false;
    }
  }
}

// Fills the tool list by cloning one template button per catalogue entry, then sets up the two
// functions that later switch the buttons' actions and recolour their icons.
void MenuStateMachine::BuildToolList() {
  // Cleared before any early return, so a failed build leaves no pointer or function from the
  // previous list. Users of the two functions must expect them to be empty.
  m_toolListElement = nullptr;
  m_setToolListActions = nullptr;
  m_refreshToolListIcons = nullptr;
  if (m_toolList == nullptr) return;
  // Taking the template out of the tree passes its ownership here, so DeleteChildren below cannot
  // destroy it and it is not drawn among the tools.
  std::unique_ptr<Element> buttonTemplate = m_toolList->FindAndRemoveChild("ToolButtomTemplate");
  if (buttonTemplate == nullptr) {
    Print(2, "ToolList.xml has no element \"ToolButtomTemplate\"; the tool list stays empty.");
  } else {
    buttonTemplate->UpdateTransform();
  }
  m_toolListElement = Need(m_toolList.get(), "ToolList", "ToolList.xml");
  if (m_toolListElement == nullptr) return;
  m_toolListElement->DeleteChildren();

  if (buttonTemplate != nullptr && m_toolchain != nullptr) {
    // The template is checked once for all its clones. A missing part is therefore logged once
    // instead of per tool, and the icon lookup in the loop can rely on hasIcon without a null
    // test.
    const bool hasIcon = Need(buttonTemplate.get(), "icon", "ToolList.xml") != nullptr;
    const bool hasLabel = AsLabel(Need(buttonTemplate.get(), "ToolButtomLabel", "ToolList.xml")) != nullptr;
    if (buttonTemplate->m_layout.size() < 4)
      Print(2, "ToolList.xml: \"ToolButtomTemplate\" has %zu layout values, not the four that place a tool; the "
               "buttons stay where the template puts them.",
            buttonTemplate->m_layout.size());
    VF::Shader* sprite = ShaderManager::GetInstance().GetShader("SpriteTextured.fs", "SpriteTextured.vs", "");
    const ToolFactory& factory = m_toolchain->GetToolFactory();
    // Two tools are listed only in torch mode; without a core the mode counts as off.
    const bool torchMode = m_core != nullptr && m_core->GetTorchMode();
    // index counts every catalogue entry, including those skipped below, which keeps the columns
    // and line breaks fixed. place counts only buttons put into the current column, so a skipped
    // tool leaves no gap there.
    int index = -1;
    int group = 0;
    int place = 0;
    float lowest = 0.0f;
    for (const auto& [name, order] : factory.GetSortedToolNames()) {
      ++index;
      const int newGroup = GroupOf(index, group);
      // A new column starts again at the top.
      if (newGroup != group) place = 0;
      group = newGroup;
      if (!torchMode && (name == "BlockSelectorTool" || name == "AutoTrackingTool")) continue;
      // The right hand's tool only supplies the icon and the names; the button itself serves both
      // hands.
      const std::shared_ptr<Tool> tool = factory.AcquireRightTool(name);
      if (tool == nullptr) continue;
      std::string icon, displayName, description;
      tool->GetIconDisplayNameDescription(icon, displayName, description);
      std::unique_ptr<Element> button = buttonTemplate->Clone();
      auto* label = hasLabel ? AsLabel(button->FindChild("ToolButtomLabel")) : nullptr;
      std::string shown = displayName;
      if (BreaksLines(index)) {
        ReplaceSpaces(shown);
        // Compared after the spaces were replaced, hence the line break in the literal. This one
        // label also gets its own bottom offset.
        if (shown == "Auto\nSegment" && label != nullptr)
          label->SetLayoutValue(VF::GUI::LayoutSide::Bottom, VF::GUI::LayoutUnit::Pt, -15.0f);
      }
      // Entries 2 and 3 hold the position. The second button of group 2 lands at 2 * 211 + 85 =
      // 507 across and 1 * 129 + 65 = 194 down.
      if (button->m_layout.size() >= 4) {
        float& across = button->m_layout[2].value;
        float& down = button->m_layout[3].value;
        // This entry has a fixed place left of the first column, which starts at 85. It does not
        // advance place, so the column it would belong to closes up.
        if (index == 24) {
          across = -125.0f;
          down = 65.0f;
        } else {
          across = static_cast<float>(group) * 211.0f + 85.0f;
          down = static_cast<float>(place) * 129.0f + 65.0f;
          ++place;
        }
        // Remembers the lowest button for the scroll length. A column of seven ends at 6 * 129 +
        // 65 = 839, which makes the length 968.
        lowest = std::max(lowest, down);
      }
      if (hasIcon) {
        // Every button gets a material and instance of its own, so setting one icon's texture
        // leaves the others alone.
        const VF::MaterialPtr material =
            VF::MaterialLibrary::GetInstance().CreateMaterial("AutoGenerated Material", sprite);
        const VF::MaterialInstancePtr instance = material->CreateInstance("AutoGenerated Material");
        instance->AddTexture(ToolIconTexture(icon));
        Element* iconElement = button->FindChild("icon");
        VF::RenderProxy proxy = iconElement->GetProxy();
        proxy.SetMaterial(instance);
        iconElement->BindProxyUniforms(proxy);
      }
      if (label != nullptr) label->SetText(shown, true);
      // Two identities are kept: the element's name is the display name with its spaces, which is
      // matched against the unavailable tools, while the argument below is the factory name,
      // matched against the tool in hand.
      button->SetName(displayName);
      if (auto* pointer = AsPointer(button.get())) {
        // A starting value only; m_setToolListActions replaces it with the form ending in
        // "primary" or "secondary" for the hand the list is opened for.
        pointer->m_action = "tool_list_buttom_action";
        pointer->m_argument = name;
      }
      m_toolListElement->AddChild(std::move(button));
    }
    // The list scrolls when the longest column runs past the window; a
    // row is 129 points.
    if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(m_toolListElement))
      scroll->SetScrollLength(lowest + 129.0f);
  }
  buttonTemplate.reset();
  RefreshToolListAvailability();
  // The panel was subscribed when it was loaded, before these buttons existed, so the filled list
  // is subscribed again.
  if (m_eventManager != nullptr) m_toolListElement->Subscribe(m_eventManager, k_toolListLayer);

  // Both functions capture this and read m_toolListElement when called, so they follow a rebuilt
  // list but must not outlive the state machine.
  m_setToolListActions = [this](bool primary) {
    if (m_toolListElement == nullptr) return;
    const std::string action = std::string("tool_list_buttom_action_") + (primary ? "primary" : "secondary");
    for (const std::unique_ptr<Element>& child : m_toolListElement->m_children) {
      if (auto* pointer = AsPointer(child.get())) pointer->m_action = action;
    }
  };
  m_refreshToolListIcons = [this](Element* button) {
    if (button == nullptr || m_toolchain == nullptr) return;
    for (const char* hand : {"RightToolLabel", "LeftToolLabel"}) {
      if (Element* label = button->FindChild(hand)) label->m_visible = false;
    }
    Element* icon = button->FindChild("icon");
    const std::vector<std::string> unavailable = m_toolchain->GetUnavailableTools();
    // Being unavailable changes only the icon's colour; the button stays active as long as it is
    // visible.
    const bool off = std::find(unavailable.begin(), unavailable.end(), button->GetName()) != unavailable.end();
    if (icon != nullptr)
      icon->GetProxy().SetColor(off ? k_unavailableIcon : GUILoader::GetInstance().GetColorVariable("OffWhite"));
    button->SetActive(button->m_visible);
    // Primary stands for the right hand, secondary for the left.
    const bool primary = m_virtualDisplay != nullptr && m_virtualDisplay->GetIsToolListPrimary();
    const std::string inHand = primary ? m_toolchain->GetRightToolName() : m_toolchain->GetLeftToolName();
    const auto* pointer = AsPointer(button);
    // Comes after the availability colour and overrides it, so the tool in hand shows the accent
    // even if it is listed as unavailable.
    if (icon != nullptr && pointer != nullptr && pointer->m_argument == inHand)
      icon->GetProxy().SetColor(GUILoader::GetInstance().GetColorVariable("Accent") * 1.5f);
  };
}

// Gives a hand its tool and redresses what shows it: the toolbar slot, the tool menu's heading and
// content, and the radial menu. Calling it again with the same name rebuilds the panel, which
// ReloadProjectDependentMenus relies on.
void MenuStateMachine::SetTool(bool right, const std::string& toolName) {
  if (m_toolchain == nullptr) return;
  ToolFactory& factory = m_toolchain->GetToolFactory();
  // Tested before anything is changed, so an unknown name leaves the hand, its menus and its
  // handler as they were.
  if ((right ? factory.GetRightTool(toolName) : factory.GetLeftTool(toolName)) == nullptr) {
    Print(1, "MenuStateMachine::SetTool: no tool is named \"%s\"; the %s hand keeps its tool.", toolName.c_str(),
          right ? "right" : "left");
    return;
  }
  if (m_virtualDisplay != nullptr)
    m_virtualDisplay->SetViewVisible(right ? k_radialRightView : k_radialLeftView, false);
  // Has to come before the tool is switched below, while the outgoing tool is still the active one
  // of this hand.
  PauseActiveToolMenuHandler(right);

  Element* toolMenu = right ? m_toolMenuRight.get() : m_toolMenuLeft.get();
  Element* toolbar = right ? m_toolbarRight.get() : m_toolbarLeft.get();
  const char* menuFile = ToolMenuFile(right);
  const char* barFile = ToolbarFile(right);
  const std::string hand = HandName(right);
  Element* nameElement = Need(toolMenu, "ToolName" + hand, menuFile);
  Element* iconElement = Need(toolMenu, "ToolIcon" + hand, menuFile);
  Element* userContent = Need(toolMenu, "UserContent" + hand, menuFile);

  const std::shared_ptr<Tool> tool = right ? m_toolchain->SetRightTool(toolName) : m_toolchain->SetLeftTool(toolName);
  if (tool == nullptr) return;
  // Decides how the active slot is marked: with its indicator while the tool menu is closed, with
  // the button's selected state while it is open.
  const bool menuOpen =
      m_virtualDisplay != nullptr && m_virtualDisplay->IsViewVisible(right ? k_toolMenuRightView : k_toolMenuLeftView);

  std::array<Element*, 3> buttons{};
  // All three slots return to the unmarked look first, then the active one alone is dressed. The
  // others keep the name and icon texture they already had.
  for (int i = 0; i < 3; ++i) {
    const std::string number = std::to_string(i + 1);
    buttons[i] = Need(toolbar, "Tool" + number + "Button", barFile);
    if (buttons[i] != nullptr) {
      if (Element* icon = Need(buttons[i], "Icon", barFile)) icon->GetProxy().SetColor(k_dimmed);
      if (Element* label = Need(buttons[i], "ToolLabel", barFile)) label->m_visible = false;
      buttons[i]->m_selected = false;
    }
    if (Element* indicator = Need(toolbar, "Indicator" + number, barFile)) indicator->m_visible = false;
  }
  // The slot number indexes an array of three, so it is clamped to 0 to 2. Element names count
  // from 1: slot 0 belongs to "Indicator1".
  const int slot = std::clamp(m_toolchain->GetActiveSlot(right), 0, 2);
  if (Element* indicator = toolbar != nullptr ? toolbar->FindChild("Indicator" + std::to_string(slot + 1)) : nullptr)
    indicator->m_visible = !menuOpen;
  Element* active = buttons[slot];

  std::string iconFile, displayName, description;
  tool->GetIconDisplayNameDescription(iconFile, displayName, description);
  const VF::TexturePtr texture = ToolIconTexture(iconFile);
  const glm::vec4 white = GUILoader::GetInstance().GetColorVariable("White");
  if (auto* label = AsLabel(nameElement)) label->SetText(displayName, true);
  if (iconElement != nullptr) {
    ShowTexture(iconElement, texture);
    // Coloured after ShowTexture, which may have given the element a new material instance.
    iconElement->GetProxy().SetColor(white);
  }
  if (active != nullptr) {
    if (auto* label = AsLabel(active->FindChild("Name"))) label->SetText(displayName, true);
    if (Element* label = active->FindChild("ToolLabel")) label->m_visible = true;
    if (Element* icon = active->FindChild("Icon")) {
      ShowTexture(icon, texture);
      icon->GetProxy().SetColor(white);
    }
    if (menuOpen) active->m_selected = true;
  }

  // Only these tools bring a radial menu of their own. For any other tool the hand's radial root
  // is left as it is.
  if (toolName == "CountingTool" || toolName == "MeshCorrectorTool" || toolName == "RoiTool") {
    RadialMenuComponentBase* radial = nullptr;
    if (toolName == "RoiTool") {
      radial = tool->GetComponent<HexaRadialMenuComponent>();
    } else {
      radial = tool->GetComponent<RadialMenuComponent>();
    }
    if (radial == nullptr) {
      Print(2, "MenuStateMachine::SetTool: the tool \"%s\" has no %s; the %s hand keeps its radial menu.",
            toolName.c_str(), toolName == "RoiTool" ? "HexaRadialMenuComponent" : "RadialMenuComponent",
            right ? "right" : "left");
    } else {
      SetRadialMenuRoot(radial->GetMenuRoot(), right);
    }
  }

  if (userContent != nullptr) {
    userContent->UpdateTransform();
    for (std::unique_ptr<Element>& child : userContent->m_children) {
      // Detached panels take no more presses while they wait for the next
      // frame's deletion.
      child->Unsubscribe();
      // The change of tool may have been set off by a button inside this very panel, so the old
      // content is queued for deletion rather than destroyed here.
      m_elementDeleteQueue.push_back(std::move(child));
    }
    // After the moves the vector holds only null pointers, which must go before new content is
    // added.
    userContent->m_children.clear();
    const std::uint64_t layer = right ? k_toolMenuRightLayer : k_toolMenuLeftLayer;
    ToolMenuHandler* handler = tool->GetComponent<ToolMenuHandler>();
    if (handler != nullptr) {
      // A handler may build no panel at all; it is still subscribed and resumed below.
      if (std::unique_ptr<Element> panel = handler->BuildMenu()) {
        if (m_toolPanelsAsDescriptions) {
          // Built, so that the handler finds its elements; not shown and
          // taking no presses.
          panel->m_visible = false;
        } else if (m_eventManager != nullptr) {
          panel->Subscribe(m_eventManager, layer);
        }
        userContent->AddChild(std::move(panel));
      }
      // Starts from the hand's own menu layer and adds further bits as the handler asks, so one
      // subscription can cover several layers.
      std::uint64_t mask = layer;
      if (handler->RaisesMenuPriority()) mask |= k_wristLayer;
      if (handler->AddsMenuPriorityBit()) mask |= k_stateScreenLayer;
      if (m_eventManager != nullptr) {
        m_eventManager->Subscribe<VF::BasicEvents::GUIAction>(handler, mask);
        m_eventManager->Subscribe<VF::BasicEvents::GUIPress>(handler, mask);
      }
      // Resumed last, once its panel is in place and it is subscribed.
      handler->SetPaused(false);
    }
    // The description is shown for tools without a handler, and instead of the hidden panel when
    // panels are replaced by descriptions.
    if (handler == nullptr || m_toolPanelsAsDescriptions) {
      auto label = std::make_unique<VF::GUI::Label>();
      label->Init("", nullptr);
      label->m_alignment = VF::GUI::Label::k_left | VF::GUI::Label::k_bottom;
      label->SetTextAndStyle(description, TextEngine::GetInstance().GetFontStyle("Large"), true);
      label->AddLayoutValue(VF::GUI::LayoutSide::Left, VF::GUI::LayoutUnit::Abs, 0.1f);
      label->AddLayoutValue(VF::GUI::LayoutSide::Top, VF::GUI::LayoutUnit::Abs, 0.15f);
      label->AddLayoutValue(VF::GUI::LayoutSide::Width, VF::GUI::LayoutUnit::Abs, 0.0f);
      label->AddLayoutValue(VF::GUI::LayoutSide::Height, VF::GUI::LayoutUnit::Abs, 0.0f);
      userContent->AddChild(std::move(label));
    }
  }

  if (m_virtualDisplay != nullptr) {
    // The right view's layout info serves the menus of both hands. With a height of 0 pixels there
    // is nothing to lay out against, and the update is left out.
    const VF::GUI::LayoutInfo info = m_virtualDisplay->GetLayoutInfo(k_toolMenuRightView);
    if (info.heightPixels > 0) {
      for (Element* menu : {m_toolMenuRight.get(), m_toolMenuLeft.get()})
        if (menu != nullptr) menu->Update(info, 0.0f, true);
    }
  }
}

// Deselects the dropdown buttons of every slot on both toolbars, so it need not know which of them
// had opened the list.
void MenuStateMachine::ToolListClosed() {
  ShellTrace::Add("MenuStateMachine::ToolListClosed");
  for (Element* toolbar : {m_toolbarRight.get(), m_toolbarLeft.get()}) {
    if (toolbar == nullptr) continue;
    for (const char* name : {"ToolListDropdownButton1", "ToolListDropdownButton2", "ToolListDropdownButton3"}) {
      if (Element* dropdown = toolbar->FindChild(name)) dropdown->m_selected = false;
    }
  }
}

// Brings the menus in line with a changed project. The handlers are told first, and only then are
// the held tools set again, so the panels SetTool rebuilds come from handlers that already know of
// the change.
void MenuStateMachine::ReloadProjectDependentMenus(int channelCount) {
  ShellTrace::AddFormat("MenuStateMachine::ReloadProjectDependentMenus(%d)", channelCount);
  ReloadWristMenu(channelCount, m_core != nullptr && m_core->GetAttachedProject() != nullptr);
  if (m_toolchain == nullptr) return;
  const ToolFactory& factory = m_toolchain->GetToolFactory();
  for (const char* name : {"SWCTool", "transformTool", "RoiTool", "MeshCorrectorTool"}) {
    // Both hands' instances are told whether or not they are held, since a tool taken up later
    // must not start from the previous project.
    for (const std::shared_ptr<Tool>& tool : {factory.GetRightTool(name), factory.GetLeftTool(name)}) {
      if (tool == nullptr) continue;
      if (ToolMenuHandler* handler = tool->GetComponent<ToolMenuHandler>()) handler->OnProjectChanged();
    }
  }
  const std::string rightTool = m_toolchain->GetRightToolName();
  const std::string leftTool = m_toolchain->GetLeftToolName();
  // An empty name means the hand holds nothing; SetTool would only log it as unknown.
  if (!rightTool.empty()) SetTool(true, rightTool);
  if (!leftTool.empty()) SetTool(false, leftTool);
}

// Chooses which menu a hand's radial view shows; null returns to the hand's own. The pointer is
// borrowed, so the element must stay alive until another root is set.
void MenuStateMachine::SetRadialMenuRoot(VF::GUI::Element* element, bool right) {
  VF::GUI::Element* own = right ? m_radialMenuRight.get() : m_radialMenuLeft.get();
  (right ? m_radialRootRight : m_radialRootLeft) = element != nullptr ? element : own;
}

// Starts dragging the menu panel by its handle. The press is turned into a grab on the tool's own
// object mover, as if the tool had taken hold of the handle object.
void MenuStateMachine::OnEvent(VF::BasicEvents::GUIPress& event) {
  if (event.action != "move_menu") return;
  if (m_toolchain == nullptr || m_virtualDisplay == nullptr) return;
  // Pointer 0 is the right hand; any other value is taken as the left.
  const VF::VR::IControllerPtr& controller =
      event.pointer == 0 ? m_toolchain->GetRightController() : m_toolchain->GetLeftController();
  if (controller == nullptr) return;
  const std::shared_ptr<Tool> tool = m_toolchain->GetActiveTool(controller);
  DefaultToolObjectMover* mover = tool != nullptr ? tool->GetComponent<DefaultToolObjectMover>() : nullptr;
  const std::shared_ptr<InteractiveObject>& handle = m_virtualDisplay->GetHandleObject();
  // The drag needs a tool with a DefaultToolObjectMover in the pressing hand; without one the
  // press has no effect.
  if (mover == nullptr || handle == nullptr) return;
  // The state is taken, altered and given back with SetGrab, so fields not set here keep their
  // values.
  DefaultToolObjectMover::GrabState grab = mover->GetGrab();
  grab.grabbing = true;
  grab.target = handle;
  // The handle's and the controller's poses at the moment of the press are stored together as the
  // start of the drag.
  grab.objectPose = handle->GetTransform();
  grab.newPose = glm::mat4(1.0f);
  const VF::VRWorldTransform* world = m_core != nullptr ? m_core->GetVRWorldTransform() : nullptr;
  if (world != nullptr) {
    // The product works from right to left: the controller's orientation, then the world
    // transform, then the move to the controller's position in world space. Without a world
    // transform the controller's own coordinates are used as they are.
    grab.controllerPose = glm::translate(glm::mat4(1.0f), world->TransformPoint(controller->GetPosition())) *
                          world->ToWorld(glm::mat4(1.0f)) * controller->GetOrientation();
  } else {
    grab.controllerPose = glm::translate(glm::mat4(1.0f), controller->GetPosition()) * controller->GetOrientation();
  }
  mover->SetGrab(std::move(grab));
  // Set only after the mover has its grab, so the display is not told of a drag that one of the
  // checks above has turned down.
  m_virtualDisplay->SetIsHandleObjectDragged(true);
}
