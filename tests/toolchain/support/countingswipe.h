#pragma once
// A swipe gesture in progress that counts its interruptions: a tool's dial
// interrupts the swipe (and so refreshes the screen) once a notch.
#include <cstdint>

#include "toolchain/components/swipehandler.h"

class CountingSwipe : public SwipeHandler {
 public:
  using SwipeHandler::SwipeHandler;
  void Interrupt() override { ++interruptions; }
  std::int32_t GetSwipeDirection() override { return k_none; }
  bool AllowsRadialMenuWithGrip() override { return false; }
  int interruptions = 0;
};
