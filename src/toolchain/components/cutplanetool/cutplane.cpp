/*
 * Cuts the current project's volume with a plane, or with a slab between two planes, held at the
 * controller while the trigger is down. The button handlers record the press; Update does the work
 * each frame, turning the controller's pose into a point and normal in world space, from which
 * ApplyPlaneCut or ApplySlab derives planes in the project's object space. That point and normal
 * are shared members, so they must be set before the cut, the patch orientation or the slice label
 * is computed. Update also draws the blades and the dashed outline of the cuts, and the radial
 * menu's callbacks change the per-hand settings it reads.
 */
#include "toolchain/components/cutplanetool/cutplane.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/cutplanetool/cutplanetoolmenuhandler.h"
#include "toolchain/components/cutplanetool/cutplanetoolscene.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/components/swipecontrolcomponent.h"
#include "toolchain/radialsection.h"
#include "toolchain/tool.h"
#include "vfframework/vfgui/labeltexturefactory.h"
#include "vfframework/vftextengine/textengine.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/vrdevice.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace {

using IController = VF::VR::IController;

// Bounds the slot numbers DrawCutOutline accepts and sets how many empty planes ResetCuts sends to
// the multiplayer client.
constexpr int k_slots = 10;
constexpr int k_lastNotch = CutPlaneToolScene::k_notches - 1;
constexpr float k_pulse = 2.0f;
constexpr float k_outlineSize = 0.003f;
constexpr float k_dashLength = 0.05f;
// Indexed by the axis the plane's normal runs along, so index 0, a normal along x, names the YZ
// plane.
const char* const k_planeNames[3] = {"YZ", "XZ", "XY"};

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const glm::vec4& v) { return Finite(glm::vec3(v)) && std::isfinite(v.w); }
bool Finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c) {
    if (!Finite(m[c])) return false;
  }
  return true;
}
// Four zeros mark a slot that holds no cut; ResetCuts sends planes of this value.
bool Empty(const glm::vec4& plane) { return plane == glm::vec4(0.0f); }

// Settings are stored once per hand: "showPatch" becomes "showPatchR" for the right hand and
// "showPatchL" for the left.
std::string Hand(const char* stem, bool right) { return std::string(stem) + (right ? "R" : "L"); }
bool HandBool(const char* stem, bool right) { return ConfigManager::GetBoolVariable(Hand(stem, right).c_str()); }
float HandFloat(const char* stem, bool right) { return ConfigManager::GetFloatVariable(Hand(stem, right).c_str()); }

void SaveBool(const std::string& name, bool value) {
  ConfigManager::SetBoolVariable(name.c_str(), value);
  ConfigManager::SaveConfig();
  // Called last, so a listener that reads the setting finds the new value; the callback may be
  // unset, hence the test.
  if (ConfigManager::m_variableChangedCallback) ConfigManager::m_variableChangedCallback();
}

// The twelve edges: start and axis.
struct Edge {
  int startMask;  // bit 0 x, bit 1 y, bit 2 z from the maximum corner
  int axis;
};
// The bit of an edge's own axis is clear in its startMask, so each edge runs from the minimum to
// the maximum side. {6, 0} starts at minimum x, maximum y, maximum z and runs along x.
constexpr std::array<Edge, 12> k_edges{{{0, 0}, {2, 0}, {4, 0}, {6, 0},
                                        {0, 1}, {1, 1}, {4, 1}, {5, 1},
                                        {0, 2}, {1, 2}, {2, 2}, {3, 2}}};

glm::vec3 Corner(int mask, const glm::vec3& minimum, const glm::vec3& maximum) {
  return {(mask & 1) != 0 ? maximum.x : minimum.x, (mask & 2) != 0 ? maximum.y : minimum.y,
          (mask & 4) != 0 ? maximum.z : minimum.z};
}

}  // namespace

// Ties go to the lower axis because the comparison is strict: (0.5, -0.5, 0) gives (1, 0, 0). The
// result has exactly one component of 1 or -1, even for a zero vector, which gives (-1, 0, 0).
glm::vec3 SnapToMajorAxis(const glm::vec3& v) {
  int axis = 0;
  for (int i = 1; i < 3; ++i) {
    if (std::fabs(v[i]) > std::fabs(v[axis])) axis = i;
  }
  glm::vec3 out(0.0f);
  out[axis] = v[axis] > 0.0f ? 1.0f : -1.0f;
  return out;
}

