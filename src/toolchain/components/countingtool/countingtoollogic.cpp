/*
 * Edits and draws a project's counting points by hand, with separate rules for counting and for
 * proofreading, as the point manager's state tells. A trigger press adds, recolours, moves or
 * erases a point depending on the scene's colour index and the nearest point. Update polls the
 * buttons, draws the cursor, runs the held eraser and raises or drops the prompts for generated
 * points. Distances are compared in project coordinates, so the room tip and the pick radius are
 * converted first. Menu and prompt callbacks keep the Core pointer and look the project up again
 * when they run.
 */
#include "toolchain/components/countingtool/countingtoollogic.h"

#include <cmath>
#include <memory>
#include <utility>

#include <glm/geometric.hpp>

#include "configsettings/configmanager.h"
#include "confetti/confettimanager.h"
#include "core/core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/countingtool/countingtoolmenuhandler.h"
#include "toolchain/components/countingtool/countingtoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vrwidgets/confirmationprompt.h"

namespace {

using IController = VF::VR::IController;

constexpr int k_proofreading = 1;
constexpr float k_crossHalf = 0.01f;
constexpr float k_crossSize = 0.001f;
const glm::ivec4 k_red(255, 0, 0, 255);
// Indexes into textures. Configure fills that array by position from k_textureNames, so the order
// here must match the order of the names.
enum Texture { Show = 0, Hide, ShowOutside, HideOutside, Next, Previous, CyanMark, MagentaMark };

CountingPointManager* PointsOf(const VoxelProject* project) {
  return project != nullptr ? project->GetCountingPointManager() : nullptr;
}

// The nearest-point answers carry a made-up point when there is none: the
// proof search's "nothing" (id -2 at the origin) looks like an added proof
// point, so whether any point exists is asked separately.
bool HasAnyPoint(const CountingPointManager& points) {
  return points.GetTempPointCount() > 0 || points.GetTotalCount() > 0;
}

// The same for the committed points alone: the nearest-point search's
// "nothing" has the id -1, which is also the id of the first point of a
// project whose store never held a counter.
bool HasCommittedPoint(const CountingPointManager& points) { return points.GetTotalCount() > 0; }

glm::ivec4 ColourOf(int index) { return glm::ivec4(CountingPointManager::GetColorByID(index), 255); }

}  // namespace

// Draws three separate lines through the centre, one along each axis. With half 0.01 and centre x
// 1.0, the first runs from x 1.01 to 0.99. Each pair of vertices is closed before the next starts,
// so the lines do not join up.
void DrawCrossMarker(GeometryRenderer& renderer, UserGeometrySync& sync, const glm::vec3& centre, float half, float size,
                     const glm::ivec4& colour) {
  for (int axis = 0; axis < 3; ++axis) {
    glm::vec3 offset(0.0f);
    offset[axis] = half;
    renderer.AddVertex(centre + offset, size, colour);
    renderer.AddVertex(centre - offset, size, colour);
    sync.EndLines();
    renderer.EndLines();
  }
}

CountingToolLogic::~CountingToolLogic() {
  for (VF::TexturePtr& texture : textures) texture.reset();
}

void CountingToolLogic::Configure(const pugi::xml_node&) {
  TextureManager& manager = TextureManager::GetInstance();
  for (std::size_t i = 0; i < textures.size(); ++i) textures[i] = manager.GetTexture(k_textureNames[i], true);
}

// Null when the tool has no scene component or has one of another type; callers test for both at
// once.
CountingToolScene* CountingToolLogic::Scene() const {
  return dynamic_cast<CountingToolScene*>(GetComponent<DefaultToolScene>());
}

VoxelProject* CountingToolLogic::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

// Converts the pick radius from room to project units by dividing by the project's scale: at scale
// 0.5 the result is twice k_pickRadius. Returns false when the scale is unusable or so small that
// the division overflows, and callers then leave the points alone.
bool CountingToolLogic::PickRadius(const VoxelProject& project, float& radius) {
  float scale = 0.0f;
  if (!UsableProjectScale(project.GetTransformation(), "Counting tool", "no point is added or erased", m_warnedScale,
                          scale))
    return false;
  radius = k_pickRadius / scale;
  return std::isfinite(radius);
}

