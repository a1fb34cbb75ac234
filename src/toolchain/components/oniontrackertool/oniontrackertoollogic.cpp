/*
 * Turns button presses, releases and per-frame updates into edits of the project's tracking
 * points, and fills the radial menu when the touchpad is pressed. Update keeps m_highlightedHandle
 * on the current series or on what the tip points at, and the next trigger press acts on it. A
 * press that places a point begins a drag, Update goes on placing points while it lasts, and the
 * release ends it and may step the frame. Holding the grip switches the scene to the eraser
 * colour. Projects can close between events, so they and their track managers are looked up
 * afresh, not stored.
 */
#include "toolchain/components/oniontrackertool/oniontrackertoollogic.h"

#include <algorithm>
#include <string>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingpalette.h"
#include "foundation/voxels/octree/itransformation.h"
#include "hud/hud.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/oniontrackertool/oniontrackertoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vrwidgets/confirmationprompt.h"

namespace {

constexpr std::uint32_t k_grip = 2;
constexpr std::uint32_t k_touchpad = 3;
constexpr std::uint32_t k_trigger = 4;
constexpr float k_pulse = 1.0f;
constexpr float k_tickPulse = 0.5f;
constexpr int k_noticeMilliseconds = 2000;

// Passes a null project on as a null manager, so callers can wrap a project lookup directly and
// test only the result.
OnionTrackingManager* TracksOf(VoxelProject* project) {
  return project != nullptr ? project->GetOnionTrackingManager() : nullptr;
}

}  // namespace

OnionTrackerToolLogic::~OnionTrackerToolLogic() = default;

VoxelProject* OnionTrackerToolLogic::MainProject() const {
  return tool != nullptr && tool->core != nullptr ? BaseProject::ToVoxelProject(tool->core->GetProject()) : nullptr;
}

// The component is registered under its base class, so the cast is needed; the result is null when
// there is no scene or it is of another kind, and callers test for that.
OnionTrackerToolScene* OnionTrackerToolLogic::Scene() const {
  return dynamic_cast<OnionTrackerToolScene*>(GetComponent<DefaultToolScene>());
}

// Only a project of exactly one frame makes the tool unavailable. With no project at all the
// answer is false.
bool OnionTrackerToolLogic::IsUnavailable() {
  VoxelProject* project = MainProject();
  return project != nullptr && project->GetFrameCount() == 1;
}

// Gives the tip in project coordinates, the space the points are placed in, or the origin when
// there is no project or placement. The result may still be no finite point, which callers test
// before they place or pick.
glm::vec3 OnionTrackerToolLogic::PointerPosition(const ControllerPtr& controller) const {
  const VoxelProject* project = MainProject();
  const ITransformation* placement = project != nullptr ? project->GetTransformation() : nullptr;
  return placement != nullptr ? placement->RoomToProject(GetPointerTip(controller)) : glm::vec3(0.0f);
}

// Converts a length in the room to project units: 0.02 at a scale of 0.5 gives 0.04. On failure
// data is left unwritten, so it may be read only after a true result.
bool OnionTrackerToolLogic::DataDistance(float room, float& data) {
  float scale = 0.0f;
  const VoxelProject* project = MainProject();
  if (project == nullptr || !UsableProjectScale(project->GetTransformation(), "Onion tracker",
                                                "no series is picked or dragged", m_warnedScale, scale))
    return false;
  data = room / scale;
  return true;
}

// Fetches the icons once for all later fillings of the menu; RefreshRadialMenu only hands them on.
// The node itself is not read.
void OnionTrackerToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  m_showIcon = textures.GetTexture("show.pvr", true);
  m_hideIcon = textures.GetTexture("hide.pvr", true);
  m_newIcon = textures.GetTexture("new.pvr", true);
  m_colorPickerIcon = textures.GetTexture("color_picker.pvr", true);
  m_closeIcon = textures.GetTexture("x.pvr", true);
}

