/*
 * Lets one or two controllers move and turn the main project, the attached project or their
 * surface sets, and scale them with two hands. OnPress chooses the target and records the
 * controller's frame and the target's transform; Update then derives the new transform from these
 * starts and the present pose, and OnUnpress ends the grab. The starts, the two-hand values and
 * the flags that narrow a grab to one project lie in one static struct used by the tools of both
 * hands, while grab state, grab frames and new transforms belong to each tool. A press or release
 * replaces the shared starts, so frames that refer to them have to be captured again with them.
 */
#include "toolchain/components/transformationtool/transformationtool.h"

#include <cmath>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/octree/itransformation.h"
#include "keyframes/keyframemanager.h"
#include "misc/logging.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "screensaver/screensaver.h"
#include "toolchain/components/defaulttooldevices.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/components/toolsupport.h"
#include "toolchain/components/transformationtool/surfacetouch.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "vfframework/vfvr/vrtrackeddevice.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"

namespace {

using IController = VF::VR::IController;
using ControllerPtr = ToolComponent::ControllerPtr;

// Travel since the last tick, measured after the world transform, that triggers the next vibration
// during a grab.
constexpr float k_tickTravel = 0.05f;
constexpr float k_tickStrength = 0.5f;
// Hands that start closer than this give no scale to divide by.
constexpr float k_minStartDistance = 1e-6f;
// The box colour of a project while the grab is narrowed to it. When both are grabbed together,
// both boxes have the other colour.
const glm::ivec4 k_grabbedBox(222, 180, 87, 255);
const glm::ivec4 k_otherBox(76, 157, 189, 100);

// One instance for all tools of this kind. Constructing another tool resets its flags and point
// pairs for the existing ones too.
TransformationTool::Shared s_shared;

bool FiniteMatrix(const glm::mat4& m) { return IsFiniteMatrix(m); }

// A transform that may be given to a target: every element a number and
// an inverse that is one too. Hands that meet in a two-hand grab scale by
// 0, and a placement of scale 0 decomposes into no rotation at all.
bool Placeable(const glm::mat4& m) {
  if (!IsFiniteMatrix(m)) return false;
  // The determinant is the volume factor, so a uniform scale below about 1e-10 is refused: its
  // cube falls under 1e-30.
  const float det = glm::determinant(glm::mat3(m));
  return std::isfinite(det) && std::fabs(det) > 1e-30f && IsFiniteMatrix(glm::inverse(m));
}

// Asks the mesh manager, whereas GrabbedSurface asks the surface set for its highlighted mesh. The
// two can differ, so a selection may exist without a surface to move.
bool Selected(const VoxelProject* project) {
  const MeshManager* manager = project != nullptr ? project->GetMeshManager() : nullptr;
  return manager != nullptr && manager->GetSelectedMesh() != nullptr;
}

// The returned pointer does not keep the set alive; use it within the call and do not store it.
MeshSet* MeshesOf(const VoxelProject* project) {
  return project != nullptr ? project->GetMeshSetPtr().get() : nullptr;
}

// The surface a grab moves: the first one of the set whose selected flag
// (its highlight) is set.
std::shared_ptr<SurfaceMesh> GrabbedSurface(const VoxelProject* project) {
  const MeshSet* meshes = MeshesOf(project);
  return meshes != nullptr ? meshes->GetHighlightedMesh() : nullptr;
}

bool SurfacesOnly(const BaseProject* project) { return project != nullptr && project->GetMoveMeshOnly(); }

// The transform of what a grab of the project moves, by the precedence of
// surface, surface set and placement.
glm::mat4 TargetTransform(VoxelProject* project) {
  // Expects a project from GetProjects, which has made sure that a transformation exists. The
  // identity for a null project is only a neutral value.
  if (project == nullptr) return glm::mat4(1.0f);
  const MeshSet* meshes = MeshesOf(project);
  if (SurfacesOnly(project) && meshes != nullptr) {
    const std::shared_ptr<SurfaceMesh> surface = Selected(project) ? GrabbedSurface(project) : nullptr;
    // A surface's target is the set's transform times its own, which ApplySurface takes apart
    // again. With the set shifted by 2 and the surface by 3 the target is 5; moved to 7, the
    // surface gets 5 of its own.
    return surface != nullptr ? meshes->GetTransform() * surface->GetTransform() : meshes->GetTransform();
  }
  return project->GetTransformation()->GetLocalMatrix();
}

glm::mat4 MeshSetTransform(const VoxelProject* project) {
  const MeshSet* meshes = MeshesOf(project);
  return meshes != nullptr ? meshes->GetTransform() : glm::mat4(1.0f);
}

bool NarrationPlaying(const Core* core) {
  const NarrationPlayer* narration = core != nullptr ? core->GetNarrationPlayer() : nullptr;
  return narration != nullptr && narration->GetState() == NarrationPlayer::Playing;
}

// Surface sets live in the project's model coordinates (its matrix without
// the voxel scale): a grab of surfaces works there, so that an anisotropic
// voxel size neither skews the hand's path nor the two-hand scale.
glm::vec3 ToMeshSetSpace(const ITransformation& t, const glm::vec3& room) {
  return glm::vec3(t.GetInverseMatrix() * glm::vec4(room, 1.0f));
}

bool IsPressed(const ControllerPtr& controller, int button) { return IsControllerButtonPressed(controller.get(), button); }

}  // namespace

