#include "geometryrenderer/mirrorlayer.h"

#include <cmath>

#include "vfframework/vfopengl.h"

void MirrorLayer::Begin(float secondsSinceLastFrame) {
  // A layer that joins a panel already on screen sees a short gap, yet its
  // own camera has never been placed: it would draw from nowhere.
  if ((std::fabs(secondsSinceLastFrame) >= 0.5f || !m_ownCameraPlaced) && m_sourceCamera != nullptr) {
    m_ownCameraPlaced = true;
    m_ownCamera = *m_sourceCamera;
    const glm::mat4& inverseView = m_sourceCamera->GetInverseView();
    const glm::vec3 eye(inverseView[3]);
    const glm::vec3 back(inverseView[2]);
    m_ownCamera.SetEye(eye - back);
    m_ownCamera.LookAt(eye);
    m_ownCamera.SetFieldOfView(60.0f, 1.0f);
    m_ownCamera.Update();
  }
  glClear(GL_DEPTH_BUFFER_BIT);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glCullFace(m_layerId != 0 ? GL_FRONT : GL_BACK);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
}

void MirrorLayer::End() {
  glCullFace(GL_BACK);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
}
