#include "foundation/cutplanemanager/cutplanemanager.h"

#include <exception>
#include <string>

#include "foundation/annotationrecords/annotationrecords.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"

namespace {

const char* const k_recordKey = "cutPlanesColorList";

}  // namespace

const std::array<glm::vec4, CutPlaneManager::k_colorCount> CutPlaneManager::k_defaultColors = {{
    {255, 51, 51, 255},
    {0, 102, 0, 255},
    {255, 153, 51, 255},
    {255, 0, 255, 255},
    {255, 255, 51, 255},
    {0, 255, 0, 255},
    {0, 0, 255, 255},
    {255, 153, 204, 255},
    {0, 255, 255, 255},
    {127, 0, 255, 255},
}};

CutPlaneManager::CutPlaneManager(Core* core)
    : m_core(core), m_colors(k_defaultColors.begin(), k_defaultColors.end()) {}

void CutPlaneManager::InjectDB(const ProjectIO::DBAccessor& database) {
  std::vector<glm::vec4> stored =
      AnnotationRecords::ReadRecord<std::vector<glm::vec4>>(database, k_recordKey, std::vector<glm::vec4>());
  if (stored.empty()) return;
  // The planes beyond a short list still need a colour each.
  for (std::size_t i = stored.size(); i < k_defaultColors.size(); ++i) stored.push_back(k_defaultColors[i]);
  m_colors = std::move(stored);
}

glm::vec4 CutPlaneManager::GetColor(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= m_colors.size()) return glm::vec4(0.0f, 0.0f, 0.0f, 255.0f);
  return m_colors[static_cast<std::size_t>(index)];
}

void CutPlaneManager::MoveColorToEnd(int index) {
  if (index < 0 || index >= k_colorCount) {
    Print(1, "The cut-plane colour %d cannot be moved: the project keeps the colours 0 to %d; the colours are left "
             "as they are.",
          index, k_colorCount - 1);
    return;
  }
  // Past the last stored place the colour would be gone at the next save,
  // with a colour the project never showed stored in its place.
  const glm::vec4 moved = m_colors[static_cast<std::size_t>(index)];
  m_colors.erase(m_colors.begin() + index);
  m_colors.insert(m_colors.begin() + (k_colorCount - 1), moved);
}
