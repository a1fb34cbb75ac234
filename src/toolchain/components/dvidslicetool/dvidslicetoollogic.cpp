/*
 * Turns the controller's pose into a slice request and a cut plane, and steers the slice the
 * grabber already has. Update times the long Touchpad press, moves an unlocked slice with the
 * pointer tip and calls FetchSlice while the Trigger is held. FetchSlice gets the geometry from
 * SliceAtController, which either succeeds or names a problem for Refuse to show. Lock and
 * visibility live in the grabber, where the tool's scene reads the lock too; the button flags,
 * hide timer and last tip live here.
 */
#include "toolchain/components/dvidslicetool/dvidslicetoollogic.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/dvidgrabber/dvidgrabber.h"
#include "foundation/voxels/octree/itransformation.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "misc/logging.h"
#include "misc/stringformat.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace {

using IController = VF::VR::IController;

constexpr float k_selectorTipOffset = 0.07f;
constexpr int k_hudMilliseconds = 4000;
const glm::ivec4 k_white(255, 255, 255, 255);


}  // namespace

DVIDSliceToolLogic::~DVIDSliceToolLogic() = default;

VoxelProject* DVIDSliceToolLogic::Project() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

// Project() already covers a missing tool or Core, so callers need to test only this result.
DVIDGrabber* DVIDSliceToolLogic::Grabber() const {
  const VoxelProject* project = Project();
  return project != nullptr ? project->GetDVIDGrabber() : nullptr;
}

// Only a controller known to be the left one gives the "L" name; without a tool or controller the
// right hand's name is used, so the result is never null.
const char* DVIDSliceToolLogic::SizeVariable() const {
  return tool != nullptr && tool->controller && !tool->controller->IsRightHand() ? "sliceSizeL" : "sliceSizeR";
}

const char* DVIDSliceToolLogic::DistanceVariable() const {
  return tool != nullptr && tool->controller && !tool->controller->IsRightHand() ? "sliceDistL" : "sliceDistR";
}

// With no project open the tool does not count as unavailable; it takes an open project whose
// grabber is missing or not configured.
bool DVIDSliceToolLogic::IsUnavailable() {
  if (Project() == nullptr) return false;
  const DVIDGrabber* grabber = Grabber();
  return grabber == nullptr || !grabber->IsConfigured();
}

bool DVIDSliceToolLogic::OnPress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button == IController::Trigger) {
    triggerHeld = true;
    return true;
  }
  if (button == IController::Touchpad) {
    touchpadHeld = true;
    // Each press is timed from zero: two presses of 0.6 seconds would otherwise add up to 1.2 and
    // hide the slice.
    hideAccumulator = 0.0f;
    return true;
  }
  return false;
}

bool DVIDSliceToolLogic::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button == IController::Trigger) {
    triggerHeld = false;
    if (Project() == nullptr) return false;
    // One last fetch, so that the slice ends at the pose of the release and not at that of the
    // last frame.
    FetchSlice();
    return true;
  }
  if (button == IController::Touchpad) {
    touchpadHeld = false;
    // The lock decides who moves the slice: unlocked, Update moves it with the hand; locked, the
    // scene's touchpad wheel does.
    if (DVIDGrabber* grabber = Grabber()) grabber->SetLocked(!grabber->IsLocked());
  }
  return false;
}

// A held Trigger can fail the same way at every frame, hence the comparison. FetchSlice clears the
// stored text on success, so the same problem is told again after a good slice. Needs a tool with
// a Core, which FetchSlice has established through Project().
void DVIDSliceToolLogic::Refuse(const std::string& problem) {
  if (problem == m_lastProblem) return;
  m_lastProblem = problem;
  Print(1, "DVID slice tool: %s", problem.c_str());
  if (HUD* hud = tool->core->GetHUD()) hud->ShowMessage(problem, k_hudMilliseconds);
}