bool CountingToolLogic::OnPress(ControllerPtr controller, ControllerPtr, std::uint32_t button) {
  VoxelProject* project = CurrentProject();
  CountingPointManager* points = PointsOf(project);
  if (project == nullptr || points == nullptr) return false;
  // While a prompt waits for its answer in state 0, no press edits points. The press is reported
  // as unused, so it remains available to others.
  if ((savePromptShown || colorPromptShown) && points->GetState() == 0) return false;
  switch (button) {
    case IController::Trigger:
      if (!controller) return false;
      PressTrigger(controller, *project, *points);
      // Runs after each trigger press, including one for which PressTrigger returned without an
      // edit.
      RefreshKeyFrame();
      return true;
    case IController::Touchpad:
      // Refilled at each press so that labels and icons match the manager's present state.
      // Returning false leaves the press unconsumed for the radial menu.
      FillRadialMenu(*points);
      return false;
    case IController::Grip:
      // The grip selects the eraser for as long as it is held; OnUnpress or Update restores the
      // earlier colour.
      if (CountingToolScene* scene = Scene()) scene->SetColorIndex(CountingToolScene::k_eraserIndex);
      return false;
    default:
      return false;
  }
}

// Makes the one edit a trigger press stands for. The nearest point counts as hit only if it lies
// strictly within the pick radius, measured in project units. Eraser, empty space, held touchpad
// and a hit on an existing point each lead to a different edit, and the two modes differ in what a
// hit means.
void CountingToolLogic::PressTrigger(const ControllerPtr& controller, VoxelProject& project,
                                     CountingPointManager& points) {
  const CountingToolScene* scene = Scene();
  const ITransformation* transformation = project.GetTransformation();
  float radius = 0.0f;
  // Checked before anything is changed: without a scene, a transformation or a usable radius there
  // is nothing to measure with.
  if (scene == nullptr || transformation == nullptr || !PickRadius(project, radius)) return;
  const glm::vec3 tip = GetPointerTip(controller);
  if (!IsFinitePoint(tip)) return;
  tipInProject = transformation->RoomToVoxel(tip);
  // Tested again after the conversion, since a finite room point can still map to a value that is
  // not finite.
  if (!IsFinitePoint(tipInProject)) return;
  const int colour = scene->GetColorIndex();
  // Holding the touchpad during the press forces a new point even where one is already in reach.
  const bool touchpad = ControllerButtonState(controller.get(), IController::Touchpad) != 0;

  if (points.GetState() == k_proofreading) {
    const std::pair<int, glm::vec3> proof = points.GetNearestProofPoint(tipInProject);
    // The existence test comes first because the distance to a made-up answer could fall within
    // the radius when the tip is near the origin.
    const bool near = HasAnyPoint(points) && glm::distance(proof.second, tipInProject) < radius;
    if (colour == CountingToolScene::k_eraserIndex) {
      if (near) points.EraseProofPoint(proof.second, proof.first);
    } else if (!near || touchpad) {
      points.AddTempPoint(tipInProject);
    } else if (proof.first == CountingPointManager::k_pendingPointID) {
      // A pending point is moved to the tip and keeps its pending status, so nothing is committed
      // here.
      points.MoveProofPoint(proof.second, tipInProject);
    } else {
      // A committed point is moved by inserting one at the tip and erasing the old one. The proof
      // search returns only id and position, so the point is looked up again for its colour. This
      // lookup must precede the insertion, or the new point at the tip would be the nearest.
      const CountingPointManager::ColorPoint nearest = points.GetNearestPoint(tipInProject);
      points.InsertPoint(tipInProject, nearest.color);
      points.ErasePoint(nearest);
    }
    return;
  }

  const CountingPointManager::ColorPoint nearest = points.GetNearestPoint(tipInProject);
  // Only committed points count here, unlike in proofreading, where pending ones can be hit too.
  const bool near = HasCommittedPoint(points) && glm::distance(nearest.position, tipInProject) < radius;
  if (colour == CountingToolScene::k_eraserIndex) {
    if (near) points.ErasePoint(nearest);
  } else if (!near || nearest.color == colour || touchpad) {
    // A hit on a point of the same colour still adds another one, so dense spots can be counted.
    // Only a hit on a different colour recolours.
    points.InsertPoint(tipInProject, colour);
  } else {
    // Recolouring keeps the old position, not the tip's: with colour 2 selected, a point of colour
    // 1 is replaced by one of colour 2 in the same place.
    points.InsertPoint(nearest.position, colour);
    points.ErasePoint(nearest);
  }
}

