#include "misc/clock.h"

#include <chrono>
#include <ctime>

namespace {

// Ticks and frequency of the steady clock, scaled in 64-bit integers with
// the multiplication first, so no precision is lost to an early division.
std::int64_t Scaled(std::int64_t unitsPerSecond) {
  using Clock = std::chrono::steady_clock;
  const std::int64_t ticks = Clock::now().time_since_epoch().count();
  const std::int64_t frequency = Clock::period::den / Clock::period::num;
  // Splitting off whole seconds keeps ticks x units inside 64 bits.
  return (ticks / frequency) * unitsPerSecond + (ticks % frequency) * unitsPerSecond / frequency;
}

}  // namespace

std::int64_t GetTimeMicroseconds() { return Scaled(1000000); }

std::int64_t GetTimeMilliseconds() { return Scaled(1000); }

std::string UtcTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%TZ", &utc);
  return text;
}
