#include "vrwidgets/vrselectortitle.h"

#include <cmath>
#include <limits>

namespace VRSelectorTitle {

glm::vec2 PanelPosition(float x, float y, int width, int height) {
  if (height <= 0) return glm::vec2(std::numeric_limits<float>::quiet_NaN());
  const float h = static_cast<float>(height);
  return {(2.0f * x - static_cast<float>(width)) / h, 1.0f - 2.0f * y / h};
}

std::string Text(const std::string& projectName, const std::string& citation) {
  std::string text = "<b>" + projectName + "</b>";
  const char* const blanks = " \t\r\n\v\f";
  const std::size_t first = citation.find_first_not_of(blanks);
  if (first != std::string::npos) {
    const std::size_t last = citation.find_last_not_of(blanks);
    text += "\n" + citation.substr(first, last - first + 1);
  }
  return text;
}

const char* StyleName(double squarePoints) {
  if (squarePoints > 1200000.0) return "Heading2";
  if (squarePoints < 150000.0) return "Small";
  if (squarePoints < 250000.0) return "Regular";
  if (squarePoints < 1000000.0) return "Medium";
  return "Large";
}

int Alpha(double titleSeconds) {
  const double alpha = 200.0 - 150.0 * std::sqrt(titleSeconds > 0.0 ? titleSeconds : 0.0);
  const int value = static_cast<int>(alpha);
  return value > 0 ? value : 0;
}

}  // namespace VRSelectorTitle
