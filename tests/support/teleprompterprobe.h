#pragma once
// Test access to the teleprompter's scroll state, which only its own
// updates move.
#include "vrwidgets/teleprompter.h"

class TeleprompterProbe {
 public:
  static void SetScroll(Teleprompter& prompter, float offset, float end) {
    prompter.m_scrollOffset = offset;
    prompter.m_scrollEnd = end;
  }
  static bool IsDirty(const Teleprompter& prompter) { return prompter.m_dirty; }
};
