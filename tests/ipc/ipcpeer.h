#pragma once
// A peer of the command socket run as a child process while the test
// thread draws frames: the C peer (ipc_c_peer) or the Python one
// (scripts/ipc_peer.py), which print the same lines. The test reads what the
// peer printed so far at any moment, so it can hold the frames back and see
// that nothing arrived, then let them run.
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/testfiles.h"

namespace IpcTest {

// One line of a peer's output ("sent", "reply", "end", "timeout", "closed",
// "error"); `bytes` is a reply's whole message, `micros` CLOCK_MONOTONIC.
struct PeerEvent {
  std::string kind;
  std::size_t index = 0;
  std::string bytes;
  long long micros = 0;
};

// One message's answer as the peer heard it.
struct Answer {
  std::vector<std::string> lines;  // each reply without its NUL
  bool ended = false;              // its end marker came
  std::vector<std::string> faults; // replies that are not a line and one NUL
};

inline long long MonotonicMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class PeerProcess {
 public:
  // `arguments` follow the program's name; standard output and error come
  // through one pipe.
  PeerProcess(const std::string& program, const std::vector<std::string>& arguments)
      : m_child(Words(program, arguments), TestSupport::ChildProgram::Options{.mergeError = true}),
        m_spawned(m_child.Started()) {}
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool Spawned() const { return m_spawned; }

  // Takes what the peer printed since the last call.
  void Pump() {
    m_text += m_child.ReadAvailable();
    std::size_t newline;
    while ((newline = m_text.find('\n', m_parsed)) != std::string::npos) {
      Parse(m_text.substr(m_parsed, newline - m_parsed));
      m_parsed = newline + 1;
    }
  }

  // True once the peer has ended; what it printed is then all read.
  bool Exited() {
    if (!m_exited && m_spawned) {
      if (const std::optional<int> status = m_child.WaitExit(std::chrono::milliseconds(0))) {
        m_exited = true;
        m_exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
      }
    }
    Pump();
    return m_exited || !m_spawned;
  }
  int ExitCode() const { return m_exitCode; }

  const std::vector<PeerEvent>& Events() const { return m_events; }
  std::size_t Count(const std::string& kind) const {
    std::size_t count = 0;
    for (const PeerEvent& event : m_events) count += event.kind == kind;
    return count;
  }
  // Everything it printed, for failure messages.
  const std::string& Output() const { return m_text; }

  // The answers by message index.
  std::vector<Answer> Answers() const {
    std::vector<Answer> answers;
    for (const PeerEvent& event : m_events) {
      if (event.kind != "reply" && event.kind != "end") continue;
      if (answers.size() <= event.index) answers.resize(event.index + 1);
      Answer& answer = answers[event.index];
      if (event.kind == "end") {
        answer.ended = true;
        continue;
      }
      const std::string& bytes = event.bytes;
      if (bytes.empty() || bytes.back() != '\0' || bytes.find('\0') != bytes.size() - 1) {
        answer.faults.push_back(TestSupport::BytesToHex(bytes));
      }
      answer.lines.push_back(bytes.empty() ? bytes : bytes.substr(0, bytes.find('\0')));
    }
    return answers;
  }

 private:
  static std::vector<std::string> Words(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
  }
  void Parse(const std::string& line) {
    std::istringstream words(line);
    PeerEvent event;
    words >> event.kind;
    if (event.kind == "reply") {
      std::string hex;
      words >> event.index >> hex >> event.micros;
      event.bytes = hex == "-" ? std::string() : TestSupport::HexToBytes(hex);
    } else if (event.kind == "sent") {
      std::size_t size = 0;
      words >> event.index >> size >> event.micros;
    } else if (event.kind == "end" || event.kind == "timeout" || event.kind == "closed") {
      words >> event.index >> event.micros;
    } else {
      event.kind = event.kind == "error" ? "error" : "other";
      event.bytes = line;
    }
    m_events.push_back(event);
  }

  TestSupport::ChildProgram m_child;
  bool m_spawned = false;
  bool m_exited = false;
  int m_exitCode = -1;
  std::string m_text;
  std::size_t m_parsed = 0;
  std::vector<PeerEvent> m_events;
};

}  // namespace IpcTest
