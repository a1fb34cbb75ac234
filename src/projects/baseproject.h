#pragma once
// A project in the scene as far as the streaming code asks of it today: its
// transformation, its front geometry renderer and its ROI manager. The
// collaborators are owned elsewhere and handed in by setters until the
// scene code exists.
#include "projects/itransformation.h"
#include "vfframework/vfexport.h"

class GeometryRenderer;
class ROIManager;

class VOXMIRA_API BaseProject {
 public:
  virtual ~BaseProject() = default;

  ITransformation* GetTransformation() { return &m_transformation; }
  GeometryRenderer* GetGrFront() const { return m_grFront; }
  ROIManager* GetROIManager() const { return m_roiManager; }
  bool GetIsAttached() const { return m_isAttached; }

  void SetGrFront(GeometryRenderer* renderer) { m_grFront = renderer; }
  void SetROIManager(ROIManager* manager) { m_roiManager = manager; }
  void SetIsAttached(bool attached) { m_isAttached = attached; }

 private:
  ITransformation m_transformation;
  GeometryRenderer* m_grFront = nullptr;
  ROIManager* m_roiManager = nullptr;
  bool m_isAttached = false;
};
