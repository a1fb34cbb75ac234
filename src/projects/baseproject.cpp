/*
 * Holds what projects share: the tool managers, the placement in the room, the fading markers and
 * two geometry renderers used in turn. On each frame Update checks whether the background task has
 * finished the back renderer; if so it swaps the two and posts the next task, then runs the
 * managers on the front one. The task carries a bare pointer to the project, so the shared mutex
 * and destroyed flag decide whether it may still use it. Destruction takes that mutex first and
 * sets the flag before letting go. A project without a core has no managers or renderers and does
 * little more than spin.
 */
#include "projects/baseproject.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countproofreader/countproofreader.h"
#include "foundation/cutplanemanager/cutplanemanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/dvidgrabber/dvidgrabber.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/meshreviewpointmanager/meshreviewpointmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/roimanager/headslabmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "foundation/meshes/meshmanager.h"
#include "misc/constants.h"
#include "keyframes/keyframemanager.h"
#include "foundation/voxels/octree/itransformation.h"
#include "multiplayer/sessionhost.h"
#include "projects/projectshost.h"
#include "raycaster/raycaster.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roommanager.h"
#include "roommanager/roomscenehost.h"
#include "statesync/worldstate.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/vfguiloader.h"

namespace {

constexpr float k_degreesToRadians = 0.017453292f;
// The frustum marker's projection.
constexpr float k_frustumFieldOfViewDegrees = 60.0f;
constexpr float k_frustumAspect = 1.777f;
constexpr float k_frustumNear = 0.15f;
constexpr float k_frustumFar = 100.0f;
constexpr float k_frustumVertexSize = 0.001f;
// Radians per second of the continuous spin, negative about each axis.
constexpr float k_spinRate = -0.5f;

// 255 at the start of a fade, below 0 once it is over.
int FadedAlpha(int fadeTimeMs) {
  return static_cast<int>(255.0f - static_cast<float>(fadeTimeMs) * BaseProject::k_fadePerMs);
}

}  // namespace

BaseProject::BaseProject(Core* core, bool attached) : m_core(core), m_isAttached(attached) {
  if (core != nullptr) {
    m_swcManager = std::make_shared<SWCManager>();
    m_pointTraceManager = std::make_shared<PointTraceManager>();
    m_countingPointManager = std::make_shared<CountingPointManager>();
    m_countingPointManager->InjectCore(core);
    m_meshReviewPointManager = std::make_shared<MeshReviewPointManager>();
    m_countProofreader = std::make_shared<CountProofreader>();
    m_cutPlaneManager = std::make_shared<CutPlaneManager>(core);
    m_roiManager = std::make_shared<ROIManager>(core, attached);
    m_rayCaster = std::make_shared<RayCaster>(core);
    m_measuringToolManager = std::make_shared<MeasuringToolManager>();
    m_measuringToolManager->InjectCore(core);
    m_decoratorToolManager = std::make_shared<DecoratorToolManager>();
    m_decoratorToolManager->InjectCore(core);
    m_meshManager = std::make_shared<MeshManager>();
    m_meshManager->SetCore(core);
    m_slabManager = std::make_shared<HeadSlabManager>();
    m_onionTrackingManager = std::make_shared<OnionTrackingManager>();
    m_onionTrackingManager->InjectCore(core);
    m_labelManager = std::make_shared<LabelManager>(core);
    m_dvidGrabber = DVIDGrabber::Create();
    m_pdbManager = std::make_shared<PDBManager>(core);
    m_drawingManager = std::make_shared<DrawingManager>(core);
  }

  for (int k = 0; k < 8; ++k) {
    // The bits of k choose the signs: bit 0 for x, bit 1 for y, bit 2 for z, so corner 5 is (1,
    // -1, 1). RenderFrustum's corner lists rely on this numbering.
    m_frustumCorners[static_cast<std::size_t>(k)] =
        glm::vec3((k & 1) != 0 ? 1.0f : -1.0f, (k & 2) != 0 ? 1.0f : -1.0f, (k & 4) != 0 ? 1.0f : -1.0f);
  }
  // The NO projection maps depth to -1..1, which matches the z of the corners above; with a 0..1
  // projection the near corners would be unprojected to the wrong place.
  m_frustumInverseProjection = glm::inverse(glm::perspectiveRH_NO(
      k_frustumFieldOfViewDegrees * k_degreesToRadians, k_frustumAspect, k_frustumNear, k_frustumFar));

  if (core != nullptr) {
    m_geometryRendererA = std::make_shared<GeometryRenderer>(k_geometryRendererHandles);
    m_geometryRendererB = std::make_shared<GeometryRenderer>(k_geometryRendererHandles);
    m_geometryRendererA->LoadShaders();
    m_geometryRendererB->LoadShaders();
    m_grBack = m_geometryRendererA;
    m_grFront = m_geometryRendererB;
    // Starts as true although no task has run, so that the first Update swaps the renderers and
    // posts the first task. With false nothing would ever start the cycle.
    m_geometryReady = std::make_shared<std::atomic<bool>>(true);
  }
  // Made with or without a core, because destruction uses both the mutex and the flag
  // unconditionally.
  m_updateMutex = std::make_shared<std::mutex>();
  m_destroyed = std::make_shared<bool>(false);
}

