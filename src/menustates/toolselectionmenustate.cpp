/*
 * Fills a grid with one button per tool of the toolchain's factory and passes the tool picked to
 * the machine. Init subscribes to the GUI actions, loads the screen and lets BuildToolGrid turn
 * the screen's template button into the grid. A button's action comes back through OnEvent, which
 * finds its handler in m_actions by name. The grid is not rebuilt on a tick: OnTick only recolours
 * its buttons through m_refreshButton, from the tools held and unavailable at that moment. Without
 * a toolchain at Init the list stays empty.
 */
#include "menustates/toolselectionmenustate.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "menustates/menuelements.h"
#include "misc/logging.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfmaterials/materiallibrary.h"
#include "vfframework/vfmaterials/vfmaterial.h"
#include "vfframework/vfmaterials/vfmaterialinstance.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using VF::GUI::Element;

// Every GUI action but the highest bit, as every menu state hears them.
constexpr std::uint64_t k_allActions = 0x7FFFFFFFFFFFFFFFull;
constexpr int k_menuView = 0;
constexpr const char* k_buttonAction = "toolbuttom_action";
// What a tool whose icon the resources lack shows instead.
constexpr const char* k_fallbackIcon = "tool_unknown.pvr";

// The button pair is set by RefreshToolButton on each tick, the tint pair by
// RefreshUnavailableTools once the grid is filled, so the first tick replaces the tints.
const glm::vec4 k_unavailableButton(0.3f, 0.3f, 0.3f, 1.0f);
const glm::vec4 k_availableButton(0.7f, 0.7f, 0.7f, 1.0f);
const glm::vec4 k_unavailableTint(0.25f, 0.25f, 0.25f, 1.0f);
const glm::vec4 k_availableTint(1.0f, 1.0f, 1.0f, 1.0f);

// Null for a null element as well as for one of another type, so callers test only the result.
VF::GUI::PointerElement* AsPointer(Element* element) { return dynamic_cast<VF::GUI::PointerElement*>(element); }

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The texture manager stops at an assertion box for a file it lacks: such
// an icon shows the fallback, with one warning naming the file.
VF::TexturePtr IconTexture(const std::string& file) {
  TextureManager& textures = TextureManager::GetInstance();
  if (!file.empty() && VF::FileSystem::IsFile(VF::Path(textures.GetTextureDirectory()) / file))
    return textures.GetTexture(file, false);
  Print(1, "The tool icon \"%s\" is not in the resources; the tool selection menu shows %s instead.", file.c_str(),
        k_fallbackIcon);
  // The fallback is not looked up first, so it has to be in the texture directory itself.
  return textures.GetTexture(k_fallbackIcon, false);
}

}  // namespace

ToolSelectionMenuState::ToolSelectionMenuState(MenuStateMachine* machine) : IState(machine) {}

// The receiver bases leave their event manager themselves; the IState
// destructor deletes the screen, and with it the buttons.
ToolSelectionMenuState::~ToolSelectionMenuState() {
  m_actions.clear();
  m_refreshButton = nullptr;
  m_toolListElement = nullptr;
}

void ToolSelectionMenuState::Init() {
  if (VF::EventManager* events = GetEventManager())
    events->Subscribe<VF::BasicEvents::GUIAction>(this, k_allActions);
  m_root = GUILoader::GetInstance().LoadDOC(k_screenFile);
  if (m_root == nullptr) Print(2, "%s could not be loaded; the tool selection menu has no screen.", k_screenFile);
  BuildToolGrid();

  using Action = VF::BasicEvents::GUIAction;
  m_actions["close_menu"] = [this](const Action&) {
    // The state stays on the stack: showing the menu view again shows it.
    if (m_machine != nullptr && m_machine->GetVirtualDisplay() != nullptr)
      m_machine->GetVirtualDisplay()->SetViewVisible(k_menuView, false);
  };
  m_actions[k_buttonAction] = [this](const Action& event) {
    // Pointer 0 passes true, any other pointer false; the argument is the factory's tool name that
    // BuildToolGrid stored in the button.
    if (m_machine != nullptr) m_machine->SetTool(event.pointer == 0, event.argument);
  };
}

