#pragma once
// Configuration variables a test sets, put back as they were when the scope
// ends: the variables are the process's, and the next test of the program
// must find them as the engine left them.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"

namespace TestSupport {

class SettingsScope {
 public:
  SettingsScope() = default;
  SettingsScope(const SettingsScope&) = delete;
  SettingsScope& operator=(const SettingsScope&) = delete;
  ~SettingsScope() {
    for (auto restore = m_restores.rbegin(); restore != m_restores.rend(); ++restore) (*restore)();
  }

  // The first setting of a name remembers the value it replaces.
  void SetBool(const char* name, bool value) {
    if (m_names.insert(name).second) {
      const bool before = ConfigManager::GetBoolVariable(name);
      m_restores.emplace_back([name, before] { ConfigManager::SetBoolVariable(name, before); });
    }
    ConfigManager::SetBoolVariable(name, value);
  }
  void SetInt(const char* name, int value) {
    if (m_names.insert(name).second) {
      const int before = ConfigManager::GetIntVariable(name);
      m_restores.emplace_back([name, before] { ConfigManager::SetIntVariable(name, before); });
    }
    ConfigManager::SetIntVariable(name, value);
  }
  void SetFloat(const char* name, float value) {
    if (m_names.insert(name).second) {
      const float before = ConfigManager::GetFloatVariable(name);
      m_restores.emplace_back([name, before] { ConfigManager::SetFloatVariable(name, before); });
    }
    ConfigManager::SetFloatVariable(name, value);
  }
  void SetString(const char* name, const std::string& value) {
    if (m_names.insert(name).second) {
      std::string before = ConfigManager::GetStringVariable(name);
      m_restores.emplace_back([name, before] { ConfigManager::SetStringVariable(name, before); });
    }
    ConfigManager::SetStringVariable(name, value);
  }

 private:
  std::set<std::string> m_names;
  std::vector<std::function<void()>> m_restores;
};

}  // namespace TestSupport
