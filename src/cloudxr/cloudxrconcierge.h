#pragma once
// Stand-in: the cloud and network services will replace it.
// The cloud-streaming concierge as far as the shell and the menus ask of it
// today: the dashboard's address and the hardware class it has joined.
#include <string>
#include <string_view>
#include <utility>

#include "configsettings/configmanager.h"
#include "misc/coretrace.h"

class Core;

class CloudXRConcierge {
 public:
  // The dashboard service's base address: HTTPS, no trailing slash, so that
  // callers append "/" and the endpoint.
  static constexpr std::string_view k_dashboardAddress = "https://dashboard.voxmira.com";

  explicit CloudXRConcierge(Core* core) : m_core(core) {
    ShellTrace::Add("CloudXRConcierge");
  }
  ~CloudXRConcierge() {
    ShellTrace::Add("~CloudXRConcierge");
  }
  CloudXRConcierge(const CloudXRConcierge&) = delete;
  CloudXRConcierge& operator=(const CloudXRConcierge&) = delete;
  Core* GetCore() const { return m_core; }

  // The setting "dashboardAddress" (whose default is k_dashboardAddress);
  // the built-in address while the setting is empty.
  static std::string GetDashboardAddress() {
    const std::string configured = ConfigManager::GetStringVariable("dashboardAddress");
    return configured.empty() ? std::string(k_dashboardAddress) : configured;
  }

  bool GetHasJoinedClass() const { return m_hasJoinedClass; }
  // The joined class's code; empty unless a class is joined.
  std::string GetHardwareClassCode() const { return m_hasJoinedClass ? m_classCode : std::string(); }

  // What the concierge's class service will set once it exists.
  void SetJoinedClass(std::string code) {
    m_hasJoinedClass = true;
    m_classCode = std::move(code);
  }
  void LeaveClass() {
    m_hasJoinedClass = false;
    m_classCode.clear();
  }

 private:
  Core* m_core;
  bool m_hasJoinedClass = false;
  std::string m_classCode;
};
