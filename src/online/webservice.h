#pragma once
// Stand-in: the cloud and network services will replace it.
// The process-wide HTTP service as far as the application asks of it today:
// its set-up with a connection count and settings. It opens no connection.
#include <string>

#include "misc/coretrace.h"

namespace WebUtils {

// In the order the service stores them.
struct ConnectionSettings {
  int timeoutSeconds = 0;
  bool keepAlive = false;
  int retries = 0;
  int retryDelaySeconds = 0;
  std::string userAgent;
  bool verifyPeer = false;
  bool followRedirects = false;
};

class Service {
 public:
  static Service& GetInstance() {
    static Service service;
    return service;
  }
  void Init(int connections, const ConnectionSettings& settings) {
    ShellTrace::AddFormat("WebUtils::Service::Init(%d,%s)", connections, settings.userAgent.c_str());
    m_connections = connections;
    m_settings = settings;
  }
  int GetConnections() const { return m_connections; }
  const ConnectionSettings& GetSettings() const { return m_settings; }

 private:
  Service() = default;
  int m_connections = 0;
  ConnectionSettings m_settings;
};

}  // namespace WebUtils
