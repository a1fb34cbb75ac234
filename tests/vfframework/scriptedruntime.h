#pragma once
// A scripted stand-in runtime library in tests: configured as the engine's
// runtime through `variable` for as long as it lives, and driven through
// its own exports `<prefix>LoadScript`, `<prefix>Calls` and
// `<prefix>ClearCalls`.
#include <dlfcn.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace TestSupport {

class ScriptedRuntime {
 public:
  ScriptedRuntime(const char* variable, const char* path, const std::string& prefix) : m_variable(variable) {
    setenv(variable, path, 1);
    m_handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(m_handle, nullptr) << dlerror();
    m_load = Export<bool (*)(const char*)>(prefix + "LoadScript");
    m_calls = Export<const char* (*)()>(prefix + "Calls");
    m_clear = Export<void (*)()>(prefix + "ClearCalls");
  }
  ~ScriptedRuntime() { unsetenv(m_variable.c_str()); }
  ScriptedRuntime(const ScriptedRuntime&) = delete;
  ScriptedRuntime& operator=(const ScriptedRuntime&) = delete;

  void Load(const std::string& script) { ASSERT_TRUE(m_load(script.c_str())) << script; }
  // The recorded calls whose text starts with `prefix`, in order.
  std::vector<std::string> Calls(const std::string& prefix = "") const {
    std::vector<std::string> calls;
    std::istringstream in(m_calls());
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) calls.push_back(line);
    return calls;
  }
  void ClearCalls() { m_clear(); }

  template <typename Function>
  Function Export(const std::string& name) const {
    auto function = reinterpret_cast<Function>(dlsym(m_handle, name.c_str()));
    EXPECT_NE(function, nullptr) << name;
    return function;
  }

 private:
  std::string m_variable;
  void* m_handle = nullptr;
  bool (*m_load)(const char*) = nullptr;
  const char* (*m_calls)() = nullptr;
  void (*m_clear)() = nullptr;
};

}  // namespace TestSupport