// Solves for the fraction t at which the plane crosses each edge. In a box from 0 to 1, the plane
// (1, 0, 0, -0.25) crosses the four x edges at t = 0.25 and gives four points. The points come in
// the order of the edge table, not around the outline, and may repeat where the plane passes
// through a corner.
std::vector<glm::vec3> PlaneBoxIntersection(const glm::vec4& plane, const glm::vec3& minimum, const glm::vec3& maximum) {
  std::vector<glm::vec3> points;
  const glm::vec3 n(plane);
  for (const Edge& edge : k_edges) {
    const glm::vec3 start = Corner(edge.startMask, minimum, maximum);
    const float length = maximum[edge.axis] - minimum[edge.axis];
    const float denominator = n[edge.axis] * length;
    // Skips edges parallel to the plane, and edges of a box that is flat along this axis, before
    // the division.
    if (denominator == 0.0f) continue;
    const float t = -(glm::dot(n, start) + plane.w) / denominator;
    // The range is half open: a plane lying on a maximum face gives that face's corners, one lying
    // on a minimum face gives no points, and the caller then falls back to NearestBoxFace.
    if (t > 0.0f && t <= 1.0f) {
      glm::vec3 point = start;
      point[edge.axis] += t * length;
      points.push_back(point);
    }
  }
  return points;
}

// Takes the four corners closest to the plane. For a plane parallel to a face these form one face:
// in a box from 0 to 1, the plane (1, 0, 0, -3) is 2 away from the corners at x = 1 and 3 away
// from those at x = 0, so the face at x = 1 is returned. The normal must not be zero, as the
// distance is divided by its length.
std::vector<glm::vec3> NearestBoxFace(const glm::vec4& plane, const glm::vec3& minimum, const glm::vec3& maximum) {
  // (max, max, max), (min, max, max), (max, max, min), (min, max, min),
  // (min, min, min), (min, min, max), (max, min, min), (max, min, max).
  constexpr std::array<int, 8> k_corners{7, 6, 3, 2, 0, 4, 1, 5};
  const glm::vec3 n(plane);
  const float length = glm::length(n);
  std::vector<std::pair<float, glm::vec3>> corners;
  for (int mask : k_corners) {
    const glm::vec3 c = Corner(mask, minimum, maximum);
    corners.emplace_back(std::fabs(glm::dot(n, c) + plane.w) / length, c);
  }
  // A stable sort keeps corners at equal distance in the order of k_corners, so the same plane
  // yields the same four corners in the same order.
  std::stable_sort(corners.begin(), corners.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<glm::vec3> out;
  for (std::size_t i = 0; i < 4; ++i) out.push_back(corners[i].second);
  return out;
}

CutPlane::~CutPlane() = default;

VoxelProject* CutPlane::CurrentProject() const {
  return tool != nullptr && tool->core != nullptr ? tool->core->GetCurrentProject() : nullptr;
}

bool CutPlane::ControllerIsRight() const { return tool != nullptr && tool->controller && tool->controller->IsRightHand(); }

void CutPlane::Configure(const pugi::xml_node&) {
  TextureManager& textures = TextureManager::GetInstance();
  bladesTexture = textures.GetTexture("CutplaneBlades.pvr", false);
  lockCutIcon = textures.GetTexture("Cutplane_LockCut.pvr", true);
  resetIcon = textures.GetTexture("Cutplane_ResetCut.pvr", true);
  slabOnIcon = textures.GetTexture("Cutplane_SlabON.pvr", true);
  slabOffIcon = textures.GetTexture("Cutplane_SlabOFF.pvr", true);
  patchOnIcon = textures.GetTexture("Cutplane_PatchON.pvr", true);
  patchOffIcon = textures.GetTexture("Cutplane_PatchOFF.pvr", true);
  // The blades' edge texels must not repeat onto the other side; the wrap
  // is set once the texture has a GL name (not in a configuration without
  // a context).
  if (bladesTexture && bladesTexture->GetName() != 0 && glActiveTexture != nullptr) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, bladesTexture->GetName());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  // The callbacks capture this object, so the radial menu must not run them once this component is
  // gone.
  if (RadialMenuComponent* radial = GetComponent<RadialMenuComponent>()) {
    const bool right = tool != nullptr && tool->rightHand;
    using RadialEventKind::Select;
    radial->SetSectionIcon(RadialSection::Up, lockCutIcon);
    radial->SetSectionCallback(RadialSection::Up, Select, [this] { NextCutplane(); });
    radial->SetSectionLabel(RadialSection::Up, "Next Cutplane");
    radial->SetSectionIcon(RadialSection::Down, patchOnIcon);
    radial->SetSectionCallback(RadialSection::Down, Select, [this] { TogglePatch(); });
    radial->SetSectionLabel(RadialSection::Down,
                            HandBool("showPatch", right) ? "Hide Raw Data Patch" : "Show Raw Data Patch");
    radial->SetSectionIcon(RadialSection::Left, resetIcon);
    radial->SetSectionCallback(RadialSection::Left, Select, [this] { ResetCuts(); });
    radial->SetSectionLabel(RadialSection::Left, "Reset Cuts");
    radial->SetSectionIcon(RadialSection::Right, slabOnIcon);
    radial->SetSectionCallback(RadialSection::Right, Select, [this] { ToggleSlabClipping(); });
    radial->SetSectionLabel(RadialSection::Right,
                            HandBool("useSlabClipping", right) ? "Use Plane Cuts" : "Use Slab Clipping");
  }
  showAllPlanes = ConfigManager::GetBoolVariable("showAllPlanes");
}

