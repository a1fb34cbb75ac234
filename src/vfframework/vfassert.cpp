/*
 * Formats messages, echoes them to a stream and shows them in blocking boxes. A failed VXASSERT
 * enters through ReportFailedAssert, which logs, runs the host hook and then shares AssertMessageV
 * with AssertMessage. ErrorMessage and NotificationMessage go through InformationBox, while Ask
 * builds its own box. The variadic functions only open and close the argument list around these
 * helpers.
 */
#include "vfframework/vfassert.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "misc/logging.h"
#include "misc/stringformat.h"
#include "platform/consolecolor.h"
#include "platform/debugger.h"
#include "platform/messagebox.h"

DumpLogFunc DumpLog = nullptr;

namespace {

constexpr std::size_t k_messageBufferSize = 2048;
constexpr std::size_t k_titleBufferSize = 256;

std::string FormatMessage(const char* format, va_list arguments) {
  char buffer[k_messageBufferSize];
  // Cuts to the buffer and still terminates the text. The argument list is used up afterwards, so
  // a caller that formats twice needs a copy.
  std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  return buffer;
}

// Null stands for standard output. Atomic because the host may change it while another thread is
// showing a box.
std::atomic<std::FILE*> g_echoStream{nullptr};

void EchoToStdout(const std::string& title, const std::string& text) {
  std::FILE* stream = g_echoStream.load();
  if (stream == nullptr) stream = stdout;
  // One call, so that a box from another thread does not cut into it.
  std::fprintf(stream, "%s\n%s\n", title.c_str(), text.c_str());
  // The box blocks next; what it asks must be on the console already.
  std::fflush(stream);
}

int AssertMessageV(const char* file, int line, const char* expression, const char* format, va_list arguments) {
  // The expression is added after the cut, so a long message can't push it out of the dialog.
  const std::string text = FormatMessage(format, arguments) + "\n" + expression + " - is false\n";
  char title[k_titleBufferSize];
  std::snprintf(title, sizeof(title), "VXASSERT failed at: %s(%d)", file, line);
  EchoToStdout(title, text);
  const int answer =
      Platform::ShowMessageBox(title, text, Platform::k_boxYesNoCancel | Platform::k_iconWarning | Platform::k_systemModal,
                               {"Debug", "Ignore", "Continue"});
  switch (answer) {
    case Platform::k_answerNo: return 1;
    case Platform::k_answerCancel: return 2;
    // Takes in the "Debug" button as well as any answer other than the two above, such as that of
    // a box that couldn't be shown.
    default: return 0;
  }
}

void InformationBox(const char* title, const char* format, va_list arguments) {
  const std::string text = FormatMessage(format, arguments) + "\n";
  EchoToStdout(title, text);
  Platform::ShowMessageBox(title, text, Platform::k_boxOk | Platform::k_iconWarning | Platform::k_systemModal);
}

}  // namespace

int AssertMessage(const char* file, int line, const char* expression, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int answer = AssertMessageV(file, line, expression, format, arguments);
  va_end(arguments);
  return answer;
}

int Ask(const std::vector<std::string>& options, const char* format, ...) {
  // Only reports: execution goes on, and with any other count the type below stays a plain OK box.
  VXASSERT(options.size() > 1 && options.size() < 4, "Should be 2 or 3");
  va_list arguments;
  va_start(arguments, format);
  const std::string text = FormatMessage(format, arguments) + "\n";
  va_end(arguments);
  const std::string title = "Question";
  EchoToStdout(title, text);
  unsigned type = Platform::k_boxOk;
  if (options.size() == 2) type = Platform::k_boxYesNo;
  if (options.size() == 3) type = Platform::k_boxYesNoCancel;
  switch (Platform::ShowMessageBox(title, text, type | Platform::k_iconQuestion | Platform::k_systemModal, options)) {
    case Platform::k_answerYes: return 0;
    case Platform::k_answerNo: return 1;
    case Platform::k_answerCancel: return 2;
    default: return -1;
  }
}

void ErrorMessage(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  InformationBox("Error", format, arguments);
  va_end(arguments);
}

void NotificationMessage(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  InformationBox("Notification", format, arguments);
  va_end(arguments);
}

int SetConsoleColor(int attributes, int high) {
  // The parts are combined with OR, so bits already set in 8 to 15 remain: attributes 0x07 with
  // high 0x01 gives 0x0107.
  const auto word = static_cast<std::uint16_t>((static_cast<unsigned>(attributes) & 0xFFFFu) |
                                               ((static_cast<unsigned>(high) & 0xFFu) << 8));
  return Platform::SetStdoutTextAttributes(word);
}

namespace VF {

int ReportFailedAssert(const char* file, int line, const char* expression, const char* format, ...) {
  Print(1, "%s(%d): %s", file, line, expression);
  PrintFunc("File:%s\nline:%d\n", file, line);
  va_list arguments;
  va_start(arguments, format);
  {
    va_list forLog;
    // The dialog formats the same arguments again below, and reading a va_list a second time is
    // undefined.
    va_copy(forLog, arguments);
    // Passed through "%s" so that a percent sign in the finished message isn't taken as a
    // conversion.
    Print(1, "%s", FormatStringV(format, forLog).c_str());
    va_end(forLog);
  }
  PrintFunc("File:%s\nline:%d\n", file, line);
  // Called before the dialog blocks, so the host's hook has run by the time anyone answers.
  if (DumpLog != nullptr) DumpLog();
  const int answer = AssertMessageV(file, line, expression, format, arguments);
  va_end(arguments);
  return answer;
}

void SetBoxEchoStream(std::FILE* stream) { g_echoStream.store(stream); }

void AssertBreak() {
  if (Platform::IsDebuggerAttached()) Platform::BreakIntoDebugger();
}

}  // namespace VF
