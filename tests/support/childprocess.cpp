/*
 * Starts, watches and reaps child processes: programs run through posix_spawn with their output in
 * files or pipes, and forked copies of the test process that run a function. Waits with a limit
 * ask waitpid without blocking and compare the steady clock with a deadline. A child from
 * StartForked is reaped by WaitForked, while the other functions and ChildProgram reap their own.
 * PortServer drives a ChildProgram in a fixed order: read the port, close the output, and at the
 * end close the input before waiting or sending a signal.
 */
#include "support/childprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/livethreads.h"
#include "support/testfiles.h"

extern char** environ;

namespace TestSupport {

ChildRun RunChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::filesystem::path& outPath,
                         const std::filesystem::path& errPath, std::chrono::seconds limit) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // argv and envp point into `words` and `entries`, so both vectors are complete before the first
  // pointer is taken and live until the spawn is done. The copies also give the mutable char* that
  // posix_spawn asks for.
  std::vector<std::string> entries = environment;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ChildRun run;
  // posix_spawn returns an error number rather than -1, so only zero is success. It does not
  // search PATH: `program` has to be a path.
  run.spawned = posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!run.spawned) return run;

  const auto giveUp = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // With WNOHANG waitpid returns 0 while the child runs, so only its own pid means that `status`
    // is filled in.
    if (waitpid(run.pid, &run.status, WNOHANG) == run.pid) break;
    if (std::chrono::steady_clock::now() > giveUp) {
      run.hung = true;
      kill(run.pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait may block; it also replaces `status` with that of
      // the killed child.
      waitpid(run.pid, &run.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Read after the child is reaped, when it can write no more.
  run.out = ReadFileBytes(outPath);
  run.err = ReadFileBytes(errPath);
  return run;
}

namespace {

// The thread checker's runtime keeps a thread of its own from the first
// thread a program starts; it takes its own locks around a fork, so it does
// not count.
#if defined(__SANITIZE_THREAD__)
constexpr int k_runtimeThreads = 1;
#else
constexpr int k_runtimeThreads = 0;
#endif

// Threads of this process beside the calling one (and the runtime's); a
// thread just joined, still listed for a moment, is not counted.
int OtherThreads() {
  const int threads = LiveThreadCount();
  // A single thread means the runtime has not started its own, so none is taken off. With
  // k_runtimeThreads at 1, counts of 1, 2 and 3 give 0, 0 and 1.
  return std::max(0, threads - 1 - (threads > 1 ? k_runtimeThreads : 0));
}

}  // namespace

// The refusal is told first, since `forked` is false then too. A job that returned 3 gives "exit
// 3"; a child ended by SIGALRM gives "signal 14" on Linux.
std::string ForkRun::Describe() const {
  if (otherThreads > 0)
    return "not forked: " + std::to_string(otherThreads) +
           " other thread(s) ran, whose locks the child could inherit held";
  if (!forked) return "not forked";
  return exited ? "exit " + std::to_string(code) : "signal " + std::to_string(signal);
}

StartedFork StartForked(const std::function<int()>& job, unsigned seconds, const std::filesystem::path& errPath) {
  StartedFork started;
  if (const int others = OtherThreads(); others > 0) {
    // The pid stays 0, which makes WaitForked hand this refusal back.
    started.refused.otherThreads = others;
    return started;
  }
  // Text still buffered would be copied into the child and printed twice, as the child flushes its
  // streams as well.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // Set in the child because a fork does not pass on a pending alarm.
    alarm(seconds);
    if (!errPath.empty()) {
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      // The copy made by dup2 does not carry O_CLOEXEC, so standard error survives an exec. If the
      // open failed, the child keeps the parent's.
      if (err >= 0) dup2(err, STDERR_FILENO);
    }
    // Stays 98 when the job throws; the catch keeps the exception from unwinding into the test
    // code above the fork.
    int code = 98;
    try {
      code = job();
    } catch (...) {
    }
    std::fflush(nullptr);
    // _exit skips exit handlers and static destructors, which belong to the parent's run; that is
    // why the streams are flushed by hand.
    _exit(code);
  }
  if (child > 0) started.pid = child;
  return started;
}

ForkRun WaitForked(const StartedFork& started) {
  if (started.pid <= 0) return started.refused;
  ForkRun run;
  run.forked = true;
  int status = 0;
  struct rusage usage {};
  // wait4 reaps like waitpid but also reports this one child's resource usage; ru_maxrss is in KiB
  // on Linux.
  if (wait4(started.pid, &status, 0, &usage) != started.pid) return run;
  run.exited = WIFEXITED(status);
  run.code = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.maxResidentKiB = usage.ru_maxrss;
  return run;
}

ForkRun RunForked(const std::function<int()>& job, unsigned seconds, const std::filesystem::path& errPath) {
  return WaitForked(StartForked(job, seconds, errPath));
}

KilledRun ForkAndKill(const std::function<void(int ready)>& job, std::chrono::microseconds delay) {
  KilledRun run;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return run;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return run;
  }
  if (child == 0) {
    close(pipeEnds[0]);
    job(pipeEnds[1]);
    // Reached only if the job returns after all; the child must not carry on as a second test
    // program.
    _exit(97);
  }
  run.forked = true;
  // With the parent's write end still open, the read below would never see end of file if the
  // child died before writing its byte.
  close(pipeEnds[1]);
  char byte = 0;
  run.started = read(pipeEnds[0], &byte, 1) == 1;
  close(pipeEnds[0]);
  if (run.started) std::this_thread::sleep_for(delay);
  // Sent even when no byte came. An ended child keeps its pid until it is reaped, so the signal
  // cannot reach another process.
  kill(child, SIGKILL);
  if (waitpid(child, &run.status, 0) != child) run.forked = false;
  return run;
}

