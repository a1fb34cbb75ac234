#include "vrwidgets/wristclock.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<WristClock> g_clock{nullptr};
}

WristClockTime ReadLocalClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  WristClockTime out;
  if (localtime_r(&now, &local) == nullptr) return out;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  return out;
}

void SetWristClock(WristClock clock) { g_clock.store(clock); }

WristClockTime ReadWristClock() {
  const WristClock clock = g_clock.load();
  return clock != nullptr ? clock() : ReadLocalClock();
}