// The projects as they are at the time of the call. If main is null, only mainBase may be set; if
// main is set, neither transformation pointer is null.
struct TransformationTool::Projects {
  BaseProject* mainBase = nullptr;
  VoxelProject* main = nullptr;
  VoxelProject* attached = nullptr;
  // The attached project's transformation, the main one's without it.
  ITransformation* mainT = nullptr;
  // Equals mainT when there is no second project, so both grab frames can be computed without a
  // null test. Whether there is a second project is told by attached alone.
  ITransformation* attachedT = nullptr;
  // One project in surfaces-only mode is enough to switch pointer mapping, boxes and the applying
  // of transforms to surfaces for the whole grab.
  bool anySurfacesOnly() const { return SurfacesOnly(main) || SurfacesOnly(attached); }
};

TransformationTool::Shared& TransformationTool::SharedState() { return s_shared; }

TransformationTool::TransformationTool(Tool* owner) : ToolComponent(owner) {
  s_shared.secondPointNext = false;
  s_shared.otherHandPresent = true;
  s_shared.mainOnly = false;
  s_shared.attachedOnly = false;
  s_shared.projectLock = false;
  s_shared.surfacesOnly = false;
  s_shared.menuRefresh = {false, false};
  // The list begins with one pending pair. The last entry is the one still being placed, which is
  // why PreparedPairs drops it.
  s_shared.pointPairs.assign(1, PointPair{});
}

TransformationTool::~TransformationTool() = default;

TransformationTool::Projects TransformationTool::GetProjects() const {
  Projects p;
  if (tool == nullptr || tool->core == nullptr) return p;
  p.mainBase = tool->core->GetProject();
  p.main = BaseProject::ToVoxelProject(p.mainBase);
  // A main project without a transformation counts as none, so callers need to test main only
  // before they use mainT and attachedT.
  if (p.main == nullptr || p.main->GetTransformation() == nullptr) {
    p.main = nullptr;
    return p;
  }
  p.attached = tool->core->GetAttachedProject();
  if (p.attached != nullptr && p.attached->GetTransformation() == nullptr) p.attached = nullptr;
  p.mainT = p.main->GetTransformation();
  p.attachedT = p.attached != nullptr ? p.attached->GetTransformation() : p.mainT;
  return p;
}

// A missing controller counts as not finite, so a caller that passes this test may also
// dereference the pointer.
bool TransformationTool::Finite(const ControllerPtr& controller) const {
  return controller && IsFinitePoint(controller->GetPosition()) && FiniteMatrix(controller->GetOrientation());
}

TransformationTool::ControllerPtr TransformationTool::OtherController() const {
  const DefaultToolDevices* devices = GetComponent<DefaultToolDevices>();
  if (devices == nullptr || tool == nullptr) return nullptr;
  const ControllerPtr right = devices->GetRightController();
  const ControllerPtr left = devices->GetLeftController();
  // A tool that is not on the right controller gets the right one as its partner, even if its own
  // controller is unknown.
  return tool->controller == right ? left : right;
}

// Null if the other hand has no active tool, if that tool is this very one, or if it carries no
// TransformationTool. A non-null result is thus a different instance, whose members may be read
// and changed from here.
TransformationTool* TransformationTool::OtherHandTool(const ControllerPtr& other) const {
  if (!other || tool == nullptr) return nullptr;
  const std::shared_ptr<Toolchain> chain = tool->toolchain.lock();
  const std::shared_ptr<Tool> active = chain ? chain->GetActiveTool(other) : nullptr;
  if (!active || active.get() == tool) return nullptr;
  return active->GetComponent<TransformationTool>();
}

namespace {
// Whether the other hand re-captures its grab frames when this hand's grab
// starts or ends: it holds nothing, the same, or one of both against both.
bool Recaptures(std::int32_t mine, std::int32_t theirs) {
  // States 1 and 2 are the two projects and 3 is both. So 3 against 1 recaptures, while 1 against
  // 2 does not, since those hands hold different targets.
  return theirs == 0 || theirs == mine || (theirs == 3 && (mine == 1 || mine == 2)) ||
         ((theirs == 1 || theirs == 2) && mine == 3);
}

// The controller's pose as a matrix in the space where the target's transform is applied. Frames
// at grab start and now must be built with the same surfacesOnly value, or their difference would
// mix two spaces.
glm::mat4 GrabFrame(const ITransformation& t, const glm::vec3& position, const glm::mat3& orientation,
                    bool surfacesOnly) {
  glm::mat4 frame(1.0f);
  glm::mat3 rotation;
  if (surfacesOnly) {
    // Surface sets turn along with the project, so the project's own rotation is removed as well
    // as the room's. The transpose serves as the inverse of a rotation.
    rotation = glm::transpose(glm::mat3(t.GetRoomRotation() * t.GetRotation())) * orientation;
    frame[3] = glm::vec4(ToMeshSetSpace(t, position), 1.0f);
  } else {
    // A placement is expressed inside the room transform, so only the room's rotation is taken out
    // and the project's own stays in the target.
    rotation = glm::transpose(glm::mat3(t.GetRoomRotation())) * orientation;
    frame[3] = glm::vec4(t.RoomToLocal(position), 1.0f);
  }
  for (int c = 0; c < 3; ++c) frame[c] = glm::vec4(rotation[c], 0.0f);
  return frame;
}
}  // namespace

