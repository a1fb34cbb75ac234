#pragma once
// The controller's laser beam. The component takes no input and has no
// update of its own: a tool that shows a beam looks the component up and
// draws it from its own update, with the length its own hit test found.
#include <memory>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class VOXMIRA_API LinePointerComponent : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;

  // A beam without a hit (or a length that is no positive finite number)
  // has this length.
  static constexpr float k_fullLength = 1000.0f;
  // The beam leaves this far ahead of the pointer, never from the
  // controller itself.
  static constexpr float k_startGap = 0.05f;

  // One line along the controller's pointer, in world coordinates, from
  // k_startGap to `length` units of its direction; `width` is the vertex
  // size and `colour` 0-255 per component (alpha 255). With `share` the
  // line is also handed to the other users of a session. A pose that is not
  // finite draws nothing.
  void Draw(const ControllerPtr& controller, float length, float width, const glm::ivec3& colour, bool share) const;
};

// The name the tools use for the beam's drawing.
using LinePointer = LinePointerComponent;
