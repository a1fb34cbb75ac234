#include "misc/logging.h"

#include <cstdio>

#include "profileroverlay.h"

// Constant-initialised, as the plain pointers were: what logs while the
// libraries load finds them set.
static_assert(sizeof(std::atomic<LogSinkFunc>) == sizeof(LogSinkFunc) && std::atomic<LogSinkFunc>::is_always_lock_free);
constinit std::atomic<LogSinkFunc> LoggingFunc{&ProfilerOverlay::AddLog};
constinit std::atomic<LogSinkFunc> PythonLoggingFunc{nullptr};

namespace {

const char* LevelPrefix(int level) {
  switch (level) {
    case 0: return "I: ";
    case 1: return "W: ";
    case 2: return "E: ";
    case 3: return "GL: ";
    default: return nullptr;
  }
}

// Each receiver formats from its own copy of the list: formatting consumes a
// va_list, and the next receiver must see the arguments from the start.
void Deliver(const std::atomic<LogSinkFunc>& installed, const char* format, va_list arguments) {
  // Acquire: pairs with the installation's release.
  const LogSinkFunc sink = installed.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  va_list copy;
  va_copy(copy, arguments);
  sink(format, copy);
  va_end(copy);
}

void ToStdout(const char* format, va_list arguments) {
  va_list copy;
  va_copy(copy, arguments);
  std::vfprintf(stdout, format, copy);
  va_end(copy);
}

// Prefixes and the newline are the engine's own constants and hold no "%",
// so they go to the sink as the format itself, as every sink expects them.
void PlainToMainSink(const char* constantText) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  PrintFunc(constantText);
#pragma GCC diagnostic pop
}

}  // namespace

void Print(int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (level == 4) {
    PlainToMainSink("P: ");
    ToStdout(format, arguments);
    Deliver(LoggingFunc, format, arguments);
    Deliver(PythonLoggingFunc, format, arguments);
  } else {
    if (const char* prefix = LevelPrefix(level)) PlainToMainSink(prefix);
    Deliver(LoggingFunc, format, arguments);
    PlainToMainSink("\n");
  }
  va_end(arguments);
}

void PrintFunc(const char* format, va_list arguments) {
  Deliver(LoggingFunc, format, arguments);
}

void PrintFunc(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PrintFunc(format, arguments);
  va_end(arguments);
}

void PrintFuncConsole(const char* format, va_list arguments) {
  ToStdout(format, arguments);
  Deliver(LoggingFunc, format, arguments);
  Deliver(PythonLoggingFunc, format, arguments);
}

void PrintFuncConsole(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PrintFuncConsole(format, arguments);
  va_end(arguments);
}
