#pragma once
// The execution driver as far as the window layer needs it: it owns the GLFW
// window and the application object, makes itself the window's user pointer
// and registers the window callbacks. The frame loop and the rest of the
// shell come later; PollEvents stands in for its event step.
//
// The application's hot keys (Alt+P: 100) come from X11 key grabs, X11
// having no hot-key message: they are registered when the window is made,
// where it starts in the foreground, and held until it is destroyed. They
// stay registered in the background too, as a hot key is meant to reach an
// application that does not have the focus.
#include <memory>
#include <mutex>

#include "vfframework/vfexport.h"
#include "vxapplication/vxapplication.h"

struct GLFWwindow;
namespace Platform {
class X11HotKeys;
}

class VOXMIRA_API ExecutionDriver {
 public:
  enum class WindowState { Foreground, EnteringBackground };

  // Makes itself the application's driver.
  ExecutionDriver();
  ~ExecutionDriver();
  ExecutionDriver(const ExecutionDriver&) = delete;
  ExecutionDriver& operator=(const ExecutionDriver&) = delete;

  // Registers the error callback, initialises GLFW, creates the window with
  // a 4.5 compatibility context (shown or hidden), makes it current, sets the
  // user pointer and registers the input and iconify callbacks and the
  // re-dock close callback, then registers the hot keys (a key another
  // application holds is logged and left out). False, with the reason
  // logged, when GLFW or the window cannot be made.
  bool CreateMainWindow(int width, int height, const char* title, bool visible);
  // Releases the hot keys and destroys the window (GLFW itself stays
  // initialised: other windows of the process may still use it).
  void DestroyMainWindow();
  GLFWwindow* GetWindow() const { return m_window; }

  vxApplication& GetApp() { return m_app; }

  // Handles the window's pending events and the hot keys pressed since the
  // last call (each reaches vxApplication::OnHotKey) on the calling (frame)
  // thread.
  void PollEvents();

  // Under the state mutex: the frame loop sends the engine to the background.
  void BringBackground();
  WindowState GetWindowState() const;

  // On: closing the window sends the engine to the background; off: it
  // re-docks the window into its host.
  void SetCloseToBackground(bool on);
  // A child window gets no close callback, others the re-dock one; the
  // choice is stored in "childWindow" and the configuration saved.
  void SetIsChildWindow(bool child);

  // Full-screen detach of a window embedded in a host window (X11): keeps
  // the host's window id, takes the window out of it and sizes it to the
  // screen. False, changing nothing, when the window has no host parent.
  bool DetachToFullScreen();
  // Puts a detached window back into its host, filling the host's window
  // rectangle; nothing when it was never detached.
  void RedockIntoHost();
  // The host kept by the last detach (an X11 window id), or 0.
  unsigned long GetHostWindow() const { return m_hostWindow; }
  // From a detach until the window is back in its host.
  bool IsDetached() const { return m_detached; }

 private:
  void RegisterCallbacks();
  void RegisterHotKeys();

  vxApplication m_app;
  GLFWwindow* m_window = nullptr;
  mutable std::mutex m_stateMutex;
  WindowState m_windowState = WindowState::Foreground;  // guarded by m_stateMutex
  unsigned long m_hostWindow = 0;
  bool m_detached = false;
  std::unique_ptr<Platform::X11HotKeys> m_hotKeys;  // while the window lives
};
