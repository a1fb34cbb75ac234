/*
 * Runs a state machine over `mode`: idle, placing and selecting, each for arrows and for boxes.
 * Trigger and grip events move it between states, while Update times the hold that cancels a
 * placement, ends a selection once the grip is up and collects picks. `boxMode` mirrors the kind
 * for the radial menu and the panel, which must be told when it changes. Points are kept in
 * project coordinates, and the project is looked up afresh on each use because it can change or
 * close between events.
 */
#include "toolchain/components/decoratortool/decoratortoollogic.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "core/core.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/decoratortool/decoratortoolmenuhandler.h"
#include "toolchain/components/decoratortool/decoratortoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"

namespace {

using IController = VF::VR::IController;

// Indexes `textures`, so the order must match k_textureNames.
enum Texture { Show = 0, Hide, ArrowIcon, BoxIcon };

bool Selecting(std::int32_t mode) {
  return mode == DecoratorToolLogic::SelectingFromArrows || mode == DecoratorToolLogic::SelectingFromBoxes;
}

DecoratorToolManager* DecorationsOf(const BaseProject* project) {
  return project != nullptr ? project->GetDecoratorToolManager() : nullptr;
}

// Counts the marks on arrows and boxes together; PickAt compares two such counts to learn whether
// a point hit anything new.
std::size_t SelectedCount(const DecoratorToolManager& decorations) {
  std::size_t count = 0;
  for (const DecoratorToolManager::Arrow& arrow : decorations.GetArrowContainer()) count += arrow.isSelected ? 1 : 0;
  for (const DecoratorToolManager::Box& box : decorations.GetBoxContainer()) count += box.isSelected ? 1 : 0;
  return count;
}

}  // namespace

DecoratorToolLogic::~DecoratorToolLogic() {
  for (VF::TexturePtr& texture : textures) texture.reset();
  toggleKind = nullptr;
}

void DecoratorToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& manager = TextureManager::GetInstance();
  for (std::size_t i = 0; i < textures.size(); ++i) textures[i] = manager.GetTexture(k_textureNames[i], true);
  // The radial section and SetBoxMode share this one callback, so both ways of switching run the
  // same transition.
  toggleKind = [this] { ToggleKind(); };
  if (RadialMenuComponent* radial = GetComponent<RadialMenuComponent>()) {
    radial->SetSectionIcon(RadialSection::Left, textures[BoxIcon]);
    radial->SetSectionCallback(RadialSection::Left, RadialEventKind::Select, toggleKind);
    // The section names the kind it switches to, not the current one: the tool starts with arrows,
    // so it offers boxes.
    radial->SetSectionLabel(RadialSection::Left, "Box Mode");
  }
}

DecoratorToolScene* DecoratorToolLogic::Scene() const {
  return dynamic_cast<DecoratorToolScene*>(GetComponent<DefaultToolScene>());
}

BaseProject* DecoratorToolLogic::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

DecoratorToolManager* DecoratorToolLogic::Decorations() const { return DecorationsOf(CurrentProject()); }

// `m_warnedScale` goes in by reference and carries over between calls, which is how the warning is
// given once.
bool DecoratorToolLogic::UsableScale(float& scale) {
  const BaseProject* project = CurrentProject();
  return UsableProjectScale(project != nullptr ? project->GetTransformation() : nullptr, "Decorator tool",
                            "no decoration is placed", m_warnedScale, scale);
}

bool DecoratorToolLogic::OnPress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  // A current project implies that `tool` and its core exist, so the code below uses tool->core
  // without another check.
  if (CurrentProject() == nullptr) return false;
  switch (button) {
    case IController::Trigger:
      if (mode == ArrowIdle || mode == BoxIdle) {
        StartPlacement(controller, mode == BoxIdle);
      } else if (mode == PlacingArrow || mode == PlacingBox) {
        // The second press places nothing yet. It starts the hold timer, and the release or Update
        // decides between placing and cancelling.
        secondPress = true;
        holdTime = 0.0f;
      } else if (DecoratorToolManager* decorations = Decorations()) {
        DeleteSelected(*decorations);
      }
      RefreshWorldStateKeyFrame(tool->core);
      return true;
    case IController::Grip:
      ToggleSelection();
      return true;
    case IController::Touchpad:
      // The press is passed on after the sections are refilled, so their icons and labels match
      // the present state.
      RefreshSections();
      return false;
    default:
      return false;
  }
}

bool DecoratorToolLogic::OnUnpress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (CurrentProject() == nullptr) return false;
  if (button == IController::Grip) {
    ToggleSelection();
    return true;
  }
  if (button != IController::Trigger) return false;
  // This is the release of the press that began the placement; without the flag it would place a
  // decoration of no length at once. Press, release, press, release within 0.75 s runs: start,
  // flag cleared, timer started, Place.
  if (justStarted) {
    justStarted = false;
    return false;
  }
  // After a cancel, Update has already made the mode idle, so a hold of exactly 0.75 s places
  // nothing although this comparison lets it through.
  if (holdTime <= k_cancelHold && (mode == PlacingArrow || mode == PlacingBox)) Place(controller);
  holdTime = 0.0f;
  secondPress = false;
  return false;
}

