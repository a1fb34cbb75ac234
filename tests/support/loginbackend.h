#pragma once
// The login tests' world: a loopback stand-in for the backend, the account
// service and the server app (tests/online/scripts/loopback_backend.py),
// answering by rules the test writes and recording every request; and a
// private Secret Service (GNOME Keyring under dbus-run-session,
// tests/online/scripts/keyring_session.py) read back with
// python3-secretstorage.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/testfiles.h"
#include "support/treepaths.h"

namespace TestSupport {

inline std::string OnlineScript(const char* name) {
  return std::string(InSourceTree("tests/online/scripts")) + "/" + name;
}

inline Json::Value ParseJsonText(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &value, &errors)) return Json::Value();
  return value;
}

// One answer of the stand-in: the first rule whose prefix starts a path.
struct BackendRule {
  std::string prefix;
  int status = 200;
  // Empty: no Content-Type.
  std::string type = "application/json";
  std::string body;
  // Seconds the answer is held back.
  double delay = 0.0;
};

class LoginBackend {
 public:
  // With `tls` it speaks HTTPS with a certificate made at start
  // (CertificateFile()).
  explicit LoginBackend(bool tls)
      : m_tls(tls),
        m_server(Words(m_folder.Path(), tls), PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL}) {}

  bool Started() const { return m_server.Port() != 0; }
  // "http(s)://127.0.0.1:<port>"
  std::string Origin() const {
    return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_server.Port());
  }
  std::filesystem::path CertificateFile() const { return m_folder / "cert.pem"; }

  void SetRules(const std::vector<BackendRule>& rules) {
    Json::Value list(Json::arrayValue);
    for (const BackendRule& rule : rules) {
      Json::Value entry(Json::objectValue);
      entry["prefix"] = rule.prefix;
      entry["status"] = rule.status;
      entry["type"] = rule.type.empty() ? Json::Value() : Json::Value(rule.type);
      entry["body"] = rule.body;
      if (rule.delay > 0.0) entry["delay"] = rule.delay;
      list.append(entry);
    }
    WriteRules(Json::writeString(Json::StreamWriterBuilder(), list));
  }
  // A rule whose body is `bytes` (too large for the rules file to carry
  // comfortably).
  void SetRuleWithBodyFile(const std::string& prefix, const std::string& type, const std::string& bytes) {
    WriteFileBytes(m_folder / "body.bin", bytes);
    Json::Value list(Json::arrayValue);
    Json::Value entry(Json::objectValue);
    entry["prefix"] = prefix;
    entry["type"] = type;
    entry["body_file"] = "body.bin";
    list.append(entry);
    WriteRules(Json::writeString(Json::StreamWriterBuilder(), list));
  }

  // Rules whose bodies are bytes of their own (each kept in a file of the
  // server's folder); the first rule whose prefix starts a path answers.
  struct FileRule {
    std::string prefix;
    std::string bytes;
    int status = 200;
  };
  void SetFileRules(const std::vector<FileRule>& rules) {
    Json::Value list(Json::arrayValue);
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const std::string file = "body" + std::to_string(i) + ".bin";
      WriteFileBytes(m_folder / file, rules[i].bytes);
      Json::Value entry(Json::objectValue);
      entry["prefix"] = rules[i].prefix;
      entry["status"] = rules[i].status;
      entry["type"] = "application/octet-stream";
      entry["body_file"] = file;
      list.append(entry);
    }
    WriteRules(Json::writeString(Json::StreamWriterBuilder(), list));
  }

  // Every request recorded so far, oldest first.
  std::vector<Json::Value> Requests() const {
    std::vector<Json::Value> records;
    const std::filesystem::path file = m_folder / "record.jsonl";
    if (!std::filesystem::exists(file)) return records;
    for (const std::string& line : NonEmptyLines(ReadFileBytes(file))) records.push_back(ParseJsonText(line));
    return records;
  }
  void ClearRequests() {
    std::error_code ignored;
    std::filesystem::remove(m_folder / "record.jsonl", ignored);
  }
  // The value of a recorded request's header (first of that name, any
  // case), or nothing.
  static std::optional<std::string> Header(const Json::Value& request, const std::string& name) {
    for (const Json::Value& pair : request["headers"]) {
      if (strcasecmp(pair[0u].asString().c_str(), name.c_str()) == 0) return pair[1u].asString();
    }
    return std::nullopt;
  }
  static std::string Body(const Json::Value& request) {
    const std::string hex = request["body"].asString();
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
  }

 private:
  static std::vector<std::string> Words(const std::filesystem::path& folder, bool tls) {
    std::vector<std::string> words = {VOXMIRA_PYTHON, OnlineScript("loopback_backend.py"), folder.string()};
    if (tls) words.push_back("--tls");
    return words;
  }
  void WriteRules(const std::string& text) {
    // Renamed into place: the server reads the file at every request.
    WriteFileBytes(m_folder / "rules.json.tmp", text);
    std::filesystem::rename(m_folder / "rules.json.tmp", m_folder / "rules.json");
  }

  bool m_tls;
  TempDir m_folder;
  PortServer m_server;
};

// A Secret Service of its own for this process: the session bus's address
// is put into DBUS_SESSION_BUS_ADDRESS, which libsecret reads on its first
// use, so it must start before anything asks the secret store.
class TestKeyring {
 public:
  static constexpr const char* k_password = "keyring-test-password";

  explicit TestKeyring(const std::filesystem::path& home)
      : m_session({"/usr/bin/dbus-run-session", "--config-file=" + OnlineScript("keyring_bus.conf"), "--",
                   VOXMIRA_PYTHON, OnlineScript("keyring_session.py"), home.string(), k_password},
                  ChildProgram::Options{.mergeError = false, .holdInput = true}) {
    m_address = m_session.ReadLine(std::chrono::seconds(30));
    if (m_address.rfind("unix:", 0) == 0) {
      setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    } else {
      m_address.clear();
    }
  }
  ~TestKeyring() {
    m_session.CloseInput();
    m_session.WaitExit(std::chrono::seconds(10));
  }
  bool Started() const { return !m_address.empty(); }

  // What the service holds under the engine's schema: one value per item,
  // {"attributes": {...}, "secret": text}, read by python3-secretstorage.
  Json::Value Items() const {
    ChildProgram reader({VOXMIRA_PYTHON, OnlineScript("keyring_items.py")});
    const std::string line = reader.ReadLine(std::chrono::seconds(30));
    reader.WaitExit(std::chrono::seconds(10));
    return ParseJsonText(line);
  }

 private:
  ChildProgram m_session;
  std::string m_address;
};

}  // namespace TestSupport
