#pragma once
// Test access to the skeleton tool's menu: whether its assisted controls
// were last enabled or disabled.
#include "toolchain/components/swctool/swctoolmenuhandler.h"

class SWCToolMenuHandlerProbe {
 public:
  static bool AssistedEnabled(const SWCToolMenuHandler& handler) { return handler.m_assistedEnabled; }
};
