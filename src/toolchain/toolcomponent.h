#pragma once
// The base of every part of a tool: controller events, the per-frame
// update, the catalogue's configuration and two questions the toolchain
// asks. Every operation has a body, so a class overrides only what it uses.
// Components live on the frame thread and are owned by their tool.
#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"
#include "toolchain/componenttypeid.h"

namespace pugi {
class xml_node;
}
namespace VF::VR {
class IController;
}

class Tool;

class VOXMIRA_API ToolComponent {
 public:
  using ControllerPtr = std::shared_ptr<VF::VR::IController>;

  // Input modes.
  static constexpr std::int32_t k_always = 1;
  static constexpr std::int32_t k_queue = 0;

  explicit ToolComponent(Tool* owner) : tool(owner) {}
  ToolComponent(const ToolComponent&) = delete;
  ToolComponent& operator=(const ToolComponent&) = delete;

  // `controller` is the one whose button changed, `other` the other hand's
  // (empty when there is none). True when the component consumed the event.
  virtual bool OnPress(ControllerPtr controller, ControllerPtr other, std::uint32_t button);
  virtual bool OnUnpress(ControllerPtr controller, ControllerPtr other, std::uint32_t button);
  // Button 3 is the touch surface; the position is the first controller's
  // axis 0.
  virtual bool OnTouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button);
  virtual bool OnUntouch(ControllerPtr controller, ControllerPtr other, std::uint32_t button);
  virtual void OnInput4(ControllerPtr controller, ControllerPtr other);
  virtual ~ToolComponent();
  // The component's element of the catalogue; it is released after loading,
  // so whatever the component keeps of it must be copied.
  virtual void Configure(const pugi::xml_node& node);
  virtual void Update(float seconds);
  // Asked only of a tool's scene.
  virtual bool IsHidden();
  // True when the open project cannot use the tool.
  virtual bool IsUnavailable();

  // The tip of the controller's pointer, 0.07 along its −z axis, in world
  // coordinates.
  glm::vec3 GetPointerTip(const ControllerPtr& controller) const;
  // The same point in the current project's data coordinates; (0, 0, 0)
  // without a project.
  glm::vec3 GetPointerTipInProject(const ControllerPtr& controller) const;

  // The owning tool's component of type T (its family's one), or null.
  template <typename T>
  T* GetComponent() const;

  // 1 "always", 0 "queue"; the factory sets both after Configure.
  std::int32_t inputMode = k_always;
  std::int32_t priority = 0;
  Tool* tool = nullptr;
};

#include "toolchain/tool.h"

template <typename T>
T* ToolComponent::GetComponent() const {
  return tool != nullptr ? tool->template GetComponent<T>() : nullptr;
}