bool CutPlane::OnPress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button != IController::Trigger) return false;
  // The press is only noted here; Update makes the cut in every frame until the flag is cleared,
  // so the plane follows the hand.
  pressing = true;
  return true;
}

bool CutPlane::OnUnpress(ControllerPtr, ControllerPtr, std::uint32_t button) {
  if (button != IController::Trigger) return false;
  pressing = false;
  return true;
}

// Turns a world direction into a unit normal in object space. The fourth component is 0, so the
// matrix's translation has no effect. A zero length gives a zero vector instead of a division by
// zero.
glm::vec3 CutPlane::ObjectNormal(const ITransformation& transformation, const glm::vec3& normal, bool snap) const {
  const glm::vec3 turned(transformation.GetInverseMatrix() * glm::vec4(normal, 0.0f));
  glm::vec3 n = transformation.GetVoxelScale() * turned;
  const float length = glm::length(n);
  n = length > 0.0f ? n / length : glm::vec3(0.0f);
  return snap ? SnapToMajorAxis(n) : n;
}

// Builds the plane so that dot(n, p) + w is 0 at the given point: with n = (0, 1, 0) and the point
// at (5, 2, 7) in object space, w is -2. With snap the plane still passes through the point; only
// its direction changes.
glm::vec4 CutPlane::ObjectPlane(const ITransformation& transformation, const glm::vec3& point, const glm::vec3& normal,
                                bool snap) const {
  const glm::vec3 n = ObjectNormal(transformation, normal, snap);
  const glm::vec3 q(transformation.GetInverseModelMatrix() * glm::vec4(point, 1.0f));
  return {n, -glm::dot(n, q)};
}

