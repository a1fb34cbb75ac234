#pragma once
// The host library loaded as a host loads it (its own copy of the engine
// behind the exports), for the tests of its entry points.
#include <dlfcn.h>

class EngineLibrary {
 public:
  explicit EngineLibrary(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~EngineLibrary() {
    if (m_handle != nullptr) dlclose(m_handle);
  }
  EngineLibrary(const EngineLibrary&) = delete;
  EngineLibrary& operator=(const EngineLibrary&) = delete;

  bool Loaded() const { return m_handle != nullptr; }
  void* Symbol(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }
  // The entry point `name` as a function of the given type (null when absent).
  template <typename Function>
  Function Entry(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }

 private:
  void* m_handle;
};
