/*
 * Connects the checkboxes of the wrist menu with the channels of the current render and with the
 * choice between the main and the attached project. OnEvent picks out two GUI actions, reads their
 * argument as a whole number and passes it to ToggleChannel or ToggleSelection. Those change the
 * render or the projects first and then emit a GUIAction of their own, under an action name that
 * OnEvent ignores, so it does not start another round. The channel boxes are looked up by name in
 * the screen given to SetDocument, and a channel toggle changes no render until one is set.
 */
#include "menustates/wristmenu.h"

#include <string>

#include "core/core.h"
#include "vfframework/vfgui/eventmanager.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/keyframemanager.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"

namespace {

// The highest valid index, not a count, so range checks compare with > and not >=.
constexpr int k_maxChannel = 3;
constexpr float k_restoredBrightness = 3.0f;
constexpr int k_worldStateTrack = 1;

VoxelProject* MainProject(Core* core) {
  // Null for a missing core and also when the open project is of another kind; callers must check.
  return core != nullptr ? dynamic_cast<VoxelProject*>(core->GetProject()) : nullptr;
}

RenderSchemes::Render* CurrentRender(VoxelProject* project) {
  if (project == nullptr || project->GetRenderSchemes() == nullptr) return nullptr;
  return project->GetRenderSchemes()->GetCurrentRender();
}

VF::GUI::CheckBox* Box(VF::GUI::Element* screen, int channel) {
  if (screen == nullptr) return nullptr;
  // Channel 2 looks for "Checkbox2". The result is null when the element is missing or is not a
  // checkbox.
  return dynamic_cast<VF::GUI::CheckBox*>(screen->FindChild("Checkbox" + std::to_string(channel)));
}

}  // namespace

WristMenu::WristMenu(Core* core) : m_core(core) {
  if (core != nullptr && core->GetEventManager() != nullptr)
    core->GetEventManager()->Subscribe<VF::BasicEvents::GUIAction>(this, 32);
}

WristMenu::~WristMenu() = default;

void WristMenu::SetDocument(VF::GUI::Element* screen) {
  // A plain pointer that later calls use again, so it has to be replaced or set to null before the
  // screen goes away.
  m_screen = screen;
  if (screen != nullptr) RefreshChannelCheckboxes();
}

void WristMenu::RefreshChannelCheckboxes() {
  VoxelProject* project = MainProject(m_core);
  // With a project attached the boxes are left as they are. A project that is not null implies a
  // core, which is why m_core can be used here without its own check.
  if (m_screen == nullptr || project == nullptr || m_core->GetAttachedProject() != nullptr) return;
  RenderSchemes::Render* render = CurrentRender(project);
  const int channels = project->GetChannelCount();
  for (int i = 0; i < channels; ++i) {
    VF::GUI::CheckBox* box = Box(m_screen, i);
    if (box == nullptr) continue;
    const glm::vec3 colour = project->GetColorForChannel(i);
    box->GetProxy().SetColor(glm::vec4(colour, 255.0f));
    // Without a render the boxes are shown unchecked.
    box->SetChecked(render != nullptr && render->IsChannelEnabled(i));
  }
}

void WristMenu::SetChannelCheckboxOff(int channel, bool off) {
  if (m_core == nullptr || m_core->GetAttachedProject() != nullptr || channel < 0 || channel > k_maxChannel ||
      m_screen == nullptr)
    return;
  // Switching off also writes the restored brightness to the channel's slider value; switching on
  // changes the box alone.
  if (off) {
    if (RenderSchemes::Render* render = CurrentRender(MainProject(m_core)))
      render->SetSliderValue(channel, k_restoredBrightness);
  }
  if (VF::GUI::CheckBox* box = Box(m_screen, channel)) box->SetChecked(!off);
}

void WristMenu::OnEvent(VF::BasicEvents::GUIAction& event) {
  const bool channel = event.action == "ToggleChn";
  const bool selection = event.action == "ToggleSelection";
  if (!channel && !selection) return;
  int value = 0;
  if (!ParseWholeDecimal(event.argument, value)) {
    Print(1, "WristMenu: \"%s\" with argument \"%s\", which is not a whole number; ignored.", event.action.c_str(),
          event.argument.c_str());
    return;
  }
  if (channel) {
    ToggleChannel(event, value);
  } else {
    ToggleSelection(event, value);
  }
}