// Labels and icons reflect the state at the moment of filling, so OnPress calls this on every
// touchpad press that finds a project.
void OnionTrackerToolLogic::RefreshRadialMenu() {
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (radial == nullptr || core == nullptr) return;
  using RadialEventKind::Select;
  radial->SetSectionIcon(RadialSection::Right, m_newIcon);
  radial->SetSectionLabel(RadialSection::Right, "New Track");
  radial->SetSectionCallback(RadialSection::Right, Select, [this, core] {
    if (OnionTrackingManager* tracks = TracksOf(core->GetCurrentProject())) {
      // No series is made yet. The fresh ID is in no map, so the next trigger press that places a
      // point finds it missing and creates the series there.
      tracks->SetCurrentSeriesID(tracks->GetNextID());
      m_selecting = false;
    }
  });
  const OnionTrackingManager* current = TracksOf(core->GetCurrentProject());
  // The callback below captures this value, so both projects are set to the state the label
  // offered and end up alike, even if they differed before.
  const bool shown = current != nullptr && current->GetShowPoints();
  radial->SetSectionIcon(RadialSection::Up, shown ? m_hideIcon : m_showIcon);
  radial->SetSectionLabel(RadialSection::Up, shown ? "Hide Tracking Points" : "Show Tracking Points");
  // The projects are looked up again when the section is chosen: either
  // may have closed since the menu was filled.
  radial->SetSectionCallback(RadialSection::Up, Select, [core, shown] {
    if (core->HasBoundProject())
      if (OnionTrackingManager* attached = TracksOf(core->GetAttachedProject())) attached->SetShowPoints(!shown);
    if (OnionTrackingManager* tracks = TracksOf(core->GetCurrentProject())) tracks->SetShowPoints(!shown);
  });
  if (!m_colorSeriesMode) {
    radial->SetSectionIcon(RadialSection::Left, m_selecting ? m_closeIcon : m_colorPickerIcon);
    radial->SetSectionLabel(RadialSection::Left, m_selecting ? "Stop Selecting" : "Select Track");
    radial->SetSectionCallback(RadialSection::Left, Select, [this] {
      if (MainProject() != nullptr) m_selecting = !m_selecting;
    });
  } else {
    // Cleared explicitly, or the entry from an earlier filling would stay in the menu.
    radial->ClearSection(RadialSection::Left);
  }
}

// Returns as soon as the prompt is up; the deletion happens later, in the first callback. The
// caller must have made sure that tool and its core exist.
void OnionTrackerToolLogic::AskToDeleteSeries(OnionTrackingManager& manager) {
  Core* core = tool->core;
  ConfirmationPrompt* prompt = core->GetConfirmationPrompt();
  if (prompt == nullptr) return;
  // A copy, because Update goes on reassigning m_highlightedHandle while the prompt is open. The
  // answer must apply to the series named in the question.
  const std::shared_ptr<InteractiveObject> handle = m_highlightedHandle;
  prompt->SetTitleAndMessage("Are you sure you want to delete series " + std::to_string(manager.GetSeriesID(handle)) + "?",
                             "Delete Series?");
  prompt->SetFirstButtonText("Delete");
  // The project may close before the answer: its manager is looked up
  // then, and a handle that no series holds any more deletes nothing.
  prompt->SetFirstCallback([this, core, handle] {
    OnionTrackingManager* tracks = TracksOf(core->GetCurrentProject());
    if (tracks != nullptr && tracks->GetSeriesID(handle) != -1) tracks->DeleteSeries(handle);
    m_triggerHeld = false;
  });
  prompt->SetSecondButtonText("Cancel");
  // Both answers mark the trigger as released. If its release never reached OnUnpress, Update
  // would otherwise keep holding back the hover pulse and the highlighted point.
  prompt->SetSecondCallback([this] { m_triggerHeld = false; });
  prompt->Show();
}