void DecoratorToolLogic::StartPlacement(const ControllerPtr& controller, bool box) {
  DecoratorToolScene* scene = Scene();
  float scale = 0.0f;
  const glm::vec3 tip = GetPointerTipInProject(controller);
  // The scale first: at a scale of 0 or NaN the tip is no number either,
  // and the warning must still be given.
  if (scene == nullptr || !UsableScale(scale) || !IsFinitePoint(tip)) return;
  startPoint = glm::vec4(tip, 1.0f);
  if (box) {
    scene->BeginBox();
  } else {
    scene->BeginArrow();
  }
  scene->SetPressScale(scale);
  mode = box ? PlacingBox : PlacingArrow;
  // Set once the placement has really begun; after a refused start the release finds an idle mode
  // and does nothing.
  justStarted = true;
}

void DecoratorToolLogic::Place(const ControllerPtr& controller) {
  DecoratorToolScene* scene = Scene();
  const glm::vec3 tip = GetPointerTipInProject(controller);
  // The preview and the mode are reset before the checks, so a placement that cannot be completed
  // still ends and the next press starts a new one.
  if (scene != nullptr) scene->Reset();
  const bool box = mode == PlacingBox;
  mode = box ? BoxIdle : ArrowIdle;
  DecoratorToolManager* decorations = Decorations();
  float scale = 0.0f;
  if (scene == nullptr || decorations == nullptr || !UsableScale(scale) || !IsFinitePoint(tip)) return;
  // Converts the thickness to project units with the scale at the second click: 0.01 at scale 2
  // gives a radius of 0.005.
  const float radius = scene->GetThickness() / scale;
  if (box) {
    decorations->PushBox(startPoint, glm::vec4(tip, 1.0f), radius, scene->GetColor());
  } else {
    // The arrow points at the first click: `a` is its head.
    decorations->PushArrow(startPoint, glm::vec4(tip, 1.0f), radius, scene->GetColor());
  }
  RefreshWorldStateKeyFrame(tool->core);
}

void DecoratorToolLogic::RefreshSections() {
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  BaseProject* project = CurrentProject();
  const DecoratorToolManager* decorations = DecorationsOf(project);
  if (radial == nullptr || decorations == nullptr) return;
  const bool showing = decorations->GetIsShowingDecorations();
  radial->SetSectionIcon(RadialSection::Up, textures[showing ? Hide : Show]);
  radial->SetSectionLabel(RadialSection::Up, showing ? "Hide Decorations" : "Show Decorations");
  // `decorations` is not null here, which implies a current project and so a valid `tool`.
  Core* core = tool->core;
  // The section may be chosen after the project it was filled for has
  // closed: it acts only while that project's manager still exists.
  std::weak_ptr<DecoratorToolManager> own = project->WatchDecoratorToolManager();
  // The callback captures the state shown when the section was filled and sets its opposite, so
  // choosing "Hide Decorations" hides them even if the state has changed since. An attached
  // project gets the same value, which keeps the two alike.
  radial->SetSectionCallback(RadialSection::Up, RadialEventKind::Select, [core, own, showing] {
    const std::shared_ptr<DecoratorToolManager> manager = own.lock();
    if (core == nullptr || !manager) return;
    if (core->HasBoundProject()) {
      if (DecoratorToolManager* attached = DecorationsOf(core->GetAttachedProject()))
        attached->SetIsShowingDecorations(!showing);
    }
    manager->SetIsShowingDecorations(!showing);
  });
  radial->SetSectionIcon(RadialSection::Left, textures[boxMode ? ArrowIcon : BoxIcon]);
  radial->SetSectionLabel(RadialSection::Left, boxMode ? "Arrow Mode" : "Box Mode");
}

// Switches the kind and keeps the phase: a placement under way goes on as the other kind from the
// same start point, with a new preview. In a selection mode nothing changes.
void DecoratorToolLogic::ToggleKind() {
  if (tool == nullptr || tool->core == nullptr || tool->core->GetProject() == nullptr) return;
  DecoratorToolScene* scene = Scene();
  switch (mode) {
    case ArrowIdle:
      mode = BoxIdle;
      boxMode = true;
      break;
    case PlacingArrow:
      mode = PlacingBox;
      boxMode = true;
      if (scene != nullptr) scene->BeginBox();
      break;
    case BoxIdle:
      mode = ArrowIdle;
      boxMode = false;
      break;
    case PlacingBox:
      mode = PlacingArrow;
      boxMode = false;
      if (scene != nullptr) scene->BeginArrow();
      break;
    default:
      return;
  }
  if (auto* handler = dynamic_cast<DecoratorToolMenuHandler*>(GetComponent<ToolMenuHandler>()))
    handler->SyncMode(mode);
}