void TransformationTool::CaptureGrabFrames(const ControllerPtr& controller) {
  const Projects p = GetProjects();
  // With a pose that is no number the previous frames remain as they are.
  if (p.main == nullptr || !Finite(controller)) return;
  const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
  const glm::vec3 position = world != nullptr ? world->TransformPoint(controller->GetPosition()) : controller->GetPosition();
  const glm::mat3 orientation(world != nullptr ? world->ToWorld(controller->GetOrientation()) : controller->GetOrientation());
  m_grabFrameMain = GrabFrame(*p.mainT, position, orientation, SurfacesOnly(p.main));
  // Without a second project the main project's mode is used, which together with attachedT being
  // mainT makes both frames equal.
  const bool attachedSurfaces = p.attached != nullptr ? SurfacesOnly(p.attached) : SurfacesOnly(p.main);
  m_grabFrameAttached = GrabFrame(*p.attachedT, position, orientation, attachedSurfaces);
}

std::pair<glm::vec3, glm::vec3> TransformationTool::GetPointerTipsInTarget(bool attached) const {
  const Projects p = GetProjects();
  if (p.main == nullptr) return {glm::vec3(0.0f), glm::vec3(0.0f)};
  const DefaultToolDevices* devices = GetComponent<DefaultToolDevices>();
  // The right hand comes first whichever tool asks. Both tools compare against one stored start
  // direction, and an order by caller would reverse it for one of them.
  ControllerPtr first = devices != nullptr ? devices->GetRightController() : tool->controller;
  ControllerPtr second = devices != nullptr ? devices->GetLeftController() : nullptr;
  if (!first) first = second ? second : tool->controller;
  // With a single controller both tips are equal, so the direction between them is zero and no
  // turn results.
  if (!second) second = first;
  // The plain pointer tip: the same point at grab start and every frame,
  // so only the pivot of a two-hand turn and scale depends on it.
  const ITransformation& t = attached ? *p.attachedT : *p.mainT;
  const bool data = p.anySurfacesOnly();
  auto map = [&](const ControllerPtr& c) {
    const glm::vec3 tip = GetPointerTip(c);
    return data ? ToMeshSetSpace(t, tip) : t.RoomToLocal(tip);
  };
  return {map(first), map(second)};
}

bool TransformationTool::IsInsideProjectBox(const glm::vec3& point, const ITransformation& transformation,
                                            float margin) {
  const glm::vec3 p = transformation.RoomToVoxel(point);
  const std::pair<glm::vec3, glm::vec3> box = transformation.GetBoundingBox();
  // The margin is given in room units and the test runs in voxels: a margin of 0.1 at scale 0.5
  // becomes 0.2 voxels.
  const float m = margin / transformation.GetScale();
  for (int axis = 0; axis < 3; ++axis) {
    // The comparisons are strict, so with margin 0 a point exactly on a face is outside. A
    // coordinate that is no number fails both comparisons and is outside too.
    if (!(box.first[axis] < p[axis] + m && box.second[axis] > p[axis] - m)) return false;
  }
  return true;
}

// Touching one surface grabs the whole set, hence the set's transform as the start. If nothing is
// touched, state, starts and flags stay as the caller left them.
bool TransformationTool::GrabTouchedSurfaces(bool attached, const ControllerPtr& controller) {
  const Projects p = GetProjects();
  VoxelProject* project = attached ? p.attached : p.main;
  const MeshSet* meshes = MeshesOf(project);
  if (meshes == nullptr || !Finite(controller)) return false;
  const glm::vec3 tip = GetPointerTip(controller);
  for (const std::shared_ptr<SurfaceMesh>& surface : meshes->GetMeshes()) {
    if (!SurfaceTouch::Touches(*meshes, surface, tip)) continue;
    if (attached) {
      s_shared.startAttached = meshes->GetTransform();
      m_grabState = k_attached;
      s_shared.attachedOnly = true;
    } else {
      s_shared.startMain = meshes->GetTransform();
      m_grabState = k_main;
      s_shared.mainOnly = true;
    }
    return true;
  }
  return false;
}

