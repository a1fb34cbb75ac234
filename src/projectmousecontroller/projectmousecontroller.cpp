/*
 * Gathers key, wheel, button and cursor events into state, and with it turns and zooms the current
 * project or moves a cut plane through it. A drag rotates the project in the move handler itself,
 * while a zoom step waits for Update. Plane edits change m_planeNormal and m_planeOffset, are held
 * to the project's box by ClampPlaneOffset, and reach the project through PlacePlane in Update.
 * The plane keeps the points with n.p + d >= 0, where d is m_planeOffset times m_planeRange, so
 * the offset has no meaning until ConfigureOnScreenPlane has set range, box and normal.
 */
#include "projectmousecontroller/projectmousecontroller.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "core/core.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/itransformation.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "vfframework/vfcamera.h"

namespace {

constexpr std::int32_t k_keyLeftShift = 30;
constexpr std::int32_t k_keySpace = 31;
constexpr std::int32_t k_pressed = 1;
constexpr std::int32_t k_released = 2;
constexpr std::int32_t k_middleButton = 2;

const glm::ivec4 k_stickColour(38, 77, 94, 255);
const glm::ivec4 k_ballColour(76, 157, 189, 255);

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A sphere point as a direction in the project's frame: through the inverse
// projection into view space, then through the inverse of view x model
// without its translation.
glm::vec3 ProjectDirection(const glm::vec4& point, const glm::mat4& inverseProjection, const glm::mat4& inverseModelView) {
  glm::vec4 inView = inverseProjection * point;
  // The divide gives the true view-space position; a negative w would otherwise reverse the
  // direction. A zero w leaves a vector that is not finite, which ArcballRotation answers with the
  // identity.
  inView /= inView.w;
  const glm::vec3 direction = glm::mat3(inverseModelView) * glm::vec3(inView);
  return glm::normalize(direction);
}

}  // namespace

ProjectMouseController::ProjectMouseController(VF::Camera* camera) : m_camera(camera) {
  ShellTrace::Add("ProjectMouseController");
}

ProjectMouseController::~ProjectMouseController() { ShellTrace::Add("~ProjectMouseController"); }

void ProjectMouseController::SetCore(Core* core) {
  ShellTrace::Add("ProjectMouseController::SetCore");
  m_core = core;
}

void ProjectMouseController::SetDisabled(bool disabled) {
  ShellTrace::AddFormat("ProjectMouseController::SetDisabled(%d)", disabled ? 1 : 0);
  m_disabled = disabled;
  // Key events are ignored while disabled, so the release of Shift would go unseen and the flag
  // would stay set.
  if (disabled) m_shiftHeld = false;
}

void ProjectMouseController::SetMenuOpen(bool open) {
  ShellTrace::AddFormat("ProjectMouseController::SetMenuOpen(%d)", open ? 1 : 0);
  m_menuOpen = open;
}

VoxelProject* ProjectMouseController::CurrentProject() const {
  return m_core != nullptr ? m_core->GetCurrentProject() : nullptr;
}

void ProjectMouseController::OnEvent(const VF::BasicEvents::OnKeyEvent& event) {
  if (CurrentProject() == nullptr) {
    // A Shift held while no project is current does not count: it has to be pressed again once
    // there is one.
    m_shiftHeld = false;
    return;
  }
  if (m_disabled || (event.action != k_pressed && event.action != k_released)) return;
  if (event.key == k_keyLeftShift) m_shiftHeld = event.action == k_pressed;
  if (event.key == k_keySpace && event.action == k_pressed && m_shiftHeld) {
    ConfigureOnScreenPlaneOnce();
    // The same plane, facing the other way: it keeps the part it cut.
    m_planeNormal = -m_planeNormal;
    m_planeOffset = -m_planeOffset;
    // The flipped plane needs its own bounds. For a box from -1 to 1 the first offset of 0.577
    // keeps everything; flipped to -0.577 it would keep nothing, and the clamp lifts it to about
    // -0.557, which leaves a slab one step thick.
    ClampPlaneOffset();
    m_planePending = true;
  }
}

