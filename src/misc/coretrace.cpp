/*
 * Keeps one process-wide record behind one mutex; formatted entries are built outside the lock and
 * then go through Add.
 */
#include "misc/coretrace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include "misc/boundedrecord.h"

namespace {

struct Shared {
  std::mutex mutex;
  BoundedRecord<std::string> record{ShellTrace::k_limit};
};

// Built on first use, so static constructors elsewhere can already record.
Shared& GetShared() {
  static Shared shared;
  return shared;
}

}  // namespace

void ShellTrace::Add(std::string entry) {
  Shared& shared = GetShared();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  shared.record.Add(std::move(entry));
}

void ShellTrace::AddFormat(const char* format, ...) {
  // Longer text is cut to 511 characters.
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  Add(text);
}

// Returns a copy made under the lock, so later additions don't disturb the caller.
std::vector<std::string> ShellTrace::Entries() {
  Shared& shared = GetShared();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.record.Entries();
}

void ShellTrace::Clear() {
  Shared& shared = GetShared();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  shared.record.Clear();
}
