#include "toolchain/toolmenuhandler.h"

#include <utility>

#include "vfframework/vfgui/vfguielement.h"

ToolMenuHandler::ToolMenuHandler() = default;
ToolMenuHandler::~ToolMenuHandler() = default;

void ToolMenuHandler::SetPanelTemplate(std::unique_ptr<VF::GUI::Element> panel) { m_template = std::move(panel); }

std::unique_ptr<VF::GUI::Element> ToolMenuHandler::BuildMenu() {
  std::unique_ptr<VF::GUI::Element> panel = BuildMenuCopy();
  m_currentPanel = panel.get();
  return panel;
}

std::unique_ptr<VF::GUI::Element> ToolMenuHandler::BuildMenuCopy() const {
  return m_template ? m_template->Clone() : nullptr;
}
