#pragma once
// What a bench makes once for all its cases, and a case's check that it is
// there: made on first use, after the benchmark library's start, and
// never destroyed (GL objects would outlive the context at exit); a setup
// that failed says why in its `error`, and each case is skipped with it.
#include <benchmark/benchmark.h>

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

}  // namespace BenchSupport