void CutPlane::Update(float) {
  VoxelProject* project = CurrentProject();
  if (project == nullptr || tool == nullptr) return;
  const ControllerPtr controller = tool->controller;
  if (!controller) return;
  Core* core = tool->core;

  const VRSelector* selector = core->GetVRSelector();
  const std::vector<std::int32_t>& buttons = controller->GetButtons();
  // A controller that reports fewer buttons reads as 0, a released trigger, rather than past the
  // end of the list.
  const int trigger = IController::Trigger < static_cast<int>(buttons.size()) ? buttons[IController::Trigger] : 0;
  // With the virtual display in use, the trigger's own level ends the press too, so the cut does
  // not depend on the unpress event alone.
  if (selector != nullptr && selector->ShouldUseVirtualDisplay() && trigger < IController::k_pressed && pressing)
    pressing = false;

  const bool right = controller->IsRightHand();
  auto* scene = dynamic_cast<CutPlaneToolScene*>(GetComponent<DefaultToolScene>());
  if (scene != nullptr) {
    const int current = scene->GetWheelIndex();
    const int previous = scene->GetPreviousWheelIndex();
    // The wrap between the last notch and the first is one step, read
    // before the plain comparison that would take it for a whole turn back.
    int direction = 0;
    if (previous == k_lastNotch && current == 0) {
      direction = -1;
    } else if (previous == 0 && current == k_lastNotch) {
      direction = 1;
    } else if (current > previous) {
      direction = -1;
    } else if (current < previous) {
      direction = 1;
    }
    // A rising wheel index gives -1 and narrows the slab by one step, a falling one widens it. The
    // menu is handed the new width before ApplySlab, which reads the width from the settings.
    if (direction != 0) {
      const float width = HandFloat("slabWidth", right);
      if (auto* menu = dynamic_cast<CutPlaneToolMenuHandler*>(GetComponent<ToolMenuHandler>()))
        menu->SetSlabWidth(width + static_cast<float>(direction) * GetSlabWidthStep());
      if (pressing) ApplySlab();
      SwipeControlComponent::Interrupt(GetComponent<SwipeControlComponent>());
    }
  }

  // The choice covers both orientation and position, so the blades, the tip and the cut are all
  // derived from one matching pair.
  const bool oculus = scene != nullptr && scene->GetControllerFamily() == ControllerFamily::Oculus;
  const glm::mat4 pose = oculus ? controller->GetOrientation() : controller->GetPointerMatrix();
  const glm::vec3 position = oculus ? controller->GetPosition() : controller->GetPointerPosition();
  const float angle = ConfigManager::GetFloatVariable("cutplaneAngleOffset");
  // One number that is not finite would spread through the matrices into the planes, so the whole
  // pose is refused. The flag keeps the message to one, as this runs every frame.
  const bool posed = Finite(pose) && Finite(position) && std::isfinite(angle);
  if (!posed && !m_warnedPose) {
    Print(1, "Cut plane tool: the controller's pose is not a number; no cut is made until it is tracked again");
    m_warnedPose = true;
  }

  if (posed) {
    // The blades are drawn whether or not the trigger is down. User -1 is the value DrawRemote
    // leaves out while key frames are being captured.
    DrawRemote(angle, pose, position, right, -1);
    const ITransformation* transformation = project->GetTransformation();
    const VF::VRWorldTransform* world = core->GetVRWorldTransform();
    if (pressing && transformation != nullptr && world != nullptr) {
      const glm::vec3 tip = position - k_tipOffset * glm::vec3(pose[2]);
      const glm::mat4 turned = pose * glm::rotate(glm::mat4(1.0f), angle * k_degrees, glm::vec3(1.0f, 0.0f, 0.0f));
      OctreeDriver* octree = project->GetOctree();
      const bool ortho = octree->GetIsOrthogonalPatchesEnabled();
      // Orthogonal patches take precedence, so at most one of the two kinds of patch is drawn.
      const bool dataPatch = !ortho && HandBool("showPatch", right);
      float size = 0.0f;
      glm::vec3 anchor = tip;
      if (ortho || dataPatch) {
        size = HandFloat("slicePatchSize", right) * transformation->GetScale() / transformation->GetInverseLargestExtent();
        // Moves the patch clear of the tip by half its size plus 0.02 along both axes, mirrored in
        // x for the left hand. For a size of 0.1, a is -0.07, and b is -0.07 on the right and 0.07
        // on the left. The cut goes through this moved anchor, so plane and patch coincide.
        const float a = -0.02f - size / 2.0f;
        const float b = right ? a : size / 2.0f + 0.02f;
        anchor = tip + glm::vec3(turned[3]) + a * glm::vec3(turned[2]) + b * glm::vec3(turned[0]);
      }
      // From here on the point and normal are in world space. Both must be stored before the calls
      // below, which read the members rather than take them as arguments.
      planePoint = world->TransformPoint(anchor);
      planeNormal = glm::vec3(world->ToWorld(turned) * glm::vec4(0.0f, -1.0f, 0.0f, 0.0f));
      if (HandBool("useSlabClipping", right)) {
        ApplySlab();
      } else {
        ApplyPlaneCut();
      }
      if (ortho || dataPatch) {
        const glm::vec3 centre(transformation->GetInverseModelMatrix() * glm::vec4(planePoint, 1.0f));
        const glm::mat4 orientation = GetPatchOrientation(controller, turned);
        if (dataPatch) {
          if (scene != nullptr) scene->RenderDataPatch(centre, orientation, size);
        } else {
          octree->SetOrthogonalPatches(centre, orientation, size);
        }
      }
      // A slice number only makes sense for a plane square to an axis, so the label appears only
      // when snapping is on.
      if (snapToAxis) DrawSliceLabel(*project, controller->GetOrientation(), controller->GetPosition());
    }
  }

  // Leaves just the outlines out of a captured video; the cut itself has already been made above.
  if (IsCapturingVideo(core)) return;
  if (showAllPlanes) {
    // Slots that are empty or beyond the project's list draw nothing, so the loop needs no test of
    // its own.
    for (int slot = 0; slot < k_slots; ++slot) DrawCutOutline(slot);
  } else {
    DrawCutOutline(project->GetOctree()->GetCutplaneIndex());
  }
}

