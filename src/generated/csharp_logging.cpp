// Host entry points of the logging function: the sink accessors and the
// text-only log calls.
#include "misc/logging.h"

VOXMIRA_C_API void CSharp_LoggingFunc_set(void* sink) {
  // Release: what the host prepared for its sink is seen by the engine
  // threads that call it.
  LoggingFunc.store(reinterpret_cast<LogSinkFunc>(sink), std::memory_order_release);
}

VOXMIRA_C_API void* CSharp_LoggingFunc_get() {
  return reinterpret_cast<void*>(LoggingFunc.load(std::memory_order_acquire));
}

VOXMIRA_C_API void CSharp_PythonLoggingFunc_set(void* sink) {
  PythonLoggingFunc.store(reinterpret_cast<LogSinkFunc>(sink), std::memory_order_release);
}

VOXMIRA_C_API void* CSharp_PythonLoggingFunc_get() {
  return reinterpret_cast<void*>(PythonLoggingFunc.load(std::memory_order_acquire));
}

// Host text (file names, script output) is data, never a format: a "%" in it
// must print as itself, not read arguments that were never passed.
VOXMIRA_C_API void CSharp_Print(int level, const char* text) {
  Print(level, "%s", text != nullptr ? text : "");
}

VOXMIRA_C_API void CSharp_PrintFunc__SWIG_0(const char* text) {
  PrintFunc("%s", text != nullptr ? text : "");
}

VOXMIRA_C_API void CSharp_PrintFuncConsole__SWIG_1(const char* text) {
  PrintFuncConsole("%s", text != nullptr ? text : "");
}
