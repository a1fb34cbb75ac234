#pragma once
// Runs a program as a child process with an environment of the caller's
// choosing, its standard output and error in files, and waits for it with a
// time limit: the crash tests' children, which must end by themselves.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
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

}  // namespace TestSupport
