#pragma once
// A project's placement in the scene as far as the streaming code asks of it
// today: the bounding box in local coordinates, the local-to-world matrix and
// its inverse, the local-to-world scale and the frame matrix. Plain values
// with setters until the scene code exists.
#include <glm/glm.hpp>

#include "vfframework/vfexport.h"

class VOXMIRA_API ITransformation {
 public:
  virtual ~ITransformation() = default;

  glm::vec3 GetBoundingBoxMin() const { return m_boundingBoxMin; }
  glm::vec3 GetBoundingBoxMax() const { return m_boundingBoxMax; }
  // Local to world.
  glm::mat4 GetModelMatrix() const { return m_modelMatrix; }
  // World to local.
  glm::mat4 GetInverseModelMatrix() const { return m_inverseModelMatrix; }
  // The model matrix through the virtual interface that projects with a
  // placement of their own override.
  virtual void GetMatrix(glm::mat4& matrix) const { matrix = m_modelMatrix; }
  float GetScale() const { return m_scale; }
  glm::mat4 GetFrameMatrix() const { return m_frameMatrix; }

  void SetBoundingBox(const glm::vec3& min, const glm::vec3& max) {
    m_boundingBoxMin = min;
    m_boundingBoxMax = max;
  }
  // Keeps the inverse in step.
  void SetModelMatrix(const glm::mat4& modelMatrix) {
    m_modelMatrix = modelMatrix;
    m_inverseModelMatrix = glm::inverse(modelMatrix);
  }
  void SetScale(float scale) { m_scale = scale; }
  void SetFrameMatrix(const glm::mat4& frameMatrix) { m_frameMatrix = frameMatrix; }

 private:
  glm::vec3 m_boundingBoxMin{-1.0f};
  glm::vec3 m_boundingBoxMax{1.0f};
  glm::mat4 m_modelMatrix{1.0f};
  glm::mat4 m_inverseModelMatrix{1.0f};
  float m_scale = 1.0f;
  glm::mat4 m_frameMatrix{1.0f};
};
