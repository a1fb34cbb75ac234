#pragma once
// The VR world transform as far as the streaming code asks of it today: the
// head and eye positions in world coordinates and the combined (world times
// data) matrix. The head-set code will set them; tests set them directly.
#include <glm/glm.hpp>

#include "vfframework/vfexport.h"

namespace VF {

class VOXMIRA_API VRWorldTransform {
 public:
  glm::vec3 GetHeadPositionWorld() const { return m_headPositionWorld; }
  glm::vec3 GetEyePositionWorld() const { return m_eyePositionWorld; }
  glm::mat4 GetCombinedMatrix() const { return m_combinedMatrix; }

  void SetHeadPositionWorld(const glm::vec3& position) { m_headPositionWorld = position; }
  void SetEyePositionWorld(const glm::vec3& position) { m_eyePositionWorld = position; }
  void SetCombinedMatrix(const glm::mat4& matrix) { m_combinedMatrix = matrix; }

 private:
  glm::vec3 m_headPositionWorld{0.0f};
  glm::vec3 m_eyePositionWorld{0.0f};
  glm::mat4 m_combinedMatrix{1.0f};
};

}  // namespace VF
