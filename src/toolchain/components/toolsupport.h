#pragma once
// What the hand-held tools share around their own logic: a controller
// button's state, the session's geometry sync that immediate geometry is
// announced to, and the refresh of the world-state key frame under the
// current time after a tool changed what that frame shows.
#include <cmath>
#include <cstdint>
#include <functional>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "misc/vfexport.h"

class Core;
class Tool;
class ITransformation;
class UserGeometrySync;
class VoxelProject;
namespace VF::VR {
class IController;
}
namespace VF::GUI {
class RadioButton;
}
namespace VF {
class SceneNode;
}

// No component is NaN or infinite: a tip or point that may be used.
inline bool IsFinitePoint(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
// A point through an affine transform (w = 1).
inline glm::vec3 TransformPoint(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }
// Every element is a number: a pose that may be placed in the room.
inline bool IsFiniteMatrix(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// The node's own transform (its first local matrix) replaced and the node
// marked changed; nothing without a node.
VOXMIRA_API void SetNodeLocalMatrix(VF::SceneNode* node, const glm::mat4& local);

// A video or its preview is being captured: the tools draw nothing of
// their own into it.
VOXMIRA_API bool IsCapturingVideo(const Core* core);

// The button's state bits; 0 without a controller or for a button it lacks.
VOXMIRA_API std::int32_t ControllerButtonState(const VF::VR::IController* controller, int button);
VOXMIRA_API bool IsControllerButtonPressed(const VF::VR::IController* controller, int button);

// The engine without a session still draws what a tool adds: a sync made
// without a Core captures nothing and stands in when there is none.
VOXMIRA_API UserGeometrySync& UserGeometrySyncOf(Core* core);

// With key frames active and a span under the current time, the world-state
// track captures that key frame again.
VOXMIRA_API void RefreshWorldStateKeyFrame(Core* core);

// The project's scale into `scale`, true when it is a positive finite
// number. Otherwise false; the first time (`warned` still false) one line
// tells "<who>: the project is shown at a scale of <scale>; <what> until it
// has a positive size in the room".
VOXMIRA_API bool UsableProjectScale(const ITransformation* transformation, const char* who, const char* what,
                                    bool& warned, float& scale);

// A touchpad dial's notch callback for `tool`: turning the dial ends the
// swipe gesture of the same touch (nothing when the tool has no swipe
// component).
VOXMIRA_API std::function<void()> InterruptSwipeOnNotch(Tool* tool);

// The image channels a tool's panel offers for `project`: its channel
// count within 1 to 4 (the panels have four labels), 1 without a project.
VOXMIRA_API int OfferedChannelCount(VoxelProject* project);
// Fills a panel's channel choice with "Ch. 1" .. "Ch. <channels>", one
// column, `selected` checked, in the default accent colour.
VOXMIRA_API void ShowChannelOptions(VF::GUI::RadioButton* radio, int channels, int selected);
