#pragma once
// Programming errors and the engine's blocking message boxes.
//
// VXASSERT(condition, format, ...) reports a failed check: it logs the
// condition and the message as warnings (each followed by the
// "File:%s\nline:%d\n" trailer), calls the host's DumpLog hook and asks
// through the assertion dialog ("Debug", "Ignore", "Continue"). "Ignore"
// silences that one site for the rest of the process, and its condition is
// then no longer evaluated; "Continue" and "Debug" go on after the check,
// "Debug" after stopping in the debugger when one is attached. Execution
// always continues after the report: the checking code decides what to do
// with the failure.
//
// The boxes are shown through Platform::ShowMessageBox (see
// platform/messagebox.h for the host's handler and the answer given when
// there is no screen). Each box also writes its title and text to standard
// output (or the stream the host chose), so that a console run shows what
// was asked.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "misc/vfexport.h"

// The host's hook, called with no arguments before every assertion dialog;
// null unless the host sets it.
using DumpLogFunc = void (*)();
VOXMIRA_API extern DumpLogFunc DumpLog;

// Shows the assertion dialog and returns 0 for "Debug", 1 for "Ignore" and 2
// for "Continue" (also the close box and Escape). A box that cannot be shown
// gives 0. Logs nothing itself. The message is cut to 2,047 characters.
VOXMIRA_API int AssertMessage(const char* file, int line, const char* expression, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// A modal question whose two or three options label the buttons; returns the
// index of the chosen option, or -1 for any other answer (a plain OK box is
// shown, after an assertion, for any other number of options).
VOXMIRA_API int Ask(const std::vector<std::string>& options, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Modal information boxes titled "Error" and "Notification".
VOXMIRA_API void ErrorMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
VOXMIRA_API void NotificationMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sets the text attributes of the standard output console to the word made
// of the low 16 bits of `attributes` with the low 8 bits of `high` added in
// bits 8 to 15; nonzero on success.
VOXMIRA_API int SetConsoleColor(int attributes, int high);

namespace VF {

// Steps of a failed check after its condition: the two logged lines with
// their trailers, DumpLog and the dialog. Returns the dialog's answer. The
// arguments are evaluated once, at the site.
VOXMIRA_API int ReportFailedAssert(const char* file, int line, const char* expression, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Where the boxes write their title and text for a console run: standard
// output unless the host names another stream (a host whose standard output
// carries a document for a program sends them to standard error).
VOXMIRA_API void SetBoxEchoStream(std::FILE* stream);

// "Debug": stops in the debugger when one is attached. Without one the
// process goes on: a break nobody catches would end it, and a run without a
// screen answers the dialog by itself.
VOXMIRA_API void AssertBreak();

}  // namespace VF

#define VXASSERT(condition, ...)                                                         \
  do {                                                                                   \
    static std::atomic<bool> vxAssertIgnored{false};                                     \
    if (!vxAssertIgnored.load(std::memory_order_relaxed) && !(condition)) {              \
      const int vxAssertAnswer = VF::ReportFailedAssert(__FILE__, __LINE__, #condition, __VA_ARGS__); \
      if (vxAssertAnswer == 1) {                                                         \
        vxAssertIgnored.store(true, std::memory_order_relaxed);                          \
      } else if (vxAssertAnswer == 0) {                                                  \
        VF::AssertBreak();                                                               \
      }                                                                                  \
    }                                                                                    \
  } while (false)