// Checks the settings first, then derives slice and plane from one world-space centre, each in its
// own frame. On false only `problem` counts: the slice may be partly written by then.
bool DVIDSliceToolLogic::SliceAtController(DvidSliceParams& slice, glm::vec4& cutPlane, std::string& problem) const {
  const VoxelProject* project = Project();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  const DVIDGrabber* grabber = Grabber();
  if (transformation == nullptr || grabber == nullptr || !tool->controller) {
    problem = "there is no project to slice";
    return false;
  }
  // Sizes and distances come from the settings file, which anyone may
  // edit: a size the grabber cannot fetch is refused before any request.
  const int size = ConfigManager::GetIntVariable(SizeVariable());
  const int distance = ConfigManager::GetIntVariable(DistanceVariable());
  const int largest = grabber->GetMaxSliceSize();
  // A largest size of 0 or less sets no upper limit. With a limit of 512, a size of 512 passes and
  // 513 is refused.
  if (size <= 0 || (largest > 0 && size > largest)) {
    problem = FormatString("\"%s\" is %d; a slice needs a size of 1 to %d", SizeVariable(), size, largest);
    return false;
  }
  // At a distance of 0 the plane would lie in the slice itself.
  if (distance <= 0) {
    problem = FormatString("\"%s\" is %d; the cut plane needs a distance above 0", DistanceVariable(), distance);
    return false;
  }
  const IController& controller = *tool->controller;
  const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
  const glm::mat4 m = world != nullptr ? world->ToWorld(controller.GetOrientation()) : controller.GetOrientation();
  glm::vec3 centre = controller.GetPosition();
  const VRSelector* selector = tool->core->GetVRSelector();
  // The offset runs along the controller's own -z and is turned by the untransformed orientation,
  // so it must be added before the centre is taken to world coordinates.
  if (selector != nullptr && selector->GetCurrentState() == 2)
    centre += glm::mat3(controller.GetOrientation()) * glm::vec3(0.0f, 0.0f, -k_selectorTipOffset);
  if (world != nullptr) centre = world->TransformPoint(centre);
  // The grabber draws its slice in the project's frame without the voxel
  // scale: its centre and axes are taken into that frame, not the corner
  // of the slice (the grabber reads the first field as the centre).
  const glm::mat4 toGrabber = transformation->GetInverseMatrix();
  // The 3x3 part leaves out the translation, which must move the centre but not the axes.
  const glm::mat3 directions(toGrabber);
  slice.center = glm::vec3(toGrabber * glm::vec4(centre, 1.0f));
  // The controller's y axis becomes the slice's normal, and its -x and -z axes span the slice.
  // Normalising removes whatever scale the matrices carry.
  slice.normal = glm::normalize(directions * glm::vec3(m[1]));
  slice.axisU = glm::normalize(directions * -glm::vec3(m[0]));
  slice.axisV = glm::normalize(directions * -glm::vec3(m[2]));
  slice.width = size;
  slice.height = size;
  // Checked after normalising, because an axis of zero length turns into NaN only there.
  if (!IsFinitePoint(slice.center) || !IsFinitePoint(slice.normal) || !IsFinitePoint(slice.axisU) ||
      !IsFinitePoint(slice.axisV)) {
    problem = "the controller's pose or the project's placement is no number; no slice is fetched";
    return false;
  }
  // The cut plane in the project's data coordinates, just beside the
  // slice on the side away from its normal. A plane's normal goes into
  // data coordinates by the transpose of the data-to-world map: taken
  // there as a direction, an anisotropic voxel scale would tilt the plane
  // against the slice until it cut through it.
  const glm::mat4 toData = transformation->GetInverseModelMatrix();
  const glm::vec3 c(toData * glm::vec4(centre, 1.0f));
  const glm::vec3 n =
      glm::normalize(glm::transpose(glm::mat3(transformation->GetModelMatrix())) * glm::vec3(m[1]));
  // The scale divides the plane's offset below, so zero has to be refused along with values that
  // are no number.
  const float s = transformation->GetScale();
  if (!std::isfinite(s) || s <= 0.0f || !IsFinitePoint(c) || !IsFinitePoint(n)) {
    problem = "the project is placed at no usable scale; no slice is fetched";
    return false;
  }
  // A distance of 50 at scale 2 moves the plane 50 * 0.01 / 2 = 0.25 along n. With the normal
  // stored as -n, the plane's value is 0 at q and +0.25 at the slice's centre.
  const glm::vec3 q = c + n * static_cast<float>(distance) * 0.01f / s;
  cutPlane = glm::vec4(-n, glm::dot(n, q));
  return true;
}