void CountingToolLogic::RefreshKeyFrame() { RefreshWorldStateKeyFrame(tool->core); }

// Fills the sections for the present mode: region stepping while proofreading, visibility toggles
// otherwise. Sections the mode does not use are cleared, or entries of the other mode would
// remain.
void CountingToolLogic::FillRadialMenu(CountingPointManager& points) {
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial == nullptr) return;
  // Set only once a radial menu was found, so Update keeps trying until there is one.
  m_sectionsFilled = true;
  Core* core = tool->core;
  using RadialEventKind::Select;
  if (points.GetState() == k_proofreading) {
    radial->SetSectionIcon(RadialSection::Right, textures[Next]);
    radial->SetSectionLabel(RadialSection::Right, "Next Region");
    // The project and its proofreader are fetched when the section is chosen, and either may be
    // null by then.
    radial->SetSectionCallback(RadialSection::Right, Select, [core] {
      VoxelProject* project = core->GetCurrentProject();
      CountProofreader* proofreader = project != nullptr ? project->GetCountProofreader() : nullptr;
      // A true result ends the callback quietly; false is taken as having no further region and
      // brings the message and the confetti.
      if (proofreader == nullptr || proofreader->NextRegion()) return;
      if (HUD* hud = core->GetHUD()) hud->DisplayText("Finished! Use menu to save.", 3000, 1);
      if (ConfettiManager* confetti = core->GetConfettiManager()) confetti->CreateBorderPoints();
    });
    radial->SetSectionIcon(RadialSection::Left, textures[Previous]);
    radial->SetSectionLabel(RadialSection::Left, "Previous Region");
    radial->SetSectionCallback(RadialSection::Left, Select, [core] {
      VoxelProject* project = core->GetCurrentProject();
      if (CountProofreader* proofreader = project != nullptr ? project->GetCountProofreader() : nullptr)
        proofreader->PreviousRegion();
    });
    radial->ClearSection(RadialSection::Up);
    radial->ClearSection(RadialSection::Down);
    return;
  }

  // The toggles act on the project current when the section is chosen: a
  // manager kept from the press could be gone with its project by then.
  const bool shown = points.GetShowCount();
  const bool outside = points.GetShowOutsideROI();
  radial->ClearSection(RadialSection::Down);
  radial->SetSectionIcon(RadialSection::Up, textures[shown ? Hide : Show]);
  radial->SetSectionLabel(RadialSection::Up, shown ? "Hide Counting Points" : "Show Counting Points");
  // The state at filling time is captured and its opposite is set, so the action always agrees
  // with the label shown. Choosing the section twice without a refill sets the same value again
  // instead of toggling back.
  radial->SetSectionCallback(RadialSection::Up, Select, [core, shown] {
    // With a bound project the attached project is switched too, so both follow the one choice.
    if (core->HasBoundProject()) {
      if (CountingPointManager* attached = PointsOf(core->GetAttachedProject())) attached->SetShowCount(!shown, {true, true});
    }
    if (CountingPointManager* current = PointsOf(core->GetCurrentProject())) current->SetShowCount(!shown, {true, true});
  });
  radial->SetSectionIcon(RadialSection::Left, textures[outside ? HideOutside : ShowOutside]);
  radial->SetSectionLabel(RadialSection::Left, outside ? "Hide Points Outside ROI" : "Show Points Outside ROI");
  radial->SetSectionCallback(RadialSection::Left, Select, [core, outside] {
    if (core->HasBoundProject()) {
      if (CountingPointManager* attached = PointsOf(core->GetAttachedProject()))
        attached->SetShowOutsideROI(!outside, {true, true});
    }
    if (CountingPointManager* current = PointsOf(core->GetCurrentProject()))
      current->SetShowOutsideROI(!outside, {true, true});
  });
}

