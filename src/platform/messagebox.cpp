#include "platform/messagebox.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "misc/logging.h"

namespace Platform {
namespace {

// Handlers are installed at start-up but boxes may be shown from any
// thread, so the handler is copied out under the lock and called outside it
// (a box blocks for as long as the user takes).
struct HandlerState {
  std::mutex mutex;
  MessageBoxHandler handler;
  std::optional<int> headlessAnswer;
};

HandlerState& State() {
  static HandlerState state;
  return state;
}

std::optional<int> AnswerFromEnvironment() {
  const char* text = std::getenv("VOXMIRA_MESSAGEBOX_ANSWER");
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 0 || value > 1000) return std::nullopt;
  return static_cast<int>(value);
}

int HeadlessAnswer(const MessageBoxRequest& request, std::optional<int> fixed) {
  if (request.buttons.empty()) return k_answerFailed;
  std::optional<int> index = fixed ? fixed : AnswerFromEnvironment();
  std::size_t position = request.buttons.size() - 1;
  if (index && *index >= 0 && static_cast<std::size_t>(*index) < request.buttons.size()) {
    position = static_cast<std::size_t>(*index);
  }
  const MessageBoxButton& button = request.buttons[position];
  std::string text = request.text;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  Print(0, "Message box \"%s\" answered \"%s\" without a screen: %s", request.title.c_str(), button.text.c_str(),
        text.c_str());
  return button.id;
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  HandlerState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return std::exchange(state.handler, std::move(handler));
}

void SetHeadlessAnswer(std::optional<int> buttonIndex) {
  HandlerState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.headlessAnswer = buttonIndex;
}

std::vector<MessageBoxButton> ButtonsOfType(unsigned type, const std::vector<std::string>& labels) {
  auto labelled = [&labels](std::size_t label, const char* own) {
    return label < labels.size() ? labels[label] : std::string(own);
  };
  switch (type & k_boxButtonsMask) {
    case k_boxYesNoCancel:
      return {{k_answerYes, labelled(0, "Yes")}, {k_answerNo, labelled(1, "No")},
              {k_answerCancel, labelled(2, "Cancel")}};
    case k_boxYesNo:
      return {{k_answerYes, labelled(0, "Yes")}, {k_answerNo, labelled(1, "No")}};
    default:
      // The engine uses no other button sets; anything else is shown as the
      // plain box.
      return {{k_answerOk, "OK"}};
  }
}

int ShowMessageBox(const std::string& title, const std::string& text, unsigned type,
                   const std::vector<std::string>& labels) {
  MessageBoxRequest request{title, text, type, ButtonsOfType(type, labels)};
  MessageBoxHandler handler;
  std::optional<int> fixed;
  {
    HandlerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    handler = state.handler;
    fixed = state.headlessAnswer;
  }
  if (handler) return handler(request);
  return HeadlessAnswer(request, fixed);
}

}  // namespace Platform
