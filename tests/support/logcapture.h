#pragma once
// Routes the engine's main log sink into a string while it lives, restoring
// the previous sink afterwards. One capture at a time.
//
// The engine logs from worker threads (conversion, block writers, task
// managers) while a test reads what arrived, so the text is kept under one
// mutex and read as a copy: a reference would race with the next line.
#include <cstddef>
#include <string>

#include "misc/logging.h"

namespace TestSupport {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const;
  void Clear();
  bool Has(const std::string& text) const;
  std::size_t Count(const std::string& text) const;

 private:
  LogSinkFunc m_saved;
};

}  // namespace TestSupport