bool CountingToolLogic::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (CurrentProject() == nullptr) return false;
  // The release is consumed whenever there is a project, even if the press was turned down because
  // of a prompt.
  if (button == IController::Trigger) return true;
  if (button == IController::Grip) {
    if (CountingToolScene* scene = Scene()) scene->RestoreColorIndex();
  }
  return false;
}

// Runs in a fixed order: match the eraser to the grip, clear prompt flags that no longer apply,
// fill the menu, draw the cursor or erase, then handle the prompts. Early returns cut off the
// later steps, so a new step's place decides when it runs.
void CountingToolLogic::Update(float seconds) {
  CountingToolScene* scene = Scene();
  const IController* controller = tool != nullptr ? tool->controller.get() : nullptr;
  if (scene != nullptr && controller != nullptr) {
    // Polled as well as handled by events, because OnPress can return before its grip case, for
    // example while a prompt is shown. This brings the colour index back in line with the button.
    const bool grip = IsControllerButtonPressed(controller, IController::Grip);
    const bool eraser = scene->GetColorIndex() == CountingToolScene::k_eraserIndex;
    if (grip && !eraser) scene->SetColorIndex(CountingToolScene::k_eraserIndex);
    if (!grip && eraser) scene->RestoreColorIndex();
  }

  VoxelProject* project = CurrentProject();
  if (project == nullptr) {
    // The flags are dropped directly, without the release sent to the radial menu when a prompt is
    // closed further down.
    savePromptShown = false;
    colorPromptShown = false;
    return;
  }
  CountingPointManager* points = PointsOf(project);
  if (points != nullptr && points->GetState() == k_proofreading) {
    savePromptShown = false;
    colorPromptShown = false;
  }
  if (points == nullptr) return;
  // The first press of the touchpad opens the menu only when it has
  // sections, so they are there before it.
  if (!m_sectionsFilled) FillRadialMenu(*points);
  const KeyFrameManager* keyFrames = tool->core->GetKeyFrameManager();
  // During a key frame capture no cursor is drawn, no point is brushed away and no prompt changes.
  if (keyFrames != nullptr && keyFrames->GetIsCapturing()) return;

  if (scene != nullptr && scene->GetColorIndex() == CountingToolScene::k_eraserIndex) {
    DrawEraserCursor();
    tool->labelState = 1;
    if (IsControllerButtonPressed(controller, IController::Trigger)) {
      // The time is compared before it is increased, so the brush starts on the update after the
      // delay is reached. Until then only the press itself has erased, which keeps a short click
      // to a single point.
      if (eraseHoldTime >= k_brushDelay) {
        EraseUnderBrush(*project, *points);
      } else {
        eraseHoldTime += seconds;
      }
    } else {
      // Letting go of the trigger restarts the delay for the next stroke.
      eraseHoldTime = 0.0f;
    }
  } else {
    DrawPointCursor();
    tool->labelState = 0;
    eraseHoldTime = 0.0f;
  }

  HUD* hud = tool->core->GetHUD();
  const bool counting = points->GetState() != k_proofreading;
  const bool lastShown = points->GetDrawLastTempPoints();
  // colorPromptShown remembers what was raised and lastShown what the manager wants. Equal values
  // keep the prompt and its message; a difference raises or drops it once, not at every frame.
  if (lastShown && colorPromptShown && counting) {
    if (hud != nullptr) hud->ShowStatusMessage("Which color looks better?");
  } else if (lastShown && !colorPromptShown && counting) {
    ShowColorChoicePrompt(true);
  } else if (!lastShown && colorPromptShown) {
    ShowColorChoicePrompt(false);
  }
  // The colour choice goes first: the save prompt waits until it is settled. When the choice was
  // dropped just above, the save prompt can follow in the same update.
  if (colorPromptShown) return;

  const bool pending = points->GetDrawTempPoints();
  const int count = points->GetTempPointCount();
  if (pending && savePromptShown && counting) {
    // With no generated points the question is left out, as there is nothing to save.
    if (count > 0 && hud != nullptr) hud->ShowStatusMessage("Would you like to save these points?");
    return;
  }
  if (pending && !savePromptShown && counting) {
    ShowSavePrompt(true);
    // An empty result still raises the prompt, with advice on top, so that its buttons can end the
    // pending state.
    if (count == 0 && hud != nullptr) hud->DisplayText("Please adjust shader settings and try again.", 3000, 1);
    return;
  }
  if (!pending && savePromptShown) ShowSavePrompt(false);
}

