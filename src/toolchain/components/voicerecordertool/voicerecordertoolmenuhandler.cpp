/*
 * Builds the recorder panel and keeps it in step with the audio recorder. Button events start or
 * stop a recording, while the per-frame Update polls the recorder's state, sets the two buttons
 * and the state line, and rebuilds the list. The list is not rebuilt where the need arises:
 * BuildMenu, a stop and the recorder's pair of flags set a request that Update carries out. The
 * panel is watched and not owned, since BuildMenu hands the element tree to its caller.
 */
#include "toolchain/components/voicerecordertool/voicerecordertoolmenuhandler.h"

#include <string>
#include <utility>
#include <vector>

#include "audio/audiorecorder.h"
#include "core/core.h"
#include "menustates/menuelements.h"
#include "misc/logging.h"
#include "misc/textencodings.h"
#include "toolchain/components/recordermenu.h"
#include "toolchain/tool.h"
#include "vfframework/vfassert.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"
#include "vfframework/vfgui/vfguiloader.h"
#include "vfframework/vfgui/vfguiscrollwindow.h"

using VF::GUI::Element;
using VF::GUI::LayoutSide;
using VF::GUI::LayoutUnit;

namespace {

// The recorder states this panel tells apart; Update logs any other value and leaves the buttons
// and the state line as they were.
constexpr int k_idle = 0;
constexpr int k_recording = 1;
// The GUI input groups of the hands' panels.
constexpr std::uint64_t k_rightGroup = 8;
constexpr std::uint64_t k_leftGroup = 16;

}  // namespace

VoiceRecorderToolMenuHandler::VoiceRecorderToolMenuHandler(Tool* owner) : ToolMenuHandler(owner) {}

VoiceRecorderToolMenuHandler::~VoiceRecorderToolMenuHandler() = default;

Core* VoiceRecorderToolMenuHandler::GetCore() const { return tool != nullptr ? tool->core : nullptr; }

// Looked up on each call and not kept; when it is null, events, updates and list rebuilds do
// nothing.
AudioRecorder* VoiceRecorderToolMenuHandler::Recorder() const {
  Core* core = GetCore();
  return core != nullptr ? core->GetAudioRecorder() : nullptr;
}

Element* VoiceRecorderToolMenuHandler::Find(const char* name) const { return VF::GUI::FindChild(m_panel.Get(), name); }

const Element* VoiceRecorderToolMenuHandler::ItemTemplate() {
  // Read with the first list, as the panel is: the catalogue makes every
  // tool at start-up and most never show their panel.
  if (!m_itemTemplateTried) {
    // Set before the load, so a file that fails to load is not read again with every rebuild;
    // later calls then return null and the list stays without rows.
    m_itemTemplateTried = true;
    m_itemTemplate = GUILoader::GetInstance().LoadDOC(k_itemFile);
    if (m_itemTemplate) {
      // Trimmed once here, so that each row cloned from the template already lacks both icons.
      m_itemTemplate->FindAndRemoveChild("ButtonIconOpen");
      m_itemTemplate->FindAndRemoveChild("ButtonIconClosed");
    }
  }
  return m_itemTemplate.get();
}

std::unique_ptr<Element> VoiceRecorderToolMenuHandler::BuildMenu() {
  std::unique_ptr<Element> root = GUILoader::GetInstance().LoadDOC(k_panelFile);
  // Must come before the two button calls below, which find their elements through m_panel.
  m_panel.Watch(root.get());
  m_refreshRequested = true;
  // Both buttons start disabled; the first Update that finds a recorder enables the one that fits
  // its state.
  SetStopButtonEnabled(false);
  SetCaptureButtonEnabled(false);
  return root;
}

void VoiceRecorderToolMenuHandler::SetButtonEnabled(const char* name, bool enabled) {
  Element* button = Find(name);
  if (button == nullptr) return;
  button->SetActive(enabled);
  MenuElements::SetColourVariable(button, enabled ? "White" : "InactiveLightGray");
}

void VoiceRecorderToolMenuHandler::SetCaptureButtonEnabled(bool enabled) {
  SetButtonEnabled("recording_capture_button", enabled);
}

void VoiceRecorderToolMenuHandler::SetStopButtonEnabled(bool enabled) {
  SetButtonEnabled("recording_stop_button", enabled);
}