// The order of the branches is the precedence, so a later one may rely on the failed tests before
// it. Each branch sets both starts, also for the project that is not grabbed. The only-flags are
// set here but not cleared; that is left to ReleaseFlags.
void TransformationTool::ChooseTarget(const Projects& p, const ControllerPtr& controller) {
  VoxelProject* m = p.main;
  VoxelProject* a = p.attached;
  const bool mSo = SurfacesOnly(m);
  const bool mSel = mSo && Selected(m);
  const bool aSo = SurfacesOnly(a);
  const bool aSel = aSo && Selected(a);
  Shared& s = s_shared;
  if (a == nullptr) {
    // Rows 1-3: the surface, the set or the placement of the main project.
    s.startMain = TargetTransform(m);
    s.startAttached = s.startMain;
    m_grabState = k_main;
  } else if (aSel) {
    // Rows 4 and 5: the attached selection wins over any main target.
    s.startMain = TargetTransform(m);
    s.startAttached = TargetTransform(a);
    m_grabState = k_attached;
  } else if (mSo && !mSel && aSo) {
    // The grab first takes both sets, because the touch tests below change the state only when
    // they succeed.
    s.startMain = MeshSetTransform(m);
    s.startAttached = MeshSetTransform(a);
    m_grabState = k_both;
    // Row 6: a touched surface of either set narrows the grab to that set
    // (the attached one last, so it wins when both are touched).
    GrabTouchedSurfaces(false, controller);
    GrabTouchedSurfaces(true, controller);
  } else if (!mSo && aSo) {
    // Row 7: the main project is placed whole and the attached one offers its surfaces, so the
    // grab goes to the attached set.
    s.startAttached = MeshSetTransform(a);
    s.startMain = TargetTransform(m);
    m_grabState = k_attached;
  } else if (mSel) {
    // Rows 8 and 10.
    s.startMain = TargetTransform(m);
    s.startAttached = TargetTransform(a);
    m_grabState = k_main;
  } else if (mSo) {
    // Row 9: the attached project is placed whole and is not moved by
    // this grab, so its start is its own placement, never a stale one.
    GrabTouchedSurfaces(false, controller);
    // The state is main with or without a touch; a touch only adds the mainOnly flag.
    s.startMain = MeshSetTransform(m);
    s.startAttached = TargetTransform(a);
    m_grabState = k_main;
  } else {
    // Row 11: the boxes decide, unless the projects are locked together.
    s.startMain = TargetTransform(m);
    s.startAttached = TargetTransform(a);
    const glm::vec3 tip = GetPointerTip(controller);
    // The main box is tested first and wins where the boxes overlap. A tip in neither box grabs
    // both projects, as the lock does.
    if (!s.projectLock && IsInsideProjectBox(tip, *p.mainT, 0.0f)) {
      m_grabState = k_main;
      s.mainOnly = true;
    } else if (!s.projectLock && IsInsideProjectBox(tip, *p.attachedT, 0.0f)) {
      m_grabState = k_attached;
      s.attachedOnly = true;
    } else {
      m_grabState = k_both;
    }
  }
  // Taken last, because the touch tests may have replaced a start. The two-hand code relies on
  // each inverse matching its start.
  s.startMainInverse = glm::inverse(s.startMain);
  s.startAttachedInverse = glm::inverse(s.startAttached);
}

// Uses the same target rule as a press, but leaves the grab state and the flags untouched.
void TransformationTool::RereadStarts(const Projects& p) const {
  s_shared.startMain = TargetTransform(p.main);
  s_shared.startAttached = p.attached != nullptr ? TargetTransform(p.attached) : s_shared.startMain;
  s_shared.startMainInverse = glm::inverse(s_shared.startMain);
  s_shared.startAttachedInverse = glm::inverse(s_shared.startAttached);
}

void TransformationTool::StoreTwoHandStart(const std::pair<glm::vec3, glm::vec3>& points) const {
  const glm::vec3 a = points.first;
  const glm::vec3 b = points.second;
  s_shared.twoHandDirectionMain = glm::vec3(s_shared.startMainInverse * glm::vec4(a - b, 0.0f));
  // The sum of two points has w = 2, so the translation counts twice before the halving. Tips at 1
  // and 3 under a translation of 10 give (4 + 20) / 2 = 12, the midpoint 2 moved by 10. The
  // difference above has w = 0 and takes no translation.
  s_shared.twoHandMidpointMain = 0.5f * glm::vec3(s_shared.startMainInverse * glm::vec4(a + b, 2.0f));
  s_shared.twoHandDirectionAttached = glm::vec3(s_shared.startAttachedInverse * glm::vec4(a - b, 0.0f));
  s_shared.twoHandMidpointAttached = 0.5f * glm::vec3(s_shared.startAttachedInverse * glm::vec4(a + b, 2.0f));
}

// True makes OnPress report the touchpad press as handled. Each hand has its own setting, and
// capturing key frames counts only while a narration is playing.
bool TransformationTool::HoldsTeleportBack(const ControllerPtr& controller) const {
  if (!controller || GetProjects().main == nullptr) return false;
  const Core* core = tool->core;
  const bool allowed = ConfigManager::GetBoolVariable(controller->IsRightHand() ? "primaryTeleport" : "secondaryTeleport");
  const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  const bool capturing = keyFrames != nullptr && keyFrames->GetIsCapturing() && NarrationPlaying(core);
  const ScreenSaver* saver = core->GetScreenSaver();
  const bool exhibit = saver != nullptr && saver->GetIsExhibitMode();
  return !allowed || capturing || exhibit;
}