// Takes away at most one point per update, the nearest in reach, so a held trigger clears a
// cluster over several frames.
void CountingToolLogic::EraseUnderBrush(VoxelProject& project, CountingPointManager& points) {
  float radius = 0.0f;
  // Without any point the search would answer with a made-up one, which must not be passed on for
  // erasing.
  if (!PickRadius(project, radius) || !HasAnyPoint(points)) return;
  const glm::vec3 p = GetPointerTipInProject(tool->controller);
  if (!IsFinitePoint(p)) return;
  const std::pair<int, glm::vec3> proof = points.GetNearestProofPoint(p);
  if (glm::distance(proof.second, p) < radius) points.EraseProofPoint(proof.second, proof.first);
}

// Draws a sphere the size of the automatic counter's kernel while that counter's menu tab is open,
// and otherwise a point the size of a counting point, in the selected colour either way.
void CountingToolLogic::DrawPointCursor() {
  VoxelProject* project = CurrentProject();
  const CountingPointManager* points = PointsOf(project);
  const CountingToolScene* scene = Scene();
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  if (points == nullptr || scene == nullptr || renderer == nullptr || !tool->controller) return;
  const glm::vec3 tip = GetPointerTip(tool->controller);
  if (!IsFinitePoint(tip)) return;
  const glm::ivec4 colour = ColourOf(scene->GetColorIndex());
  const MenuStateMachine* menus = tool->core->GetMenuStateMachine();
  const auto* handler = dynamic_cast<const CountingToolMenuHandler*>(GetComponent<ToolMenuHandler>());
  const ITransformation* transformation = project->GetTransformation();
  if (menus != nullptr && menus->IsMenuOpen() && handler != nullptr &&
      handler->currentTab == CountingToolMenuHandler::k_automatedTab && transformation != nullptr) {
    // How far the automatic counter's kernel reaches, in the room.
    const float radius = transformation->GetScale() * ConfigManager::GetFloatVariable("autoCountKernel") * 0.5f;
    // The kernel setting is a full width in project units, so half of it is scaled to the room:
    // scale 0.01 and kernel 20 give a radius of 0.1.
    renderer->AddVertex(tip, radius, colour);
    UserGeometrySyncOf(tool->core).EndPoints();
    renderer->EndSpheres();
    return;
  }
  const float size = points->GetDefaultPointRadius() * ConfigManager::GetFloatVariable("radiusMultiplier");
  renderer->AddVertex(tip, size, colour);
  UserGeometrySyncOf(tool->core).EndPoints();
  renderer->EndPoints();
}