void DVIDSliceToolLogic::FetchSlice() {
  VoxelProject* project = Project();
  DVIDGrabber* grabber = Grabber();
  if (project == nullptr || grabber == nullptr) return;
  DvidSliceParams slice;
  glm::vec4 plane(0.0f);
  std::string problem;
  // Nothing is changed in the project or the grabber until the geometry stands, so a refused slice
  // leaves the earlier one and its cut plane alone.
  if (!SliceAtController(slice, plane, problem)) {
    Refuse(problem);
    return;
  }
  m_lastProblem.clear();
  project->SetCutPlaneObject(plane);
  grabber->RequestSlice(slice);
  // The lock keeps Update from dragging the new slice along with the hand; showing it undoes an
  // earlier long press that hid it.
  grabber->SetLocked(true);
  grabber->SetVisible(true);
}

void DVIDSliceToolLogic::ShowHint() const {
  Core* core = tool->core;
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  if (renderer == nullptr || labels == nullptr || !tool->controller) return;
  const VF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::mat4 rotation =
      world != nullptr ? world->ToWorld(tool->controller->GetOrientation()) : tool->controller->GetOrientation();
  // Lifts the text 0.01 off the tip along the controller's own up axis, so it follows when the
  // hand tilts.
  const glm::vec3 at = GetPointerTip(tool->controller) + glm::mat3(rotation) * glm::vec3(0.0f, 0.01f, 0.0f);
  if (!IsFinitePoint(at)) return;
  const int style = TextEngine::GetInstance().GetFontStyle("ScaleBar");
  const VF::TexturePtr texture = labels->GetLabelTexture(k_hint, glm::vec4(255.0f), glm::vec4(0.0f), style,
                                                         glm::ivec2(k_hintWidth, k_hintHeight), false);
  renderer->AddVertex(at, k_hintSize, k_white);
  renderer->SetBillboardTexture(texture, glm::ivec2(k_hintWidth, k_hintHeight),
                                glm::ivec2(k_hintWidth / 2, k_hintHeight / 2));
  renderer->EndBillboards();
}

void DVIDSliceToolLogic::Update(float seconds) {
  if (Project() == nullptr || !tool->controller) return;
  DVIDGrabber* grabber = Grabber();
  if (touchpadHeld && grabber != nullptr && grabber->IsVisible()) {
    // A single NaN added here would stay in the sum and keep the comparison below false until the
    // next reset.
    if (std::isfinite(seconds) && seconds > 0.0f) hideAccumulator += seconds;
    if (hideAccumulator > k_hideAfter) {
      hideAccumulator = 0.0f;
      tool->controller->SetVibration(k_hidePulse, 0);
      // Hiding also closes the enclosing branch, so the pulse is not repeated while the slice
      // stays hidden.
      grabber->SetVisible(false);
    }
  }
  if (grabber == nullptr || !grabber->IsConfigured()) {
    ShowHint();
    return;
  }
  const glm::vec3 tip = GetPointerTipInProject(tool->controller);
  if (!IsFinitePoint(tip)) return;
  // The first tip seen has no earlier one to move from: measured from the
  // origin it would throw the slice across the volume.
  if (!grabber->IsLocked() && m_hasLastTip) {
    // Only motion along the normal counts; a sideways move gives 0. The cast below cuts towards
    // zero: 2.7 moves the slice by 2, and -0.8 leaves it.
    const float along = glm::dot(tip - lastTip, grabber->GetSliceNormal());
    // Every call refetches: a frame that moved the slice by no whole step
    // asks nothing of the server.
    const int shift = std::isfinite(along) ? static_cast<int>(along) : 0;
    if (shift != 0) grabber->SetSliceOffset(shift);
  }
  // Also kept current while the slice is locked, so that unlocking does not make it jump by all
  // the motion made in between.
  lastTip = tip;
  m_hasLastTip = true;
  if (triggerHeld) FetchSlice();
}