bool TransformationTool::OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  const Projects p = GetProjects();
  if (p.main == nullptr || !controller) return false;
  Core* core = tool->core;
  // Tested before the point set mode, so the teleport rule holds in that mode too.
  if (button == IController::Touchpad) return HoldsTeleportBack(controller);
  if (button == IController::Trigger && m_pointSetMode != 0) {
    PlacePoint(controller);
    return true;
  }
  if (button != IController::Trigger && button != IController::Grip) return false;
  if (m_pointSetMode != 0) return false;
  // The press is used up, but no grab begins from a pose that is no number.
  if (!Finite(controller)) return true;

  const bool attachedFrame = p.attached != nullptr && SurfacesOnly(p.attached) &&
                             (!SurfacesOnly(p.main) || Selected(p.attached));
  // Both targets get their two-hand start from this one pair of tips, so a single space has to be
  // chosen for it.
  const std::pair<glm::vec3, glm::vec3> points = GetPointerTipsInTarget(attachedFrame);
  // Frame and start transform have to come from the same moment: an unmoved hand then yields the
  // identity as its movement, and the target stays where it is.
  CaptureGrabFrames(controller);
  ChooseTarget(p, controller);
  m_grabButton = button;
  s_shared.warnedUnplaceable = false;
  if (const VF::VRWorldTransform* world = core->GetVRWorldTransform())
    m_lastTickPosition = world->TransformPoint(controller->GetPosition());

  if (TransformationTool* theirs = OtherHandTool(other)) {
    // ChooseTarget has just replaced the starts with the present transforms. If the other hand had
    // moved a shared target by 2, that is now part of the start, and its old frame would add the 2
    // once more.
    if (Recaptures(m_grabState, theirs->m_grabState)) theirs->CaptureGrabFrames(other);
  }
  // Needs the inverses that ChooseTarget computed, so it cannot run earlier.
  StoreTwoHandStart(points);
  if (button == IController::Trigger && NarrationPlaying(core)) core->GetNarrationPlayer()->PausePlaying();
  return true;
}

// A release can only drop the flags, never set one. A flag survives as long as the other hand
// still justifies it.
void TransformationTool::ReleaseFlags(const Projects& p, const ControllerPtr& other) const {
  Shared& s = s_shared;
  TransformationTool* theirs = OtherHandTool(other);
  // For placements the other hand must hold its trigger; a grab by the grip does not keep a flag.
  const bool holding = theirs != nullptr && theirs->m_grabState != k_none && IsPressed(other, IController::Trigger);
  if (!p.anySurfacesOnly()) {
    const glm::vec3 tip = other ? GetPointerTip(other) : glm::vec3(0.0f);
    const bool inMain = holding && !s.projectLock && IsInsideProjectBox(tip, *p.mainT, 0.0f);
    const bool inAttached = holding && !s.projectLock && p.attached != nullptr &&
                            IsInsideProjectBox(tip, *p.attachedT, 0.0f);
    s.mainOnly = s.mainOnly && inMain;
    s.attachedOnly = s.attachedOnly && inAttached;
    return;
  }
  if (theirs == nullptr || theirs->m_grabState == k_none) {
    s.mainOnly = false;
    s.attachedOnly = false;
    return;
  }
  // For surfaces the other hand's grab state decides instead of the boxes, since a set may be
  // grabbed without pointing into a box.
  s.mainOnly = s.mainOnly && theirs->m_grabState == k_main;
  s.attachedOnly = s.attachedOnly && theirs->m_grabState == k_attached;
}

bool TransformationTool::OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button) {
  const Projects p = GetProjects();
  if (p.main == nullptr) return false;
  if (m_pointSetMode != 0) {
    // In point set mode a release has no grab to end and only stops the hovering.
    m_pointHovered = false;
    return true;
  }
  if (button != IController::Trigger && button != IController::Grip) return false;

  // Whoever still holds continues from the present pose without a jump.
  RereadStarts(p);
  // This and the recapture below must come before m_grabState is cleared: the recapture compares
  // the state this hand is giving up with the other one's.
  ReleaseFlags(p, other);
  if (TransformationTool* theirs = OtherHandTool(other)) {
    if (Recaptures(m_grabState, theirs->m_grabState)) theirs->CaptureGrabFrames(other);
  }
  if (m_grabState != k_none) m_grabFrameMain = glm::mat4(1.0f);
  m_grabState = k_none;
  m_grabButton = 0;
  RefreshWorldStateKeyFrame(tool->core);
  ShowBoxes(p, controller);
  return true;
}

// ---------------------------------------------------------------------------
// Every frame

