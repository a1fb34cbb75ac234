#include "toolchain/toolmenuhandler.h"

#include <atomic>
#include <utility>

#include "vfframework/vfgui/vfguielement.h"

namespace {
std::uint64_t NextTick() {
  static std::atomic<std::uint64_t> clock{0};
  return ++clock;
}
}  // namespace

ToolMenuHandler::ToolMenuHandler() = default;
ToolMenuHandler::~ToolMenuHandler() = default;

void ToolMenuHandler::SetPanelTemplate(std::unique_ptr<VF::GUI::Element> panel) { m_template = std::move(panel); }

void ToolMenuHandler::OnProjectChanged() {
  ++m_projectChanges;
  m_lastProjectChangeTick = NextTick();
}

std::unique_ptr<VF::GUI::Element> ToolMenuHandler::BuildMenu() {
  m_lastBuildTick = NextTick();
  std::unique_ptr<VF::GUI::Element> panel = BuildMenuCopy();
  m_currentPanel = panel.get();
  return panel;
}

std::unique_ptr<VF::GUI::Element> ToolMenuHandler::BuildMenuCopy() const {
  return m_template ? m_template->Clone() : nullptr;
}
