/*
 * Lets the controller place, drag and delete a voxel project's labels, choose the current label
 * with the touchpad wheel, and add new ones by dictation. Button events mostly set flags: Update
 * reads them to hover, drag or show the delete cursor, and the trigger's release decides whether a
 * label is deleted, saved after a drag or newly placed. A drag keeps a pointer into the label
 * manager plus a copy of the label, and RefindMoved checks one against the other before the
 * pointer is used. The radial menu's sections are set up by Configure, cleared while a learning
 * module runs and set up again afterwards.
 */
#include "toolchain/components/labeltool/labeltoollogic.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/learningmodules/labeldraggingexercise.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/countingtool/countingtoollogic.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vrwidgets/voiceprompt.h"

namespace {

using IController = VF::VR::IController;

// Red marks what a delete would take, orange a hovered or dragged label, and white a tip with no
// label at it.
const glm::ivec4 k_red(255, 0, 0, 255);
const glm::ivec4 k_orange(255, 153, 5, 255);
const glm::ivec4 k_white(255, 255, 255, 255);

constexpr const char* k_hideLabel = "Hide Labels";
constexpr const char* k_showLabel = "Show Labels";
constexpr const char* k_increaseLabel = "Increase Size";
constexpr const char* k_decreaseLabel = "Decrease Size";
constexpr const char* k_addLabel = "Add Label";
// The characters Windows bars from file names, and the dot as well.
constexpr const char* k_forbidden = "\\/:*\"<>|.";

bool ShowLabels() { return ConfigManager::GetBoolVariable("showLabels"); }

}  // namespace

LabelToolLogic::LabelToolLogic(Tool* owner) : ToolComponent(owner) {}

LabelToolLogic::~LabelToolLogic() {
  m_showIcon.reset();
  m_hideIcon.reset();
  m_nextIcon.reset();
  m_previousIcon.reset();
  m_newIcon.reset();
  m_wheel.onNotch = nullptr;
}

// Works byte by byte: "a/b: c." becomes "ab c". The barred characters are all ASCII, so multi-byte
// UTF-8 letters pass through whole. Text made up of barred characters alone comes back empty.
std::string LabelToolLogic::RemoveForbiddenCharacters(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (std::string_view(k_forbidden).find(c) == std::string_view::npos) kept.push_back(c);
  }
  return kept;
}

VoxelProject* LabelToolLogic::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

LabelManager* LabelToolLogic::Manager() const {
  const VoxelProject* project = CurrentProject();
  return project != nullptr ? project->GetLabelManager() : nullptr;
}

// Gives null unless the current exercise is a label dragging one. The result is a bare pointer
// that does not keep the exercise alive, so callers fetch it again for each event or frame and do
// not store it.
LabelDraggingExercise* LabelToolLogic::DraggingExercise() const {
  const LearningModuleState* state = tool != nullptr && tool->core != nullptr ? tool->core->GetLearningModuleState()
                                                                                : nullptr;
  if (state == nullptr) return nullptr;
  const IExercisePtr exercise = state->GetCurrentExercise();
  if (!exercise || exercise->GetExerciseType() != IExercise::LabelDragging) return nullptr;
  return dynamic_cast<LabelDraggingExercise*>(exercise.get());
}

void LabelToolLogic::Pulse(const ControllerPtr& controller) const {
  if (controller) controller->SetVibration(k_pulseStrength, 0);
}

void LabelToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  m_showIcon = textures.GetTexture("show.pvr", true);
  m_hideIcon = textures.GetTexture("hide.pvr", true);
  m_nextIcon = textures.GetTexture("next_icon.pvr", true);
  m_previousIcon = textures.GetTexture("previous_icon.pvr", true);
  m_newIcon = textures.GetTexture("new.pvr", true);
  m_wheel.notches[0] = k_wheelNotches;
  m_wheel.wrap = true;
  m_wheel.inertia[0] = false;
  m_wheel.velocity[0] = 0.0f;
  m_wheel.value[0] = k_wheelStart;
  // The notch of that value now, so that the first frame turns nothing.
  m_wheel.notch[0] = static_cast<int>(std::floor(k_wheelStart / (6.2831855f / k_wheelNotches)));
  m_wheel.onNotch = InterruptSwipeOnNotch(tool);
  m_wheelStep = m_wheel.notch[0];
  m_labelSize = static_cast<float>(m_sizeStep) * k_sizePerStep;
  ConfigureRadial();
}