// Deletes either the whole series, after a prompt, or just its point at the given frame, depending
// on the setting. With nothing highlighted it does nothing.
void OnionTrackerToolLogic::Erase(VoxelProject& project, OnionTrackingManager& manager, const ControllerPtr& controller,
                                  int frame) {
  if (!m_highlightedHandle) return;
  if (ConfigManager::GetBoolVariable("eraseEntireOnionSeries")) {
    AskToDeleteSeries(manager);
    return;
  }
  // When no point was removed there is neither a pulse nor a frame step.
  if (!manager.RemovePointFromSeries(frame, m_highlightedHandle)) return;
  if (controller) controller->SetVibration(k_pulse, 0);
  // Erasing steps backwards (placing steps forwards on the release).
  const OnionTrackerToolScene* scene = Scene();
  const int skip = scene != nullptr ? scene->GetFrameSkip() : 1;
  // Clamped at the first frame: from frame 3 with a skip of 5 it loads frame 0. While the project
  // plays, the frame is left to the playback.
  if (!project.IsPlaying() && ConfigManager::GetBoolVariable("advanceFrameOnRelease"))
    project.LoadFrame(std::max(frame - skip, 0), true);
}

bool OnionTrackerToolLogic::OnPress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  VoxelProject* project = MainProject();
  OnionTrackingManager* tracks = TracksOf(project);
  OnionTrackerToolScene* scene = Scene();
  // Handled ahead of the null checks below, because without a project the menu still has to be
  // emptied of its earlier entries.
  if (button == k_touchpad) {
    if (project != nullptr) {
      RefreshRadialMenu();
    } else if (RadialMenuComponent* radial = GetComponent<RadialMenuComponent>()) {
      for (int section : {RadialSection::Up, RadialSection::Left, RadialSection::Right}) radial->ClearSection(section);
    }
    return false;
  }
  if (project == nullptr || tracks == nullptr || scene == nullptr) return false;
  if (button == k_grip) {
    if (scene->GetColorIndex() != OnionTrackerToolScene::k_eraser) scene->SetColorIndex(OnionTrackerToolScene::k_eraser);
    return false;
  }
  if (button != k_trigger) return false;
  m_triggerHeld = true;
  Core* core = tool->core;
  // Hidden points are shown again in both projects before the press is carried out, so its effect
  // can be seen. The same press then goes on to act.
  if (!tracks->GetShowPoints()) {
    tracks->SetShowPoints(true);
    if (core->HasBoundProject())
      if (OnionTrackingManager* attached = TracksOf(core->GetAttachedProject())) attached->SetShowPoints(true);
    if (HUD* hud = core->GetHUD()) hud->DisplayText("Showing tracking points", k_noticeMilliseconds, 1);
  }
  const int frame = project->GetCurrentFrameId();
  const glm::vec3 p = PointerPosition(controller);
  if (m_selecting) {
    // A press with nothing under the tip leaves the selecting mode on, so another try needs no
    // trip to the menu.
    if (m_highlightedHandle) {
      tracks->SetCurrentSeriesID(m_highlightedHandle);
      if (controller) controller->SetVibration(k_pulse, 0);
      m_selecting = false;
    }
  } else if (scene->GetColorIndex() != OnionTrackerToolScene::k_eraser) {
    const glm::ivec3 colour = GetOnionColorValue(scene->GetColorIndex());
    if (m_colorSeriesMode && m_highlightedHandle) {
      tracks->ChangeSeriesColor(colour, m_highlightedHandle);
    } else if (IsFinitePoint(p)) {
      // A tip that is no point makes no point and no series.
      if (tracks->DoesMapContainID(tracks->GetCurrentSeriesID()))
        tracks->PlacePoint(p);
      else
        tracks->CreatePointSeries(frame, p, colour);
      // Taken over at once, without waiting for Update, so that the grab below applies to the
      // series just placed into.
      m_highlightedHandle = tracks->GetCurrentGrabHandle();
      if (OnionTrackingManager* dragged = TracksOf(core->GetCurrentProject())) {
        m_dragging = true;
        // Ticks are measured from the point of the press, so the first comes only after the tip
        // has moved a full tick distance.
        m_lastTickPosition = p;
        if (m_highlightedHandle && !m_highlightedHandle->IsGrabbed()) m_highlightedHandle->SetGrabbed(true);
        dragged->SetIsDragging(true, tool->rightHand);
      }
      if (controller) controller->SetVibration(k_pulse, 0);
    }
  } else {
    Erase(*project, *tracks, controller, frame);
  }
  return true;
}