BaseProject::BaseProject(const BaseProject& other) = default;

void BaseProject::BeginDestruction() {
  // A second call must not lock again, since a std::mutex may not be locked twice by one thread.
  // This lets destruction be begun ahead of ~BaseProject, which calls it in any case.
  if (m_destructionBegun) return;
  // Waits for a geometry task that is running, which holds the mutex for all its work. The lock
  // stays held until ~BaseProject releases it, so both must run on the same thread.
  m_updateMutex->lock();
  m_destructionBegun = true;
}

BaseProject::~BaseProject() {
  if (m_core != nullptr && SessionHost::Of(m_core)->KeyFrames() != nullptr)
    SessionHost::Of(m_core)->KeyFrames()->ResetUserKeyFrames();
  BeginDestruction();
  *m_destroyed = true;
  // The flag is set while the lock is still held, so a queued task that gets the mutex next sees
  // it and leaves the project alone. Mutex and flag outlive the project through the task's own
  // shared pointers.
  m_updateMutex->unlock();
}

VoxelProject* BaseProject::ToVoxelProject(BaseProject* project) {
  return project != nullptr ? project->ToVoxelProject() : nullptr;
}

SparseVoxelProject* BaseProject::ToSparseVoxelProject(BaseProject* project) {
  return project != nullptr ? project->ToSparseVoxelProject() : nullptr;
}

ROIManager* BaseProject::GetROIManager() const {
  // Without a manager of its own, as when built without a core, the project answers with the one
  // handed in, which can be null.
  return m_roiManager != nullptr ? m_roiManager.get() : m_handedInRoiManager;
}

GeometryRenderer* BaseProject::GetGrFront() const {
  return m_grFront != nullptr ? m_grFront.get() : m_handedInFront;
}

void BaseProject::SetProjectDefaultPosition(const glm::vec3& position) {
  m_defaultPosition = position;
  // One flag serves position, rotation and scale: after any one of them is set,
  // ResetPositionInRoom applies all three, the others with the values they hold.
  m_defaultsChanged = true;
}

void BaseProject::SetProjectDefaultRotation(const glm::quat& rotation) {
  m_defaultRotation = rotation;
  m_defaultsChanged = true;
}

void BaseProject::SetProjectDefaultScale(const glm::vec3& scale) {
  m_defaultScale = scale;
  m_defaultsChanged = true;
}

void BaseProject::SetProjectDefaultScale(float scale) { SetProjectDefaultScale(glm::vec3(scale)); }

void BaseProject::SetBoundingBoxEnabled(bool enabled, glm::ivec4 color) {
  if (m_boundingBoxFading) {
    // A request to hide the box during a fade is ignored and the fade runs to its end; a request
    // to show it ends the fade and takes the new colour.
    if (!enabled) return;
    m_boundingBoxFading = false;
  }
  m_boundingBoxEnabled = enabled;
  m_boundingBoxColor = color;
}

