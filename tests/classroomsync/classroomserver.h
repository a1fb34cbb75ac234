#pragma once
// The classroom tests' loopback HTTPS backend and storage
// (scripts/classroom_servers.py), one per test program, and the web
// service set up to trust its certificate alone.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "online/webservice.h"
#include "support/childprocess.h"
#include "support/testfiles.h"
#include "support/treepaths.h"

namespace ClassroomTesting {

inline std::string Script(const std::string& name) {
  return std::string(TestSupport::InSourceTree("tests/classroomsync/scripts")) + "/" + name;
}

struct ClassroomServer {
  TestSupport::TempDir folder;
  std::unique_ptr<TestSupport::PortServer> server;

  ClassroomServer() {
    server = std::make_unique<TestSupport::PortServer>(
        std::vector<std::string>{VOXMIRA_PYTHON, Script("classroom_servers.py"), folder.Path().string()},
        TestSupport::PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL});
    WebUtils::ConnectionSettings settings;
    settings.m_caFile = (folder.Path() / "cert.pem").string();
    WebUtils::Service::GetInstance().Init(2, settings);
  }
  bool Started() const { return server->Port() != 0; }
  std::string Origin() const { return "https://127.0.0.1:" + std::to_string(server->Port()); }
  std::filesystem::path File(const std::string& name) const { return folder.Path() / name; }
  // The server's files as a new test finds them: nothing listed, served or
  // recorded, and `secret` as the client secret it expects.
  void Reset(const std::string& secret) const {
    for (const char* name : {"listing.json", "addresses.json", "behaviour.json", "release", "record.jsonl"}) {
      std::error_code ignored;
      std::filesystem::remove(File(name), ignored);
    }
    std::filesystem::remove_all(File("files"));
    std::filesystem::create_directories(File("files"));
    TestSupport::WriteFileBytes(File("secret"), secret);
  }
};

inline ClassroomServer& TheServer() {
  static ClassroomServer server;
  return server;
}

}  // namespace ClassroomTesting
