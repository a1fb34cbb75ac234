#pragma once
// Captures what the process writes on stdout (through the file descriptor,
// so printf and vfprintf both land here) while it lives.
#include <cstdio>
#include <string>

namespace TestSupport {

class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  // Stops capturing and returns everything written meanwhile.
  std::string Text();

 private:
  void Restore();
  int m_saved = -1;
  std::FILE* m_file = nullptr;
};

}  // namespace TestSupport
