#pragma once
// Runs a program as a child process with an environment of the caller's
// choosing, its standard output and error in files, and waits for it with a
// time limit: the crash tests' children, which must end by themselves.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

struct ChildRun {
  bool spawned = false;
  pid_t pid = 0;
  int status = 0;      // as waitpid gives it
  bool hung = false;   // still running at the limit: killed
  std::string out;
  std::string err;
};

// `arguments` follow the program's own name; `outPath` and `errPath` are
// written anew.
ChildRun RunChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::filesystem::path& outPath,
                         const std::filesystem::path& errPath, std::chrono::seconds limit);

// A forked copy of the test process, for work that must happen in another
// process without a program of its own.
struct ForkRun {
  bool forked = false;
  bool exited = false;
  int code = -1;           // the exit code when exited
  int signal = 0;          // the signal that ended it, or 0
  long maxResidentKiB = 0; // its peak resident size
  int otherThreads = 0;    // threads beside the caller's when it was refused
  std::string Describe() const;
};

// Runs `job` in a forked child whose exit code is its return value (98 for
// an exception); SIGALRM ends it after `seconds`. Its standard error goes
// to `errPath` when one is given. It refuses (forked stays false) while any
// other thread runs: the child keeps only the caller's thread, and a lock
// another one held at that instant (the sanitizer allocator's, say) would
// stay held in the child for ever, a hang that comes once in some hundred
// runs.
ForkRun RunForked(const std::function<int()>& job, unsigned seconds,
                  const std::filesystem::path& errPath = std::filesystem::path());

// RunForked in two steps, for callers that keep several children running
// at once: the parent starts them one after another from its one thread
// (the same refusal holds) and then reaps each. A refused or failed fork
// has no pid, and waiting on it gives the refusal back.
struct StartedFork {
  pid_t pid = 0;
  ForkRun refused;
};
StartedFork StartForked(const std::function<int()>& job, unsigned seconds,
                        const std::filesystem::path& errPath = std::filesystem::path());
ForkRun WaitForked(const StartedFork& started);

// A crash test's round: forks a child running `job`, which never returns
// and writes one byte to the descriptor it is given once it is ready;
// waits for that byte, waits `delay` more and kills the child with
// SIGKILL. `started` tells whether the byte came, `status` is waitpid's.
struct KilledRun {
  bool forked = false;
  bool started = false;
  int status = 0;
};
KilledRun ForkAndKill(const std::function<void(int ready)>& job, std::chrono::microseconds delay);

// A program running beside the caller, in the caller's environment, its
// standard output (and its error too, when `mergeError`) read through a
// pipe; with `holdInput` its standard input is a pipe the caller holds, so
// a program that ends when its input closes cannot outlive the caller.
// Killed with SIGKILL and reaped when the object goes if it has not ended
// by then.
class ChildProgram {
 public:
  struct Options {
    bool mergeError = false;
    bool holdInput = false;
  };
  // `words[0]` is the program's path.
  explicit ChildProgram(std::vector<std::string> words) : ChildProgram(std::move(words), Options()) {}
  ChildProgram(std::vector<std::string> words, Options options);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool Started() const { return m_pid > 0; }
  pid_t Pid() const { return m_pid; }

  // The next line it prints (without the line break), or empty when none
  // is complete within `limit`.
  std::string ReadLine(std::chrono::milliseconds limit);
  // What it printed since the last read, without waiting.
  std::string ReadAvailable();
  // Stops reading: what it prints from now on meets a closed pipe.
  void CloseOutput();
  // Closes its standard input (with `holdInput`).
  void CloseInput();
  // Writes `text` to its standard input (with `holdInput`); false when the
  // input is closed or the program has gone.
  bool WriteInput(const std::string& text);

  // Waits up to `limit` for the program to end by itself; its status as
  // waitpid gives it, or nothing while it still runs.
  std::optional<int> WaitExit(std::chrono::milliseconds limit);
  // Sends `signal` and reaps it; its status, 0 when it had already ended.
  int KillAndWait(int signal);

 private:
  pid_t m_pid = 0;
  int m_out = -1;
  int m_in = -1;
  std::string m_buffered;
};

// A server script beside the caller that prints the port it listens on as
// its first line and ends when its standard input closes. When it goes, its
// input is closed, it has `grace` to end by itself, and is then sent
// `endSignal`.
class PortServer {
 public:
  struct Ending {
    std::chrono::milliseconds grace{0};
    int endSignal = SIGTERM;
  };
  // A server that has not said its port within `sayPortWithin` is not there
  // (Port() 0).
  PortServer(std::vector<std::string> words, Ending ending,
             std::chrono::milliseconds sayPortWithin = std::chrono::seconds(20));
  ~PortServer();
  PortServer(const PortServer&) = delete;
  PortServer& operator=(const PortServer&) = delete;

  int Port() const { return m_port; }
  // "http://127.0.0.1:<port>"
  std::string Address() const;

 private:
  ChildProgram m_program;
  Ending m_ending;
  int m_port = 0;
};

}  // namespace TestSupport