void ProjectMouseController::OnEvent(const VF::BasicEvents::OnScrollEvent& event) {
  if (m_disabled || (m_menuOpen && !m_dragging)) return;
  // A wheel that reports no number moves nothing, and would leave the
  // accumulator NaN for every later notch.
  if (!std::isfinite(event.offset)) return;
  // Fractions add up to one step: three events of 0.4 give 1.2 and one step, and the 0.2 left over
  // is dropped. A single event of 3 is one step too.
  m_scrollAccumulator += event.offset;
  if (std::fabs(m_scrollAccumulator) < 1.0f) return;
  m_scrollAccumulator = 0.0f;
  // Before this event the sum was smaller than one in size, so the event that carries it to one or
  // beyond has the same sign as the sum.
  const bool up = event.offset > 0.0f;
  if (m_shiftHeld) {
    ConfigureOnScreenPlaneOnce();
    m_planeOffset += up ? k_planeStep : -k_planeStep;
    ClampPlaneOffset();
    m_planePending = true;
  } else {
    m_zoomRequested = true;
    m_zoomIn = up;
  }
}

void ProjectMouseController::OnEvent(const VF::BasicEvents::OnMouseButtonEvent& event) {
  if (CurrentProject() == nullptr || m_disabled) {
    m_dragging = false;
    return;
  }
  if (event.button != k_middleButton) return;
  if (event.action == k_pressed) {
    m_dragging = true;
  } else if (event.action == k_released) {
    m_dragging = false;
    // Without this the next drag would begin with a jump from the place where this one ended.
    m_hasPreviousPoint = false;
    if (m_camera != nullptr) m_camera->SetTargetLock(false);
  }
}

glm::vec4 ProjectMouseController::SpherePoint(float x, float y, std::int32_t width, std::int32_t height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  float sx = 2.0f * x / w - 1.0f;
  // Window y grows downwards, sphere y upwards. In an 800 x 600 window the cursor (550, 150) gives
  // sx = 0.375 and sy = 0.5.
  float sy = 2.0f * (h - y) / h - 1.0f;
  // The longer side is stretched past 1, so that the unit circle touches the two edges across the
  // shorter side. In the 800 x 600 case sx becomes 0.375 * 4 / 3 = 0.5, and z is then -sqrt(0.5) =
  // -0.707.
  if (width < height) {
    sy *= h / w;
  } else {
    sx *= w / h;
  }
  sx = std::clamp(sx, -1.0f, 1.0f);
  sy = std::clamp(sy, -1.0f, 1.0f);
  const float r = sx * sx + sy * sy;
  if (r > 1.0f) {
    const float length = std::sqrt(r);
    return {sx / length, sy / length, 0.0f, 1.0f};
  }
  return {sx, sy, -std::sqrt(1.0f - r), 1.0f};
}

glm::mat4 ProjectMouseController::ArcballRotation(const glm::vec4& from, const glm::vec4& to,
                                                  const glm::mat4& projection, const glm::mat4& view,
                                                  const glm::mat4& corrected) {
  if (from == to) return glm::mat4(1.0f);
  const glm::mat4 inverseProjection = glm::inverse(projection);
  // The inverse leads from view space into the project's own frame, the frame in which both the
  // project's turn and the plane's normal are expressed.
  const glm::mat4 inverseModelView = glm::inverse(view * corrected);
  const glm::vec3 a = ProjectDirection(from, inverseProjection, inverseModelView);
  const glm::vec3 b = ProjectDirection(to, inverseProjection, inverseModelView);
  // The dot product of two unit vectors can round to just above 1, where acos gives NaN. The order
  // of the arguments matters as well: with 1.0f first, std::min answers a NaN dot product with 1,
  // hence an angle of zero.
  const float angle = std::acos(std::min(1.0f, glm::dot(a, b)));
  const glm::vec3 axis = glm::cross(a, b);
  if (!std::isfinite(angle) || angle == 0.0f || !IsFinite(axis) || glm::dot(axis, axis) == 0.0f) {
    return glm::mat4(1.0f);
  }
  // glm::rotate normalises the axis, so the length of the cross product does not affect the turn.
  return glm::rotate(glm::mat4(1.0f), angle, axis);
}