bool OnionTrackerToolLogic::OnUnpress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button == k_grip) {
    if (OnionTrackerToolScene* scene = Scene()) scene->SetColorIndex(scene->GetPreviousColorIndex());
    return false;
  }
  if (button != k_trigger) return false;
  // Cleared ahead of the early returns, so a release that ends no drag still resets it.
  m_triggerHeld = false;
  Core* core = tool != nullptr ? tool->core : nullptr;
  VoxelProject* current = core != nullptr ? core->GetCurrentProject() : nullptr;
  if (!m_dragging || current == nullptr) return true;
  OnionTrackingManager* tracks = TracksOf(current);
  m_dragging = false;
  if (m_highlightedHandle && m_highlightedHandle->IsGrabbed()) m_highlightedHandle->SetGrabbed(false);
  if (tracks != nullptr) {
    // The manager is told that the drag is over before its world state is brought up to date, once
    // for the whole drag.
    tracks->SetIsDragging(false, tool->rightHand);
    tracks->UpdateWorldState();
  }
  if (controller) controller->SetVibration(k_pulse, 0);
  const OnionTrackerToolScene* scene = Scene();
  // The forward counterpart of the step in Erase: from frame 10 with a skip of 2 it loads frame
  // 12.
  if (!current->IsPlaying() && ConfigManager::GetBoolVariable("advanceFrameOnRelease"))
    current->LoadFrame(current->GetCurrentFrameId() + (scene != nullptr ? scene->GetFrameSkip() : 1), true);
  return true;
}

void OnionTrackerToolLogic::Update(float) {
  OnionTrackerToolScene* scene = Scene();
  if (scene == nullptr || tool == nullptr) return;
  // A Grip release that was missed.
  if (!IsControllerButtonPressed(tool->controller.get(), static_cast<int>(k_grip)) &&
      scene->GetColorIndex() == OnionTrackerToolScene::k_eraser)
    scene->SetColorIndex(scene->GetPreviousColorIndex());
  VoxelProject* project = MainProject();
  OnionTrackingManager* tracks = TracksOf(project);
  if (tracks == nullptr) return;
  // Read after the correction above, so a colour restored there already counts in this frame.
  const bool eraser = scene->GetColorIndex() == OnionTrackerToolScene::k_eraser;
  const glm::vec3 p = PointerPosition(tool->controller);
  if (m_dragging) {
    float tick = 0.0f;
    if (IsFinitePoint(p)) {
      // Both lengths are in project units, so a tick stands for the same hand movement at any
      // scale. Without a usable scale there is no tick, but points are still placed.
      if (DataDistance(k_tickDistance, tick) && glm::distance(p, m_lastTickPosition) > tick) {
        m_lastTickPosition = p;
        if (tool->controller) tool->controller->SetVibration(k_tickPulse, 0);
      }
      // Runs on every update of the drag with a finite tip, not just on ticks.
      tracks->PlacePoint(p);
    }
  } else {
    std::shared_ptr<InteractiveObject> h = tracks->GetCurrentGrabHandle();
    if (m_colorSeriesMode || eraser || m_selecting) {
      // In these modes only what the tip points at counts. Without the reset, a pick that cannot
      // be made would leave the current series highlighted, and the eraser would act on it.
      h.reset();
      float reach = 0.0f;
      const std::shared_ptr<ObjectScene> objects = tracks->GetObjectScene();
      if (objects && IsFinitePoint(p) && DataDistance(GetOnionPointRadius() * k_pickRadii, reach))
        h = objects->Pick(p, reach);
    }
    // Must come before the assignment below, as it compares with the handle of the previous
    // update. It pulses once on reaching another handle, not while staying on it or leaving it.
    if (h && h != m_highlightedHandle && !m_triggerHeld && tool->controller)
      tool->controller->SetVibration(k_pulse, 0);
    m_highlightedHandle = h;
  }
  // While the trigger is held without a drag, as during an erase, the point shown as highlighted
  // stays put even though m_highlightedHandle moves on.
  if (!m_triggerHeld || m_dragging) tracks->SetHighlightedPoint(m_highlightedHandle);
}
