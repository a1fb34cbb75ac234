#pragma once
// What a file descriptor (standard output or error) receives while this
// lives, through the descriptor itself, so that printf, libcurl and the C
// library's own writes all land here.
//
// A sanitizer's report ends the process before the capture is read back:
// while standard error is captured, the report goes to the standard error
// that was there before, so that the reason a test died is seen.
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

// Present in a sanitizer build only.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace TestSupport {

class FdCapture {
 public:
  explicit FdCapture(int fd) : m_fd(fd) {
    std::fflush(nullptr);
    m_saved = dup(fd);
    m_file = std::tmpfile();
    dup2(fileno(m_file), fd);
    if (fd == 2 && m_saved >= 0) ReportSanitizerFindingsTo(m_saved);
  }
  ~FdCapture() { Text(); }
  std::string Text() {
    if (m_saved < 0) return m_text;
    std::fflush(nullptr);
    dup2(m_saved, m_fd);
    if (m_fd == 2) ReportSanitizerFindingsTo(2);
    close(m_saved);
    m_saved = -1;
    std::rewind(m_file);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) m_text.append(buffer, n);
    std::fclose(m_file);
    return m_text;
  }

 private:
  static void ReportSanitizerFindingsTo(int fd) {
    if (__sanitizer_set_report_fd != nullptr) {
      __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::uintptr_t>(fd)));
    }
  }

  int m_fd;
  int m_saved = -1;
  std::FILE* m_file = nullptr;
  std::string m_text;
};

}  // namespace TestSupport
