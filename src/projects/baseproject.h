#pragma once
// A project standing in the virtual room: one loaded data set with a pose
// (its transformation), a bounding box, a viewing frustum marker and every
// manager that keeps the project's annotations. It drives their per-frame
// update and keeps two geometry renderers as a double buffer: the skeleton
// and molecule geometry is rebuilt on a worker of the shared task manager
// into the back renderer while the front one is drawn.
//
// Threads: everything runs on the frame thread except the geometry task,
// which touches only the back renderer, the skeleton and molecule managers
// and the shared flags, always under the update mutex. The frame thread
// swaps only after the task has set the ready flag, so at most one task is
// in flight per project. A project that is destroyed with its task still
// queued leaves the task its own shared copies; the task then sees the
// destroyed flag and only sets the ready flag.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "misc/vfexport.h"

class Core;
class CountProofreader;
class CountingPointManager;
class CutPlaneManager;
class DVIDGrabber;
class DecoratorToolManager;
class DrawingManager;
class GeometryRenderer;
class HeadSlabManager;
class ITransformation;
class LabelManager;
class MeasuringToolManager;
class MeshManager;
class MeshReviewPointManager;
class MeshSetProject;
class OnionTrackingManager;
class PDBManager;
class PointTraceManager;
class ROIManager;
class RayCaster;
class SWCManager;
class SparseVoxelProject;
class VoxelProject;

namespace VF {
class Camera;
}

class VOXMIRA_API BaseProject {
 public:
  enum class Type : int { Voxel = 1 };

  static constexpr int k_geometryRendererHandles = 10;
  // The fade of the bounding box and the frustum marker: alpha 255 falls by
  // this much per millisecond, to 0 after 5 seconds.
  static constexpr float k_fadePerMs = 0.051f;
  static constexpr glm::ivec4 k_defaultBoundingBoxColor{76, 157, 189, 100};

  // With a null core the project has no managers and no renderers.
  BaseProject(Core* core, bool attached);
  // Shares every manager, both renderers, the mutex and the flags of the
  // project it copies, and copies the plain members.
  BaseProject(const BaseProject& other);
  BaseProject& operator=(const BaseProject&) = delete;
  virtual ~BaseProject();

  virtual Type GetType() = 0;
  virtual void OnNonUIRender(int eye, bool flag, VF::Camera* camera) = 0;
  // Once per frame on the frame thread.
  virtual void Update(float dt);
  virtual void SetCutPlaneObject(glm::vec4 /*plane*/, bool /*flag*/) {}
  virtual void SetSlab(glm::vec4 /*first*/, glm::vec4 /*second*/, bool /*flag*/) {}
  virtual void ResetCutPlaneObject() {}
  virtual void NextCutplaneObject() {}
  virtual void PreviousCutplaneObject() {}
  virtual void ReinjectDB() {}
  virtual std::string GetProjectUnit() const { return std::string(); }
  virtual void ShareProjectSettings() {}

  // Null for a null project or one of another kind.
  static VoxelProject* ToVoxelProject(BaseProject* project);
  static SparseVoxelProject* ToSparseVoxelProject(BaseProject* project);

  PointTraceManager* GetPointTraceManager() const { return m_pointTraceManager.get(); }
  SWCManager* GetSWCManager() const { return m_swcManager.get(); }
  PDBManager* GetPDBManager() const { return m_pdbManager.get(); }
  CountingPointManager* GetCountingPointManager() const { return m_countingPointManager.get(); }
  MeshReviewPointManager* GetMeshReviewPointManager() const { return m_meshReviewPointManager.get(); }
  CountProofreader* GetCountProofreader() const { return m_countProofreader.get(); }
  CutPlaneManager* GetCutPlaneManager() const { return m_cutPlaneManager.get(); }
  // The project's own manager; for a project without Core, the one handed
  // in by SetROIManager.
  ROIManager* GetROIManager() const;
  RayCaster* GetRayCaster() const { return m_rayCaster.get(); }
  MeasuringToolManager* GetMeasuringToolManager() const { return m_measuringToolManager.get(); }
  DecoratorToolManager* GetDecoratorToolManager() const { return m_decoratorToolManager.get(); }
  // Expires with the project: a later project at the same address is not
  // mistaken for it.
  std::weak_ptr<DecoratorToolManager> WatchDecoratorToolManager() const { return m_decoratorToolManager; }
  MeshManager* GetMeshManager() const { return m_meshManager.get(); }
  HeadSlabManager* GetSlabManager() const { return m_slabManager.get(); }
  DVIDGrabber* GetDVIDGrabber() const { return m_dvidGrabber.get(); }
  OnionTrackingManager* GetOnionTrackingManager() const { return m_onionTrackingManager.get(); }
  LabelManager* GetLabelManager() const { return m_labelManager.get(); }
  DrawingManager* GetDrawingManager() const { return m_drawingManager.get(); }
  ITransformation* GetTransformation() const { return m_transformation; }
  // Null for a project built without Core.
  Core* GetCore() const { return m_core; }
  // The renderer drawn this frame; for a project without Core, the one
  // handed in by SetGrFront (null before).
  GeometryRenderer* GetGrFront() const;
  // The renderer the geometry task fills.
  GeometryRenderer* GetGrBack() const { return m_grBack.get(); }

