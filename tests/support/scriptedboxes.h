#pragma once
// Scripts the answers of the message boxes shown while it lives (for the
// assertion dialog: its buttons are Debug, Ignore, Continue) and keeps every
// box shown; an empty script answers Continue.
#include <utility>
#include <vector>

#include "platform/messagebox.h"

namespace TestSupport {

class ScriptedBoxes {
 public:
  explicit ScriptedBoxes(std::vector<int> answers = {}) : m_answers(std::move(answers)) {
    m_saved = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      m_boxes.push_back(request);
      if (m_answers.empty()) return Platform::k_answerCancel;
      const int answer = m_answers.front();
      m_answers.erase(m_answers.begin());
      return answer;
    });
  }
  ~ScriptedBoxes() { Platform::SetMessageBoxHandler(m_saved); }
  ScriptedBoxes(const ScriptedBoxes&) = delete;
  ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;
  const std::vector<Platform::MessageBoxRequest>& Boxes() const { return m_boxes; }

 private:
  Platform::MessageBoxHandler m_saved;
  std::vector<int> m_answers;
  std::vector<Platform::MessageBoxRequest> m_boxes;
};

}  // namespace TestSupport
