#include "menustates/transferfunctionmenustate.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "menustates/menuelements.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguimultislider.h"

namespace {

using VF::GUI::Element;

// Every GUI action but the highest bit, as every menu state hears them.
constexpr std::uint64_t k_allActions = 0x7FFFFFFFFFFFFFFFull;
constexpr float k_noticeSeconds = 4.0f;

}  // namespace

TransferFunctionMenuState::TransferFunctionMenuState(MenuStateMachine* machine)
    : IState(machine), m_shaderColors(k_colorTableSize, glm::vec4(0.0f)) {
  GUILoader& loader = GUILoader::GetInstance();
  m_anchorTemplate = loader.LoadDOC(k_anchorTemplateFile);
  m_presetButtonTemplate = loader.LoadDOC(k_presetButtonTemplateFile);
  if (VoxelProject* project = GetCurrentProject()) {
    if (RenderSchemes* schemes = project->GetRenderSchemes()) m_transferFunction = schemes->GetTransferFunction();
  }
}

::TransferFunction* TransferFunctionMenuState::LiveFunction() {
  if (m_transferFunction == nullptr) return nullptr;
  Core* core = GetCore();
  for (VoxelProject* project : {core != nullptr ? core->GetCurrentProject() : nullptr,
                                core != nullptr ? core->GetPreviousProject() : nullptr}) {
    RenderSchemes* schemes = project != nullptr ? project->GetRenderSchemes() : nullptr;
    if (schemes != nullptr && schemes->GetTransferFunction() == m_transferFunction) return m_transferFunction;
  }
  // The project closed under the editor (the Core drops its projects before
  // the menus): its function went with it.
  Print(1, "The transfer function editor's project is closed; the editor changes nothing more");
  m_transferFunction = nullptr;
  return nullptr;
}

TransferFunctionMenuState::~TransferFunctionMenuState() {
  // The narrator's copy never locked the function: the lock is the user's.
  if (!IsNarratorCopy() && LiveFunction() != nullptr) {
    m_transferFunction->SetLocked(false);
    SetFocusMode(false);
  }
  // The receiver bases leave their event manager themselves.
}

Element* TransferFunctionMenuState::Find(const std::string& name) const {
  return VF::GUI::FindChild(m_root.get(), name);
}

VF::GUI::MultiSlider* TransferFunctionMenuState::ColorSlider() const {
  return dynamic_cast<VF::GUI::MultiSlider*>(Find("ColorSlider"));
}

Element* TransferFunctionMenuState::Anchor(int index) const {
  Element* slider = ColorSlider();
  return slider != nullptr ? slider->FindChild(std::to_string(index)) : nullptr;
}

void TransferFunctionMenuState::Retire(Element* widget) {
  if (widget == nullptr || m_root == nullptr) return;
  widget->Unsubscribe();
  // Detached at once, so that it neither draws nor takes the pointer; the
  // handler on the stack may still be one of its events.
  std::function<bool(Element*)> detach = [&](Element* parent) -> bool {
    for (const std::unique_ptr<Element>& child : parent->m_children) {
      if (child.get() == widget) {
        m_retiredWidgets.push_back(parent->RemoveChild(widget));
        return true;
      }
      if (detach(child.get())) return true;
    }
    return false;
  };
  detach(m_root.get());
}

void TransferFunctionMenuState::Notice(const std::string& text) const {
  Print(1, "%s", text.c_str());
  if (m_machine != nullptr) m_machine->ShowPrompt(text, k_noticeSeconds);
}

void TransferFunctionMenuState::Init() {
  if (m_transferFunction == nullptr) return;
  if (VF::EventManager* events = GetEventManager())
    events->Subscribe<VF::BasicEvents::GUIAction>(this, k_allActions);
  m_root = GUILoader::GetInstance().LoadDOC(k_screenFile);
  if (m_root == nullptr) {
    Print(2, "%s could not be loaded: the transfer function editor has no screen", k_screenFile);
    return;
  }
  // The field's "u_color" is the hue, a vec3: a proxy colour would be sent
  // to it as the vec4 every GUI quad gets, which GL refuses.
  if (Element* picker = Find("ColorPicker")) picker->GetProxy().ClearColors();
  MenuElements::SetVisible(Find("RemoveOpacityAnchorLabel"), m_removeOpacityMode);
  LoadUserPresets();
  RebuildAnchors();
  ShowPresetPage(0);
  ShowColorMenu(false, false);
  ShowPresetMenu(false);
  SetPresetOptions(!m_currentPreset.empty(), !m_currentPreset.empty());

  std::vector<glm::vec4> bins = FetchHistogram();
  m_waitingForHistogram = bins.empty();
  if (m_waitingForHistogram) {
    bins.assign(1, glm::vec4(0.0f));
    if (VoxelProject* project = GetCurrentProject()) project->CreateHistogram();
  }
  UploadHistogram(std::move(bins));
  RefreshDisplay(true);
}