  // A project built without Core (streaming tests and tools) borrows these.
  void SetGrFront(GeometryRenderer* renderer) { m_handedInFront = renderer; }
  void SetROIManager(ROIManager* manager) { m_handedInRoiManager = manager; }

  bool GetIsAttached() const { return m_isAttached; }
  void SetIsAttached(bool attached) { m_isAttached = attached; }
  // Set when the pose changed, so that the frame update sends it to the
  // session (and clears it).
  bool GetIsTransformationDirty() const { return m_isTransformationDirty; }
  void SetIsTransformationDirty(bool dirty) { m_isTransformationDirty = dirty; }
  // Whether the hand tools move only the project's meshes, not its volume.
  bool GetMoveMeshOnly() const { return m_moveMeshOnly; }
  void SetMoveMeshOnly(bool only) { m_moveMeshOnly = only; }
  std::string GetProjectName() const { return m_projectName; }
  void SetProjectName(const std::string& name) { m_projectName = name; }
  void SetRotateX(bool on) { m_rotateX = on; }
  void SetRotateY(bool on) { m_rotateY = on; }
  void SetRotateZ(bool on) { m_rotateZ = on; }
  bool GetRotateX() const { return m_rotateX; }
  bool GetRotateY() const { return m_rotateY; }
  bool GetRotateZ() const { return m_rotateZ; }
  // The inverse projection of the frustum marker.
  glm::mat4 GetProjection() const { return m_frustumInverseProjection; }
  // Opacity of the skeletons; both renderers get its square after each swap.
  void SetSkeletonAlpha(float alpha) { m_skeletonAlpha = alpha; }
  float GetSkeletonAlpha() const { return m_skeletonAlpha; }

  // The pose ResetPositionInRoom gives once any of these is set.
  void SetProjectDefaultPosition(const glm::vec3& position);
  void SetProjectDefaultRotation(const glm::quat& rotation);
  void SetProjectDefaultScale(const glm::vec3& scale);
  void SetProjectDefaultScale(float scale);
  glm::vec3 GetProjectDefaultPosition() const { return m_defaultPosition; }
  glm::quat GetProjectDefaultRotation() const { return m_defaultRotation; }
  glm::vec3 GetProjectDefaultScale() const { return m_defaultScale; }

  // While a fade runs, false is ignored and true ends the fade.
  void SetBoundingBoxEnabled(bool enabled, glm::ivec4 color = k_defaultBoundingBoxColor);
  void FadeBoundingBox();
  void StopFadingBoundingBox();
  bool GetBoundingBoxEnabled() const { return m_boundingBoxEnabled; }
  bool GetBoundingBoxFading() const { return m_boundingBoxFading; }
  glm::ivec4 GetBoundingBoxColor() const { return m_boundingBoxColor; }
  int GetFadeTimeMs() const { return m_fadeTimeMs; }
  // Shows the frustum marker; the fade timer is not restarted.
  void SetFrustum(const glm::vec3& eye, const glm::mat4& rotation);
  bool GetFrustumEnabled() const { return m_frustumEnabled; }
  glm::vec3 GetFrustumEye() const { return m_frustumEye; }
  glm::mat4 GetFrustumRotation() const { return m_frustumRotation; }
  // Shows or hides the room.
  void ToggleRoom();
  void SetTransformationTestDVR() {}
  void ResetPositionInRoom();