void ToolSelectionMenuState::BuildToolGrid() {
  if (m_root == nullptr) return;
  // Taken out before the list is emptied, so that DeleteChildren cannot delete it and it does not
  // show as a button of its own.
  std::unique_ptr<Element> buttonTemplate = m_root->FindAndRemoveChild(k_buttonTemplate);
  if (buttonTemplate == nullptr) {
    Print(2, "%s has no element \"%s\"; the tool selection menu shows no tools.", k_screenFile, k_buttonTemplate);
  } else {
    buttonTemplate->UpdateTransform();
  }
  m_toolListElement = m_root->FindChild(k_listName);
  if (m_toolListElement == nullptr) {
    Print(2, "%s has no element \"%s\"; the tool selection menu shows no tools.", k_screenFile, k_listName);
    return;
  }
  // Runs even without a template or toolchain, so whatever the screen file put in the list never
  // shows.
  m_toolListElement->DeleteChildren();

  if (buttonTemplate != nullptr && m_toolchain != nullptr) {
    VF::Shader* sprite = ShaderManager::GetInstance().GetShader("SpriteTextured.fs", "SpriteTextured.vs", "");
    const std::vector<VF::GUI::LayoutValue>& layout = buttonTemplate->m_layout;
    const bool placed = layout.size() >= 4;
    if (!placed)
      Print(2, "%s: \"%s\" has %zu layout values, not the four that place a tool; the buttons stay where the "
               "template puts them.",
            k_screenFile, k_buttonTemplate, layout.size());
    const float step = placed ? layout.front().value + layout.back().value : 0.0f;
    const ToolFactory& factory = m_toolchain->GetToolFactory();
    int k = 0;
    for (const auto& [name, order] : factory.GetSortedToolNames()) {
      const int place = k++;
      std::string icon, displayName, description;
      // When no tool is acquired the three texts stay empty: the button shows the fallback icon
      // and no label, but still carries its tool's name as argument.
      if (const std::shared_ptr<Tool> tool = factory.AcquireRightTool(name))
        tool->GetIconDisplayNameDescription(icon, displayName, description);
      std::unique_ptr<Element> button = buttonTemplate->Clone();
      if (placed) {
        button->m_layout[3].value = static_cast<float>(place % k_buttonsPerLine) * step;
        button->m_layout[2].value = static_cast<float>(place / k_buttonsPerLine) * step * k_lineSpacing;
      }
      if (sprite != nullptr) {
        const VF::MaterialPtr material =
            VF::MaterialLibrary::GetInstance().CreateMaterial("AutoGenerated Material", sprite);
        // One instance per button, because each holds its own icon texture.
        const VF::MaterialInstancePtr instance = material->CreateInstance("AutoGenerated Material");
        instance->AddTexture(IconTexture(icon));
        VF::RenderProxy proxy = button->GetProxy();
        proxy.SetMaterial(instance);
        button->BindProxyUniforms(proxy);
      }
      MenuElements::SetLabelText(button->FindChild("ToolButtomLabel"), displayName);
      button->SetName(displayName);
      if (VF::GUI::PointerElement* pointer = AsPointer(button.get())) {
        pointer->m_action = k_buttonAction;
        // This is the factory's name, not the displayed one: RefreshToolButton compares it with
        // the tools in the hands, and the click handler passes it on.
        pointer->m_argument = name;
      }
      m_toolListElement->AddChild(std::move(button));
    }
  }
  buttonTemplate.reset();
  RefreshUnavailableTools();
  // Set last, and not reached when the screen or its list is missing; OnTick does nothing until
  // then.
  m_refreshButton = [this](Element* button) { RefreshToolButton(button); };
}

void ToolSelectionMenuState::OnTick(float /*dt*/) {
  if (m_toolListElement == nullptr || !m_refreshButton) return;
  for (const std::unique_ptr<Element>& child : m_toolListElement->m_children) m_refreshButton(child.get());
}

void ToolSelectionMenuState::RefreshToolButton(Element* button) {
  if (button == nullptr || m_toolchain == nullptr) return;
  const VF::GUI::PointerElement* pointer = AsPointer(button);
  const std::string argument = pointer != nullptr ? pointer->m_argument : std::string();
  const std::string right = m_toolchain->GetRightToolName();
  const std::string left = m_toolchain->GetLeftToolName();
  // An empty hand holds no button's tool.
  const bool inRight = !argument.empty() && argument == right;
  // Both hands can hold the same tool, in which case both labels show.
  const bool inLeft = !argument.empty() && argument == left;
  MenuElements::SetVisible(button->FindChild("RightToolLabel"), inRight);
  MenuElements::SetVisible(button->FindChild("LeftToolLabel"), inLeft);
  const bool unavailable = Contains(m_toolchain->GetUnavailableTools(), button->GetName());
  button->GetProxy().SetColor(unavailable ? k_unavailableButton : k_availableButton);
  button->SetActive(button->m_visible);
  // Comes after the grey set above, so a held tool shows the accent colour even when it is
  // unavailable.
  if (inRight || inLeft) button->GetProxy().SetColor(GUILoader::GetInstance().GetColorVariable("AccentBrightSolid"));
}

void ToolSelectionMenuState::RefreshUnavailableTools() {
  if (m_toolchain == nullptr) return;
  // Brings the toolchain's list up to date before it is read. The refresh on each tick only reads
  // that list and does not ask for a new one.
  m_toolchain->RefreshUnavailableTools();
  const std::vector<std::string> unavailable = m_toolchain->GetUnavailableTools();
  if (m_toolListElement == nullptr) return;
  for (const std::unique_ptr<Element>& child : m_toolListElement->m_children)
    child->GetProxy().SetColor(Contains(unavailable, child->GetName()) ? k_unavailableTint : k_availableTint);
}

void ToolSelectionMenuState::OnEvent(VF::BasicEvents::GUIAction& event) {
  const auto found = m_actions.find(event.action);
  // An action without a handler is logged and dropped. The subscription takes in nearly all GUI
  // actions, so names that are not in m_actions can arrive here.
  if (found == m_actions.end()) {
    Print(0, "Unknown event: %s", event.action.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return;
  }
  // A handler may change the stack; it runs on a copy.
  const Handler handler = found->second;
  handler(event);
}