void CutPlane::ApplyPlaneCut() {
  VoxelProject* project = CurrentProject();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (transformation == nullptr) return;
  const glm::vec4 plane = ObjectPlane(*transformation, planePoint, planeNormal, snapToAxis);
  // A plane that is not finite is dropped and the previous cut stays in place.
  if (!Finite(plane)) return;
  project->SetCutPlaneObject(plane, true);
  Core* core = tool->core;
  if (core->HasBoundProject()) {
    VoxelProject* attached = core->GetAttachedProject();
    const ITransformation* own = attached != nullptr ? attached->GetTransformation() : nullptr;
    if (own != nullptr) {
      // The same world point and normal are converted again with the attached project's own
      // transformation, because its object space can differ. Snapping is left out for it.
      const glm::vec4 attachedPlane = ObjectPlane(*own, planePoint, planeNormal, false);
      if (Finite(attachedPlane)) attached->SetCutPlaneObject(attachedPlane, true);
    }
  }
  // Sends the whole list of planes, read after the new cut has been set.
  if (MultiplayerClient* client = core->GetMultiplayerClient()) client->UpdateCutplanes(project->GetOctree()->GetCutPlaneList());
  RefreshWorldStateKeyFrame();
  if (auto* menu = dynamic_cast<CutPlaneToolMenuHandler*>(GetComponent<ToolMenuHandler>())) menu->RequestRefresh(true);
}

// Makes two planes with opposite normals whose positive sides overlap between them. With n = (0,
// 0, 1), q1 at z = 2 and q2 at z = 5, the planes are (0, 0, 1, -2) and (0, 0, -1, 5); a point at z
// = 3 gives 1 and 2, both positive, while z = 6 gives 4 and -1.
void CutPlane::ApplySlab() {
  VoxelProject* project = CurrentProject();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  if (transformation == nullptr) return;
  const glm::vec3 n = ObjectNormal(*transformation, planeNormal, snapToAxis);
  // The setting is multiplied by the project's scale because the second point is stepped off in
  // world space, before the inverse matrix is applied.
  const float width = transformation->GetScale() * HandFloat("slabWidth", ControllerIsRight());
  const glm::mat4 inverse = transformation->GetInverseModelMatrix();
  const glm::vec3 q1(inverse * glm::vec4(planePoint, 1.0f));
  const glm::vec3 q2(inverse * glm::vec4(planePoint + width * planeNormal, 1.0f));
  const glm::vec4 a(n, -glm::dot(n, q1));
  const glm::vec4 b(-n, glm::dot(n, q2));
  if (!Finite(a) || !Finite(b)) return;
  project->SetSlab(a, b, true);
  Core* core = tool->core;
  if (core->HasBoundProject()) {
    if (VoxelProject* attached = core->GetAttachedProject()) attached->SetSlab(a, b, false);
  }
  RefreshWorldStateKeyFrame();
}

// One step is a hundredth of the range from the smallest voxel edge to a fifth of the length of
// the project's dimensions: a length of 100 and a smallest edge of 1 give (20 - 1) * 0.01 = 0.19.
// Without a project it is 0, so a turn of the wheel asks for the width unchanged.
float CutPlane::GetSlabWidthStep() {
  VoxelProject* project = CurrentProject();
  if (project == nullptr) return 0.0f;
  ProjectIO::Project file = project->GetProjectFile();
  const glm::vec3 voxel = file.GetVoxelSize();
  const float smallest = std::min({voxel.x, voxel.y, voxel.z});
  const float step = (0.2f * glm::length(file.GetProjectDimensions()) - smallest) * 0.01f;
  // A voxel larger than the widest slab leaves no range to step through.
  return std::isfinite(step) ? std::max(step, 0.0f) : 0.0f;
}

// Without snapping the patch follows the controller's turned pose into object space. With snapping
// it takes a fixed orientation chosen by the cut's axis, so turning the hand does not spin it
// until another axis wins. Falls back to the identity when there is no project or world transform.
glm::mat4 CutPlane::GetPatchOrientation(const ControllerPtr&, const glm::mat4& turnedPose) {
  VoxelProject* project = CurrentProject();
  const ITransformation* transformation = project != nullptr ? project->GetTransformation() : nullptr;
  const VF::VRWorldTransform* world = tool != nullptr && tool->core != nullptr ? tool->core->GetVRWorldTransform() : nullptr;
  if (transformation == nullptr || world == nullptr) return glm::mat4(1.0f);
  const glm::mat4 inverse = transformation->GetInverseModelMatrix();
  if (!snapToAxis) return inverse * world->ToWorld(turnedPose);
  const glm::vec3 a = ObjectNormal(*transformation, planeNormal, true);
  glm::mat4 axes(1.0f);
  // Exact comparison works because a snapped normal holds only 0, 1 and -1. Each case is a quarter
  // turn that lays the patch's y axis along the normal: onto z here, onto -x in the next case. A
  // normal along y needs no turn and keeps the identity.
  if (std::fabs(a.z) == 1.0f) {
    axes[1] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
    axes[2] = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
  } else if (std::fabs(a.x) == 1.0f) {
    axes[0] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    axes[1] = glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f);
  }
  return inverse * axes * transformation->GetRotation();
}

