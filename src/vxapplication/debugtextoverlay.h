#pragma once
// The debug text console: made at start-up and drawn by nothing, so it
// holds no GL objects yet.
#include "misc/coretrace.h"

class DebugTextOverlay {
 public:
  DebugTextOverlay() { ShellTrace::Add("DebugTextOverlay"); }
  ~DebugTextOverlay() { ShellTrace::Add("~DebugTextOverlay"); }
  DebugTextOverlay(const DebugTextOverlay&) = delete;
  DebugTextOverlay& operator=(const DebugTextOverlay&) = delete;
};
