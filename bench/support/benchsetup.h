#pragma once
// What a bench makes once for all its cases, and a case's check that it is
// there: made on first use, after the benchmark library's start, and
// never destroyed (GL objects would outlive the context at exit); a setup
// that failed says why in its `error`, and each case is skipped with it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace BenchSupport {

template <class T>
T& MadeOnce() {
  static T* made = new T();
  return *made;
}

// True when the setup is ready (`error` empty); otherwise the case is
// skipped with `error`.
inline bool Ready(benchmark::State& state, const std::string& error) {
  if (error.empty()) return true;
  state.SkipWithError(error.c_str());
  return false;
}

// An empty home of the bench's own under the temporary folder, for the
// engine's settings and libraries (HOME and VOXMIRA_HOME_ROOT point at it),
// removed with everything in it when the bench ends.
class PrivateHome {
 public:
  explicit PrivateHome(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    m_path = pattern;
    setenv("HOME", m_path.c_str(), 1);
    setenv("VOXMIRA_HOME_ROOT", m_path.c_str(), 1);
  }
  ~PrivateHome() {
    if (m_path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  std::string m_path;
};

}  // namespace BenchSupport