 protected:
  // Closes the mesh manager (its tasks stopped, its I/O thread joined) while
  // the derived project's file, renderer and surfaces still exist.
  void ReleaseMeshManager() { m_meshManager.reset(); }
  virtual VoxelProject* ToVoxelProject() { return nullptr; }
  virtual SparseVoxelProject* ToSparseVoxelProject() { return nullptr; }
  virtual MeshSetProject* ToMeshSetProject() { return nullptr; }

  void RenderFrustum();
  // Both renderers get the skeleton opacity a × a; the stored opacity stays.
  void UpdateAlpha(float alpha);
  // A derived destructor calls this first, before its own members go, so
  // that a running geometry task has finished and no later one touches the
  // project; the base destructor then marks the project destroyed and
  // unlocks.
  void BeginDestruction();

  // Owned by the concrete project, which makes and deletes it.
  ITransformation* m_transformation = nullptr;

 private:
  friend class BaseProjectProbe;

  // The geometry task's work on the back renderer.
  void PostGeometryTask();

  std::shared_ptr<PointTraceManager> m_pointTraceManager;
  std::shared_ptr<SWCManager> m_swcManager;
  std::shared_ptr<PDBManager> m_pdbManager;
  std::shared_ptr<CountingPointManager> m_countingPointManager;
  std::shared_ptr<MeshReviewPointManager> m_meshReviewPointManager;
  std::shared_ptr<CountProofreader> m_countProofreader;
  std::shared_ptr<CutPlaneManager> m_cutPlaneManager;
  std::shared_ptr<ROIManager> m_roiManager;
  std::shared_ptr<RayCaster> m_rayCaster;
  std::shared_ptr<MeasuringToolManager> m_measuringToolManager;
  std::shared_ptr<DecoratorToolManager> m_decoratorToolManager;
  std::shared_ptr<MeshManager> m_meshManager;
  std::shared_ptr<HeadSlabManager> m_slabManager;
  std::shared_ptr<DVIDGrabber> m_dvidGrabber;
  std::shared_ptr<OnionTrackingManager> m_onionTrackingManager;
  std::shared_ptr<LabelManager> m_labelManager;
  std::shared_ptr<DrawingManager> m_drawingManager;
  bool m_boundingBoxEnabled = false;
  bool m_boundingBoxFading = false;
  bool m_defaultsChanged = false;
  bool m_isTransformationDirty = false;
  int m_fadeTimeMs = 0;
  Core* m_core = nullptr;
  glm::vec3 m_defaultPosition{0.0f};
  glm::quat m_defaultRotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 m_defaultScale{1.0f};
  bool m_frustumEnabled = false;
  glm::vec3 m_frustumEye{0.0f};
  glm::mat4 m_frustumRotation{1.0f};
  std::array<glm::vec3, 8> m_frustumCorners{};
  glm::mat4 m_frustumInverseProjection{1.0f};
  std::shared_ptr<GeometryRenderer> m_geometryRendererA;
  std::shared_ptr<GeometryRenderer> m_geometryRendererB;
  std::shared_ptr<GeometryRenderer> m_grBack;
  std::shared_ptr<GeometryRenderer> m_grFront;
  // Written by the task under the update mutex and read by the frame thread
  // without it, hence atomic.
  std::shared_ptr<std::atomic<bool>> m_geometryReady;
  float m_skeletonAlpha = 1.0f;
  std::string m_projectName;
  bool m_isAttached = false;
  bool m_moveMeshOnly = false;
  std::shared_ptr<std::mutex> m_updateMutex;
  // Written by the destructor and read by the task, both under the mutex.
  std::shared_ptr<bool> m_destroyed;
  bool m_rotateX = false;
  bool m_rotateY = false;
  bool m_rotateZ = false;
  glm::ivec4 m_boundingBoxColor = k_defaultBoundingBoxColor;
  bool m_destructionBegun = false;
  GeometryRenderer* m_handedInFront = nullptr;
  ROIManager* m_handedInRoiManager = nullptr;
};
