#pragma once
// The label texts of the tablet's readouts. Each comes with the flag of its
// label: true when the text is in the local code page (converted before
// layout), false when it is UTF-8 already.
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "misc/vfexport.h"

namespace TabletReadouts {

struct Text {
  std::string text;
  bool localCodePage = true;
};

// Channel `channel`'s average with a square of its colour (column
// `channel` of `colours`); empty for a negative or NaN average.
VOXMIRA_API Text AverageIntensity(float average, const glm::mat4& colours, int channel);
// The caption, then the porosity in percent unless it is NaN.
VOXMIRA_API Text Porosity(float porosity);
// The share of the first (index 0) or second (1) channel's volume.
VOXMIRA_API Text Colocalization(const glm::vec2& coefficients, int index);

}  // namespace TabletReadouts
