/* The assertion report, the error and notification boxes and the log dump
 * hook. The proxies send box texts with each "%" doubled, as for a format;
 * the engine shows them with one "%" and never reads them as a format. */
%module libVoxmira
%include "voxmira_csharp.swg"

%{
#include <string>

#include "vfframework/vfassert.h"

// "%%" back to "%": what the host doubled for a format that is not used.
static std::string VoxmiraUndoubled(const char* text) {
  std::string plain;
  if (text == nullptr) return plain;
  for (const char* c = text; *c != '\0'; ++c) {
    plain += *c;
    if (c[0] == '%' && c[1] == '%') ++c;
  }
  return plain;
}

static int VoxmiraAssertMessage(const char* file, int line, const char* expression, const char* format) {
  return AssertMessage(file != nullptr ? file : "", line, expression != nullptr ? expression : "", "%s",
                       VoxmiraUndoubled(format).c_str());
}
static void VoxmiraErrorMessage(const char* text) { ErrorMessage("%s", VoxmiraUndoubled(text).c_str()); }
static void VoxmiraNotificationMessage(const char* text) {
  NotificationMessage("%s", VoxmiraUndoubled(text).c_str());
}
%}

typedef void (*DumpLogFunc)();
extern DumpLogFunc DumpLog;

%rename(AssertMessage) VoxmiraAssertMessage;
int VoxmiraAssertMessage(char const *file, int line, char const *expression, char const *format);
%rename(ErrorMessage) VoxmiraErrorMessage;
void VoxmiraErrorMessage(char const *text);
%rename(NotificationMessage) VoxmiraNotificationMessage;
void VoxmiraNotificationMessage(char const *text);
