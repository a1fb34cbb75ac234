#include "platform/openvrruntime.h"

#include <cstring>

#include "platform/runtimelibrary.h"

namespace OpenVR {

namespace {

template <typename Function>
Platform::RuntimeSymbol Symbol(const char* name, Function& function) {
  return Platform::RuntimeSymbol{name, reinterpret_cast<void**>(&function)};
}

}  // namespace

Runtime::~Runtime() { Shutdown(); }

SystemTable* Runtime::Init(InitError* error, std::int32_t applicationType) {
  Shutdown();
  // Each Init reads the setting again, so a library installed (or a
  // setting changed) while the program runs is found on the next start.
  EntryPoints loaded{};
  const bool ok = Platform::LoadRuntimeLibrary(
      k_libraryVariable,
      {Symbol("VR_InitInternal2", loaded.VR_InitInternal2),
       Symbol("VR_IsInterfaceVersionValid", loaded.VR_IsInterfaceVersionValid),
       Symbol("VR_GetGenericInterface", loaded.VR_GetGenericInterface),
       Symbol("VR_GetInitToken", loaded.VR_GetInitToken), Symbol("VR_ShutdownInternal", loaded.VR_ShutdownInternal),
       Symbol("VR_GetVRInitErrorAsEnglishDescription", loaded.VR_GetVRInitErrorAsEnglishDescription)},
      &m_loadError);
  if (!ok) {
    m_entry = nullptr;
    *error = k_initNotAvailable;
    return nullptr;
  }
  m_entryPoints = loaded;
  m_entry = &m_entryPoints;
  m_loadError.clear();

  InitError result = k_initNone;
  m_entry->VR_InitInternal2(&result, applicationType, nullptr);
  if (result != k_initNone) {
    *error = result;
    return nullptr;
  }
  m_started = true;
  m_token = m_entry->VR_GetInitToken();
  if (!m_entry->VR_IsInterfaceVersionValid(k_systemVersion)) {
    Shutdown();
    *error = k_initInterfaceNotFound;
    return nullptr;
  }
  const std::string name = std::string(k_functionTablePrefix) + k_systemVersion;
  InitError interfaceError = k_initNone;
  void* table = m_entry->VR_GetGenericInterface(name.c_str(), &interfaceError);
  if (table == nullptr || interfaceError != k_initNone) {
    Shutdown();
    *error = interfaceError != k_initNone ? interfaceError : k_initInterfaceNotFound;
    return nullptr;
  }
  m_system = static_cast<SystemTable*>(table);
  *error = k_initNone;
  return m_system;
}

CompositorTable* Runtime::Compositor() {
  if (!m_started || m_entry == nullptr) return nullptr;
  const std::uint32_t token = m_entry->VR_GetInitToken();
  if (token != m_token) {
    m_token = token;
    m_compositor = nullptr;
  }
  if (m_compositor == nullptr) {
    const std::string name = std::string(k_functionTablePrefix) + k_compositorVersion;
    InitError interfaceError = k_initNone;
    void* table = m_entry->VR_GetGenericInterface(name.c_str(), &interfaceError);
    if (interfaceError == k_initNone) m_compositor = static_cast<CompositorTable*>(table);
  }
  return m_compositor;
}

void Runtime::Shutdown() {
  if (m_started && m_entry != nullptr) m_entry->VR_ShutdownInternal();
  m_started = false;
  m_system = nullptr;
  m_compositor = nullptr;
}

std::string Runtime::ErrorDescription(InitError error) const {
  if (error == k_initNotAvailable && !m_loadError.empty()) return "OpenVR runtime not available: " + m_loadError;
  if (m_entry != nullptr) {
    const char* text = m_entry->VR_GetVRInitErrorAsEnglishDescription(error);
    if (text != nullptr && text[0] != '\0') return std::string(text, strnlen(text, 1024));
  }
  return "OpenVR runtime error " + std::to_string(error);
}

}  // namespace OpenVR