void TransferFunctionMenuState::OnTick(float /*dt*/) {
  // The retired widgets are off the tree and unsubscribed already.
  m_retiredWidgets.clear();
  if (m_waitingForHistogram && m_root != nullptr && LiveFunction() != nullptr) {
    std::vector<glm::vec4> bins = FetchHistogram();
    if (!bins.empty()) {
      m_waitingForHistogram = false;
      UploadHistogram(std::move(bins));
      RefreshDisplay(true);
    }
  }
}

void TransferFunctionMenuState::Close() {
  m_anchorTemplate.reset();
  m_presetButtonTemplate.reset();
  if (m_machine != nullptr) m_machine->PopState();
}

void TransferFunctionMenuState::OnEvent(VF::BasicEvents::GUIAction& event) {
  // A state without a screen answers nothing; the machine pops it.
  if (m_root == nullptr) return;
  const std::string& action = event.action;
  const bool held = event.inProgress;
  if (action == "transferFunction_exit") {
    Element* panel = Find("TransferFunctionMenu");
    // Once the project is gone only the way out is left.
    if ((panel != nullptr && panel->m_visible) || LiveFunction() == nullptr) {
      Close();
    } else {
      ShowColorMenu(false, false);
      ShowPresetMenu(false);
    }
    return;
  }
  if (LiveFunction() == nullptr) return;
  if (action == "dragHistogram") {
    OnDragHistogram(event);
  } else if (action == "dragColor") {
    MoveColorPickerCursor(event);
  } else if (action == "openColorMenu") {
    ShowColorMenu(true, false);
  } else if (action == "openEditColorMenu") {
    m_editedAnchor = std::atoi(event.argument.c_str());
    ShowColorMenu(true, true);
  } else if (action == "removeOpacityAnchor") {
    ToggleRemoveOpacityMode();
  } else if (action == "closeMenu") {
    ShowColorMenu(false, false);
    ShowPresetMenu(false);
  } else if (action == "openPresetMenu") {
    ShowPresetMenu(true);
  } else if (action == "slide_hue") {
    SetHue(event.value);
  } else if (action == "addColor") {
    AddPickedColor();
  } else if (action == "editColor") {
    EditPickedColor();
  } else if (action == "removeColor") {
    RemoveEditedColor();
  } else if (action == "colorSliderChange") {
    const int i = std::atoi(event.argument.c_str());
    if (!std::isfinite(event.value)) {
      Print(1, "The colour slider sent anchor %d to a position that is not a number; it stays", i);
      return;
    }
    // A click on an anchor is its button's press: the slider's own held
    // step and release follow it at once, and focus mode would hide the
    // editor the button has just opened. So only an anchor moved by more
    // than half its width is a drag, which focus mode goes with.
    const ::TransferFunction::ColorPoints colors = m_transferFunction->GetColors();
    if (held && !m_colorGesture && i >= 0 && i < static_cast<int>(colors.size())) {
      m_colorGesture = true;
      m_colorGestureStart = colors[static_cast<std::size_t>(i)].first;
    }
    if (held && m_colorGesture && !m_colorDragActive && std::abs(event.value - m_colorGestureStart) > k_clickSlack) {
      m_colorDragActive = true;
      SetFocusMode(true);
    }
    if (!held) {
      if (m_colorDragActive) SetFocusMode(false);
      m_colorDragActive = false;
      m_colorGesture = false;
    }
    m_transferFunction->SetColorPosition(i, event.value);
    RefreshDisplay(true);
  } else if (action == "savePreset") {
    SavePreset(m_currentPreset);
  } else if (action == "applyPreset") {
    ApplyPreset(event.argument, false);
    m_currentPreset = event.argument;
    RebuildAnchors();
    RefreshDisplay(true);
    ShowPresetMenu(false);
    SetPresetOptions(true, true);
  } else if (action == "applyDefaultPreset") {
    ApplyPreset(m_currentPreset, true);
    RebuildAnchors();
    RefreshDisplay(true);
  } else if (action == "clearPreset") {
    m_currentPreset.clear();
    m_transferFunction->SetPoints({}, {});
    RebuildAnchors();
    RefreshDisplay(true);
    SetPresetOptions(false, false);
  } else if (action == "previousPresetPage") {
    if (m_presetPage >= 1) ShowPresetPage(--m_presetPage);
  } else if (action == "nextPresetPage") {
    const int n = m_presets.isObject() ? static_cast<int>(m_presets.size()) : 0;
    if (m_presetPage < (n - 1) / k_presetsPerPage) ShowPresetPage(++m_presetPage);
  }
}