// The section names what a press will do, not the present state: while labels are shown it offers
// to hide them.
void LabelToolLogic::ShowSectionZero() {
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  const bool show = ShowLabels();
  radial->SetSectionIcon(RadialSection::Up, show ? m_hideIcon : m_showIcon);
  radial->SetSectionLabel(RadialSection::Up, show ? k_hideLabel : k_showLabel);
}

void LabelToolLogic::StepSize(int by) {
  if (CurrentProject() == nullptr) return;
  // A press at either end of the range changes nothing. The size is worked out from the whole step
  // each time and not added up, so going up and down again returns to exactly the same size.
  m_sizeStep = std::clamp(m_sizeStep + by, 0, k_largestStep);
  m_labelSize = static_cast<float>(m_sizeStep) * k_sizePerStep;
}

// Update calls this again once a learning module has stopped, so it has to restore every section
// that was cleared. The callbacks hold a bare `this` and must not run after this component is
// gone.
void LabelToolLogic::ConfigureRadial() {
  if (RadialMenuComponent* radial = GetComponent<RadialMenuComponent>()) {
    using RadialEventKind::Select;
    ShowSectionZero();
    radial->SetSectionCallback(RadialSection::Up, Select, [this] { ToggleShowLabels(); });
    radial->SetSectionIcon(RadialSection::Right, m_nextIcon);
    radial->SetSectionCallback(RadialSection::Right, Select, [this] { StepSize(1); });
    radial->SetSectionLabel(RadialSection::Right, k_increaseLabel);
    radial->SetSectionIcon(RadialSection::Left, m_previousIcon);
    radial->SetSectionCallback(RadialSection::Left, Select, [this] { StepSize(-1); });
    radial->SetSectionLabel(RadialSection::Left, k_decreaseLabel);
    radial->SetSectionIcon(RadialSection::Down, m_newIcon);
    radial->SetSectionCallback(RadialSection::Down, Select, [this] { StartDictation(); });
    radial->SetSectionLabel(RadialSection::Down, k_addLabel);
  }
  m_radialCleared = false;
}

void LabelToolLogic::ToggleShowLabels() {
  LabelManager* manager = Manager();
  if (manager == nullptr) return;
  // Sets, saves the configuration and tells whoever follows it.
  ConfigManager::SetBoolVariable("showLabels", !ShowLabels());
  // Has to follow the change of the setting, because the icon and the wording are chosen by
  // reading it back.
  ShowSectionZero();
  manager->SetAreMenusDirty({true, true});
}

void LabelToolLogic::OpenDictation(Core* core) {
  if (core == nullptr || core->GetCurrentProject() == nullptr) return;
  VoicePrompt* prompt = core->GetVoicePrompt();
  if (prompt == nullptr) return;
  prompt->SetSaveButtonText("Save");
  prompt->SetPromptLabel("Cancel");
  prompt->WrapText(k_dictationPrompt, k_promptWidth, "Large");
  prompt->SetFontScale(k_promptFontScale);
  // The prompt outlives a tool that is put away: the save finds the project
  // current when it is pressed, through the Core that owns the prompt.
  prompt->SetFirstCallback([core] { StoreDictatedLabel(core); });
  // A static function, so the filter, like the save callback, holds no pointer to this component.
  prompt->SetTextChangedCallback(&RemoveForbiddenCharacters);
  prompt->Show();
}

// Looks up project, prompt and manager afresh, since any of them may have changed while the prompt
// was open. The label goes into the project file first and the manager then reloads from there; if
// the file refuses it, the manager's list and its current label stay as they were.
void LabelToolLogic::StoreDictatedLabel(Core* core) {
  VoxelProject* project = core != nullptr ? core->GetCurrentProject() : nullptr;
  VoicePrompt* prompt = core != nullptr ? core->GetVoicePrompt() : nullptr;
  LabelManager* manager = project != nullptr ? project->GetLabelManager() : nullptr;
  if (prompt == nullptr || manager == nullptr) return;
  // The box keeps the filtered text; filtered again in case the prompt was
  // filled without its filter.
  const std::string text = RemoveForbiddenCharacters(prompt->GetText());
  ProjectIO::Project file = project->GetProjectFile();
  if (!file.CreateLabel(file.GetCurrentExperiment(), text)) return;
  manager->LoadLabelsFromDB();
  // Makes the last entry of the reloaded list current: with 5 labels the index is 4.
  manager->SetCurrentLabelIndex(static_cast<int>(manager->GetAvailableLabelsSize()) - 1);
}

