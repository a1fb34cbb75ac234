#pragma once
// What a file descriptor (standard output or error) receives while this
// lives, through the descriptor itself, so that printf, libcurl and the C
// library's own writes all land here.
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace TestSupport {

class FdCapture {
 public:
  explicit FdCapture(int fd) : m_fd(fd) {
    std::fflush(nullptr);
    m_saved = dup(fd);
    m_file = std::tmpfile();
    dup2(fileno(m_file), fd);
  }
  ~FdCapture() { Text(); }
  std::string Text() {
    if (m_saved < 0) return m_text;
    std::fflush(nullptr);
    dup2(m_saved, m_fd);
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
  int m_fd;
  int m_saved = -1;
  std::FILE* m_file = nullptr;
  std::string m_text;
};

}  // namespace TestSupport
