#pragma once
// Answers every message box shown while it lives with its last button and
// keeps the boxes' titles and texts, so that a test sees what a user would
// have been shown (an assertion report, a refusal) without a window.
#include <string>
#include <vector>

#include "platform/messagebox.h"

namespace TestSupport {

class MessageBoxRecorder {
 public:
  MessageBoxRecorder() {
    m_saved = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      m_titles.push_back(request.title);
      m_texts.push_back(request.text);
      return request.buttons.back().id;
    });
  }
  ~MessageBoxRecorder() { Platform::SetMessageBoxHandler(m_saved); }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;
  const std::vector<std::string>& Texts() const { return m_texts; }
  // In the same order as the texts.
  const std::vector<std::string>& Titles() const { return m_titles; }

 private:
  Platform::MessageBoxHandler m_saved;
  std::vector<std::string> m_titles;
  std::vector<std::string> m_texts;
};

}  // namespace TestSupport
