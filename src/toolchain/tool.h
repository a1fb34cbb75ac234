#pragma once
// One hand's instance of one catalogue tool: its name, the texts the menus
// show, and its components, stored at their type ids and offered controller
// events in dispatch order. Frame thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "toolchain/componenttypeid.h"

namespace VF::VR {
class IController;
}
class Core;
class Toolchain;
class ToolComponent;

class VOXMIRA_API Tool {
 public:
  using ComponentPtr = std::shared_ptr<ToolComponent>;
  // Calls one input operation of the component with the event's arguments.
  using InputHandler = std::function<bool(const ComponentPtr&)>;

  Tool(Core* core, std::string name);
  ~Tool();
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  void SetController(std::shared_ptr<VF::VR::IController> bound) { controller = std::move(bound); }
  void SetIconDisplayNameDescription(std::string iconFile, std::string shownName, std::string text);
  void GetIconDisplayNameDescription(std::string& iconFile, std::string& shownName, std::string& text) const;
  std::vector<std::string> GetIconDisplayNameDescription() const;
  void SetVoiceCommand(std::string command) { voiceCommand = std::move(command); }
  void SetOrder(std::int32_t number) { order = number; }
  const std::string& GetName() const { return name; }

  // "Always" components first, in type-id order; then "queue" components by
  // descending priority, ties in type-id order. Components added later are
  // not offered events until the next rebuild.
  void RebuildPriorityList();
  // Offers one event: every "always" component sees it, then the "queue"
  // components one after another until one consumes it. Components of any
  // other mode are skipped. True when any component consumed it. Each call
  // holds its own share of the component, so a component that its own
  // handler replaces finishes the call.
  bool DispatchInput(const InputHandler& handler);
  // Initialises the scene with the tool's hand once it is marked for it and
  // shown; a hidden scene or none leaves the mark.
  void InitScene();

  // Whether any component reports that the open project cannot use the tool.
  bool IsUnavailable() const;

  // The component stored at T's type id, or null. The pointer is valid
  // while the tool holds the component.
  template <typename T>
  T* GetComponent() const {
    const std::int32_t id = ComponentTypeId<T>();
    if (id < 0 || static_cast<std::size_t>(id) >= components.size()) return nullptr;
    return static_cast<T*>(components[static_cast<std::size_t>(id)].get());
  }

  // Builds a T for this tool and stores it at T's type id, releasing what
  // the entry held (the class registry's creators come through here).
  template <typename T>
  T* CreateComponent() {
    const std::int32_t id = ComponentTypeId<T>();
    const auto index = static_cast<std::size_t>(id);
    if (index >= components.size()) components.resize(index + 1);
    std::shared_ptr<T> made = std::make_shared<T>(this);
    T* raw = made.get();
    components[index] = std::move(made);
    return raw;
  }

  // Indexed by component type id; empty where the tool has no component of
  // that type.
  std::vector<ComponentPtr> components;
  std::vector<ComponentPtr> priorityList;
  std::shared_ptr<VF::VR::IController> controller;
  std::weak_ptr<Toolchain> toolchain;
  Core* core = nullptr;
  std::string name;
  std::string icon;
  std::string displayName;
  std::string description;
  std::string voiceCommand;
  std::int32_t order = 0;
  // Which state's button labels the controller shows for this tool.
  std::int32_t labelState = 0;
  // 1 while a component's modal mode is on (a registration), else 0.
  std::int32_t busy = 0;
  bool rightHand = false;
  bool sceneNeedsInit = true;
};

// False without calling anything for an empty tool.
VOXMIRA_API bool DispatchToTool(std::shared_ptr<Tool> tool, const Tool::InputHandler& handler);
