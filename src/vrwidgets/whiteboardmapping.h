#pragma once
// From the tablet's pointer to whiteboard texels, and the bounds put on the
// strokes other participants list before the compute program sees them.
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "misc/vfexport.h"
#include "vrwidgets/whiteboardstroke.h"

namespace WhiteboardMapping {

// The panel rows below the canvas area: the canvas covers the panel's
// height less these.
inline constexpr int k_panelRowsBelowCanvas = 75;
// At most this many listed strokes are painted in one frame.
inline constexpr std::size_t k_maxStrokesPerFrame = 4096;
inline constexpr float k_maxRadius = 16.0f;

// The texel of canvas (width, height) under panel coordinates (u, v) of a
// panel of `panel` pixels; may lie outside the canvas. Non-finite input
// gives (0, 0).
VOXMIRA_API glm::ivec2 CanvasPoint(float u, float v, glm::ivec2 canvas, glm::ivec2 panel);

// The pen colour: `accent` (channels 0..1) as 0..255, or, for a participant
// of a session, the avatar colour 0xAARRGGBB's red, green and blue with
// alpha 255.
VOXMIRA_API glm::ivec4 PenColour(const glm::vec4& accent, bool inSession, std::int32_t avatarArgb);

// A stroke someone else listed, made safe for the program's integer
// arithmetic: points held to [-W, 2W] x [-H, 2H], colours to 0..255 and the
// radius to 0..16 (NaN gives 0).
VOXMIRA_API WhiteboardStroke Bounded(const WhiteboardStroke& stroke, glm::ivec2 canvas);

}  // namespace WhiteboardMapping
