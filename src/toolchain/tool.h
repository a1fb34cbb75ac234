#pragma once
// One tool of one hand as the menus see it: its catalogue texts and the
// components they look up by type.
// Stand-in: the toolchain core's subsystem replaces it. A test gives a tool
// its components and says whether it is available.
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "misc/vfexport.h"
#include "toolchain/components/defaulttoolobjectmover.h"
#include "toolchain/components/radialmenucomponent.h"
#include "toolchain/toolmenuhandler.h"

class VOXMIRA_API Tool {
 public:
  explicit Tool(std::string name) : m_name(std::move(name)) {}
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  const std::string& GetName() const { return m_name; }

  void SetIconDisplayNameDescription(std::string icon, std::string displayName, std::string description);
  void GetIconDisplayNameDescription(std::string& icon, std::string& displayName, std::string& description) const;

  // The tool's component of type T, or null. A tool holds at most one of
  // each; a subclass goes in under its base: SetComponent<ToolMenuHandler>.
  template <typename T>
  T* GetComponent() const {
    return std::get<std::unique_ptr<T>>(m_components).get();
  }
  template <typename T>
  T* SetComponent(std::unique_ptr<T> component) {
    std::unique_ptr<T>& slot = std::get<std::unique_ptr<T>>(m_components);
    slot = std::move(component);
    return slot.get();
  }

  // Whether the tool can be used with the project that is open.
  void SetUnavailable(bool unavailable) { m_unavailable = unavailable; }
  bool IsUnavailable() const { return m_unavailable; }

  // The scene is set up at the first acquisition, not when the catalogue is
  // read: most tools are never picked in a session.
  void InitScene() { m_sceneNeedsInit = false; }
  bool SceneNeedsInit() const { return m_sceneNeedsInit; }

 private:
  std::string m_name;
  std::string m_icon;
  std::string m_displayName;
  std::string m_description;
  std::tuple<std::unique_ptr<ToolMenuHandler>, std::unique_ptr<RadialMenuComponent>,
             std::unique_ptr<HexaRadialMenuComponent>, std::unique_ptr<DefaultToolObjectMover>>
      m_components;
  bool m_unavailable = false;
  bool m_sceneNeedsInit = true;
};