void CutPlane::DrawSliceLabel(VoxelProject& project, const glm::mat4& rawPose, const glm::vec3&) {
  const ITransformation* transformation = project.GetTransformation();
  Core* core = tool->core;
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  const VF::VRWorldTransform* world = core->GetVRWorldTransform();
  if (transformation == nullptr || renderer == nullptr || labels == nullptr || world == nullptr) return;
  const glm::vec3 q(transformation->GetInverseModelMatrix() * glm::vec4(planePoint, 1.0f));
  const glm::vec3 a = ObjectNormal(*transformation, planeNormal, true);
  int axis = 0;
  while (axis < 3 && std::fabs(a[axis]) <= 0.5f) ++axis;
  if (axis == 3) return;
  ProjectIO::Project file = project.GetProjectFile();
  const glm::ivec3 dims = file.GetProjectDimensionsInUnitVoxels();
  const glm::vec3 voxel = file.GetVoxelSize();
  // A voxel without extent along the axis has no slice number.
  if (!(std::isfinite(voxel[axis]) && voxel[axis] != 0.0f)) return;
  // Counts slices from the volume's lower end, taking object space as centred on the volume. With
  // 101 voxels of size 0.5 and a position of 10, it is 20 + 50 = 70, as the halving is an integer
  // division.
  const float raw = std::round(q[axis] / voxel[axis] + static_cast<float>(dims[axis] / 2));
  if (!std::isfinite(raw)) return;
  // Clamped while still a float, since converting an out-of-range float to int is undefined. A
  // point beyond the volume shows 0 or the full voxel count.
  const int slice = static_cast<int>(std::clamp(raw, 0.0f, static_cast<float>(dims[axis])));
  const std::string text = std::string(k_planeNames[axis]) + " Slice " + std::to_string(slice);

  TextEngine& engine = TextEngine::GetInstance();
  const int style = engine.GetFontStyle("ScaleBar");
  const glm::ivec4 white(255, 255, 255, 255);
  const glm::ivec2 size = engine.MeasureText(text, white, style);
  const VF::TexturePtr texture = labels->GetLabelTexture(text, glm::vec4(white), glm::vec4(0.0f), style, size, false);
  // The controller's axes as they stand in the room, where the tip is.
  const glm::mat4 axes = world->ToWorld(rawPose);
  const glm::vec3 z(axes[2]);
  const glm::vec3 x(axes[0]);
  // Normalizing a zero axis would give a position that is not a number.
  if (glm::length(z) == 0.0f || glm::length(x) == 0.0f) return;
  const glm::vec3 at = GetPointerTip(tool->controller) + 0.0825f * glm::normalize(z) - 0.075f * glm::normalize(x);
  renderer->AddVertex(at, 0.0015f, white);
  renderer->SetBillboardTexture(texture, size, size / 2);
  renderer->EndBillboards();
}