void LabelToolLogic::StartDictation() { OpenDictation(tool != nullptr ? tool->core : nullptr); }

void LabelToolLogic::CreateLabelFromDictation() { StoreDictatedLabel(tool != nullptr ? tool->core : nullptr); }

bool LabelToolLogic::OnTouch(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button != IController::Touchpad || CurrentProject() == nullptr) return false;
  const std::vector<glm::vec2>* axes = controller ? &controller->GetAxes() : nullptr;
  // A controller without axes counts as touched at the centre, (0, 0).
  m_wheel.Touch(axes != nullptr && !axes->empty() ? axes->front() : glm::vec2(0.0f));
  return true;
}

// Unlike OnTouch, this does not ask for a project: one closed under a resting finger must still
// let the wheel go.
bool LabelToolLogic::OnUntouch(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button != IController::Touchpad) return false;
  m_wheel.Untouch();
  return true;
}

// Leaves m_triggerPressed alone. It also clears the hovered label, so whatever needs that pointer,
// such as saving, has to come first.
void LabelToolLogic::EndMove() {
  m_moving = false;
  m_hoveredLabel = nullptr;
}

// Finds the dragged label again by its last known place, because the manager's list may have
// changed since the pointer was taken. The nearest label counts only if position, text and scale
// equal the copy exactly. That exact test works because each move during a drag writes the same
// position to the label and to m_movedCopy; a move that skipped the copy would end the drag at the
// next call. Null means the drag is over.
LabelManager::PlacedLabelInfo* LabelToolLogic::RefindMoved(LabelManager& manager, const VoxelProject& project) {
  const ITransformation* transformation = project.GetTransformation();
  if (transformation == nullptr) {
    EndMove();
    return nullptr;
  }
  LabelManager::PlacedLabelInfo* found =
      manager.GetNearestLabel(transformation->ProjectToRoom(m_movedCopy.position), *transformation);
  // Only the label left where this drag put it is the dragged one.
  if (found == nullptr || found->position != m_movedCopy.position || found->text != m_movedCopy.text ||
      found->scale != m_movedCopy.scale) {
    EndMove();
    // The press was the drag's: its release places nothing.
    m_triggerPressed = false;
    return nullptr;
  }
  m_hoveredLabel = found;
  return found;
}

bool LabelToolLogic::OnPress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button == IController::Grip) {
    m_gripHeld = true;
    if (m_moving) {
      VoxelProject* project = CurrentProject();
      LabelManager* manager = Manager();
      if (project != nullptr && manager != nullptr && RefindMoved(*manager, *project) != nullptr) {
        // Grip during a drag ends it by saving the label where it is now, with the start position
        // passed along.
        manager->SaveMovedLabel(m_hoveredLabel, m_moveStart);
        Pulse(controller);
      }
      m_moving = false;
    }
    // With the grip held, Update stops before it looks for a hovered label, so a pointer left here
    // would go stale.
    m_hoveredLabel = nullptr;
    return true;
  }
  if (button == IController::Trigger) {
    // The press only prepares: over a label it starts a drag, elsewhere it waits, and the release
    // does the placing. The start position and the full copy are taken now, before Update moves
    // the label.
    m_triggerPressed = true;
    if (m_hoveredLabel != nullptr && !m_moving) {
      m_moving = true;
      m_moveStart = m_hoveredLabel->position;
      m_movedCopy = *m_hoveredLabel;
    }
    return false;
  }
  // The setting is global and can change elsewhere, so the section is brought up to date as the
  // pad is pressed.
  if (button == IController::Touchpad) ShowSectionZero();
  return false;
}

// Takes the tip in room space and hands the manager a point and a size in project space. The
// transformation is dereferenced only after UsableProjectScale has passed.
void LabelToolLogic::Place(LabelManager& manager, VoxelProject& project, const glm::vec3& tip) {
  const ITransformation* transformation = project.GetTransformation();
  float scale = 0.0f;
  if (!UsableProjectScale(transformation, "The label tool", "no label is placed", m_warnedScale, scale)) return;
  const float fit = transformation->GetFitScale();
  // Undoes the project's zoom relative to its fit scale, so that the label has the chosen size in
  // the room: with a label size of 0.1, a scale of 4 and a fit scale of 2, it is stored as 0.1 /
  // (4 / 2) = 0.05.
  const float size = m_labelSize / (scale / fit);
  const glm::vec3 data = transformation->RoomToProject(tip);
  if (!std::isfinite(size) || !IsFinitePoint(data)) return;
  manager.PlaceLabel(data, size);
  // The user in the head set reads the manager's reason on the display,
  // not in the log.
  if (const std::string& refusal = manager.GetPlacementRefusal(); !refusal.empty()) {
    if (HUD* hud = tool->core->GetHUD()) hud->ShowMessage(refusal, k_messageMs);
  }
}

