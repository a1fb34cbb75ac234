// The engine window's full screen for the VR selector's panel and keys.
#include <GLFW/glfw3.h>

#include "configsettings/configmanager.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "platform/x11fullscreen.h"
#include "vrwidgets/vrselector.h"
#include "vrwidgets/windowdockhost.h"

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

bool VRSelector::GetFullscreen() const {
  if (ConfigManager::GetBoolVariable("childWindow")) return m_dockHost != nullptr && m_dockHost->IsDetached();
  return m_fullscreen;
}

void VRSelector::SetFullscreen(bool fullscreen) {
  ShellTrace::AddFormat("VRSelector::SetFullscreen(%d)", fullscreen ? 1 : 0);
  m_fullscreen = fullscreen;
  if (ConfigManager::GetBoolVariable("childWindow")) {
    // The program embedding the window moves it; without one there is no
    // host to leave.
    if (m_dockHost == nullptr) {
      m_fullscreen = false;
      return;
    }
    if (fullscreen && !m_dockHost->IsDetached()) {
      if (!m_dockHost->DetachToFullScreen()) Print(1, "The engine window has no host window to leave for full screen");
    } else if (!fullscreen && m_dockHost->IsDetached()) {
      m_dockHost->RedockIntoHost();
    }
    m_fullscreen = m_dockHost->IsDetached();
    return;
  }
  const unsigned long window = EngineWindow();
  if (window == 0) return;
  if (!Platform::SetBorderlessFullScreen(window, fullscreen)) {
    Print(1, "The engine window could not be switched %s full screen: the X server refused it",
          fullscreen ? "to" : "out of");
  }
  m_fullscreen = Platform::IsBorderlessFullScreen(window);
}
