#pragma once
// Reading the kernel's "Name:   value kB" text files (/proc/meminfo,
// /proc/self/status).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// The whole text of a /proc file (which reports no size, so it is read to
// its end); empty when it cannot be opened.
std::string ReadProcFile(const char* path);

// The value of the line "key: number [kB]" in bytes: a "kB" unit counts
// 1024 bytes. Absent when no line has that key, or when the line holds no
// number, another unit or a number that does not fit in 64 bits.
std::optional<std::uint64_t> FindProcSize(std::string_view text, std::string_view key);

}  // namespace Platform
