#pragma once
// The tool component that drags objects of the room with the controller.
// Placeholder under its real name: it keeps the grab it was handed and
// moves nothing until the work on the last generic components replaces it.
#include <memory>
#include <utility>

#include <glm/mat4x4.hpp>

#include "misc/vfexport.h"
#include "toolchain/toolcomponent.h"

class InteractiveObject;

class VOXMIRA_API DefaultToolObjectMover : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;

  // What a grab started from outside the mover (a menu's "move" handle)
  // hands it: the poses are taken when the grab begins.
  struct GrabRecord {
    int grabMode = 0;
    std::shared_ptr<InteractiveObject> object;
    glm::mat4 objectPose{1.0f};
    glm::mat4 newPose{1.0f};
    glm::mat4 controllerPose{1.0f};
  };

  void SetGrab(GrabRecord grab) { m_grab = std::move(grab); }
  const GrabRecord& GetGrab() const { return m_grab; }

 private:
  GrabRecord m_grab;
};