void ProjectMouseController::OnEvent(const VF::BasicEvents::OnMouseMoveEvent& event) {
  if (!m_dragging || m_disabled) return;
  VoxelProject* project = CurrentProject();
  if (project == nullptr || m_camera == nullptr) return;
  // A window of no size has no sphere to put the cursor on.
  if (event.width <= 0 || event.height <= 0 || !std::isfinite(event.x) || !std::isfinite(event.y)) return;
  const glm::vec4 point = SpherePoint(event.x, event.y, event.width, event.height);
  // The first move of a drag only records where it starts, since a turn needs two points.
  if (!m_hasPreviousPoint) {
    m_hasPreviousPoint = true;
    m_previousPoint = point;
    return;
  }
  ITransformation* transformation = project->GetTransformation();
  if (transformation == nullptr) return;
  const glm::mat4 turn = ArcballRotation(m_previousPoint, point, m_camera->GetProjection(), m_camera->GetView(),
                                         transformation->GetCorrectedTransform());
  if (m_shiftHeld) {
    // This has to come before the turn, because a first configuration overwrites the normal.
    ConfigureOnScreenPlaneOnce();
    m_planeNormal = glm::vec3(turn * glm::vec4(m_planeNormal, 1.0f));
    // Turned, the plane reaches the box's faces at other distances.
    ClampPlaneOffset();
    m_planePending = true;
  } else {
    transformation->Rotate(turn);
    project->SetIsTransformationDirty(true);
  }
  m_previousPoint = point;
}

void ProjectMouseController::Update() {
  ShellTrace::Add("ProjectMouseController::Update");
  VoxelProject* project = CurrentProject();
  if (project == nullptr) return;
  // With Shift held the plane is drawn and placed on every frame, changed or not; otherwise only a
  // pending edit is placed, without the stick and ball.
  if (m_shiftHeld) {
    UpdateOnScreenPlane(*project);
  } else if (m_planePending && project->HasOnScreenCutPlaneConfig() && project->GetTransformation() != nullptr) {
    PlacePlane(*project);
  }
  m_planePending = false;
  if (!m_zoomRequested) return;
  // Cleared before the transformation is checked, so a step asked for while there is none is
  // dropped and not applied later.
  m_zoomRequested = false;
  ITransformation* transformation = project->GetTransformation();
  if (transformation == nullptr) return;
  transformation->SetScale(transformation->GetScale() * (m_zoomIn ? k_zoomIn : k_zoomOut));
  project->SetIsTransformationDirty(true);
}

std::pair<glm::vec3, glm::vec3> ProjectMouseController::PlaneBox(VoxelProject& project) {
  // The caller must have checked that the transformation is not null. A box with both corners at
  // the origin is taken to mean that there is no volume.
  const std::pair<glm::vec3, glm::vec3> box = project.GetTransformation()->GetBoundingBox();
  // A project without a volume is as large as its surfaces.
  if (box.first != glm::vec3(0.0f) || box.second != glm::vec3(0.0f)) return box;
  const std::shared_ptr<MeshSet> meshes = project.GetMeshSetPtr();
  if (meshes == nullptr) return box;
  // A set that announced no surface has its minimum above its maximum: no
  // extent.
  const std::pair<glm::vec3, glm::vec3> surfaces = meshes->GetBoundingBox();
  if (glm::any(glm::greaterThan(surfaces.first, surfaces.second))) return box;
  return surfaces;
}

glm::vec2 ProjectMouseController::PlaneOffsetBounds(const glm::vec3& normal, const glm::vec3& low,
                                                    const glm::vec3& high, float range) {
  // A voxel p is kept while n.p + d >= 0: the whole box is kept from d =
  // max(-n.p) over its corners, nothing from d < -max(n.p).
  float keepsAll = 0.0f;
  // The extreme of n.p over a box can be picked axis by axis, so three picks replace a walk over
  // eight corners. The sum of the two totals is the thickness of the box along the normal.
  float keepsNone = 0.0f;
  for (int i = 0; i < 3; ++i) {
    keepsAll += std::max(-normal[i] * low[i], -normal[i] * high[i]);
    keepsNone += std::max(normal[i] * low[i], normal[i] * high[i]);
  }
  // For the normal (-1, 0, 0), a box from -1 to 1 and range 1.733, both totals are 1 and the step
  // is 0.0347. The highest d is 1 and the lowest -0.9653, which as shares of the range are 0.577
  // and -0.557.
  const float step = k_planeStep * std::fabs(range);
  const float slab = std::min(step, (keepsAll + keepsNone) / 2.0f);
  const float highest = keepsAll;
  const float lowest = std::min(highest, -keepsNone + slab);
  // A range of zero (an empty box) leaves the plane at the box.
  if (!(std::fabs(range) > 0.0f) || !std::isfinite(highest) || !std::isfinite(lowest)) return {0.0f, 0.0f};
  return {lowest / range, highest / range};
}

