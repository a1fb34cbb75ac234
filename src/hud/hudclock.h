#pragma once
// The time base of the HUD's timed panels: a steady clock in milliseconds,
// 64-bit, so that a host running for weeks neither wraps nor follows the
// process's CPU time. Tests install their own clock.
#include <chrono>
#include <cstdint>
#include <functional>

class HUDClock {
 public:
  using Source = std::function<std::int64_t()>;
  static std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  HUDClock() : m_source(&HUDClock::SteadyMilliseconds) {}
  explicit HUDClock(Source source) : m_source(std::move(source)) {}
  std::int64_t Now() const { return m_source(); }

 private:
  Source m_source;
};
