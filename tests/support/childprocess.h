#pragma once
// Runs a program as a child process with an environment of the caller's
// choosing, its standard output and error in files, and waits for it with a
// time limit: the crash tests' children, which must end by themselves.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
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
  std::string Describe() const;
};

// Runs `job` in a forked child whose exit code is its return value (98 for
// an exception); SIGALRM ends it after `seconds`. Its standard error goes
// to `errPath` when one is given.
ForkRun RunForked(const std::function<int()>& job, unsigned seconds,
                  const std::filesystem::path& errPath = std::filesystem::path());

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

}  // namespace TestSupport
