/* The host's log sinks and the text-only log calls. Host text is data: the
 * text forms print it as it is, never as a format, so a "%" in a file name
 * reads no argument that was never passed. */
%module libVoxmira
%include "voxmira_csharp.swg"

%{
#include "csharp/hostconstants.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"

static void VoxmiraPrintText(int level, const char* text) { Print(level, "%s", text != nullptr ? text : ""); }
static void VoxmiraPrintFuncText(const char* text) { PrintFunc("%s", text != nullptr ? text : ""); }
static void VoxmiraPrintFuncConsoleText(const char* text) { PrintFuncConsole("%s", text != nullptr ? text : ""); }
%}

typedef void (*LogSinkFunc)(const char *format, va_list arguments);
extern LogSinkFunc LoggingFunc;
extern LogSinkFunc PythonLoggingFunc;

%immutable;
extern const int MAX_KEY;
%mutable;

%rename(Print) VoxmiraPrintText;
void VoxmiraPrintText(int level, char *text);

/* Declared in this order: the overload numbers are the host's. */
%rename(PrintFunc) VoxmiraPrintFuncText;
void VoxmiraPrintFuncText(char *text);
void PrintFunc(char *format, va_list arguments);
%rename(PrintFuncConsole) VoxmiraPrintFuncConsoleText;
void PrintFuncConsole(char *format, va_list arguments);
void VoxmiraPrintFuncConsoleText(char *text);

int SetConsoleColor(int attributes, int high);