bool TransformationTool::ComputeOneHandTransforms(const ControllerPtr& controller) {
  const Projects p = GetProjects();
  if (!controller || p.main == nullptr || m_grabState == k_none) return false;
  // A pose that is no number moves nothing and gives no tick.
  if (!Finite(controller)) return false;
  const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
  const glm::vec3 position = world != nullptr ? world->TransformPoint(controller->GetPosition()) : controller->GetPosition();
  // The distance counts from the last tick, not from the last frame, so slow movement adds up: a
  // hand moving 0.02 per frame ticks in the third frame.
  if (glm::distance(position, m_lastTickPosition) > k_tickTravel) {
    m_lastTickPosition = position;
    controller->SetVibration(k_tickStrength, 0);
  }
  const glm::mat3 orientation(world != nullptr ? world->ToWorld(controller->GetOrientation()) : controller->GetOrientation());
  const glm::mat4 fm = GrabFrame(*p.mainT, position, orientation, SurfacesOnly(p.main));
  const bool attachedSurfaces = p.attached != nullptr ? SurfacesOnly(p.attached) : SurfacesOnly(p.main);
  const glm::mat4 fa = GrabFrame(*p.attachedT, position, orientation, attachedSurfaces);
  // The hand's movement since the grab start, applied to the start transform. A hand that went
  // from 1 to 3 carries an object from 10 to 12. Starting from the grab each time keeps rounding
  // errors from piling up.
  m_newTransformMain = fm * glm::inverse(m_grabFrameMain) * s_shared.startMain;
  m_newTransformAttached = fa * glm::inverse(m_grabFrameAttached) * s_shared.startAttached;
  return true;
}

// While a narration plays, the project moves without being marked as changed.
void TransformationTool::MarkDirty(BaseProject* project) const {
  if (project != nullptr && !NarrationPlaying(tool->core)) project->SetIsTransformationDirty(true);
}

void TransformationTool::ApplySurface(VoxelProject* voxels, const std::shared_ptr<SurfaceMesh>& surface,
                                      const glm::mat4& n) {
  MeshSet* meshes = MeshesOf(voxels);
  if (meshes == nullptr || surface == nullptr) return;
  // n includes the set's transform, but the surface stores only its own part, so the set's part is
  // divided out.
  const glm::mat4 own = glm::inverse(meshes->GetTransform()) * n;
  // The own part is tested separately, since a set transform without a usable inverse spoils it
  // even when n is fine.
  if (!Placeable(n) || !Placeable(own)) return;
  surface->SetTransform(own);
  // The surface, the set's entry under its name and the multiplayer client all receive the same
  // matrix, relative to the set.
  meshes->SetMeshTransform(own, surface->GetName());
  if (MultiplayerClient* client = tool->core->GetMultiplayerClient()) client->UpdateMeshTransforms(surface->GetName(), own);
  meshes->MarkTransformChanged();
}

// project and voxels are the same project under two types. surfaceAllowed is false where the whole
// set is meant even though a surface is selected.
void TransformationTool::ApplyTarget(BaseProject* project, VoxelProject* voxels, const glm::mat4& n,
                                     bool surfaceAllowed) {
  if (voxels == nullptr) return;
  if (!Placeable(n)) {
    // The object keeps its pose; the user hears of it once per grab.
    if (!s_shared.warnedUnplaceable) {
      Print(1, "Transformation tool: the new placement of \"%s\" is no number or has no size; the object keeps its pose",
            voxels->GetProjectName().c_str());
      // The flag is shared by both hands and reset by the next press that starts a grab.
      s_shared.warnedUnplaceable = true;
    }
    return;
  }
  const Projects p = GetProjects();
  // With any project in surfaces-only mode this method returns without touching a placement, even
  // if voxels has no surface set.
  if (p.anySurfacesOnly()) {
    const std::shared_ptr<SurfaceMesh> surface = surfaceAllowed && Selected(voxels) ? GrabbedSurface(voxels) : nullptr;
    if (surface != nullptr) {
      ApplySurface(voxels, surface, n);
      return;
    }
    if (MeshSet* meshes = MeshesOf(voxels)) {
      meshes->SetTransform(n);
      meshes->UpdateCutPlanes();
      meshes->MarkTransformChanged();
    }
    return;
  }
  voxels->GetTransformation()->SetLocalMatrix(n);
  MarkDirty(project);
}

void TransformationTool::ApplyToMeshSet(bool attached) {
  const Projects p = GetProjects();
  VoxelProject* project = attached ? p.attached : tool->core->GetCurrentProject();
  MeshSet* meshes = MeshesOf(project);
  const glm::mat4& n = attached ? m_newTransformAttached : m_newTransformMain;
  // Unlike ApplyTarget, this skips an unusable matrix without a message.
  if (meshes == nullptr || !Placeable(n)) return;
  meshes->SetTransform(n);
  meshes->MarkTransformChanged();
}

