#pragma once
// The classroom sync's log lines: level 2 (error), each followed by the
// source-position line.
#include <source_location>
#include <string>

namespace ClassroomSyncLog {

void Error(const std::string& text, std::source_location where = std::source_location::current());
// A key or address as it may go into one log line: control bytes become
// "?" and anything past 200 bytes is cut (with "...").
std::string Shown(const std::string& text);
// A download address without its query, which carries its credentials.
std::string WithoutQuery(const std::string& address);

}  // namespace ClassroomSyncLog
