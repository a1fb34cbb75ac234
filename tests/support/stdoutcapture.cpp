/*
 * Points stdout's descriptor at a temporary file and later back at a saved duplicate; reading the
 * text and destruction both end the capture through Restore, which acts once.
 */
#include "support/stdoutcapture.h"

#include <unistd.h>

namespace TestSupport {

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  m_saved = dup(fileno(stdout));
  m_file = std::tmpfile();
  dup2(fileno(m_file), fileno(stdout));
}

StdoutCapture::~StdoutCapture() {
  Restore();
  if (m_file != nullptr) std::fclose(m_file);
}

std::string StdoutCapture::Text() {
  Restore();
  std::rewind(m_file);
  std::string text;
  char buffer[256];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof(buffer), m_file)) > 0) text.append(buffer, count);
  return text;
}

void StdoutCapture::Restore() {
  if (m_saved < 0) return;
  // Bytes still buffered must reach the temporary file before the descriptor changes back.
  std::fflush(stdout);
  dup2(m_saved, fileno(stdout));
  close(m_saved);
  m_saved = -1;
}

}  // namespace TestSupport
