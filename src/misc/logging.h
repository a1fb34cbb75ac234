#pragma once
// The engine's one log: printf-style calls with a level, delivered to sinks
// that the host installs. The engine keeps no log file of its own.
//
// Levels: 0 information "I: ", 1 warning "W: ", 2 error "E: ", 3 graphics
// "GL: ", 4 script output "P: " (also to stdout and the script sink, no
// newline added); any other level is untagged. No lock is taken: sinks run on
// the caller's thread, and a line reaches a sink as up to three calls.
#include <cstdarg>

#include "misc/vfexport.h"

// A sink formats the text itself from the format and the argument list.
using LogSinkFunc = void (*)(const char* format, va_list arguments);

// The main sink; at load it holds the profiler overlay's in-memory log, so
// nothing is lost before a host attaches. Null means no sink.
VOXMIRA_API extern LogSinkFunc LoggingFunc;
// Receives only script and console output; null at load.
VOXMIRA_API extern LogSinkFunc PythonLoggingFunc;

VOXMIRA_API void Print(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Passes the text unchanged (no prefix, no newline) to LoggingFunc.
VOXMIRA_API void PrintFunc(const char* format, ...) __attribute__((format(printf, 1, 2)));
VOXMIRA_API void PrintFunc(const char* format, va_list arguments);

// Console text that a command-line or script user must see: stdout, then
// LoggingFunc, then PythonLoggingFunc.
VOXMIRA_API void PrintFuncConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
VOXMIRA_API void PrintFuncConsole(const char* format, va_list arguments);
