#pragma once
// What the driver's crash child logs last before it faults; the test looks
// for it at the end of the crash's log.
namespace CrashDriverChild {

inline constexpr const char* k_lastLine = "the frame thread faults now";

}  // namespace CrashDriverChild
