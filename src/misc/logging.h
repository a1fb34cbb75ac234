#pragma once
// The engine's one log: printf-style calls with a level, delivered to sinks
// that the host installs. The engine keeps no log file of its own.
//
// Levels: 0 information "I: ", 1 warning "W: ", 2 error "E: ", 3 graphics
// "GL: ", 4 script output "P: " (also to stdout and the script sink, no
// newline added); any other level is untagged. No lock is taken: sinks run on
// the caller's thread, and a line reaches a sink as up to three calls.
//
// A host installs its sinks while engine threads log: the sink pointers are
// atomic, each call loads them once (acquire), and an installation is a
// release store, so a sink sees whatever its installer prepared before
// installing it. A sink that was replaced may still be running, or about to
// run, on another thread: what it uses must outlive the replacement.
#include <atomic>
#include <cstdarg>

#include "misc/vfexport.h"

// A sink formats the text itself from the format and the argument list.
using LogSinkFunc = void (*)(const char* format, va_list arguments);

// The main sink; at load it holds the profiler overlay's in-memory log, so
// nothing is lost before a host attaches. Null means no sink. The object
// has a plain pointer's size and layout, under the same symbol.
VOXMIRA_API extern std::atomic<LogSinkFunc> LoggingFunc;
// Receives only script and console output; null at load.
VOXMIRA_API extern std::atomic<LogSinkFunc> PythonLoggingFunc;

VOXMIRA_API void Print(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Passes the text unchanged (no prefix, no newline) to LoggingFunc.
VOXMIRA_API void PrintFunc(const char* format, ...) __attribute__((format(printf, 1, 2)));
VOXMIRA_API void PrintFunc(const char* format, va_list arguments);

// Console text that a command-line or script user must see: stdout, then
// LoggingFunc, then PythonLoggingFunc.
VOXMIRA_API void PrintFuncConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
VOXMIRA_API void PrintFuncConsole(const char* format, va_list arguments);
