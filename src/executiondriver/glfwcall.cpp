/*
 * Keeps one process-wide tally of GLFW calls, fed by Record and read through the other functions
 * as copies taken under the same mutex. Record stamps a call with the thread id, updates the
 * history and the per-name count, and then judges it against the current owner. The order matters:
 * glfwInit claims before the foreign test, glfwTerminate releases after it.
 */
#include "executiondriver/glfwcall.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "misc/boundedrecord.h"
#include "misc/logging.h"
#include "platform/threadid.h"

namespace GlfwCall {
namespace {

// Orders by text, not by address: one function name used in two source files may be two literals,
// which must share a count. The map keeps the pointer itself, so names must outlive it.
struct NameLess {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

struct State {
  std::mutex mutex;
  BoundedRecord<Entry> recent{256};
  std::map<const char*, std::uint64_t, NameLess> counts;
  std::uint32_t owner = 0;  // 0: nobody owns GLFW
  std::uint32_t initThread = 0;
  std::uint64_t foreign = 0;
  std::vector<std::string> foreignNames;
};

State& GetState() {
  static State* state = new State();  // never destroyed: calls may come during exit
  return *state;
}

}  // namespace

void Record(const char* name) {
  const std::uint32_t thread = Platform::CurrentThreadId();
  bool firstForeign = false;
  std::uint32_t owner = 0;
  {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.recent.Add(Entry{name, thread});
    ++state.counts[name];
    // A later glfwInit from another thread takes the ownership over and is not counted as foreign.
    // With owner 7, two glfwPollEvents calls from thread 9 make foreign 2 but add one name and log
    // one line.
    if (std::strcmp(name, "glfwInit") == 0) {
      state.owner = thread;
      state.initThread = thread;
    } else if (state.owner != 0 && state.owner != thread) {
      ++state.foreign;
      owner = state.owner;
      if (std::find(state.foreignNames.begin(), state.foreignNames.end(), name) == state.foreignNames.end()) {
        state.foreignNames.emplace_back(name);
        firstForeign = true;
      }
    }
    // A terminate from a foreign thread has been counted above and leaves the owner in place.
    if (std::strcmp(name, "glfwTerminate") == 0 && (state.owner == thread || state.owner == 0)) state.owner = 0;
  }
  // Logged after the lock is released, from the copied owner: the mutex is not recursive, so a
  // GLFW call recorded while logging would deadlock.
  if (firstForeign) {
    Print(1, "%s was called from thread %u; GLFW belongs to thread %u", name, thread, owner);
  }
}

std::vector<Entry> Recent() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.recent.Entries();
}

std::uint64_t Count(const char* name) {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  const auto found = state.counts.find(name);
  return found == state.counts.end() ? 0 : found->second;
}

std::uint64_t ForeignCalls() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.foreign;
}

std::vector<std::string> ForeignCallNames() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.foreignNames;
}

std::uint32_t InitThread() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.initThread;
}

bool IsOwned() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.owner != 0;
}

// initThread stays as well as the owner. With the names emptied, a foreign call already reported
// is logged once more.
void Reset() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.recent.Clear();
  state.counts.clear();
  state.foreign = 0;
  state.foreignNames.clear();
}

}  // namespace GlfwCall