void BaseProject::FadeBoundingBox() {
  m_boundingBoxEnabled = true;
  m_boundingBoxFading = true;
  // RenderFrustum reads the same clock, so this also brings a frustum marker that is still shown
  // back to full alpha.
  m_fadeTimeMs = 0;
}

void BaseProject::StopFadingBoundingBox() {
  m_boundingBoxEnabled = false;
  m_boundingBoxFading = false;
}

void BaseProject::SetFrustum(const glm::vec3& eye, const glm::mat4& rotation) {
  m_frustumEye = eye;
  m_frustumRotation = rotation;
  m_frustumEnabled = true;
}

void BaseProject::ToggleRoom() {
  if (m_core == nullptr || RoomContentHost::Of(m_core)->Room() == nullptr) return;
  RoomManager* room = RoomContentHost::Of(m_core)->Room();
  room->SetRoomVisibleState(!room->GetRoomVisibilityState());
}

void BaseProject::UpdateAlpha(float alpha) {
  if (m_geometryRendererA == nullptr) return;
  // Squared, so 0.5 becomes 0.25. Both renderers get the value because they change places from
  // frame to frame.
  m_geometryRendererA->SetSkeletonAlpha(alpha * alpha);
  m_geometryRendererB->SetSkeletonAlpha(alpha * alpha);
}

void BaseProject::ResetPositionInRoom() {
  if (m_transformation == nullptr) return;
  if (m_defaultsChanged) {
    m_transformation->SetPosition(m_defaultPosition);
    m_transformation->SetRotation(glm::mat4_cast(m_defaultRotation));
    // The transformation takes a single factor, so only x of the default scale counts: (2, 3, 4)
    // scales by 2.
    m_transformation->SetScale(m_defaultScale.x);
  } else {
    m_transformation->Reset();
    // Only the built-in placement shifts an attached project; defaults that were set are used as
    // they are.
    if (m_isAttached) m_transformation->SetPosition(m_transformation->GetPosition() + Constants::attached_project_offset);
  }
  const bool mirror = m_core != nullptr && SessionHost::Of(m_core)->World() != nullptr &&
                      SessionHost::Of(m_core)->World()->GetIsMirrorModeEnabled();
  if (mirror) {
    if (RoomContentHost::Of(m_core)->Room() != nullptr)
      RoomContentHost::Of(m_core)->Room()->MoveTransformToFrontOfChair(m_transformation);
  } else {
    m_transformation->SetRoomMatrix(glm::mat4(1.0f));
  }
  m_isTransformationDirty = true;
  // A scale bar placed against the old pose would keep that pose's length
  // in the data (a project opened and then fitted into the room would show
  // a bar of one unit): it goes back to its default place with the project.
  if (m_measuringToolManager != nullptr && m_measuringToolManager->IsScaleBarPlaced() && m_core != nullptr &&
      static_cast<BaseProject*>(ProjectsHost::Of(m_core)->CurrentProject()) == this)
    m_measuringToolManager->InitScaleBar();
}

void BaseProject::PostGeometryTask() {
  // The task gets its own shared pointers, since the members may be swapped or destroyed before it
  // runs. Only the project itself goes in as a bare pointer, which must not be used before the
  // destroyed flag has been checked.
  std::shared_ptr<GeometryRenderer> back = m_grBack;
  std::shared_ptr<SWCManager> skeletons = m_swcManager;
  std::shared_ptr<PDBManager> molecules = m_pdbManager;
  std::shared_ptr<std::atomic<bool>> ready = m_geometryReady;
  std::shared_ptr<std::mutex> mutex = m_updateMutex;
  std::shared_ptr<bool> destroyed = m_destroyed;
  BaseProject* project = this;
  // The structures' placement is read here, on the frame thread, where the
  // project's transformation and mesh set change.
  const PDBManager::FramePlacement placement = molecules->CapturePlacement(project);
  TaskManager::GetInstance()->AddTask(new Task([back, skeletons, molecules, ready, mutex, destroyed, project,
                                                placement]() {
    // Held for the whole of the work and not just for the check; otherwise the project could be
    // destroyed while the skeletons are being updated from it.
    std::lock_guard<std::mutex> lock(*mutex);
    if (!*destroyed) {
      back->Clear(false);
      skeletons->Update(back.get(), project);
      molecules->Update(back.get(), placement);
    }
    // Comes last, because once it is set the frame thread may take this renderer as its front one.
    // It is set for a destroyed project too.
    ready->store(true);
  }));
}

