// The host's own message box on systems without the Windows box: the one
// entry point that the host's proxies do not generate, written by hand.
#include <vector>

#include "misc/vfexport.h"
#include "platform/messagebox.h"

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
