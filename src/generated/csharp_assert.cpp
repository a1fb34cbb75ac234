// Host entry points of the assertion routine and the message boxes: the
// DumpLog accessors, the boxes with host text, and the host's own box
// handler for systems without the Windows box.
#include <string>
#include <vector>

#include "platform/messagebox.h"
#include "vfframework/vfassert.h"

namespace {

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

VOXMIRA_C_API void CSharp_DumpLog_set(void* hook) { DumpLog = reinterpret_cast<DumpLogFunc>(hook); }

VOXMIRA_C_API void* CSharp_DumpLog_get() { return reinterpret_cast<void*>(DumpLog); }

// Host text is data, never a format: a "%" in it prints as itself.
VOXMIRA_C_API int CSharp_AssertMessage(const char* file, int line, const char* expression, const char* text) {
  return AssertMessage(OrEmpty(file), line, OrEmpty(expression), "%s", OrEmpty(text));
}

VOXMIRA_C_API void CSharp_ErrorMessage(const char* text) { ErrorMessage("%s", OrEmpty(text)); }

VOXMIRA_C_API void CSharp_NotificationMessage(const char* text) { NotificationMessage("%s", OrEmpty(text)); }

VOXMIRA_C_API int CSharp_SetConsoleColor(int attributes, int high) { return SetConsoleColor(attributes, high); }

// The host's box: receives the title, the text, the MB_* type word and the
// buttons left to right (their answer ids and texts) and returns the id of
// the chosen button. Runs on the thread that shows the box. Null goes back
// to answering without a screen.
using HostMessageBoxFunc = int (*)(const char* title, const char* text, unsigned type, const int* buttonIds,
                                   const char* const* buttonTexts, int buttonCount);

VOXMIRA_C_API void CSharp_SetMessageBoxHandler(void* handler) {
  const auto host = reinterpret_cast<HostMessageBoxFunc>(handler);
  if (host == nullptr) {
    Platform::SetMessageBoxHandler(nullptr);
    return;
  }
  Platform::SetMessageBoxHandler([host](const Platform::MessageBoxRequest& request) {
    std::vector<int> ids;
    std::vector<const char*> texts;
    for (const Platform::MessageBoxButton& button : request.buttons) {
      ids.push_back(button.id);
      texts.push_back(button.text.c_str());
    }
    return host(request.title.c_str(), request.text.c_str(), request.type, ids.data(), texts.data(),
                static_cast<int>(ids.size()));
  });
}