// The cases on a trigger release are tried in order: an exercise that leaves the point unchanged,
// a delete with the grip held, the end of a drag, and last a new label.
bool LabelToolLogic::OnUnpress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  if (button == IController::Grip) {
    m_gripHeld = false;
    return true;
  }
  if (button != IController::Trigger) return false;
  VoxelProject* project = CurrentProject();
  LabelManager* manager = Manager();
  // A release whose press was withdrawn, as when RefindMoved lost the dragged label, does nothing
  // here.
  if (project == nullptr || manager == nullptr || !m_triggerPressed) return true;
  m_triggerPressed = false;
  glm::vec3 p = GetPointerTip(controller);
  if (LabelDraggingExercise* exercise = DraggingExercise()) {
    const glm::vec3 q = exercise->GetPositionCollision(p);
    // The exercise handed the point back unchanged: a dragged label returns to where the drag
    // began, and nothing is saved or placed. Any other answer replaces the point for a new label.
    if (q == p) {
      if (m_moving && RefindMoved(*manager, *project) != nullptr) manager->MoveLabel(m_hoveredLabel, m_moveStart);
      EndMove();
      return true;
    }
    p = q;
  }
  if (m_gripHeld) {
    const ITransformation* transformation = project->GetTransformation();
    // The delete goes by the bare tip and not by the exercise's point, so it takes the label that
    // DrawDeleteCursor has marked.
    const glm::vec3 tip = GetPointerTip(controller);
    if (transformation != nullptr && IsFinitePoint(tip)) {
      if (const LabelManager::PlacedLabelInfo* nearest = manager->GetNearestLabel(tip, *transformation))
        manager->DeleteLabel(*nearest);
    }
    Pulse(controller);
    return true;
  }
  if (m_moving) {
    if (RefindMoved(*manager, *project) != nullptr) {
      // Must come before EndMove, which clears the pointer that is saved here.
      manager->SaveMovedLabel(m_hoveredLabel, m_moveStart);
      Pulse(controller);
    }
    EndMove();
    return true;
  }
  if (!IsFinitePoint(p)) return true;
  Place(*manager, *project, p);
  Pulse(controller);
  return true;
}

// Draws a cross at the tip and a second one on the label a trigger release would delete. It asks
// the manager the same question as OnUnpress; the two have to stay alike or the mark would point
// at the wrong label.
void LabelToolLogic::DrawDeleteCursor() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  GeometryRenderer* renderer = core != nullptr ? core->GetGeometryRenderer() : nullptr;
  if (renderer == nullptr || !tool->controller) return;
  UserGeometrySync& sync = UserGeometrySyncOf(core);
  const glm::vec3 tip = GetPointerTip(tool->controller);
  if (!IsFinitePoint(tip)) return;
  DrawCrossMarker(*renderer, sync, tip, k_tipCrossHalf, k_tipCrossWidth, k_red);
  const VoxelProject* project = CurrentProject();
  LabelManager* manager = Manager();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (manager == nullptr || transformation == nullptr) return;
  if (const LabelManager::PlacedLabelInfo* nearest = manager->GetNearestLabel(tip, *transformation))
    DrawCrossMarker(*renderer, sync, transformation->ProjectToRoom(nearest->position), k_crossHalf, k_crossWidth,
                    k_red);
}

