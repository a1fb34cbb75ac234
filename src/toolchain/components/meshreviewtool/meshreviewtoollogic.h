#pragma once
// Built as its tool's class starts out; the tool's own behaviour comes
// with that tool, which keeps these members.
#include <cstdint>

#include <glm/mat4x4.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API MeshReviewToolLogic : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;

 private:
  std::int32_t m_meshId = -1;
  std::int32_t m_hoveredMeshId = -1;
  std::int32_t m_selectedMeshId = -1;
  std::int32_t m_reviewedMeshId = -1;
  float m_pickRadius = 0.01f;
  glm::mat4 m_meshTransform{1.0f};
};