// Draws one slot's plane as a dashed polygon where it meets the project's bounding box. The points
// stay in object space, as do the planes. Returns without drawing for a bad slot number, an empty
// slot or a missing renderer.
void CutPlane::DrawCutOutline(int slot) {
  VoxelProject* project = CurrentProject();
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (project == nullptr || core == nullptr || slot < 0 || slot >= k_slots) return;
  const ITransformation* transformation = project->GetTransformation();
  GeometryRenderer* renderer = project->GetGrFront();
  // The colours come from the core's main project, while the planes come from the current one;
  // without a colour manager the outline is opaque black.
  const BaseProject* main = core->GetProject();
  const CutPlaneManager* colours = main != nullptr ? main->GetCutPlaneManager() : nullptr;
  if (transformation == nullptr || renderer == nullptr) return;
  const std::vector<glm::vec4> planes = project->GetOctree()->GetCutPlaneList();
  if (slot >= static_cast<int>(planes.size())) return;
  const glm::vec4 plane = planes[static_cast<std::size_t>(slot)];
  if (Empty(plane) || !Finite(plane)) return;
  const std::pair<glm::vec3, glm::vec3> box = transformation->GetBoundingBox();

  std::vector<glm::vec3> points = PlaneBoxIntersection(plane, box.first, box.second);
  // The plane misses the box. A snapped cut then shows the box face nearest to it; a free one does
  // so only for a negative w, and its normal is snapped first so that the four nearest corners
  // form a face.
  if (points.empty()) {
    if (snapToAxis) {
      points = NearestBoxFace(plane, box.first, box.second);
    } else if (plane.w < 0.0f) {
      points = NearestBoxFace(glm::vec4(SnapToMajorAxis(glm::vec3(plane)), plane.w), box.first, box.second);
    }
  }
  // Removes only equal neighbours, so it runs once before the sort and again after it, when the
  // sort may have brought equal points together.
  const auto unique = [&points] { points.erase(std::unique(points.begin(), points.end()), points.end()); };
  unique();
  if (points.empty()) return;
  const glm::vec3 origin = points.front();
  const glm::vec3 normal(plane);
  // Orders the points around the polygon as seen from the first one, which stays in place. They
  // arrive in edge table order, and joining them like that could draw lines across the cut instead
  // of around it. This relies on the polygon being convex, as a plane's section of a box is.
  std::sort(points.begin() + 1, points.end(), [&origin, &normal](const glm::vec3& a, const glm::vec3& b) {
    return glm::dot(glm::cross(a - origin, b - origin), normal) < 0.0f;
  });
  unique();

  const glm::vec4 c = colours != nullptr ? colours->GetColor(slot) : glm::vec4(0.0f, 0.0f, 0.0f, 255.0f);
  const glm::ivec4 colour(static_cast<int>(c.x), static_cast<int>(c.y), static_cast<int>(c.z), static_cast<int>(c.w));
  // Converts the dash length from world to object units, so dashes keep their size when the
  // project is scaled: at a scale of 2 the matrix column has length 0.5 and the dash becomes
  // 0.025.
  const float dash = k_dashLength * glm::length(transformation->GetInverseModelMatrix()[0]);
  // A dash of 0 would never advance s, and the loop below would not end.
  if (!(std::isfinite(dash) && dash > 0.0f)) return;
  UserGeometrySync& sync = UserGeometrySyncOf(core);
  const std::size_t count = points.size();
  for (std::size_t k = 0; k < count; ++k) {
    const glm::vec3 a = points[k];
    // The remainder joins the last point back to the first. With a single point both ends are
    // equal, and the zero length is skipped below.
    const glm::vec3 b = points[(k + 1) % count];
    const float length = glm::length(b - a);
    if (!(length > 0.0f)) continue;
    const glm::vec3 u = (b - a) / length;
    float s = 0.0f;
    do {
      // The last dash is cut at the corner. For a length of 0.12 and a dash of 0.05, the pieces
      // are 0 to 0.05 and 0.1 to 0.12; s then becomes 0.17 and the loop ends.
      const float e = std::min(s + dash, length);
      renderer->AddVertex(a + s * u, k_outlineSize, colour);
      renderer->AddVertex(a + e * u, k_outlineSize, colour);
      sync.EndLines();
      renderer->EndLines();
      s = e + dash;
    } while (s < length);
  }
}

// Draws the textured blades as one shape from three corners: the hub and two points 0.15 ahead of
// it, turned about x by the same angle Update applies to the cut. The side offset changes sign
// with the hand, so the left blades mirror the right ones.
void CutPlane::DrawRemote(float angleOffset, const glm::mat4& pose, const glm::vec3& position, bool rightHand, int user) {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr) return;
  const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  // A preview capture hides the blades of every user; an ordinary capture hides only those drawn
  // for user -1.
  if (keyFrames != nullptr && ((keyFrames->GetIsCapturing() && user == -1) || keyFrames->GetIsCapturingPreview())) return;
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  const VF::VRWorldTransform* world = core->GetVRWorldTransform();
  if (renderer == nullptr || world == nullptr) return;
  const float side = rightHand ? -0.15f : 0.15f;
  const glm::vec3 hub = position - k_tipOffset * glm::vec3(pose[2]) + glm::vec3(pose[3]) + side * glm::vec3(pose[0]);
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), angleOffset * k_degrees, glm::vec3(1.0f, 0.0f, 0.0f));
  const glm::vec3 a(turn * glm::vec4(0.0f, 0.0f, -0.15f, 0.0f));
  const glm::vec3 b(turn * glm::vec4(-side, 0.0f, -0.15f, 0.0f));
  const glm::vec3 first = hub + glm::vec3(pose * glm::vec4(a, 1.0f));
  const glm::vec3 second = hub + glm::vec3(pose * glm::vec4(b, 1.0f));
  const glm::ivec4 none(0, 0, 0, 0);
  renderer->AddVertex(world->TransformPoint(first), 0.0f, none);
  renderer->AddVertex(world->TransformPoint(second), 0.0f, none);
  renderer->AddVertex(world->TransformPoint(hub), 0.0f, none);
  renderer->SetBillboardTexture(bladesTexture, glm::ivec2(1, 1), glm::ivec2(0, 0));
  renderer->EndFlaggedBillboards(0);
}

