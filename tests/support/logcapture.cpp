/*
 * Swaps the global LoggingFunc for a sink that appends each formatted call to one shared string,
 * which readers copy out under the same mutex.
 */
#include "support/logcapture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace TestSupport {
namespace {

// The sink is a plain function, so what it writes to is process-wide.
// Formatting happens outside the lock; only the append is serialised.
std::mutex g_mutex;
std::string g_text;

void CaptureSink(const char* format, va_list arguments) {
  // Measuring uses up a va_list, so it runs on a copy and leaves `arguments` for the second pass.
  va_list sizing;
  va_copy(sizing, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  if (length <= 0) return;
  // "abc" gives length 3 and a buffer of 4 for the terminator, then cut back to 3.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.resize(static_cast<std::size_t>(length));
  std::lock_guard<std::mutex> lock(g_mutex);
  g_text += text;
}

}  // namespace

LogCapture::LogCapture() : m_saved(LoggingFunc) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Emptied before the sink goes in, so no newly captured piece is wiped.
    g_text.clear();
  }
  LoggingFunc = &CaptureSink;
}

LogCapture::~LogCapture() { LoggingFunc = m_saved; }

std::string LogCapture::Text() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_text;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_text.clear();
}

bool LogCapture::Has(const std::string& text) const { return Text().find(text) != std::string::npos; }

std::size_t LogCapture::Count(const std::string& text) const {
  const std::string captured = Text();
  std::size_t count = 0;
  // Advancing by one counts overlaps: "aa" occurs twice in "aaa".
  for (std::size_t at = captured.find(text); at != std::string::npos; at = captured.find(text, at + 1)) ++count;
  return count;
}

}  // namespace TestSupport