void VoiceRecorderToolMenuHandler::OnMenuEvent(VF::BasicEvents::GUIAction& action) {
  AudioRecorder* recorder = Recorder();
  if (recorder == nullptr) return;
  // The state is checked here as well, because the buttons' enabled state is only as fresh as the
  // last Update.
  const int state = recorder->GetState();
  if (action.action == "recording_capture") {
    if (state == k_idle) recorder->RecordNew();
  } else if (action.action == "recording_stop") {
    if (state == k_recording) {
      recorder->Stop();
      m_refreshRequested = true;
      // Raises both hands' flags, so the other panel rebuilds too. This hand's flag and
      // m_refreshRequested merge in the next Update into one rebuild.
      recorder->SetAreMenusDirty({true, true});
    } else if (state == k_idle) {
      VXASSERT(false, "%s", k_cannotStop);
    }
  }
}

void VoiceRecorderToolMenuHandler::Update(float) {
  AudioRecorder* recorder = Recorder();
  if (recorder == nullptr) return;
  switch (recorder->GetState()) {
    case k_idle:
      SetStopButtonEnabled(false);
      SetCaptureButtonEnabled(true);
      RecorderMenu::SetStateDescription(m_panel.Get(), k_idleText);
      break;
    case k_recording:
      SetStopButtonEnabled(true);
      SetCaptureButtonEnabled(false);
      RecorderMenu::SetStateDescription(m_panel.Get(), k_recordingText);
      break;
    default:
      Print(2, "%s", k_unhandledState);
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      break;
  }
  // The pair is (right, left). Each hand clears its own flag and writes the other back as read:
  // {true, true} becomes {false, true} after the right hand's Update, and the left hand still
  // finds its request.
  std::pair<bool, bool> dirty = recorder->GetAreMenusDirty();
  if (dirty.first && IsRightHand()) {
    dirty.first = false;
    recorder->SetAreMenusDirty(dirty);
    m_refreshRequested = true;
  } else if (dirty.second && !IsRightHand()) {
    dirty.second = false;
    recorder->SetAreMenusDirty(dirty);
    m_refreshRequested = true;
  }
  if (m_refreshRequested) {
    RefreshRecordingsList();
    m_refreshRequested = false;
  }
}

void VoiceRecorderToolMenuHandler::RefreshRecordingsList() {
  AudioRecorder* recorder = Recorder();
  Element* list = Find("recordings_scrollwindow");
  if (recorder == nullptr || list == nullptr) return;
  const std::vector<std::string> names = recorder->GetRecordings();
  // The list leaves the event manager while its rows are replaced and is subscribed again at the
  // end, once the new rows are in.
  list->Unsubscribe();
  list->DeleteChildren();
  const Element* item = ItemTemplate();
  float top = 0.0f;
  std::size_t count = 0;
  for (const std::string& name : names) {
    if (item == nullptr) break;
    std::unique_ptr<Element> row = item->Clone();
    // The clone brings the template's own layout, which has to go before the row gets its place.
    // With a step of 85 the first three rows have their tops at 0, 85 and 170.
    row->ClearLayout();
    row->AddLayoutValue(LayoutSide::Left, LayoutUnit::Abs, 0.0f);
    row->AddLayoutValue(LayoutSide::Top, LayoutUnit::Pt, top);
    row->AddLayoutValue(LayoutSide::Right, LayoutUnit::Abs, 0.0f);
    row->AddLayoutValue(LayoutSide::Height, LayoutUnit::Abs, k_itemHeight);
    // A file name the file system holds in another encoding is shown with
    // its stray bytes as replacement characters.
    if (auto* label = MenuElements::AsLabel(row->FindChild("ButtonLabel"))) label->SetText(RepairUtf8(name), true);
    list->AddChild(std::move(row));
    top += k_itemStep;
    ++count;
  }
  if (auto* scroll = dynamic_cast<VF::GUI::ScrollWindow*>(list)) {
    // Three rows give 3 * 85 - 30 = 225. The count is that of the rows added, not of the names
    // read.
    scroll->SetScrollLength(k_itemStep * static_cast<float>(count) - k_scrollTail);
    scroll->SetSnapStep(k_snapStep);
  }
  // The group follows the hand the tool is on at this moment; without a tool IsRightHand is false,
  // which picks the left group.
  if (Core* core = GetCore(); core != nullptr) {
    if (VF::EventManager* events = core->GetEventManager())
      list->Subscribe(events, IsRightHand() ? k_rightGroup : k_leftGroup);
  }
}
