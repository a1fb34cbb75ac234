#pragma once
// The application's windows for the embedded interpreter's console: the
// top-level X11 windows of this process (those whose _NET_WM_PID is its
// id) that are mapped, hidden by unmapping and shown by mapping them again.
// The application installs it when it starts; every call opens a connection
// of its own, so it may be called from any thread.
#include "pythonengine/pythonengine.h"

class PythonConsoleWindows final : public PythonConsoleHandler {
 public:
  std::vector<std::uint64_t> VisibleWindows() override;
  void HideWindow(std::uint64_t window) override;
  void ShowWindow(std::uint64_t window) override;

  // The one the application installs; it lives as long as the process.
  static PythonConsoleWindows& Instance();
};