// Draws a red cross at the tip and a second one on the point in reach, which shows what the eraser
// would hit. The search runs in project coordinates and the result is converted back to the room
// for drawing.
void CountingToolLogic::DrawEraserCursor() {
  VoxelProject* project = CurrentProject();
  const CountingPointManager* points = PointsOf(project);
  GeometryRenderer* renderer = tool->core->GetGeometryRenderer();
  if (points == nullptr || renderer == nullptr || !tool->controller) return;
  const glm::vec3 tip = GetPointerTip(tool->controller);
  if (!IsFinitePoint(tip)) return;
  UserGeometrySync& sync = UserGeometrySyncOf(tool->core);
  DrawCrossMarker(*renderer, sync, tip, k_crossHalf, k_crossSize, k_red);

  const ITransformation* transformation = project->GetTransformation();
  float radius = 0.0f;
  if (transformation == nullptr || !HasAnyPoint(*points) || !PickRadius(*project, radius)) return;
  const glm::vec3 p = transformation->RoomToVoxel(tip);
  glm::vec3 candidate(0.0f);
  // Stays true while proofreading, as HasAnyPoint has already vouched for that search. The
  // committed search needs its own test, because pending points alone satisfy HasAnyPoint.
  bool exists = true;
  if (points->GetState() == k_proofreading) {
    candidate = points->GetNearestProofPoint(p).second;
  } else {
    candidate = points->GetNearestPoint(p).position;
    exists = HasCommittedPoint(*points);
  }
  if (exists && glm::distance(candidate, p) < radius)
    DrawCrossMarker(*renderer, sync, transformation->VoxelToRoom(candidate), k_crossHalf, k_crossSize, k_red);
}

void CountingToolLogic::ShowColorChoicePrompt(bool show) {
  // Set before the prompt is looked up, so without a prompt Update does not try again at every
  // frame.
  colorPromptShown = show;
  if (!show) {
    ReleaseRadialMenu();
    return;
  }
  ConfirmationPrompt* prompt = tool->core->GetConfirmationPrompt();
  if (prompt == nullptr) return;
  Core* core = tool->core;
  // Which list each answer keeps is the manager's: the first button keeps
  // the list drawn in magenta.
  auto choose = [core](bool keepCurrent) {
    // The answer may come after the project changed or the choice lapsed, so both are checked
    // before a list is chosen.
    CountingPointManager* points = PointsOf(core->GetCurrentProject());
    if (points != nullptr && points->GetDrawLastTempPoints()) points->ChooseTempPointsList(keepCurrent);
  };
  prompt->SetFirstCallback([choose] { choose(true); });
  // SetButtonPayload names no button; each call stands between the callback and the text of the
  // button whose mark it carries.
  prompt->SetButtonPayload(textures[MagentaMark]);
  prompt->SetFirstButtonText("Magenta Points");
  prompt->SetSecondCallback([choose] { choose(false); });
  prompt->SetButtonPayload(textures[CyanMark]);
  prompt->SetSecondButtonText("Cyan Points");
  prompt->Show();
}

// Raises the question about generated points, or hides it by releasing the radial menu. Both
// answers clear the pending points and then reset the project's automatic counter; they differ in
// the flag given to ClearTempPoints, true for saving.
void CountingToolLogic::ShowSavePrompt(bool show) {
  savePromptShown = show;
  if (!show) {
    ReleaseRadialMenu();
    return;
  }
  ConfirmationPrompt* prompt = tool->core->GetConfirmationPrompt();
  if (prompt == nullptr) return;
  Core* core = tool->core;
  prompt->SetTitleAndMessage("Indicate what to do with the generated points.", "Save the results?");
  prompt->SetFirstCallback([core] {
    VoxelProject* project = core->GetCurrentProject();
    CountingPointManager* points = PointsOf(project);
    // Saving does nothing if the points are no longer pending when the button is pressed.
    if (points == nullptr || !points->GetDrawTempPoints()) return;
    points->ClearTempPoints(true);
    project->ResetAutoCounter();
  });
  prompt->SetFirstButtonText("Save");
  prompt->SetSecondCallback([core] {
    VoxelProject* project = core->GetCurrentProject();
    CountingPointManager* points = PointsOf(project);
    if (points == nullptr) return;
    points->ClearTempPoints(false);
    project->ResetAutoCounter();
  });
  prompt->SetSecondButtonText("Cancel");
  prompt->Show();
}

// Passes the radial menu a touchpad release that the user did not make, with no second controller,
// so that the menu ends its press when a prompt is dropped.
void CountingToolLogic::ReleaseRadialMenu() {
  RadialMenuComponent* radial = GetComponent<RadialMenuComponent>();
  if (radial != nullptr && tool->controller) radial->OnUnpress(tool->controller, nullptr, IController::Touchpad);
}
