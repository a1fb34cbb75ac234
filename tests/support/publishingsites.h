#pragma once
// The publishing clients' world: the sites (presentations and the
// backend's projects) played by one loopback backend that answers by rules
// and records every request (tests/online/scripts/loopback_backend.py), and
// the hosts of the data that entries link to played by the HTTP client's
// loopback server (tests/online/scripts/loopback_http.py, its lifetime
// 60 s), which also records what went over the wire. Both settings point at
// the backend while a world lives; the web service is started once.
#include <gtest/gtest.h>
#include <json/value.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "online/webservice.h"
#include "support/childprocess.h"
#include "support/loginbackend.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace TestSupport {

// The data host: loopback_http.py recording into a folder of its own.
class DataHost {
 public:
  DataHost()
      : m_server({VOXMIRA_PYTHON, OnlineScript("loopback_http.py"), "60", "--record", (m_folder / "record.jsonl").string()},
                 PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL}) {}
  bool Started() const { return m_server.Port() != 0; }
  std::string Url(const std::string& path) const { return m_server.Address() + path; }
  // Requests and events, oldest first.
  std::vector<Json::Value> Records() const {
    std::vector<Json::Value> records;
    const std::filesystem::path file = m_folder / "record.jsonl";
    if (!std::filesystem::exists(file)) return records;
    for (const std::string& line : NonEmptyLines(ReadFileBytes(file))) records.push_back(ParseJsonText(line));
    return records;
  }
  std::vector<std::string> RequestPaths() const {
    std::vector<std::string> paths;
    for (const Json::Value& record : Records()) {
      if (record.isMember("method")) paths.push_back(record["method"].asString() + " " + record["path"].asString());
    }
    return paths;
  }

 private:
  TempDir m_folder;
  PortServer m_server;
};

class PublishingSites {
 public:
  PublishingSites() : m_backend(/*tls=*/false) {
    static const bool started = [] {
      WebUtils::Service::GetInstance().Init(3, WebUtils::ConnectionSettings(5, 20));
      return true;
    }();
    (void)started;
    m_settings.SetString("presentationSiteAddress", m_backend.Origin() + "/");
    // The backend's address is kept without the "/".
    m_settings.SetString("backendAddress", m_backend.Origin());
  }
  bool Started() const { return m_backend.Started() && m_data.Started(); }
  LoginBackend& Site() { return m_backend; }
  DataHost& Data() { return m_data; }
  SettingsScope& Settings() { return m_settings; }

  // The site's recorded requests as "METHOD path".
  std::vector<std::string> SitePaths() const {
    std::vector<std::string> paths;
    for (const Json::Value& record : m_backend.Requests())
      paths.push_back(record["method"].asString() + " " + record["path"].asString());
    return paths;
  }

 private:
  LoginBackend m_backend;
  DataHost m_data;
  SettingsScope m_settings;
};

}  // namespace TestSupport