// Computes the new transform from the values stored at grab start, not from the previous frame.
// Both hands' tools may therefore run it in the same frame without doubling the movement.
void TransformationTool::ComputeTwoHand(const Projects& p, std::int32_t target, const TransformationTool& other) {
  const Shared& s = s_shared;
  const bool so = p.anySurfacesOnly();
  auto transformFor = [&](bool attached, const std::pair<glm::vec3, glm::vec3>& points) {
    const glm::mat4& start = attached ? s.startAttached : s.startMain;
    const glm::mat4& startInverse = attached ? s.startAttachedInverse : s.startMainInverse;
    const glm::vec3 d0 = attached ? s.twoHandDirectionAttached : s.twoHandDirectionMain;
    const glm::vec3 m0 = attached ? s.twoHandMidpointAttached : s.twoHandMidpointMain;
    const glm::vec3 d1(startInverse * glm::vec4(points.first - points.second, 0.0f));
    // Points are brought into the start transform's own space as in StoreTwoHandStart, so they can
    // be compared with the stored midpoint and direction.
    const glm::vec3 m1 = 0.5f * glm::vec3(startInverse * glm::vec4(points.first + points.second, 2.0f));
    glm::quat q(1.0f + glm::dot(d0, d1), glm::cross(d0, d1));
    const float length = glm::length(q);
    // Dividing by a length of zero or one that is not finite would put NaN into every element, so
    // such a frame gets no turn.
    q = length > 0.0f && std::isfinite(length) ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    // Half of q's turn is used: 40 degrees become 20.
    const glm::quat half = glm::slerp(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), q, 0.5f);
    // The distance of the hands now over the one at grab start.
    const bool attachedFrames = target == k_attached;
    const glm::vec3 startThis(attachedFrames ? m_grabFrameAttached[3] : m_grabFrameMain[3]);
    const glm::vec3 startOther(attachedFrames ? other.m_grabFrameAttached[3] : other.m_grabFrameMain[3]);
    const float startDistance = glm::distance(startThis, startOther);
    const VF::VRWorldTransform* world = tool->core->GetVRWorldTransform();
    glm::vec3 c1 = tool->controller->GetPosition();
    glm::vec3 c2 = other.tool->controller->GetPosition();
    // The start distance of a surface grab was measured in mesh set space, so the present
    // positions take the same way.
    if (so) {
      const ITransformation& t = target == k_attached ? *p.attachedT : *p.mainT;
      if (world != nullptr) {
        c1 = world->TransformPoint(c1);
        c2 = world->TransformPoint(c2);
      }
      c1 = ToMeshSetSpace(t, c1);
      c2 = ToMeshSetSpace(t, c2);
    }
    // Hands that were 0.4 apart and are now 0.6 apart scale by 1.5.
    const float scale = startDistance < k_minStartDistance ? 1.0f : glm::distance(c1, c2) / startDistance;
    // Read from the right: the start midpoint goes to the origin, is scaled and turned there, and
    // then moves to the present midpoint. The point between the hands thus stays between them. The
    // start comes last because all of this happens in its own space.
    return start * glm::translate(glm::mat4(1.0f), m1) * glm::mat4_cast(half) *
           glm::scale(glm::mat4(1.0f), glm::vec3(scale)) * glm::translate(glm::mat4(1.0f), -m0);
  };

  if (target == k_main) {
    ApplyTarget(p.mainBase, p.main, transformFor(false, GetPointerTipsInTarget(false)), true);
  } else if (target == k_attached) {
    if (p.attached != nullptr) ApplyTarget(p.attached, p.attached, transformFor(true, GetPointerTipsInTarget(true)), true);
  } else {
    // Both targets use tips in the main project's space, as at the press: a grab of both never
    // chooses the attached frame there.
    const std::pair<glm::vec3, glm::vec3> points = GetPointerTipsInTarget(false);
    ApplyTarget(p.mainBase, p.main, transformFor(false, points), false);
    if (p.attached != nullptr) ApplyTarget(p.attached, p.attached, transformFor(true, points), false);
  }
}

// Which project moves is decided by the only-flags and the selections, not by m_grabState, which
// has merely let the transforms be computed.
void TransformationTool::ApplyOneHand(const Projects& p) {
  const Shared& s = s_shared;
  VoxelProject* m = p.main;
  VoxelProject* a = p.attached;
  if (p.anySurfacesOnly()) {
    // A selection counts only in surfaces-only mode: a project placed whole
    // started from its placement, which is no transform for its surface.
    const bool mSel = SurfacesOnly(m) && Selected(m) && GrabbedSurface(m) != nullptr;
    const bool aSel = SurfacesOnly(a) && Selected(a) && GrabbedSurface(a) != nullptr;
    if (mSel) {
      // A selected surface goes before its set, so the set branches below are skipped when the
      // main project has one.
      ApplySurface(m, GrabbedSurface(m), m_newTransformMain);
    } else if (a == nullptr) {
      ApplyToMeshSet(false);
      return;
    } else if (!aSel && s.mainOnly) {
      ApplyTarget(p.mainBase, m, m_newTransformMain, false);
    }
    if (a == nullptr) return;
    if (aSel) {
      ApplySurface(a, GrabbedSurface(a), m_newTransformAttached);
    } else if (!mSel && s.attachedOnly) {
      ApplyTarget(a, a, m_newTransformAttached, false);
    } else if (!s.mainOnly && !s.attachedOnly && !mSel) {
      // Only the surfaces of a project in surfaces-only mode move: a
      // project placed whole keeps its surface set where it is.
      if (SurfacesOnly(m)) ApplyToMeshSet(false);
      if (SurfacesOnly(a)) ApplyToMeshSet(true);
    }
    return;
  }
  // With mainOnly just the first call runs, with attachedOnly and a second project just the
  // second, and with neither flag both projects follow the same hand movement.
  if (a == nullptr || !s.attachedOnly) ApplyTarget(p.mainBase, m, m_newTransformMain, false);
  if (a != nullptr && !s.mainOnly) ApplyTarget(a, a, m_newTransformAttached, false);
}