void DecoratorToolLogic::SetBoxMode(bool box) {
  // The callback flips whatever the mode is, so without this test repeating the same choice would
  // switch back.
  if (box == boxMode) return;
  boxMode = box;
  if (toggleKind) toggleKind();
}

// The selection mode remembers the kind it was entered from, so leaving it returns there:
// PlacingBox becomes SelectingFromBoxes, then BoxIdle. A placement under way is given up, not
// resumed.
void DecoratorToolLogic::ToggleSelection() {
  DecoratorToolScene* scene = Scene();
  bool selection = false;
  if (!IsCapturingVideo(tool != nullptr ? tool->core : nullptr)) {
    switch (mode) {
      case ArrowIdle:
      case PlacingArrow:
        mode = SelectingFromArrows;
        selection = true;
        break;
      case BoxIdle:
      case PlacingBox:
        mode = SelectingFromBoxes;
        selection = true;
        break;
      case SelectingFromArrows:
        mode = ArrowIdle;
        break;
      case SelectingFromBoxes:
        mode = BoxIdle;
        break;
      default:
        break;
    }
    if (selection && scene != nullptr) scene->Reset();
  }
  // Picks live as long as one selection; otherwise the next one would begin with old points.
  if (!Selecting(mode)) m_picks.clear();
  if (scene != nullptr) scene->SetShowSelection(selection);
  if (tool != nullptr) tool->labelState = Selecting(mode) ? 1 : 0;
}

void DecoratorToolLogic::Reset() {
  // A selection stays a selection, so a grip still held goes on selecting, but the kind falls back
  // to arrows.
  mode = Selecting(mode) ? SelectingFromArrows : ArrowIdle;
  boxMode = false;
  secondPress = false;
  justStarted = false;
  holdTime = 0.0f;
}

void DecoratorToolLogic::RepeatPicks(DecoratorToolManager& decorations) const {
  for (const glm::vec4& point : m_picks) {
    decorations.SelectArrow(point);
    decorations.SelectBox(point);
  }
}

bool DecoratorToolLogic::PicksBelongTo(const DecoratorToolManager& decorations) const {
  const std::shared_ptr<DecoratorToolManager> pickedIn = m_pickedIn.lock();
  // An expired manager locks to null, which never equals the address of a live one.
  return pickedIn.get() == &decorations;
}

void DecoratorToolLogic::PickAt(DecoratorToolManager& decorations, const glm::vec4& point) {
  if (!PicksBelongTo(decorations)) {
    m_picks.clear();
    const BaseProject* project = CurrentProject();
    m_pickedIn = project != nullptr ? project->WatchDecoratorToolManager() : std::weak_ptr<DecoratorToolManager>();
  }
  // Old picks are marked again before counting, so the count rises only when this point hits
  // something new. Resting on one arrow for many frames therefore stores one point: the repeat
  // already gives 1, and picking again leaves it at 1.
  RepeatPicks(decorations);
  const std::size_t before = SelectedCount(decorations);
  decorations.SelectArrow(point);
  decorations.SelectBox(point);
  if (SelectedCount(decorations) > before) m_picks.push_back(point);
}

void DecoratorToolLogic::DeleteSelected(DecoratorToolManager& decorations) {
  if (PicksBelongTo(decorations)) RepeatPicks(decorations);
  decorations.DeleteSelectedArrows();
  decorations.DeleteSelectedBoxes();
  // Kept points would go on marking whatever is later found at those places.
  m_picks.clear();
}

void DecoratorToolLogic::Update(float seconds) {
  const ControllerPtr controller = tool != nullptr ? tool->controller : nullptr;
  // Polling the button also ends the selection when no release event arrives.
  if (!IsControllerButtonPressed(controller.get(), IController::Grip) && Selecting(mode)) ToggleSelection();
  DecoratorToolScene* scene = Scene();
  DecoratorToolManager* decorations = Decorations();
  if (decorations == nullptr) {
    Reset();
    if (scene != nullptr) scene->Reset();
    return;
  }
  if (secondPress) {
    // One NaN added here would stay in the sum and make each later comparison false, so the hold
    // could never cancel.
    if (std::isfinite(seconds)) holdTime += seconds;
    if (holdTime >= k_cancelHold) {
      secondPress = false;
      if (scene != nullptr) scene->Reset();
      if (controller) controller->SetVibration(k_cancelPulse, 0);
      if (mode == PlacingArrow) mode = ArrowIdle;
      if (mode == PlacingBox) mode = BoxIdle;
    }
  }
  if (Selecting(mode)) {
    const glm::vec3 tip = GetPointerTipInProject(controller);
    if (IsFinitePoint(tip)) PickAt(*decorations, glm::vec4(tip, 1.0f));
  }
  if (scene != nullptr)
    scene->SetShowIndicator(!IsCapturingVideo(tool->core) && (mode == ArrowIdle || mode == BoxIdle));
}
