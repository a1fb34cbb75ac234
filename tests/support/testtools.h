#pragma once
// Tools for tests of the code around the toolchain: a catalogue written
// from a list of entries and loaded from memory, a menu handler whose panel
// is a tree the test hands it, and a component that marks its tool
// unavailable.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "misc/boundedrecord.h"
#include "toolchain/tool.h"
#include "toolchain/toolcomponent.h"
#include "toolchain/toolfactory/toolfactory.h"
#include "toolchain/toolmenuhandler.h"
#include "vfframework/vfgui/vfguielement.h"

namespace TestSupport {

struct TestToolEntry {
  std::string name;
  std::string icon;
  std::string displayName;
  std::string description;
  int order = 0;
  // Component classes, each with the default input mode.
  std::vector<std::string> components;
};

// Text as an XML attribute value: markup characters and line breaks
// survive the parser unchanged.
inline std::string XmlAttribute(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += "&#9;"; break;
      default: out += c;
    }
  }
  return out;
}

inline std::string CatalogueXml(const std::vector<TestToolEntry>& entries) {
  std::string xml = "<tools>\n";
  for (const TestToolEntry& e : entries) {
    xml += "  <tool name=\"" + XmlAttribute(e.name) + "\" icon=\"" + XmlAttribute(e.icon) + "\" displayName=\"" +
           XmlAttribute(e.displayName) + "\" order=\"" + std::to_string(e.order) + "\">\n";
    xml += "    <description text=\"" + XmlAttribute(e.description) + "\"/>\n";
    for (const std::string& component : e.components)
      xml += "    <component class=\"" + XmlAttribute(component) + "\"/>\n";
    xml += "  </tool>\n";
  }
  return xml + "</tools>\n";
}

// Replaces whatever the factory held, as a fresh start of the application
// with this catalogue would.
inline void LoadTestCatalogue(ToolFactory& factory, const std::vector<TestToolEntry>& entries) {
  factory = ToolFactory();
  factory.LoadToolsFromText({}, CatalogueXml(entries), "test catalogue");
}

// A menu handler whose panel is a copy of the tree it was handed, and which
// keeps what it was told.
class RecordingMenuHandler : public ToolMenuHandler {
 public:
  using ToolMenuHandler::ToolMenuHandler;

  void SetPanelTemplate(std::unique_ptr<VF::GUI::Element> panel) { m_template = std::move(panel); }
  std::unique_ptr<VF::GUI::Element> BuildMenu() override {
    m_lastBuildTick = NextTick();
    std::unique_ptr<VF::GUI::Element> panel = m_template ? m_template->Clone() : nullptr;
    m_currentPanel = panel.get();
    return panel;
  }
  VF::GUI::Element* GetCurrentPanel() const { return m_currentPanel; }

  void OnMenuEvent(VF::BasicEvents::GUIAction& action) override { m_actions.Add(action); }
  void OnEvent(VF::BasicEvents::GUIPress& press) override { m_presses.Add(press); }
  using ToolMenuHandler::OnEvent;
  const std::vector<VF::BasicEvents::GUIAction>& GetActions() const { return m_actions.Entries(); }
  const std::vector<VF::BasicEvents::GUIPress>& GetPresses() const { return m_presses.Entries(); }

  void OnProjectChanged() override {
    ++m_projectChanges;
    m_lastProjectChangeTick = NextTick();
  }
  int GetProjectChanges() const { return m_projectChanges; }
  // On one clock for every handler of the process (0: never), so that the
  // order of calls shows.
  std::uint64_t GetLastProjectChangeTick() const { return m_lastProjectChangeTick; }
  std::uint64_t GetLastBuildTick() const { return m_lastBuildTick; }

  bool RaisesMenuPriority() override { return m_raises; }
  bool AddsMenuPriorityBit() override { return m_addsBit; }
  void SetRaisesMenuPriority(bool raises) { m_raises = raises; }
  void SetAddsMenuPriorityBit(bool adds) { m_addsBit = adds; }

 private:
  static std::uint64_t NextTick() {
    static std::uint64_t clock = 0;
    return ++clock;
  }
  std::unique_ptr<VF::GUI::Element> m_template;
  VF::GUI::Element* m_currentPanel = nullptr;
  BoundedRecord<VF::BasicEvents::GUIAction> m_actions;
  BoundedRecord<VF::BasicEvents::GUIPress> m_presses;
  int m_projectChanges = 0;
  std::uint64_t m_lastProjectChangeTick = 0;
  std::uint64_t m_lastBuildTick = 0;
  bool m_raises = false;
  bool m_addsBit = false;
};

// Makes its tool unavailable for the open project while set.
class UnavailableMark : public ToolComponent {
 public:
  using ToolComponent::ToolComponent;
  bool IsUnavailable() override { return m_unavailable; }
  void Set(bool unavailable) { m_unavailable = unavailable; }

 private:
  bool m_unavailable = false;
};

inline void SetToolUnavailable(Tool& tool, bool unavailable) {
  UnavailableMark* mark = tool.GetComponent<UnavailableMark>();
  if (mark == nullptr) mark = tool.CreateComponent<UnavailableMark>();
  mark->Set(unavailable);
}

}  // namespace TestSupport

namespace TestSupport {

// Drops the tool's component of T's family, if it has one.
template <typename T>
void RemoveComponent(Tool& tool) {
  const auto index = static_cast<std::size_t>(ComponentTypeId<T>());
  if (index < tool.components.size()) tool.components[index].reset();
}

}  // namespace TestSupport
