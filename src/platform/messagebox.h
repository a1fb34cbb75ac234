#pragma once
// Blocking message boxes on a system without the Windows box.
//
// The engine describes a box in the Windows terms that its hosts already
// know (the MB_* type word and the ID* answers) and hands it to a handler
// that the host installs: a desktop host shows a real dialog, a test
// scripts the answer. Without a handler (scripts, servers, tests, a run
// without a screen) nobody can answer, so the box is logged and answered
// at once with the headless answer:
//   - SetHeadlessAnswer(index), when set, else
//   - the environment variable VOXMIRA_MESSAGEBOX_ANSWER, a button position
//     counted from 0 (left to right), read on every box, else
//   - the last button, which is the answer that closing the box gives
//     ("Cancel" of a Yes/No/Cancel box, "No" of a Yes/No box, "OK").
// A position past the box's buttons also means the last button.
//
// The handler runs on the thread that shows the box and blocks it; any
// thread may show a box.
//
// A box may carry a "Do not show this again" check box (the shell's
// SHMessageBoxCheck): its handler answers with the button and whether the
// box was ticked. A ticked answer is remembered under the box's value name
// in the user's configuration folder ("DontShowMeThisDialogAgain" below
// $XDG_CONFIG_HOME/Voxmira), and from then on that box is not shown: it
// answers its default result at once, also in later runs. Without a check
// box handler the plain handler answers (nothing can be ticked), and
// without either the headless answer applies, unticked.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// Box types (the low bits choose the buttons) and flags, as MessageBoxA
// takes them.
constexpr unsigned k_boxOk = 0x0;
constexpr unsigned k_boxYesNoCancel = 0x3;
constexpr unsigned k_boxYesNo = 0x4;
constexpr unsigned k_boxButtonsMask = 0xF;
constexpr unsigned k_iconError = 0x10;
constexpr unsigned k_iconQuestion = 0x20;
constexpr unsigned k_iconWarning = 0x30;
constexpr unsigned k_iconInformation = 0x40;
constexpr unsigned k_systemModal = 0x1000;

// Answers, as MessageBoxA returns them; 0 is a box that could not be shown.
constexpr int k_answerFailed = 0;
constexpr int k_answerOk = 1;
constexpr int k_answerCancel = 2;
constexpr int k_answerYes = 6;
constexpr int k_answerNo = 7;

struct MessageBoxButton {
  int id;  // the answer this button gives
  std::string text;
};

struct MessageBoxRequest {
  std::string title;
  std::string text;
  unsigned type = k_boxOk;
  std::vector<MessageBoxButton> buttons;  // left to right
  // The check box's text; empty: the box has none.
  std::string checkBoxText = {};
};

// What a user did with a box that has a check box.
struct MessageBoxCheckAnswer {
  int id = k_answerFailed;  // the button's answer
  bool checked = false;     // the check box was ticked
};

// Returns one of the buttons' ids (anything else counts as a failed box).
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

using MessageBoxCheckHandler = std::function<MessageBoxCheckAnswer(const MessageBoxRequest&)>;

// Installs the handler (an empty one goes back to the headless answer) and
// returns the one it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
// The same for boxes with a check box.
MessageBoxCheckHandler SetMessageBoxCheckHandler(MessageBoxCheckHandler handler);

// Fixes the headless answer to a button position; nullopt goes back to the
// environment variable and then the last button.
void SetHeadlessAnswer(std::optional<int> buttonIndex);

// The buttons of a box type, left to right, with their own texts ("Yes",
// "No", "Cancel", "OK"); `labels` relabel them as the engine's labelled
// boxes do: "Yes" takes label 0, "No" label 1, "Cancel" label 2, and a
// button without a label keeps its text. "OK" is never relabelled.
std::vector<MessageBoxButton> ButtonsOfType(unsigned type, const std::vector<std::string>& labels = {});

// Shows the box and returns the answer; blocks until there is one.
int ShowMessageBox(const std::string& title, const std::string& text, unsigned type,
                   const std::vector<std::string>& labels = {});

constexpr const char* k_doNotShowAgainText = "Do not show this again";

// The box with a "Do not show this again" check box. Returns
// `defaultResult` without showing anything when the choice not to see the
// box was remembered under `valueName` earlier; else the answer, and a
// ticked box (with any answer but Cancel, as the shell does) is remembered.
// A value name that is not a plain name of letters, digits, "_" and "-" (at
// most 64) cannot be remembered: the box is shown every time, with a
// warning. A choice that cannot be stored is logged once per box.
int ShowMessageBoxCheck(const std::string& title, const std::string& text, unsigned type, int defaultResult,
                        const std::string& valueName);
// Whether the choice not to show the box `valueName` is remembered.
bool IsMessageBoxSuppressed(const std::string& valueName);

}  // namespace Platform
