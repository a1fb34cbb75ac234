/*
 * Writes the sync's error lines with the caller's source position, and shortens and masks outside
 * text before it is logged.
 */
#include "classroomsync/classroomsynclog.h"

#include "misc/logging.h"

namespace ClassroomSyncLog {

namespace {

constexpr std::size_t k_longestShown = 200;

}  // namespace

void Error(const std::string& text, std::source_location where) {
  Print(2, "%s", text.c_str());
  PrintFunc("File:%s\nline:%d\n", where.file_name(), static_cast<int>(where.line()));
}

std::string Shown(const std::string& text) {
  std::string shown = text.substr(0, k_longestShown);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  if (text.size() > k_longestShown) shown += "...";
  return shown;
}

std::string WithoutQuery(const std::string& address) {
  // Without "?" or "#" the search gives npos, and substr keeps the whole address.
  return Shown(address.substr(0, address.find_first_of("?#")));
}

}  // namespace ClassroomSyncLog
