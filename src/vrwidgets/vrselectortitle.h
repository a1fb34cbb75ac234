#pragma once
// The arithmetic of the VR selector's desktop panel that needs no context:
// where a mouse position lands on the panel, and the open project's title
// block (its text, its font style by window area and its fade).
#include <string>

#include <glm/vec2.hpp>

#include "misc/vfexport.h"

namespace VRSelectorTitle {

// The panel position of window pixel (x, y) in a window of width x height
// pixels: ((2x - width) / height, 1 - 2y / height), height-normalised with
// y up. Not finite (NaN) when the height is not positive.
VOXMIRA_API glm::vec2 PanelPosition(float x, float y, int width, int height);

// "<b>name</b>", then a line feed and the citation trimmed of white space
// at both ends when that is not empty.
VOXMIRA_API std::string Text(const std::string& projectName, const std::string& citation);

// The font style for a window of `squarePoints` (width x height in points).
VOXMIRA_API const char* StyleName(double squarePoints);

// 200 at 0 s, fading as 200 - 150 sqrt(t), never below 0 (gone from about
// 1.78 s).
VOXMIRA_API int Alpha(double titleSeconds);

}  // namespace VRSelectorTitle
