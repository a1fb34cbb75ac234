// The engine window's full screen for the VR selector's panel and keys.
#include <GLFW/glfw3.h>

#include "configsettings/configmanager.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "platform/x11fullscreen.h"
#include "vrwidgets/vrselector.h"

// GLFW's X11 window id of a window (glfw3native.h would bring Xlib's macros).
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace {

// The window of the frame thread's context; 0 without one (no window, or
// not an X11 window).
unsigned long EngineWindow() {
  GLFWwindow* window = glfwGetCurrentContext();
  if (window == nullptr) return 0;
  return glfwGetX11Window(window);
}

}  // namespace

void VRSelector::SetFullscreen(bool fullscreen) {
  ShellTrace::AddFormat("VRSelector::SetFullscreen(%d)", fullscreen ? 1 : 0);
  m_fullscreen = fullscreen;
  // A window inside a host window is taken out of it by the execution
  // driver, which the selector does not reach; it keeps the stored state.
  if (ConfigManager::GetBoolVariable("childWindow")) return;
  const unsigned long window = EngineWindow();
  if (window == 0) return;
  if (!Platform::SetBorderlessFullScreen(window, fullscreen)) {
    Print(1, "The engine window could not be switched %s full screen: the X server refused it",
          fullscreen ? "to" : "out of");
  }
  m_fullscreen = Platform::IsBorderlessFullScreen(window);
}
