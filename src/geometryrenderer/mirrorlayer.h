#pragma once
// A layer that a head-up mirror panel draws into its own viewport each frame,
// in the order Begin, Render, End. The layer keeps its own camera, placed in
// front of the viewer whose camera it mirrors (the source camera).
#include <cstdint>

#include <glm/glm.hpp>

#include "vfframework/vfcamera.h"
#include "misc/vfexport.h"

class VOXMIRA_API MirrorLayer {
 public:
  MirrorLayer() = default;
  virtual ~MirrorLayer() = default;
  MirrorLayer(const MirrorLayer&) = delete;
  MirrorLayer& operator=(const MirrorLayer&) = delete;

  virtual void Render(const glm::mat4& screenTransform) = 0;
  // At the layer's first frame, and after half a second or more without a
  // frame, the own camera is placed one unit in front of the source
  // camera's eye, looking back at it.
  // Then the depth buffer is cleared and depth test and culling are set up
  // (front faces culled for every layer but layer 0). Needs a current context.
  virtual void Begin(float secondsSinceLastFrame);
  // Culls back faces again and turns culling and the depth test off.
  virtual void End();
  virtual void SetSourceCamera(VF::Camera* camera) { m_sourceCamera = camera; }
  // The panel's level (a mouth opening of 0 to 1) for a layer that shows
  // one; the others ignore it.
  virtual void SetLevel(float /*level*/) {}

  const glm::mat4& GetPose() const { return m_pose; }
  std::int32_t GetLayerId() const { return m_layerId; }
  void SetLayerId(std::int32_t id) { m_layerId = id; }
  const VF::Camera& GetOwnCamera() const { return m_ownCamera; }

 protected:
  VF::Camera* m_sourceCamera = nullptr;  // not owned
  VF::Camera m_ownCamera;
  glm::mat4 m_pose{1.0f};
  std::int32_t m_layerId = 0;
  bool m_ownCameraPlaced = false;
};
