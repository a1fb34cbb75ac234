/*
 * Answers seven voice commands about the open project by changing its managers and telling the
 * user the result. OnVoiceCommand stores the current project in m_project for the event, and the
 * command methods read that field, so they depend on being reached through it. The four show/hide
 * features share the Switch template and differ in the getter and setter they hand it, while
 * surfaces, the cut-plane reset and closing follow their own paths. Closing happens in two stages:
 * the prompt is shown at once, and the saving and exit run later from its callbacks.
 */
#include "sphinxvoicecontroller/voicecommandhandlers/projectvoicecommandhandler.h"

#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "capture/capturemanager.h"
#include "core/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "keyframes/itrack.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"

namespace VoiceCmd {

namespace {

// The world-state track of the key-frame manager.
constexpr int k_worldStateTrack = 1;
// The planes a reset sends to the session: ten, all zero.
constexpr int k_cutPlaneSlots = 10;

const char* const k_closeLabel =
    "Your annotations are saved automatically, but if you want to\nsave changes to visualization settings, press "
    "<b>Save & Exit</b>.";

// A parameter the phrase did not carry comes back as an empty string, which the show/hide commands
// treat as "no state given" and answer with a hint.
std::string Parameter(const VoiceCommandEvent& event, int kind) {
  const auto found = event.parameters.find(kind);
  return found != event.parameters.end() ? found->second : std::string();
}

}  // namespace

// A manager passed in wins over the Core's; with neither, nothing is registered. The last argument
// lists the parameter kinds of a phrase, and the reset and close commands take none.
ProjectVoiceCommandHandler::ProjectVoiceCommandHandler(Core* core, VoiceCommandManager* manager)
    : VoiceCommandHandler(core) {
  if (manager == nullptr && core != nullptr) manager = core->GetVoiceCommandManager();
  if (manager == nullptr) return;
  manager->AddCommand(k_countingPoints, "counting points?", {k_showState});
  manager->AddCommand(k_surfaces, "mesh|meshes|surfaces", {k_showState});
  manager->AddCommand(k_traces, "traces?|swcs?", {k_showState});
  manager->AddCommand(k_tracks, "tracks?|tracking points?", {k_showState});
  manager->AddCommand(k_keyFrames, "key ?frames?", {k_showState});
  manager->AddCommand(k_resetCutPlanes, "(reset|remove|delete) (?:the )?(cuts?|cut ?planes?)", {});
  manager->AddCommand(k_closeProject, "(?:exit|close) (?:the )?project", {});
}

void ProjectVoiceCommandHandler::OnVoiceCommand(const VoiceCommandEvent& event) {
  // Looked up again for each event, because the project can change between commands. A non-null
  // m_project also proves that m_core is non-null, which the methods below rely on when they use
  // m_core unchecked.
  m_project = m_core != nullptr ? m_core->GetCurrentProject() : nullptr;
  const std::string word = Parameter(event, k_showState);
  switch (event.type) {
    case k_countingPoints:
      CountingPoints(word);
      break;
    case k_surfaces:
      Surfaces(word);
      break;
    case k_traces:
      Traces(word);
      break;
    case k_tracks:
      Tracks(word);
      break;
    case k_keyFrames:
      KeyFrames(word);
      break;
    case k_resetCutPlanes:
      ResetCutPlanes();
      break;
    case k_closeProject:
      CloseProject();
      break;
    default:
      break;
  }
}

// The result reads as "stop here": callers return at once when it is true.
bool ProjectVoiceCommandHandler::RequireProject() const {
  if (m_project != nullptr) return false;
  ShowFeedback("Open a project to change a project feature");
  return true;
}

// Runs get and set before returning, so the callers' lambdas can hold plain pointers. The texts
// are simply joined, which is why `turned` ends with a space and `objects` begins with one.
template <typename Get, typename Set>
void ProjectVoiceCommandHandler::Switch(const std::string& word, const char* turned, const char* objects,
                                        const char* example, Get get, Set set) const {
  if (word.empty()) {
    ShowHint(example);
    return;
  }
  const bool current = get();
  bool value = !current;
  if (word != "toggle") {
    value = IsOnWord(word);
    // An explicit word that matches the present state is answered without calling set; "toggle"
    // skips this test because it asks for a change by definition.
    if (value == current) {
      ShowFeedback(std::string("Already ") + (current ? "showing" : "hiding") + objects);
      return;
    }
  }
  set(value);
  ShowFeedback(std::string(turned) + (value ? "on" : "off"));
}

void ProjectVoiceCommandHandler::CountingPoints(const std::string& word) const {
  if (RequireProject()) return;
  CountingPointManager* points = m_project->GetCountingPointManager();
  if (points == nullptr) return;
  Switch(word, "Counting Points turned ", " counting points", "Show counting points",
         [points] { return points->GetShowCount(); },
         [points](bool value) { points->SetShowCount(value, {true, true}); });
}

// The current project alone decides what "toggle" means. The attached project is then given the
// same value instead of being flipped itself, so the two end up equal.
void ProjectVoiceCommandHandler::Traces(const std::string& word) const {
  if (RequireProject()) return;
  SWCManager* traces = m_project->GetSWCManager();
  if (traces == nullptr) return;
  Core* core = m_core;
  Switch(word, "Traces turned ", " traces", "Show traces", [traces] { return traces->GetShowSWC(); },
         [traces, core](bool value) {
           traces->SetShowSWC(value);
           if (!core->HasBoundProject()) return;
           if (SWCManager* attached = core->GetAttachedProject()->GetSWCManager()) attached->SetShowSWC(value);
         });
}

void ProjectVoiceCommandHandler::Tracks(const std::string& word) const {
  if (RequireProject()) return;
  // Tested before the word is looked at, so a single-frame project gets this explanation even
  // where a hint would otherwise follow.
  if (m_project->GetFrameCount() == 1) {
    ShowFeedback("Tracks are not enabled for non-timeseries projects");
    return;
  }
  OnionTrackingManager* tracks = m_project->GetOnionTrackingManager();
  if (tracks == nullptr) return;
  Core* core = m_core;
  Switch(word, "Tracks turned ", " tracks", "Show tracks", [tracks] { return tracks->GetShowPoints(); },
         [tracks, core](bool value) {
           tracks->SetShowPoints(value);
           if (!core->HasBoundProject()) return;
           if (OnionTrackingManager* attached = core->GetAttachedProject()->GetOnionTrackingManager())
             attached->SetShowPoints(value);
         });
}

// The key-frame manager belongs to the Core, yet an open project is still required; that check
// also covers the use of m_core below.
void ProjectVoiceCommandHandler::KeyFrames(const std::string& word) const {
  if (RequireProject()) return;
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  if (keyFrames == nullptr) return;
  Switch(word, "Key frames turned ", " key frames", "Show key frames",
         [keyFrames] { return keyFrames->GetAreKeyFramesActive(); },
         [keyFrames](bool value) { keyFrames->SetAreKeyFramesActive(value); });
}

void ProjectVoiceCommandHandler::Surfaces(const std::string& word) const {
  if (RequireProject()) return;
  if (word.empty()) {
    ShowHint("Show Surfaces");
    return;
  }
  MeshManager* meshes = m_project->GetMeshManager();
  if (meshes == nullptr) return;
  // No already-in-that-state answer: the value is always applied, so a
  // surface left at another opacity is set too.
  const bool value = word == "toggle" ? !(meshes->GetSurfaceGlobalOpacity() > 0.0f) : IsOnWord(word);
  // Any global opacity above zero counts as shown: from 0.3, "toggle" gives 0.0, and from 0.0 it
  // gives 1.0. Intermediate opacities are not remembered.
  const float opacity = value ? 1.0f : 0.0f;
  meshes->SetSurfaceGlobalOpacity(opacity);
  for (const auto& [tag, record] : meshes->GetTags()) meshes->SetTagOpacity(tag, opacity, true);
  // Comes after the loop, so the tag opacities are already written when the mesh set updates. A
  // project without a mesh set skips just this step.
  if (const std::shared_ptr<MeshSet> set = m_project->GetMeshSetPtr()) set->UpdateTagOpacities();
  meshes->SetTagListRefreshFlags(0x0101);
  RefreshKeyFrame(m_core);
  ShowFeedback(std::string("Surfaces turned ") + (value ? "on" : "off"));
}

void ProjectVoiceCommandHandler::ResetCutPlanes() const {
  if (RequireProject()) return;
  m_project->ResetCutPlaneObject();
  m_project->SetHasOnScreenCutPlaneConfig(false);
  // The attached project is fetched and used without a null test, so this check has to stay in
  // front of it.
  if (m_core->HasBoundProject()) {
    VoxelProject* attached = m_core->GetAttachedProject();
    attached->ResetCutPlaneObject();
    attached->SetHasOnScreenCutPlaneConfig(false);
  }
  if (MultiplayerClient* client = m_core->GetMultiplayerClient())
    client->UpdateCutplanes(std::vector<glm::vec4>(k_cutPlaneSlots, glm::vec4(0.0f)));
  RefreshKeyFrame(m_core);
  if (CutPlaneManager* planes = m_project->GetCutPlaneManager()) planes->SetRefreshFlags({true, true});
  ShowFeedback("Cutplanes reset");
}

// Does nothing unless key frames are active, a key-frame time is found and the track exists; the
// time (-1, -1) means there is none. Callers change the state first and call this afterwards,
// since the frame takes the state as it stands.
void ProjectVoiceCommandHandler::RefreshKeyFrame(Core* core) {
  KeyFrameManager* keyFrames = core != nullptr ? core->GetKeyFrameManager() : nullptr;
  if (keyFrames == nullptr || !keyFrames->GetAreKeyFramesActive()) return;
  const std::pair<int, int> time = keyFrames->GetKeyFrameTime(k_worldStateTrack);
  if (time == std::pair<int, int>(-1, -1)) return;
  if (const std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(k_worldStateTrack))
    track->AddKeyFrame(time.first, time.second, false);
}

void ProjectVoiceCommandHandler::CloseProject() const {
  if (m_project == nullptr) {
    ShowFeedback("Open a project to close a project");
    return;
  }
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  if (menus == nullptr) return;
  // The options run later, when pressed: they reach the Core through this
  // handler, which lives as long as the manager.
  menus->ShowPrompt(
      k_closeLabel, "Exit the project?", "Cancel", "Exit", "Save & Exit", [] {},
      [this] {
        // Fetched again because this runs when the button is pressed, not when the prompt was
        // built. This choice closes without saving settings.
        if (MenuStateMachine* machine = m_core->GetMenuStateMachine()) machine->CloseProject();
      },
      [this] { SaveAndExit(); }, {});
}

// Asks the Core for the projects instead of using m_project, which dates from the last voice event
// and may be out of date when the button is pressed.
void ProjectVoiceCommandHandler::SaveAndExit() const {
  if (VoxelProject* current = m_core->GetCurrentProject()) current->SaveSettings();
  if (VoxelProject* attached = m_core->GetAttachedProject()) attached->SaveSettings();
  if (CaptureManager* capture = m_core->GetCaptureManager()) {
    // The capture manager drops its receiver and leaves thumbnail mode before the project is
    // closed below.
    capture->SetReciever(nullptr);
    capture->SetIsThumbnailCapture(false);
  }
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  // Without a menu machine the settings have still been saved, but nothing is closed.
  if (menus == nullptr) return;
  menus->ShowPrompt("Settings saved", 1.0f);
  menus->CloseProject();
}

}  // namespace VoiceCmd
