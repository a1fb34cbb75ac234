#pragma once
// A second engine in a room test: user A is this test program run again in
// a network namespace of its own, marked by VOXMIRA_ROOM_ENGINE=A and
// running only the calling case, with a full Core and window of its own.
// It is driven by lines on its standard input, read between its frames so
// that its client never falls silent unless told to, and answers with lines
// on its standard output, which the caller reads between its own frames.
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/childprocess.h"

namespace RoomEngine {

constexpr const char* k_roleVariable = "VOXMIRA_ROOM_ENGINE";

// True in the copy of the program that plays user A.
inline bool PlaysUserA() { return std::getenv(k_roleVariable) != nullptr; }

// This program again in namespace `space`, running only the calling case,
// as user A; its input held by the caller.
inline std::unique_ptr<TestSupport::ChildProgram> StartUserA(const std::string& space) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  TestSupport::ChildProgram::Options options;
  options.holdInput = true;
  return std::make_unique<TestSupport::ChildProgram>(
      std::vector<std::string>{"/usr/sbin/ip", "netns", "exec", space, "/usr/bin/env",
                               std::string(k_roleVariable) + "=A", self,
                               std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
      options);
}

// In user A: a line of standard input, if a whole one is there; "quit" once
// the input has closed (the caller has gone).
inline std::string PollLine(std::string& pending) {
  pollfd in{0, POLLIN, 0};
  while (poll(&in, 1, 0) == 1 && (in.revents & (POLLIN | POLLHUP)) != 0) {
    char buffer[256];
    const ssize_t got = read(0, buffer, sizeof buffer);
    if (got <= 0) {
      pending += "\nquit\n";
      break;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t end = pending.find('\n');
  if (end == std::string::npos) return "";
  std::string line = pending.substr(0, end);
  pending.erase(0, end + 1);
  return line.empty() ? PollLine(pending) : line;
}

// In the caller: user A's lines, read between the caller's frames.
class LinesOfA {
 public:
  explicit LinesOfA(TestSupport::ChildProgram& program) : m_program(program) {}

  // Runs `frame` up to `frames` times, reading A's output after each; the
  // first line that begins with `head`, or empty when none came.
  std::string Until(const std::string& head, int frames, const std::function<void()>& frame) {
    for (int i = 0; i < frames; ++i) {
      frame();
      m_pending += m_program.ReadAvailable();
      for (std::size_t end = m_pending.find('\n'); end != std::string::npos; end = m_pending.find('\n')) {
        std::string line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        if (!head.empty() && line.rfind(head, 0) == 0) return line;
      }
    }
    return "";
  }

 private:
  TestSupport::ChildProgram& m_program;
  std::string m_pending;
};

}  // namespace RoomEngine