void ProjectMouseController::ClampPlaneOffset() {
  const glm::vec2 bounds = PlaneOffsetBounds(m_planeNormal, m_boxLow, m_boxHigh, m_planeRange);
  // A negative range (surfaces below the origin) swaps the bounds.
  m_planeOffset = std::clamp(m_planeOffset, std::min(bounds.x, bounds.y), std::max(bounds.x, bounds.y));
  // std::clamp hands a NaN through unchanged, and it would then spoil each later step.
  if (!std::isfinite(m_planeOffset)) m_planeOffset = 0.0f;
}

void ProjectMouseController::ConfigureOnScreenPlane(VoxelProject& project) {
  const std::pair<glm::vec3, glm::vec3> box = PlaneBox(project);
  // Kept so that later events can clamp without asking the project again. The box is read anew
  // only when the plane is configured again, as after ResetPlane.
  m_boxLow = box.first;
  m_boxHigh = box.second;
  // The corner farther from the origin sets the range. A box from -3 to -1 on each axis picks the
  // low corner and gives -3 * 1.733 = -5.199, a negative range.
  const glm::vec3 extent = glm::length(box.first) > glm::length(box.second) ? box.first : box.second;
  m_planeRange = k_rangePerExtent * std::max({extent.x, extent.y, extent.z});
  m_planeNormal = glm::vec3(-1.0f, 0.0f, 0.0f);
  // On the box's face: the first notch down cuts into the volume.
  m_planeOffset = PlaneOffsetBounds(m_planeNormal, m_boxLow, m_boxHigh, m_planeRange).y;
  project.SetHasOnScreenCutPlaneConfig(true);
}

void ProjectMouseController::ResetPlane() {
  ShellTrace::Add("ProjectMouseController::ResetPlane");
  // Dropped even without a project, so that an old edit cannot be placed after the reset.
  m_planePending = false;
  VoxelProject* project = CurrentProject();
  if (project == nullptr || !project->HasOnScreenCutPlaneConfig()) return;
  // Clearing the flag is what makes the next use configure the plane afresh.
  project->SetHasOnScreenCutPlaneConfig(false);
  project->ResetCutPlaneObject();
  if (MultiplayerClient* client = m_core->GetMultiplayerClient()) {
    client->UpdateCutplanes(project->GetOctree()->GetCutPlaneList());
  }
}

// The plane's first place is set by the first frame with Shift held; a
// notch, a turn or Shift+Space that comes before that frame (Shift pressed
// and the wheel turned within one slow frame) is applied to the first place
// here, not overwritten by it.
void ProjectMouseController::ConfigureOnScreenPlaneOnce() {
  VoxelProject* project = CurrentProject();
  if (project == nullptr || project->GetTransformation() == nullptr || project->HasOnScreenCutPlaneConfig()) return;
  ConfigureOnScreenPlane(*project);
}

void ProjectMouseController::UpdateOnScreenPlane(VoxelProject& project) {
  ITransformation* transformation = project.GetTransformation();
  if (transformation == nullptr) return;
  if (!project.HasOnScreenCutPlaneConfig()) ConfigureOnScreenPlane(project);
  const glm::mat4 corrected = transformation->GetCorrectedTransform();
  // For a unit normal the point of the plane nearest the origin is -d times the normal. With
  // offset 0.577, range 1.733 and normal (-1, 0, 0) that is (1, 0, 0), on the face of a box from
  // -1 to 1.
  const glm::vec3 centre(corrected * glm::vec4(m_planeNormal * (-m_planeOffset * m_planeRange), 1.0f));
  // The kept side lies along the normal, so the minus puts the ball on the side that is cut away.
  const glm::vec3 ball = centre - k_stickLength * glm::vec3(transformation->GetRotation() * glm::vec4(m_planeNormal, 1.0f));
  if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) {
    renderer->AddVertex(centre, k_stickStartSize, k_stickColour);
    renderer->AddVertex(ball, k_ballSize, k_stickColour);
    renderer->EndCylinders();
    renderer->AddVertex(ball, k_ballSize, k_ballColour);
    renderer->EndSpheres();
  }
  PlacePlane(project);
}

void ProjectMouseController::PlacePlane(VoxelProject& project) {
  project.SetCutPlaneObject(glm::vec4(m_planeNormal, m_planeOffset * m_planeRange), true);
  if (MultiplayerClient* client = m_core->GetMultiplayerClient()) {
    // The list is read after the plane has been set, so that the session receives the new plane.
    client->UpdateCutplanes(project.GetOctree()->GetCutPlaneList());
  }
}
