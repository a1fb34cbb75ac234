/*
 * Builds two separate Tool objects per catalogue entry, one for each hand, and looks them up by
 * name. The Get methods return a tool as it stands; the Acquire methods call InitScene on it
 * first.
 */
#include "toolchain/toolfactory.h"

#include <algorithm>

namespace {

std::shared_ptr<Tool> MakeTool(const ToolFactory::CatalogueEntry& entry) {
  auto tool = std::make_shared<Tool>(entry.name);
  tool->SetIconDisplayNameDescription(entry.icon, entry.displayName, entry.description);
  return tool;
}

}  // namespace

void ToolFactory::SetCatalogue(const std::vector<CatalogueEntry>& catalogue) {
  // The maps let go of the old tools here; a tool that a caller still holds lives on through its
  // shared_ptr.
  m_right.clear();
  m_left.clear();
  m_orders.clear();
  for (const CatalogueEntry& entry : catalogue) {
    m_right[entry.name] = MakeTool(entry);
    m_left[entry.name] = MakeTool(entry);
    // A repeated name overwrites in the three maps alike, so both tools and the order come from
    // the same entry.
    m_orders[entry.name] = entry.order;
  }
}

std::shared_ptr<Tool> ToolFactory::Find(const ToolSet& set, const std::string& name) {
  auto it = set.find(name);
  return it == set.end() ? nullptr : it->second;
}

std::shared_ptr<Tool> ToolFactory::Acquire(const ToolSet& set, const std::string& name) {
  std::shared_ptr<Tool> tool = Find(set, name);
  if (tool) tool->InitScene();
  return tool;
}

std::shared_ptr<Tool> ToolFactory::GetRightTool(const std::string& name) const { return Find(m_right, name); }
std::shared_ptr<Tool> ToolFactory::GetLeftTool(const std::string& name) const { return Find(m_left, name); }
std::shared_ptr<Tool> ToolFactory::AcquireRightTool(const std::string& name) const { return Acquire(m_right, name); }
std::shared_ptr<Tool> ToolFactory::AcquireLeftTool(const std::string& name) const { return Acquire(m_left, name); }

std::vector<std::pair<std::string, int>> ToolFactory::GetSortedToolNames() const {
  std::vector<std::pair<std::string, int>> names;
  for (const auto& [name, order] : m_orders) {
    if (name != "ToolSelector") names.emplace_back(name, order);
  }
  // m_orders yields the names alphabetically and the stable sort keeps that among equals: A 1, B
  // 1, C 0 becomes C, A, B.
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  return names;
}
