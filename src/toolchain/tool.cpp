#include "toolchain/tool.h"

#include <algorithm>
#include <utility>

#include "core/core.h"
#include "toolchain/components/defaulttoolscene.h"
#include "toolchain/toolcomponent.h"

Tool::Tool(Core* owner, std::string toolName) : core(owner), name(std::move(toolName)) {}

// Members go in reverse order: the components after the dispatch list, and
// each only once no running dispatch shares it.
Tool::~Tool() = default;

void Tool::SetIconDisplayNameDescription(std::string iconFile, std::string shownName, std::string text) {
  icon = std::move(iconFile);
  displayName = std::move(shownName);
  description = std::move(text);
}

void Tool::GetIconDisplayNameDescription(std::string& iconFile, std::string& shownName, std::string& text) const {
  iconFile = icon;
  shownName = displayName;
  text = description;
}

std::vector<std::string> Tool::GetIconDisplayNameDescription() const { return {icon, displayName, description}; }

void Tool::RebuildPriorityList() {
  priorityList.clear();
  for (const ComponentPtr& component : components)
    if (component) priorityList.push_back(component);
  std::stable_sort(priorityList.begin(), priorityList.end(), [](const ComponentPtr& a, const ComponentPtr& b) {
    const bool aAlways = a->inputMode == ToolComponent::k_always;
    const bool bAlways = b->inputMode == ToolComponent::k_always;
    if (aAlways != bAlways) return aAlways;
    if (aAlways) return false;
    return a->priority > b->priority;
  });
}

bool Tool::DispatchInput(const InputHandler& handler) {
  bool consumed = false;
  // Walked by index, each entry shared for its call: a handler that
  // replaces a component (or rebuilds the list) leaves the walk on valid
  // entries and the running component alive.
  for (std::size_t i = 0; i < priorityList.size(); ++i) {
    const ComponentPtr held = priorityList[i];
    if (held->inputMode == ToolComponent::k_always) {
      consumed = handler(held) || consumed;
    } else if (held->inputMode == ToolComponent::k_queue) {
      if (consumed) return true;
      consumed = handler(held);
    }
  }
  return consumed;
}

void Tool::InitScene() {
  if (!sceneNeedsInit) return;
  DefaultToolScene* scene = GetComponent<DefaultToolScene>();
  if (scene == nullptr || scene->IsHidden()) return;
  scene->materialFactory = core != nullptr ? core->GetMaterialFactory() : nullptr;
  scene->InitScene(rightHand);
  sceneNeedsInit = false;
}

bool Tool::IsUnavailable() const {
  return std::any_of(components.begin(), components.end(),
                     [](const ComponentPtr& component) { return component && component->IsUnavailable(); });
}

bool DispatchToTool(std::shared_ptr<Tool> tool, const Tool::InputHandler& handler) {
  if (!tool) return false;
  return tool->DispatchInput(handler);
}
