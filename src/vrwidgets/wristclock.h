#pragma once
// The local time of day the wristwatch shows, read through one function so
// that a test can set the clock.

struct WristClockTime {
  int hour = 0;    // 0 ... 23
  int minute = 0;  // 0 ... 59
};

using WristClock = WristClockTime (*)();

// The process's local time (localtime_r: the shared buffer of localtime is
// not safe beside other threads reading it).
WristClockTime ReadLocalClock();
// The clock the watch reads; null restores the local clock.
void SetWristClock(WristClock clock);
WristClockTime ReadWristClock();