// Expects p.main to be set. With the bounding box setting on, the boxes show what is grabbed;
// otherwise the tool's own highlight does.
void TransformationTool::ShowBoxes(const Projects& p, const ControllerPtr& controller) {
  const Shared& s = s_shared;
  if (ConfigManager::GetBoolVariable("showBoundingBox")) {
    const bool enabled = !p.anySurfacesOnly() && m_pointSetMode != 2;
    p.main->SetBoundingBoxEnabled(enabled, s.mainOnly ? k_grabbedBox : k_otherBox);
    if (p.attached != nullptr) p.attached->SetBoundingBoxEnabled(enabled, s.attachedOnly ? k_grabbedBox : k_otherBox);
    return;
  }
  DefaultToolScene* scene = GetComponent<DefaultToolScene>();
  const bool held = IsPressed(controller, IController::Trigger);
  if (scene == nullptr) return;
  if (!held) {
    scene->SetHighlighted(false);
  } else if (s.mainOnly || (p.attached != nullptr && s.attachedOnly)) {
    // A trigger held without a narrowed grab leaves the highlight as it was.
    scene->SetHighlighted(true);
  }
}

void TransformationTool::Update(float) {
  if (tool == nullptr || tool->core == nullptr) return;
  Core* core = tool->core;
  const std::int32_t user = UpdatePointerAndMirrorMode();
  DefaultToolScene* scene = GetComponent<DefaultToolScene>();
  const Projects p = GetProjects();
  if (p.main == nullptr) {
    DrawRemote(user);
    if (scene != nullptr) scene->SetIndicatorVisible(false);
    return;
  }
  if (scene != nullptr) scene->SetIndicatorVisible(p.anySurfacesOnly());

  const ControllerPtr controller = tool->controller;
  // Computed even when two hands hold, because with one project in each hand the other tool reads
  // this tool's new transforms.
  const bool moved = ComputeOneHandTransforms(controller);

  const ControllerPtr other = OtherController();
  TransformationTool* theirs = OtherHandTool(other);
  bool oneHand = true;
  if (theirs == nullptr) {
    s_shared.otherHandPresent = false;
  } else {
    s_shared.otherHandPresent = true;
    const std::int32_t v = m_grabState;
    const std::int32_t w = theirs->m_grabState;
    if (v != 0 && v == w) {
      // If either pose is no number, the frame is skipped altogether; falling back to one hand
      // would make the object jump.
      if (Finite(controller) && Finite(other)) ComputeTwoHand(p, v, *theirs);
      oneHand = false;
    } else if ((v == 1 && w == 2) || (v == 2 && w == 1)) {
      const TransformationTool& mainHand = v == 1 ? *this : *theirs;
      const TransformationTool& attachedHand = v == 2 ? *this : *theirs;
      // Each hand holds a different project, and either tool applies both, taking the partner's
      // transform from the partner's members.
      ApplyTarget(p.mainBase, p.main, mainHand.m_newTransformMain, true);
      if (p.attached != nullptr) ApplyTarget(p.attached, p.attached, attachedHand.m_newTransformAttached, true);
      oneHand = false;
    } else if (v != 0 && w != 0) {
      // One hand holds both projects and the other a single one: the hand with both gives way and
      // narrows to that one. Nothing is applied in this frame, and the next one finds equal states
      // and uses both hands.
      if (w != 3) m_grabState = w;
      oneHand = false;
    }
  }
  if (oneHand && moved) ApplyOneHand(p);

  ShowBoxes(p, controller);

  const VRSelector* selector = core->GetVRSelector();
  // With the virtual display a grab whose button is no longer down is ended here, without waiting
  // for a release call.
  if (selector != nullptr && selector->ShouldUseVirtualDisplay() && controller && m_grabState != k_none &&
      !IsPressed(controller, static_cast<int>(HeldButton()))) {
    OnUnpress(controller, other, HeldButton());
  }
  // Mode 2 registers the attached project, so its points are drawn only while there is one.
  if (m_pointSetMode != 0 && (m_pointSetMode != 2 || p.attached != nullptr)) DrawPointSet();
  DrawRemote(user);
}
