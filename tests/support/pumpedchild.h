#pragma once
// Waits for a child program while the caller's own loop keeps turning: a
// server served by the test's thread (a socket pumped, frames run) talks
// with a client that the test started, and must be pumped until the client
// is done.
#include <chrono>
#include <functional>
#include <optional>

#include "support/childprocess.h"

namespace TestSupport {

// Calls `pump` until `child` ends; its status as waitpid gives it, or
// nothing when it still runs after `limit` (a hang guard, not a timing).
inline std::optional<int> PumpUntilExit(ChildProgram& child, const std::function<void()>& pump,
                                        std::chrono::seconds limit = std::chrono::seconds(30)) {
  std::optional<int> status;
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!status && std::chrono::steady_clock::now() < giveUp) {
    pump();
    status = child.WaitExit(std::chrono::milliseconds(1));
  }
  return status;
}

}  // namespace TestSupport
