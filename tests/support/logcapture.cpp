#include "support/logcapture.h"

#include <cstdarg>
#include <cstdio>

namespace TestSupport {
namespace {

std::string g_text;

void CaptureSink(const char* format, va_list arguments) {
  va_list sizing;
  va_copy(sizing, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, sizing);
  va_end(sizing);
  if (length <= 0) return;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.resize(static_cast<std::size_t>(length));
  g_text += text;
}

}  // namespace

LogCapture::LogCapture() : m_saved(LoggingFunc) {
  g_text.clear();
  LoggingFunc = &CaptureSink;
}

LogCapture::~LogCapture() { LoggingFunc = m_saved; }

const std::string& LogCapture::Text() const { return g_text; }

void LogCapture::Clear() { g_text.clear(); }

bool LogCapture::Has(const std::string& text) const { return g_text.find(text) != std::string::npos; }

std::size_t LogCapture::Count(const std::string& text) const {
  std::size_t count = 0;
  for (std::size_t at = g_text.find(text); at != std::string::npos; at = g_text.find(text, at + 1)) ++count;
  return count;
}

}  // namespace TestSupport
