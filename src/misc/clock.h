#pragma once
// Process-wide monotonic clock readings for logs and frame timing. Only
// differences between readings mean anything. And the wall clock's UTC time
// as the engine's records stamp it.
#include <cstdint>
#include <string>

#include "misc/vfexport.h"

VOXMIRA_API std::int64_t GetTimeMicroseconds();
VOXMIRA_API std::int64_t GetTimeMilliseconds();
// The current UTC time as "%Y-%m-%dT%TZ" (2024-05-01T12:34:56Z).
VOXMIRA_API std::string UtcTimeStamp();
