#include "support/childprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "support/testfiles.h"

namespace TestSupport {

ChildRun RunChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::filesystem::path& outPath,
                         const std::filesystem::path& errPath, std::chrono::seconds limit) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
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
  run.spawned = posix_spawn(&run.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!run.spawned) return run;

  const auto giveUp = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (waitpid(run.pid, &run.status, WNOHANG) == run.pid) break;
    if (std::chrono::steady_clock::now() > giveUp) {
      run.hung = true;
      kill(run.pid, SIGKILL);
      waitpid(run.pid, &run.status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.out = ReadFileBytes(outPath);
  run.err = ReadFileBytes(errPath);
  return run;
}

std::string ForkRun::Describe() const {
  if (!forked) return "not forked";
  return exited ? "exit " + std::to_string(code) : "signal " + std::to_string(signal);
}

ForkRun RunForked(const std::function<int()>& job, unsigned seconds, const std::filesystem::path& errPath) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(seconds);
    if (!errPath.empty()) {
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (err >= 0) dup2(err, STDERR_FILENO);
    }
    int code = 98;
    try {
      code = job();
    } catch (...) {
    }
    std::fflush(nullptr);
    _exit(code);
  }
  ForkRun run;
  if (child < 0) return run;
  run.forked = true;
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) return run;
  run.exited = WIFEXITED(status);
  run.code = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.maxResidentKiB = usage.ru_maxrss;
  return run;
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
    _exit(97);
  }
  run.forked = true;
  close(pipeEnds[1]);
  char byte = 0;
  run.started = read(pipeEnds[0], &byte, 1) == 1;
  close(pipeEnds[0]);
  if (run.started) std::this_thread::sleep_for(delay);
  kill(child, SIGKILL);
  if (waitpid(child, &run.status, 0) != child) run.forked = false;
  return run;
}

}  // namespace TestSupport