void BaseProject::Update(float dt) {
  // dt is in seconds, and the fraction of a millisecond is cut off: a frame of 0.0166 s adds 16.
  m_fadeTimeMs += static_cast<int>(dt * 1000.0f);
  if (m_core != nullptr) {
    m_dvidGrabber->Update(dt);
    if (m_meshManager) m_meshManager->Update();
  }

  if (m_transformation != nullptr) {
    const bool spin[3] = {m_rotateX, m_rotateY, m_rotateZ};
    for (int axis = 0; axis < 3; ++axis) {
      if (!spin[axis]) continue;
      // Read anew for each axis, so that with several spins on, the turns build on each other in
      // the order x, y, z.
      glm::mat4 m = m_transformation->GetMatrix();
      const glm::vec3 t(m[3]);
      // With the translation taken out, the project turns on the spot; otherwise the turn would
      // swing its position around the room's origin. The turn stands to the left of the matrix, so
      // its axes are those of the surrounding space, not the project's own. A dt of 0.02 turns by
      // -0.01 radians.
      m[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
      glm::vec3 direction(0.0f);
      direction[axis] = 1.0f;
      const glm::mat4 r = glm::rotate(glm::mat4(1.0f), dt * k_spinRate, direction);
      m_transformation->SetMatrix(glm::translate(glm::mat4(1.0f), t) * r * m);
      m_isTransformationDirty = true;
    }
  }

  if (m_core == nullptr) return;

  if (m_geometryReady->load()) {
    // Lowered before the next task is posted. The other way round, a quick task could raise the
    // flag first, this store would wipe it out, and no further swap would follow.
    m_geometryReady->store(false);
    // The finished back renderer becomes the front one. From the constructor's state, with B in
    // front, the first frame brings A forward and gives B to the task.
    if (m_grFront != m_geometryRendererA) {
      m_grFront = m_geometryRendererA;
      m_grBack = m_geometryRendererB;
    } else {
      m_grFront = m_geometryRendererB;
      m_grBack = m_geometryRendererA;
    }
    PostGeometryTask();
    UpdateAlpha(m_skeletonAlpha);
  } else {
    // The task still owns the back renderer, so the front one stays for another frame and is
    // cleared for the managers that receive it below.
    m_grFront->Clear(true);
  }

  GeometryRenderer* front = m_grFront.get();
  KeyFrameManager* keyFrames = SessionHost::Of(m_core)->KeyFrames();
  const bool capturing =
      keyFrames != nullptr && (keyFrames->GetIsCapturing() || keyFrames->GetIsCapturingPreview());
  // The fade clock runs on while the box is hidden by the setting or a capture, so a fade that
  // runs out meanwhile is ended on the first frame that may show the box again.
  if (m_boundingBoxEnabled && ConfigManager::m_variables.GetBool("showBoundingBox") && !capturing) {
    if (m_boundingBoxFading) {
      m_boundingBoxColor.w = FadedAlpha(m_fadeTimeMs);
      if (m_boundingBoxColor.w < 0) {
        // The box is still drawn once more, with alpha 0, so the negative value must not reach the
        // drawing.
        m_boundingBoxColor.w = 0;
        m_boundingBoxEnabled = false;
        m_boundingBoxFading = false;
      }
    }
    if (m_transformation != nullptr) m_transformation->DrawBoundingBox(front, m_boundingBoxColor);
  }

  RoomManager* room = RoomContentHost::Of(m_core)->Room();
  LabelTextureFactory* labels = RoomSceneHost::Of(m_core)->LabelTextures();
  m_roiManager->Update(front, this);
  m_pointTraceManager->Update(front, this);
  m_countingPointManager->Update(dt, front, room, this);
  if (m_countingPointManager->GetState() == 1) m_countProofreader->Update(dt, front, room, this);
  m_meshReviewPointManager->Update(front, this);
  // This manager takes the renderer by reference, hence the check for null.
  if (front != nullptr) m_measuringToolManager->Update(*front, this, labels);
  m_decoratorToolManager->Update(front, this, dt);
  m_onionTrackingManager->Update(this, front, labels);
  m_labelManager->Update(this, front);
  m_rayCaster->Update(dt);
  m_drawingManager->Update(dt);
  // These two managers work on two threads: their Update fills the back renderer in the task,
  // while this call serves the front one here, perhaps at the same moment. State used by both
  // calls has to allow for that.
  m_pdbManager->UpdateSynchronous(front, this);
  m_swcManager->UpdateSynchronous(front, this);

  if (Constants::swc_proofread_tool && room != nullptr) {
    room->PushTextline("<c#20a0d0ff>%d nodes checked</c>", m_swcManager->GetVisitedCount());
    room->PushTextline("<c#20a0d0ff>%d nodes total</c>", m_swcManager->GetContractedNodeCount());
  }

  const bool mirror =
      SessionHost::Of(m_core)->World() != nullptr && SessionHost::Of(m_core)->World()->GetIsMirrorModeEnabled();
  // Called on each frame; the transformation is marked dirty only when the call returns true.
  if (m_transformation != nullptr && m_transformation->SetMirrorMode(mirror)) m_isTransformationDirty = true;

  RenderFrustum();
}

void BaseProject::RenderFrustum() {
  if (!m_frustumEnabled) return;
  const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("AccentSolid");
  glm::ivec4 colour(static_cast<int>(accent.x * 255.0f), static_cast<int>(accent.y * 255.0f),
                    static_cast<int>(accent.z * 255.0f), FadedAlpha(m_fadeTimeMs));
  if (colour.w < 0) {
    colour.w = 0;
    m_frustumEnabled = false;
  }

  // The rotation is applied first and the move to the eye second, so the marker turns about the
  // eye.
  const glm::mat4 world = glm::translate(glm::mat4(1.0f), m_frustumEye) * m_frustumRotation;
  std::array<glm::vec3, 8> corners;
  for (std::size_t k = 0; k < corners.size(); ++k) {
    glm::vec4 p = m_frustumInverseProjection * glm::vec4(m_frustumCorners[k], 1.0f);
    // The divide by w turns the cube's corners into view-space points. Corners 0 to 3 land on the
    // near plane at z = -0.15, about 0.087 above or below the axis, and corners 4 to 7 on the far
    // plane at z = -100, about 57.7 above or below it.
    p /= p.w;
    corners[k] = glm::vec3(world * glm::vec4(glm::vec3(p), 1.0f));
  }

  GeometryRenderer* renderer = m_core != nullptr ? RoomSceneHost::Of(m_core)->Geometry() : nullptr;
  if (renderer == nullptr) return;
  // Outlines the near rectangle. Corner 3 comes before 2 because neighbours differ in one bit
  // only; 0, 1, 2, 3 would cross over itself.
  for (const int k : {0, 1, 3, 2, 0}) renderer->AddVertex(corners[static_cast<std::size_t>(k)], k_frustumVertexSize, colour);
  renderer->EndLines();
  // Each pair joins a near corner to the far one with the same x and y, whose index is 4 higher.
  // The far rectangle is not outlined.
  const int edges[4][2] = {{0, 4}, {1, 5}, {3, 7}, {2, 6}};
  for (const auto& edge : edges) {
    renderer->AddVertex(corners[static_cast<std::size_t>(edge[0])], k_frustumVertexSize, colour);
    renderer->AddVertex(corners[static_cast<std::size_t>(edge[1])], k_frustumVertexSize, colour);
    renderer->EndLines();
  }
}