ChildProgram::ChildProgram(std::vector<std::string> words, Options options) {
  int out[2];
  // O_CLOEXEC keeps these descriptors out of other programs that are started; the dup2 actions
  // below give the child copies without the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  int in[2] = {-1, -1};
  if (options.holdInput && pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.holdInput) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (options.mergeError) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  // Only the child's side may hold the write end, or reads would not report the end of its output.
  close(out[1]);
  m_out = out[0];
  if (options.holdInput) {
    close(in[0]);
    m_in = in[1];
  }
}

ChildProgram::~ChildProgram() {
  CloseInput();
  if (m_pid > 0) KillAndWait(SIGKILL);
  CloseOutput();
}

std::string ChildProgram::ReadLine(std::chrono::milliseconds limit) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // One read can bring several lines or part of one. If "8080\nready" is buffered, "8080" is
    // returned and "ready" waits for the next call.
    const std::size_t end = m_buffered.find('\n');
    if (end != std::string::npos) {
      std::string line = m_buffered.substr(0, end);
      m_buffered.erase(0, end + 1);
      return line;
    }
    // Computed afresh on each pass, so output arriving in small pieces does not stretch the limit.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now()).count();
    if (left <= 0 || m_out < 0) return {};
    pollfd entry{m_out, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check.
    if (poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[512];
    const ssize_t count = read(m_out, chunk, sizeof(chunk));
    // At end of output an unfinished last line stays in m_buffered, where ReadAvailable picks it
    // up.
    if (count <= 0) return {};
    m_buffered.append(chunk, static_cast<std::size_t>(count));
  }
}

std::string ChildProgram::ReadAvailable() {
  std::string text;
  // Starts with what ReadLine left over and empties the buffer, so no text is returned twice.
  text.swap(m_buffered);
  char chunk[4096];
  for (;;) {
    if (m_out < 0) break;
    pollfd entry{m_out, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0) break;
    const ssize_t count = read(m_out, chunk, sizeof(chunk));
    if (count <= 0) break;
    text.append(chunk, static_cast<std::size_t>(count));
  }
  return text;
}

void ChildProgram::CloseOutput() {
  if (m_out >= 0) close(m_out);
  // -1 marks it closed, so a second call, such as the destructor's, does nothing.
  m_out = -1;
}

void ChildProgram::CloseInput() {
  if (m_in >= 0) close(m_in);
  m_in = -1;
}

bool ChildProgram::WriteInput(const std::string& text) {
  // A program that has gone must fail the write, not end the test.
  signal(SIGPIPE, SIG_IGN);
  // A pipe may take only part of the text, so the loop goes on from the first unwritten byte.
  std::size_t done = 0;
  while (m_in >= 0 && done < text.size()) {
    const ssize_t wrote = write(m_in, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return m_in >= 0;
}

std::optional<int> ChildProgram::WaitExit(std::chrono::milliseconds limit) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (m_pid > 0) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // The pid is free for reuse once reaped; clearing it keeps later calls and the destructor
      // from signalling a stranger.
      m_pid = 0;
      return status;
    }
    if (std::chrono::steady_clock::now() > giveUp) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Also the answer when the program never started or was already reaped.
  return std::nullopt;
}

int ChildProgram::KillAndWait(int signal) {
  int status = 0;
  if (m_pid <= 0) return status;
  kill(m_pid, signal);
  waitpid(m_pid, &status, 0);
  m_pid = 0;
  return status;
}

PortServer::PortServer(std::vector<std::string> words, Ending ending, std::chrono::milliseconds sayPortWithin)
    : m_program(std::move(words), ChildProgram::Options{.mergeError = false, .holdInput = true}), m_ending(ending) {
  if (!m_program.Started()) return;
  // atoi turns the empty line of a timeout into 0, the value that stands for no server.
  m_port = std::atoi(m_program.ReadLine(sayPortWithin).c_str());
  // Nothing more is read; the script prints nothing after its port.
  m_program.CloseOutput();
}

PortServer::~PortServer() {
  m_program.CloseInput();
  // With no grace the signal follows the closed input at once. If WaitExit reaped the script,
  // there is nothing left to signal.
  if (m_ending.grace.count() > 0 && m_program.WaitExit(m_ending.grace)) return;
  m_program.KillAndWait(m_ending.endSignal);
}

std::string PortServer::Address() const { return "http://127.0.0.1:" + std::to_string(m_port); }

}  // namespace TestSupport
