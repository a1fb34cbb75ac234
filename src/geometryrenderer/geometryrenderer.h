#pragma once
// The glowing-geometry renderer as far as the streaming code asks of it
// today: dashed boxes, which are recorded (not drawn) so that their callers
// can be checked until the line renderer exists. Only the newest boxes are
// kept (BoundedRecord): a caller that draws every frame and never clears
// does not grow the record without end.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "misc/boundedrecord.h"
#include "vfframework/vfexport.h"

class VOXMIRA_API GeometryRenderer {
 public:
  struct DashedBox {
    std::string name;
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    glm::mat4 transform{1.0f};
    float dashLength = 0.0f;
    float width = 0.0f;
    std::array<std::int32_t, 4> colour{};
  };

  // A dash length above 0 asks for dashed edges, otherwise solid ones.
  void DrawDashedBox(const std::string& name, const glm::vec3& min, const glm::vec3& max, const glm::mat4& transform,
                     float dashLength, float width, const std::array<std::int32_t, 4>& colour);

  // Oldest first.
  std::vector<DashedBox> GetDashedBoxes() const;
  void ClearDashedBoxes();

 private:
  mutable std::mutex m_mutex;
  BoundedRecord<DashedBox> m_dashedBoxes;
};