void LabelToolLogic::Update(float seconds) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr) return;
  if (const LearningModuleState* state = core->GetLearningModuleState()) {
    // m_radialCleared makes this happen once per change of the module's state and not on every
    // frame; ConfigureRadial resets it.
    if (state->IsRunning() && !m_radialCleared) {
      if (RadialMenuComponent* radial = GetComponent<RadialMenuComponent>()) {
        // Sections are cleared by number, so the loop depends on Up and Right bounding the ones in
        // use.
        for (int section = RadialSection::Up; section <= RadialSection::Right; ++section) radial->ClearSection(section);
      }
      m_radialCleared = true;
    } else if (!state->IsRunning() && m_radialCleared) {
      ConfigureRadial();
    }
  }
  const bool capturing = IsCapturingVideo(core);
  const ControllerPtr& controller = tool->controller;
  // Reads the button itself too, so a grip release that did not arrive as an event cannot leave
  // the tool in delete mode.
  if (!IsControllerButtonPressed(controller.get(), IController::Grip)) m_gripHeld = false;
  VoxelProject* project = CurrentProject();
  LabelManager* manager = Manager();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (project == nullptr || manager == nullptr || transformation == nullptr) {
    // The drag's label went with its project.
    EndMove();
  }
  tool->labelState = m_gripHeld ? 1 : 0;
  if (m_gripHeld) {
    if (!capturing) DrawDeleteCursor();
    // While the grip is held the wheel, the hover and the drag all stand still.
    return;
  }
  if (project == nullptr || manager == nullptr || transformation == nullptr) return;

  const glm::vec3 tip = GetPointerTip(controller);
  if (ControllerButtonState(controller.get(), IController::Touchpad) < 2) {
    const int before = m_wheel.notch[0];
    TouchpadWheel::Update(m_wheel, controller, seconds);
    const int detent = m_wheel.notch[0];
    if (detent != before) {
      // The modulo carries the comparison over the wheel's seam. With 12 notches, going from 11 to
      // 0 gives (11 + 1) % 12 = 0 and switches to the previous label; from 0 to 11 the second test
      // matches and switches to the next. A jump of several notches switches nothing, but
      // m_wheelStep still catches up.
      if (detent == (m_wheelStep + 1) % k_wheelNotches) {
        manager->SwitchToPreviousLabel();
      } else if ((detent + 1) % k_wheelNotches == m_wheelStep) {
        manager->SwitchToNextLabel();
      }
      m_wheelStep = detent;
    }
  }
  if (!IsFinitePoint(tip)) {
    // A pose that maps to no point hovers nothing; a drag waits for one.
    if (!m_moving) m_hoveredLabel = nullptr;
    return;
  }
  LabelDraggingExercise* exercise = DraggingExercise();
  const glm::vec3 pos = exercise != nullptr ? exercise->GetPositionCollision(tip) : tip;

  if (m_moving) {
    if (RefindMoved(*manager, *project) != nullptr) {
      const glm::vec3 tipData = transformation->RoomToProject(tip);
      manager->MoveLabel(m_hoveredLabel, tipData);
      // Keeps the copy equal to the label just moved, which the next RefindMoved depends on.
      m_movedCopy.position = tipData;
    }
  } else {
    m_hoveredLabel = manager->GetNearestLabel(tip, *transformation);
  }
  // Hover and drag have been updated by now and go on during a video capture; the crosses and the
  // preview board are left out of the picture.
  if (capturing) return;
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (renderer == nullptr) return;
  UserGeometrySync& sync = UserGeometrySyncOf(core);
  if (m_moving && m_hoveredLabel != nullptr) {
    // With an exercise running, pos may differ from the tip, and the label follows pos; otherwise
    // the two are the same point.
    const glm::vec3 data = transformation->RoomToProject(pos);
    manager->MoveLabel(m_hoveredLabel, data);
    m_movedCopy.position = data;
    DrawCrossMarker(*renderer, sync, tip, k_crossHalf, k_crossWidth, k_orange);
  } else if (m_hoveredLabel != nullptr) {
    DrawCrossMarker(*renderer, sync, transformation->ProjectToRoom(m_hoveredLabel->position), k_crossHalf,
                    k_crossWidth, k_orange);
  } else {
    // No label is hovered or dragged, which is also the case right after RefindMoved has ended a
    // drag: preview the current label where a release would place it.
    const LabelManager::LabelTexture board = manager->GetCurrentLabel();
    if (board.texture) {
      renderer->SetBillboardTexture(board.texture, board.size, board.size / 2);
      // The vertex lies in room space, so the chosen size is used as it is, without the conversion
      // made in Place.
      renderer->AddVertex(pos, m_labelSize, k_white);
      renderer->EndBillboards();
    }
  }
  DrawCrossMarker(*renderer, sync, tip, k_crossHalf, k_crossWidth, m_hoveredLabel != nullptr ? k_orange : k_white);
}
