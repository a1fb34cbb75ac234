/*
 * Connects the tool's panel with the tracker, the stored setting and the project. OnMenuEvent
 * dispatches on the action's name. A changed setting does not touch the widgets directly: it
 * raises refresh flags on the tracker, and each hand's Update then refills its own panel through
 * Refresh and clears its own flag. Starting the tracker and deleting tracks can finish long after
 * the event, so their callbacks look up or lock what they need when they run.
 */
#include "toolchain/components/autotrackingtool/autotrackingtoolmenuhandler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/voxels/autoannotation/autotracker/autotracker.h"
#include "hud/hud.h"
#include "menustates/menuelements.h"
#include "misc/decimaltext.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiradiobutton.h"
#include "vfframework/vfgui/vfguislider.h"
#include "vfframework/vfvr/vrdevice.h"
#include "vrwidgets/confirmationprompt.h"
#include "vrwidgets/vrselector.h"

namespace {

using VF::GUI::Element;

// These names must match the elements in the panel file; a slider or label that is not found is
// passed over by Refresh.
const char* const k_channelGroup = "inference_channels_radio_button";
const char* const k_lambdaSlider = "lambda_tta_slider";
const char* const k_lambdaLabel = "lambda_tta_value";

}  // namespace

VoxelProject* AutoTrackingToolMenuHandler::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

bool AutoTrackingToolMenuHandler::Hand() const { return tool != nullptr && tool->rightHand; }

std::unique_ptr<Element> AutoTrackingToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // The caller owns the returned tree and m_panel only watches it. The watch has to come before
  // Refresh, which finds the panel through it; a failed load returns null and fills nothing.
  m_panel.Watch(root.get());
  if (root) Refresh();
  return root;
}

void AutoTrackingToolMenuHandler::Refresh() {
  Element* panel = m_panel.Get();
  if (panel == nullptr) return;
  VoxelProject* project = CurrentProject();
  ShowChannelOptions(dynamic_cast<VF::GUI::RadioButton*>(VF::GUI::FindChild(panel, k_channelGroup)),
                     OfferedChannelCount(project), inferenceChannel);
  float v = ConfigManager::GetFloatVariable(k_lambdaVariable);
  // NaN is replaced first because std::clamp would pass it through. Only the displayed value is
  // limited: a stored 1.7 is shown as 1.00 and stays 1.7.
  v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  if (auto* slider = dynamic_cast<VF::GUI::Slider*>(VF::GUI::FindChild(panel, k_lambdaSlider))) {
    slider->SetRange(0.0f, 1.0f);
    slider->SetValue(v);
  }
  if (VF::GUI::Label* label = MenuElements::AsLabel(VF::GUI::FindChild(panel, k_lambdaLabel)))
    label->SetText(FormatString("%.2f", v), true);
}

void AutoTrackingToolMenuHandler::Update(float) {
  VoxelProject* project = CurrentProject();
  AutoTracker* tracker = project != nullptr ? project->GetAutoTracker().get() : nullptr;
  if (tracker == nullptr) return;
  const std::uint16_t flags = tracker->GetRefreshFlags();
  // The right hand's flag is the low byte.
  const std::uint16_t mine = Hand() ? 0x00FF : 0xFF00;
  // Each hand tests and clears only its own byte. With flags 0x0101 the right hand refreshes and
  // writes back 0x0100, which leaves the left hand's request pending for its own update.
  if ((flags & mine) != 0) {
    Refresh();
    tracker->SetRefreshFlags(static_cast<std::uint16_t>(flags & ~mine));
  }
  tracker->RequestDraw(true);
}

void AutoTrackingToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  VoxelProject* project = CurrentProject();
  // Without a project every action is ignored, including a change of the stored setting.
  if (project == nullptr) return;
  const std::string& name = action.action;
  if (name == "select_inference_channel") {
    int index = 0;
    // Text that does not parse as a whole number leaves the earlier channel selected.
    if (ParseWholeDecimal(action.argument, index)) inferenceChannel = index;
  } else if (name == "set_lambda_tta") {
    float v = action.value;
    // NaN is stored as the fallback 0.1, whereas an infinity is logged and dropped, so the earlier
    // value stays.
    if (std::isnan(v)) v = k_nanLambda;
    if (std::isinf(v)) {
      // Written out it would not read back as a number.
      Print(1, "Auto tracking: \"set_lambda_tta\" sent %s; \"%s\" keeps %g.", v > 0.0f ? "inf" : "-inf",
            k_lambdaVariable, ConfigManager::GetFloatVariable(k_lambdaVariable));
      return;
    }
    // Stored, saved and announced; out-of-range values are kept as sent
    // and only shown clamped.
    ConfigManager::SetFloatVariable(k_lambdaVariable, v);
    // One bit in each byte makes the panels of both hands show the new value.
    if (AutoTracker* tracker = project->GetAutoTracker().get()) tracker->SetRefreshFlags(0x0101);
  } else if (name == "start_tracker") {
    StartTracker();
  } else if (name == "delete_all_tracks") {
    AskToDeleteTracks();
  }
}

// Relies on OnMenuEvent having found a project, which implies that tool and its core are not null.
void AutoTrackingToolMenuHandler::StartTracker() {
  Core* core = tool->core;
  VoxelProject* project = CurrentProject();
  const std::shared_ptr<AutoTracker> tracker = project != nullptr ? project->GetAutoTracker() : nullptr;
  if (!tracker) return;
  // The channel is copied, so a selection made during the wait does not change the pending run.
  // The task captures no pointer to this handler either, so it does not depend on the handler
  // still existing.
  const int channel = inferenceChannel;
  // Only a head-set mode gives the user time to take the head set off; the
  // desktop and anaglyph views start at once.
  const VRSelector* selector = core->GetVRSelector();
  // Without a selector the tracker also starts at once.
  if (selector == nullptr || !selector->ShouldUseVirtualDisplay()) {
    tracker->TrackBoxes(channel);
    return;
  }
  if (HUD* hud = core->GetHUD()) hud->DisplayText(k_headSetMessage, k_headSetMessageMilliseconds, 1);
  // The project may close during the wait: the run then has no tracker.
  const std::weak_ptr<AutoTracker> weak = tracker;
  // The worker only sleeps and hands over a completion callback. TrackBoxes is called from that
  // callback and not from the task body, which keeps it off the worker thread.
  TaskManager::GetInstance()->AddTaskFront(new Task([weak, channel](Task::Callback& done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(k_headSetDelayMilliseconds));
    done = [weak, channel] {
      if (const std::shared_ptr<AutoTracker> alive = weak.lock()) alive->TrackBoxes(channel);
    };
  }));
}

void AutoTrackingToolMenuHandler::AskToDeleteTracks() {
  Core* core = tool->core;
  ConfirmationPrompt* prompt = core != nullptr ? core->GetConfirmationPrompt() : nullptr;
  if (prompt == nullptr) return;
  prompt->SetTitleAndMessage("Are you sure you want to delete all tracking series?", "Delete Series?");
  prompt->SetFirstButtonText("Delete");
  // The project is looked up when the user confirms, not when the prompt opens. If it was closed
  // meanwhile nothing is deleted; if another one is open by then, that one loses its tracks.
  prompt->SetFirstCallback([core] {
    BaseProject* current = core->GetCurrentProject();
    if (OnionTrackingManager* tracks = current != nullptr ? current->GetOnionTrackingManager() : nullptr)
      tracks->DeleteAllTracks();
  });
  prompt->SetSecondButtonText("Cancel");
  // An empty callback makes Cancel do nothing, whatever was set on the prompt before.
  prompt->SetSecondCallback([] {});
  prompt->Show();
}
