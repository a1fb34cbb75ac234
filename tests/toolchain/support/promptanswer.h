#pragma once
// Presses the button of the open prompt that reads `answer`, as a user
// does, and runs the callbacks the press leaves for the frame's pass over
// the shared pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/core.h"
#include "menustates/menustatemachine.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfgui/basicevents.h"
#include "vfframework/vfgui/eventmanager.h"
#include "vfframework/vfgui/vfguibutton.h"
#include "vfframework/vfgui/vfguielement.h"
#include "vfframework/vfgui/vfguilabel.h"

namespace ToolPanel {

// The prompts' view takes events on this layer.
constexpr std::uint64_t k_promptLayer = 128;

inline void AnswerPrompt(Core& core, const std::string& answer) {
  VF::GUI::Element* prompt = core.GetMenuStateMachine()->GetPromptRoot();
  std::string action;
  for (int option = 1; option <= 2; ++option) {
    const std::string n = std::to_string(option);
    auto* label = dynamic_cast<VF::GUI::Label*>(VF::GUI::FindChild(prompt, "option" + n + "Label"));
    if (label == nullptr || label->GetText() != answer) continue;
    auto* button = dynamic_cast<VF::GUI::PointerElement*>(VF::GUI::FindChild(prompt, "Option" + n + "Button"));
    ASSERT_NE(button, nullptr);
    action = button->m_action;
  }
  ASSERT_FALSE(action.empty()) << "no button of the prompt reads " << answer;
  VF::BasicEvents::GUIAction press;
  press.action = action;
  press.inProgress = false;
  core.GetEventManager()->Emit(press, k_promptLayer);
  TaskManager::GetInstance()->WaitForAll();
  TaskManager::GetInstance()->ProcessCallbacks();
}

}  // namespace ToolPanel
