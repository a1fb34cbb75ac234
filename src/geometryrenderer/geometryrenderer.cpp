#include "geometryrenderer/geometryrenderer.h"

void GeometryRenderer::DrawDashedBox(const std::string& name, const glm::vec3& min, const glm::vec3& max,
                                     const glm::mat4& transform, float dashLength, float width,
                                     const std::array<std::int32_t, 4>& colour) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dashedBoxes.Add(DashedBox{name, min, max, transform, dashLength, width, colour});
}

std::vector<GeometryRenderer::DashedBox> GeometryRenderer::GetDashedBoxes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_dashedBoxes.Entries();
}

void GeometryRenderer::ClearDashedBoxes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dashedBoxes.Clear();
}