void CutPlane::PulseController() {
  if (tool != nullptr && tool->controller) tool->controller->SetVibration(k_pulse, 0);
}

// The attached project moves on to its next slot together with the current one; otherwise later
// cuts could land in different slots of the two.
void CutPlane::NextCutplane() {
  VoxelProject* project = CurrentProject();
  if (project == nullptr) return;
  project->NextCutplaneObject();
  PulseController();
  if (tool->core->HasBoundProject()) {
    if (VoxelProject* attached = tool->core->GetAttachedProject()) attached->NextCutplaneObject();
  }
}

// Clears the cuts of the current and the attached project. The client, the key frame, the menu and
// the pulse follow even when no project is current.
void CutPlane::ResetCuts() {
  Core* core = tool != nullptr ? tool->core : nullptr;
  if (core == nullptr) return;
  if (VoxelProject* project = CurrentProject()) {
    project->ResetCutPlaneObject();
    project->SetHasOnScreenCutPlaneConfig(false);
    if (core->HasBoundProject()) {
      if (VoxelProject* attached = core->GetAttachedProject()) {
        attached->ResetCutPlaneObject();
        attached->SetHasOnScreenCutPlaneConfig(false);
      }
    }
  }
  if (MultiplayerClient* client = core->GetMultiplayerClient())
    client->UpdateCutplanes(std::vector<glm::vec4>(k_slots, glm::vec4(0.0f)));
  RefreshWorldStateKeyFrame();
  if (auto* menu = dynamic_cast<CutPlaneToolMenuHandler*>(GetComponent<ToolMenuHandler>())) menu->RequestRefresh(true);
  PulseController();
}

// Reads the stored setting, inverts and saves it, then brings the menu's checkbox and the radial
// section into line. Update reads the setting afresh, so the patch changes in the next frame with
// the trigger held.
void CutPlane::TogglePatch() {
  const bool right = tool != nullptr && tool->rightHand;
  const bool shown = !HandBool("showPatch", right);
  SaveBool(Hand("showPatch", right), shown);
  if (auto* menu = dynamic_cast<CutPlaneToolMenuHandler*>(GetComponent<ToolMenuHandler>())) menu->SetShowPatchChecked(shown);
  if (RadialMenuComponent* radial = GetComponent<RadialMenuComponent>()) {
    radial->SetSectionIcon(RadialSection::Down, shown ? patchOffIcon : patchOnIcon);
    radial->SetSectionLabel(RadialSection::Down, shown ? "Hide Raw Data Patch" : "Show Raw Data Patch");
  }
}

// Changes only the setting and its displays; cuts already made stay until Update applies the next
// one with the trigger down.
void CutPlane::ToggleSlabClipping() {
  const bool right = tool != nullptr && tool->rightHand;
  const bool on = !HandBool("useSlabClipping", right);
  SaveBool(Hand("useSlabClipping", right), on);
  if (auto* menu = dynamic_cast<CutPlaneToolMenuHandler*>(GetComponent<ToolMenuHandler>()))
    menu->SetSlabClippingChecked(on);
  UpdateSlabSection(on);
}

// The section shows what selecting it will do, not the present state: with slab clipping on it
// offers plane cuts.
void CutPlane::UpdateSlabSection(bool on) {
  if (RadialMenuComponent* radial = GetComponent<RadialMenuComponent>()) {
    radial->SetSectionIcon(RadialSection::Right, on ? slabOffIcon : slabOnIcon);
    radial->SetSectionLabel(RadialSection::Right, on ? "Use Plane Cuts" : "Use Slab Clipping");
  }
}

// The leading :: is needed to reach the free function; the bare name would find this member, which
// takes no argument.
void CutPlane::RefreshWorldStateKeyFrame() { ::RefreshWorldStateKeyFrame(tool != nullptr ? tool->core : nullptr); }
