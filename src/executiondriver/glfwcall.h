#pragma once
// The one way the driver calls GLFW. GLFW is not thread-safe: from glfwInit
// to glfwTerminate nearly all of it must be called from one thread (the
// frame thread: the host's in manual mode, the driver's worker in the
// asynchronous modes). Every call goes through GLFW_CALL, which records the
// calling thread, so that a call from any other thread is seen (counted and
// logged once per call name) instead of corrupting GLFW's state quietly.
//
// glfwInit makes the calling thread the owner; glfwTerminate ends the
// ownership. Calls made while no thread owns GLFW (before an init, after a
// terminate) are recorded but never count as foreign.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "misc/vfexport.h"

namespace GlfwCall {

struct Entry {
  const char* name;  // the GLFW function, a string literal
  std::uint32_t thread;  // Platform::CurrentThreadId of the caller
};

// Records one call (before it is made): GLFW_CALL does this.
VOXMIRA_API void Record(const char* name);

// The newest calls, oldest first (a bounded record: a host runs for hours).
VOXMIRA_API std::vector<Entry> Recent();
// How many calls of `name` were recorded since the last Reset.
VOXMIRA_API std::uint64_t Count(const char* name);
// Calls made, while a thread owned GLFW, from another thread.
VOXMIRA_API std::uint64_t ForeignCalls();
// The names of the foreign calls, each once, in the order first seen.
VOXMIRA_API std::vector<std::string> ForeignCallNames();
// The thread of the last glfwInit (0 before any).
VOXMIRA_API std::uint32_t InitThread();
// Whether some thread owns GLFW now (between glfwInit and glfwTerminate).
VOXMIRA_API bool IsOwned();
// Clears the record and the counts; the ownership stays.
VOXMIRA_API void Reset();

template <typename Function, typename... Arguments>
decltype(auto) Call(const char* name, Function function, Arguments&&... arguments) {
  Record(name);
  return function(std::forward<Arguments>(arguments)...);
}

}  // namespace GlfwCall

#define GLFW_CALL(function, ...) ::GlfwCall::Call(#function, function __VA_OPT__(, ) __VA_ARGS__)
