#pragma once
// Answers every message box shown while it lives with its last button and
// keeps the boxes' titles and texts, so that a test sees what a user would
// have been shown (an assertion report, a refusal) without a window.
//
// Boxes with a "Do not show this again" check box are kept whole
// (CheckBoxes) and answered as scripted (ScriptCheckAnswer), by default with
// the last button and the box left unticked.
#include <mutex>
#include <string>
#include <vector>

#include "platform/messagebox.h"

namespace TestSupport {

class MessageBoxRecorder {
 public:
  MessageBoxRecorder() {
    m_saved = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_titles.push_back(request.title);
      m_texts.push_back(request.text);
      return request.buttons.back().id;
    });
    m_savedCheck = Platform::SetMessageBoxCheckHandler([this](const Platform::MessageBoxRequest& request) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_checkBoxes.push_back(request);
      Platform::MessageBoxCheckAnswer answer;
      answer.id = m_scriptedId != 0 ? m_scriptedId : request.buttons.back().id;
      answer.checked = m_scriptedChecked;
      return answer;
    });
  }
  ~MessageBoxRecorder() {
    Platform::SetMessageBoxCheckHandler(m_savedCheck);
    Platform::SetMessageBoxHandler(m_saved);
  }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;
  // Read while no box is being shown.
  const std::vector<std::string>& Texts() const { return m_texts; }
  // In the same order as the texts.
  const std::vector<std::string>& Titles() const { return m_titles; }
  // The answer to the next boxes with a check box: the button's id (0: the
  // last button) and whether the box is ticked.
  void ScriptCheckAnswer(int id, bool checked) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scriptedId = id;
    m_scriptedChecked = checked;
  }
  // Every box with a check box that was shown, oldest first.
  std::vector<Platform::MessageBoxRequest> CheckBoxes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_checkBoxes;
  }

 private:
  mutable std::mutex m_mutex;
  Platform::MessageBoxHandler m_saved;
  Platform::MessageBoxCheckHandler m_savedCheck;
  std::vector<std::string> m_titles;
  std::vector<std::string> m_texts;
  std::vector<Platform::MessageBoxRequest> m_checkBoxes;
  int m_scriptedId = 0;
  bool m_scriptedChecked = false;
};

}  // namespace TestSupport
