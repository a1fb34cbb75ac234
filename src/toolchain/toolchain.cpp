#include "toolchain/toolchain.h"

#include <algorithm>
#include <utility>

#include "misc/logging.h"

void Toolchain::OnPress(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) {
  m_calls.Add({Kind::Press, std::move(controller), std::move(other), button});
}

void Toolchain::OnUnpress(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) {
  m_calls.Add({Kind::Unpress, std::move(controller), std::move(other), button});
}

void Toolchain::OnTouch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) {
  m_calls.Add({Kind::Touch, std::move(controller), std::move(other), button});
}

void Toolchain::OnUntouch(VF::VR::IControllerPtr controller, VF::VR::IControllerPtr other, int button) {
  m_calls.Add({Kind::Untouch, std::move(controller), std::move(other), button});
}

void Toolchain::SetControllers(const std::vector<VF::VR::IControllerPtr>& /*devices*/, VF::VR::IControllerPtr first,
                               VF::VR::IControllerPtr second) {
  if (first == m_left && second == m_right) return;
  m_left = std::move(first);
  m_right = std::move(second);
  if (m_left) m_left->SetRightHand(false);
  if (m_right) m_right->SetRightHand(true);
  m_calls.Add({Kind::SetControllers, m_left, m_right, VF::VR::IController::None});
}

std::shared_ptr<Tool> Toolchain::GetActiveTool(const VF::VR::IControllerPtr& controller) const {
  if (!controller) return nullptr;
  return ActiveTool(controller->IsRightHand());
}

std::string Toolchain::ToolName(bool right) const {
  if (!(right ? m_right : m_left)) return {};
  const std::shared_ptr<Tool>& tool = ActiveTool(right);
  return tool ? tool->GetName() : std::string();
}

std::string Toolchain::GetRightToolName() const { return ToolName(true); }
std::string Toolchain::GetLeftToolName() const { return ToolName(false); }

std::shared_ptr<Tool> Toolchain::SetRightTool(const std::string& name) { return SetTool(true, name); }
std::shared_ptr<Tool> Toolchain::SetLeftTool(const std::string& name) { return SetTool(false, name); }

std::shared_ptr<Tool> Toolchain::SetTool(bool right, const std::string& name) {
  std::shared_ptr<Tool> tool =
      right ? m_toolFactory.AcquireRightTool(name) : m_toolFactory.AcquireLeftTool(name);
  if (!tool) {
    Print(1, "The toolchain has no tool named \"%s\"; the %s hand keeps its tool.", name.c_str(),
          right ? "right" : "left");
    return nullptr;
  }
  // Without a controller the hand is not there to hold it; the menus still
  // get the tool to show.
  if (right ? m_right : m_left) SlotsOf(right)[IndexOf(right)] = tool;
  return tool;
}

std::shared_ptr<Tool> Toolchain::SwitchToSlot(bool right, std::uint64_t slot) {
  if (slot >= k_slotCount) {
    Print(1, "The toolchain has no tool slot %llu; the %s hand stays at slot %llu.",
          static_cast<unsigned long long>(slot), right ? "right" : "left",
          static_cast<unsigned long long>(IndexOf(right)));
    return nullptr;
  }
  std::shared_ptr<Tool> tool = SlotsOf(right)[slot];
  if (!tool) return nullptr;
  IndexOf(right) = slot;
  m_toolSwitches.Add({right, tool->GetName()});
  if (m_toolSwitchListener) m_toolSwitchListener(right, tool->GetName());
  return tool;
}

std::shared_ptr<Tool> Toolchain::CycleTool(bool right) {
  const Slots& slots = SlotsOf(right);
  const std::uint64_t current = IndexOf(right);
  std::uint64_t next = current;
  for (std::uint64_t step = 0; step < k_slotCount; ++step) {
    next = (next + 1) % k_slotCount;
    if (slots[next] && slots[next]->GetName() != "None") break;
  }
  if (next == current) return ActiveTool(right);
  return SwitchToSlot(right, next);
}

void Toolchain::RefreshUnavailableTools() {
  m_unavailableTools.clear();
  for (const auto& [name, order] : m_toolFactory.GetSortedToolNames()) {
    std::shared_ptr<Tool> tool = m_toolFactory.AcquireRightTool(name);
    if (!tool || !tool->IsUnavailable()) continue;
    std::string icon, displayName, description;
    tool->GetIconDisplayNameDescription(icon, displayName, description);
    if (std::find(m_unavailableTools.begin(), m_unavailableTools.end(), displayName) == m_unavailableTools.end()) {
      m_unavailableTools.push_back(displayName);
    }
  }
}
