#pragma once
// A project in the scene as far as the streaming, device and geometry code
// asks of it today: its transformation, its two geometry renderers and its
// ROI manager. The ROI manager is owned elsewhere and handed in by a setter
// until the scene code exists.
#include <memory>
#include <string>

#include "projects/itransformation.h"
#include "vfframework/vfexport.h"

class GeometryRenderer;
class ROIManager;
class VoxelProject;

class VOXMIRA_API BaseProject {
 public:
  // Clip planes a project's renderers can cut with.
  static constexpr int k_clipPlaneCapacity = 10;

  BaseProject();
  virtual ~BaseProject();
  BaseProject(const BaseProject&) = delete;
  BaseProject& operator=(const BaseProject&) = delete;

  ITransformation* GetTransformation() const { return m_transformation; }
  // The renderer drawn this frame: the project's own once CreateGeometryRenderers
  // ran, else the one handed in by SetGrFront (null before either).
  GeometryRenderer* GetGrFront() const;
  // The project's second renderer; null before CreateGeometryRenderers.
  GeometryRenderer* GetGrBack() const { return m_grBack; }
  ROIManager* GetROIManager() const { return m_roiManager; }
  bool GetIsAttached() const { return m_isAttached; }
  // The name the session and the volume library know the project by.
  const std::string& GetProjectName() const { return m_projectName; }
  void SetProjectName(const std::string& name) { m_projectName = name; }
  // Set when the project was moved here, so that the frame update sends
  // the new placement to the session (and clears it).
  bool GetIsTransformationDirty() const { return m_isTransformationDirty; }
  void SetIsTransformationDirty(bool dirty) { m_isTransformationDirty = dirty; }
  // This project as a voxel project; null for other kinds.
  virtual VoxelProject* ToVoxelProject() { return nullptr; }
  // Whether the hand tools move only the project's meshes, not its volume.
  bool GetMoveMeshOnly() const { return m_moveMeshOnly; }
  void SetMoveMeshOnly(bool only) { m_moveMeshOnly = only; }

  // Makes the front and back renderers (ten clip planes each) and loads
  // their programs. Needs a current GL context; once per project.
  void CreateGeometryRenderers();
  // Opacity of the skeletons; both renderers get its square at each update.
  void SetSkeletonAlpha(float alpha) { m_skeletonAlpha = alpha; }
  float GetSkeletonAlpha() const { return m_skeletonAlpha; }
  // Once per frame: the front renderer drops what was queued last frame
  // (keeping what is marked persistent) and both take the skeleton opacity.
  virtual void Update(float seconds);

  void SetGrFront(GeometryRenderer* renderer) { m_handedInFront = renderer; }
  void SetROIManager(ROIManager* manager) { m_roiManager = manager; }
  void SetIsAttached(bool attached) { m_isAttached = attached; }

 protected:
  // Owned by the concrete project, which makes and deletes it.
  ITransformation* m_transformation = nullptr;

 private:
  std::unique_ptr<GeometryRenderer> m_geometryRendererA;
  std::unique_ptr<GeometryRenderer> m_geometryRendererB;
  GeometryRenderer* m_grFront = nullptr;
  GeometryRenderer* m_grBack = nullptr;
  GeometryRenderer* m_handedInFront = nullptr;
  float m_skeletonAlpha = 1.0f;
  ROIManager* m_roiManager = nullptr;
  bool m_isAttached = false;
  std::string m_projectName;
  bool m_isTransformationDirty = false;
  bool m_moveMeshOnly = false;
};
