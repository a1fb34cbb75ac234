#pragma once
// Answers every message box shown while it lives with its last button and
// keeps the boxes' texts, so that a test sees what a user would have been
// shown (an assertion report, a refusal) without a window.
#include <string>
#include <vector>

#include "platform/messagebox.h"

namespace TestSupport {

class MessageBoxRecorder {
 public:
  MessageBoxRecorder() {
    m_saved = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      m_texts.push_back(request.text);
      return request.buttons.back().id;
    });
  }
  ~MessageBoxRecorder() { Platform::SetMessageBoxHandler(m_saved); }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;
  const std::vector<std::string>& Texts() const { return m_texts; }

 private:
  Platform::MessageBoxHandler m_saved;
  std::vector<std::string> m_texts;
};

}  // namespace TestSupport
