#pragma once
// A stand-in zenity first on PATH for tests of the file dialogs: a shell
// script that notes its arguments, prints the answer the test chose and
// exits as told. PATH is put back when the stub goes.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/testfiles.h"

namespace TestSupport {

class PathOverride {
 public:
  explicit PathOverride(const std::string& path) {
    if (const char* old = std::getenv("PATH")) m_saved = old;
    setenv("PATH", path.c_str(), 1);
  }
  ~PathOverride() {
    if (m_saved) {
      setenv("PATH", m_saved->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }
  PathOverride(const PathOverride&) = delete;
  PathOverride& operator=(const PathOverride&) = delete;

 private:
  std::optional<std::string> m_saved;
};

// A zenity that writes each argument on a line of "args", prints the bytes
// of "answer" (when the test wrote one) and exits with `exitLine`.
class StubZenity {
 public:
  explicit StubZenity(const std::string& exitLine = "exit 0")
      : m_path((m_dir.Path() / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")) {
    std::filesystem::create_directories(m_dir / "bin");
    const std::string script = "#!/bin/sh\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                               ArgsFile().string() +
                               "'; done\n"
                               "if [ -f '" +
                               AnswerFile().string() + "' ]; then cat '" + AnswerFile().string() +
                               "'; fi\n" + exitLine + "\n";
    WriteFileBytes(m_dir / "bin" / "zenity", script);
    chmod((m_dir / "bin" / "zenity").c_str(), 0755);
  }
  void Answer(const std::string& bytes) { WriteFileBytes(AnswerFile(), bytes); }
  bool WasRun() const { return std::filesystem::exists(ArgsFile()); }
  std::vector<std::string> Arguments() const {
    std::vector<std::string> lines;
    std::ifstream in(ArgsFile());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  const TempDir& Dir() const { return m_dir; }

 private:
  std::filesystem::path ArgsFile() const { return m_dir / "args"; }
  std::filesystem::path AnswerFile() const { return m_dir / "answer"; }
  TempDir m_dir;
  std::string m_path;

 public:
  // Declared last: it is set from the stub's folder.
  PathOverride path{m_path};
};

}  // namespace TestSupport
