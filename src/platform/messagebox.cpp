#include "platform/messagebox.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>

#include "misc/logging.h"
#include "platform/knownfolders.h"

namespace Platform {
namespace {

// Handlers are installed at start-up but boxes may be shown from any
// thread, so the handler is copied out under the lock and called outside it
// (a box blocks for as long as the user takes).
struct HandlerState {
  std::mutex mutex;
  MessageBoxHandler handler;
  MessageBoxCheckHandler checkHandler;
  std::optional<int> headlessAnswer;
};

namespace fs = std::filesystem;

// Where the shell keeps the boxes a user chose not to see again: one small
// file per value name.
constexpr const char* k_productFolder = "Voxmira";
constexpr const char* k_choicesFolder = "DontShowMeThisDialogAgain";

// Value names become file names: only plain ones are taken.
bool IsPlainValueName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-';
    if (!plain) return false;
  }
  return true;
}

// Empty when the configuration folder cannot be determined.
fs::path ChoiceFile(const std::string& valueName) {
  const fs::path config = GetKnownFolderPath(KnownFolder::RoamingAppData);
  if (config.empty()) return {};
  return config / k_productFolder / k_choicesFolder / valueName;
}

void RememberChoice(const std::string& valueName, int answer) {
  const fs::path file = ChoiceFile(valueName);
  std::error_code error;
  bool stored = false;
  if (!file.empty()) {
    fs::create_directories(file.parent_path(), error);
    if (!error) {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << (answer == k_answerYes ? "YES" : answer == k_answerNo ? "NO" : "OK") << "\n";
      out.flush();
      stored = static_cast<bool>(out);
    }
  }
  if (!stored) {
    Print(1, "Cannot remember not to show the message box \"%s\" again: \"%s\" cannot be written",
          valueName.c_str(), file.empty() ? "(no configuration folder)" : file.c_str());
  }
}

HandlerState& State() {
  static HandlerState state;
  return state;
}

// What answers a box, copied out under the lock.
struct Answerers {
  MessageBoxHandler handler;
  MessageBoxCheckHandler checkHandler;
  std::optional<int> headlessAnswer;
};

Answerers CurrentAnswerers() {
  HandlerState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return {state.handler, state.checkHandler, state.headlessAnswer};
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

MessageBoxCheckHandler SetMessageBoxCheckHandler(MessageBoxCheckHandler handler) {
  HandlerState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return std::exchange(state.checkHandler, std::move(handler));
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
  MessageBoxRequest request{title, text, type, ButtonsOfType(type, labels), {}};
  const Answerers answerers = CurrentAnswerers();
  if (answerers.handler) return answerers.handler(request);
  return HeadlessAnswer(request, answerers.headlessAnswer);
}

bool IsMessageBoxSuppressed(const std::string& valueName) {
  if (!IsPlainValueName(valueName)) return false;
  const fs::path file = ChoiceFile(valueName);
  std::error_code error;
  return !file.empty() && fs::is_regular_file(file, error);
}

int ShowMessageBoxCheck(const std::string& title, const std::string& text, unsigned type, int defaultResult,
                        const std::string& valueName) {
  const bool nameable = IsPlainValueName(valueName);
  if (!nameable) {
    Print(1, "The message box \"%s\" has no usable value name (\"%s\"): a choice not to show it again is not kept",
          title.c_str(), valueName.c_str());
  } else if (IsMessageBoxSuppressed(valueName)) {
    return defaultResult;
  }
  MessageBoxRequest request{title, text, type, ButtonsOfType(type), k_doNotShowAgainText};
  const Answerers answerers = CurrentAnswerers();
  MessageBoxCheckAnswer answer;
  if (answerers.checkHandler) {
    answer = answerers.checkHandler(request);
  } else if (answerers.handler) {
    answer.id = answerers.handler(request);
  } else {
    answer.id = HeadlessAnswer(request, answerers.headlessAnswer);
  }
  if (answer.checked && nameable && answer.id != k_answerCancel && answer.id != k_answerFailed) {
    RememberChoice(valueName, answer.id);
  }
  return answer.id;
}

}  // namespace Platform