void WristMenu::ToggleChannel(const VF::BasicEvents::GUIAction& event, int channel) {
  // The render keeps four channels' values: nothing reads past them.
  if (channel < 0 || channel > k_maxChannel) {
    Print(1, "WristMenu: \"ToggleChn\" for channel %d, which is not one of 0-3; ignored.", channel);
    return;
  }
  // An event carrying the echo mark reports a change made elsewhere. It updates the box and
  // returns before the render is touched, so the toggle is not applied a second time.
  if (event.value == k_echo) {
    if (VF::GUI::CheckBox* box = Box(m_screen, channel)) box->SetChecked(event.checked);
    return;
  }
  if (m_screen == nullptr) return;
  VoxelProject* project = m_core != nullptr ? m_core->GetCurrentProject() : nullptr;
  RenderSchemes::Render* render = CurrentRender(project);
  // This also covers a null m_core, since no core gives no project and so no render. The code
  // below relies on that.
  if (render == nullptr) return;
  const bool on = event.checked;
  // Saved before the two toggles run, while the slider still holds the value the user had set.
  if (!on) render->SaveSliderValue(channel);
  render->ToggleIntensityByChannel(channel, on, m_core);
  render->ToggleThresholdByChannel(channel, on);
  if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager(); keyFrames != nullptr && keyFrames->GetAreKeyFramesActive()) {
    const std::pair<int, int> time = keyFrames->GetKeyFrameTime(k_worldStateTrack);
    // The pair (-1, -1) means there is no time to record at; a pair such as (-1, 5) still adds a
    // key frame.
    if (time.first != -1 || time.second != -1) {
      if (const auto track = keyFrames->GetKeyFrameTrack(k_worldStateTrack))
        track->AddKeyFrame(time.first, time.second, false);
    }
  }
  VF::EventManager* events = m_core->GetEventManager();
  if (events == nullptr) return;
  VF::BasicEvents::GUIAction told;
  told.action = "checkbox_channel_select";
  told.argument = event.argument;
  told.checked = on;
  // Read after the toggles, so listeners get the value now in force. The range check at the top
  // keeps the index valid.
  told.value = on ? render->GetSliderValues()[channel] : k_channelOff;
  told.value2 = k_echo;
  told.inProgress = false;
  events->Emit(told, 32);
}

// Argument 0 selects the main project, 1 the attached one and 2 resets the selection to cover
// both. Mask dilation is switched off on both projects first, whatever the number. An unknown
// number changes no selection but is still announced at the end.
void WristMenu::ToggleSelection(const VF::BasicEvents::GUIAction& event, int selection) {
  if (m_core == nullptr) return;
  VoxelProject* main = MainProject(m_core);
  VoxelProject* attached = m_core->GetAttachedProject();
  if (main != nullptr) main->DilateMasks(false);
  if (attached != nullptr) attached->DilateMasks(false);
  switch (selection) {
    case 0:
      if (attached != nullptr) {
        attached->SetIsBound(false);
        attached->SetIsCurrent(false);
        attached->SetMoveMeshOnly(false);
      }
      if (main != nullptr) {
        main->SetIsCurrent(true);
        main->CreateHistogram();
        main->CalculateColoc();
        main->FadeBoundingBox();
      }
      if (attached != nullptr) attached->StopFadingBoundingBox();
      break;
    case 1:
      if (attached != nullptr) {
        // Choosing one project alone unbinds the attached one, here as in case 0.
        attached->SetIsBound(false);
        attached->SetIsCurrent(true);
        attached->CreateHistogram();
        attached->CalculateColoc();
        attached->FadeBoundingBox();
      }
      if (main != nullptr) {
        main->SetIsCurrent(false);
        main->SetMoveMeshOnly(false);
        main->StopFadingBoundingBox();
      }
      break;
    case 2:
      m_core->ResetProjectSelection();
      if (main != nullptr) {
        // The histogram and colocalisation are computed for the main project alone, while the
        // bounding boxes of both projects fade.
        main->CreateHistogram();
        main->CalculateColoc();
        main->FadeBoundingBox();
      }
      if (attached != nullptr) attached->FadeBoundingBox();
      break;
    default:
      break;
  }
  VF::EventManager* events = m_core->GetEventManager();
  if (events == nullptr) return;
  VF::BasicEvents::GUIAction told;
  told.action = "wrist_selection_action";
  told.argument = event.argument;
  events->Emit(told, 32);
}
