#pragma once
// Process-wide monotonic clock readings for logs and frame timing. Only
// differences between readings mean anything.
#include <cstdint>

#include "misc/vfexport.h"

VOXMIRA_API std::int64_t GetTimeMicroseconds();
VOXMIRA_API std::int64_t GetTimeMilliseconds();
