/*
 * Runs a server script as a child process for the length of a test suite and talks to it through
 * files in one temporary folder. Tests put keys, instances and failure rules into state.json and
 * read back the requests from record.jsonl, one JSON object per line. The folder and the server
 * are static, so the tests of a suite share them, and SetUp puts both files back to their starting
 * point before each test. Configuration needs the running server, as it takes the port and the
 * folder from it.
 */
#pragma once
// The cloud clients' tests' world: the loopback stand-in of the provider's
// services (tests/aws/scripts/aws_standin.py), started once per test
// program, its state reset before each test, and what it recorded.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/aws/awsclient.h"
#include "platform/aws/awscredentials.h"
#include "support/childprocess.h"
#include "support/jsontext.h"
#include "support/testfiles.h"
#include "support/treepaths.h"

namespace TestSupport {

// Both credentials must match the "keys" entries in k_state; the second is built without a session
// token.
inline const Aws::Auth::AWSCredentials k_session("ASIASTANDINKEY000001", "standin/secret+key=0001", "session-token-0001");
inline const Aws::Auth::AWSCredentials k_lasting("AKIASTANDINKEY000002", "standin/secret+key=0002");

// The state each test starts from. Of its five instances, i-0001, i-0002 and i-0004 belong to u7,
// and the first two share a reservation. AddFailure and AddHostile append to "failures", so it has
// to stay an array.
inline const char* const k_state = R"({
  "keys": [
    {"access_key": "ASIASTANDINKEY000001", "secret_key": "standin/secret+key=0001", "token": "session-token-0001"},
    {"access_key": "AKIASTANDINKEY000002", "secret_key": "standin/secret+key=0002", "token": ""}
  ],
  "instances": [
    {"id": "i-0001", "state": "running", "user": "u7", "reservation": "r-1"},
    {"id": "i-0002", "state": "stopped", "user": "u7", "reservation": "r-1"},
    {"id": "i-0003", "state": "running", "user": "someone else", "reservation": "r-2"},
    {"id": "i-0004", "state": "shutting-down", "user": "u7", "reservation": "r-3"},
    {"id": "i-0005", "state": "stopped", "user": "", "reservation": "r-4"}
  ],
  "failures": []
})";

class AwsStandInTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    s_folder = std::make_unique<TestSupport::TempDir>();
    // Written before the script starts, so the state is there from its first moment.
    TestSupport::WriteFileBytes(s_folder->Path() / "state.json", k_state);
    s_server = std::make_unique<TestSupport::PortServer>(
        std::vector<std::string>{VOXMIRA_PYTHON,
                                 std::string(TestSupport::InSourceTree("tests/aws/scripts")) + "/aws_standin.py",
                                 s_folder->Path().string()},
        TestSupport::PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL});
  }
  static void TearDownTestSuite() {
    // The server goes first, so its folder is still there while it ends.
    s_server.reset();
    s_folder.reset();
  }
  void SetUp() override {
    ASSERT_NE(s_server->Port(), 0) << "the stand-in services did not start";
    // Drops the rules and instance changes that the test before left behind.
    TestSupport::WriteFileBytes(s_folder->Path() / "state.json", k_state);
    // With an error code, remove does not throw; a record that does not exist yet is no error
    // either.
    std::error_code ignored;
    std::filesystem::remove(s_folder->Path() / "record.jsonl", ignored);
  }

  static Aws::Client::ClientConfiguration Configuration() {
    Aws::Client::ClientConfiguration configuration;
    configuration.region = "us-east-2";
    configuration.endpointOverride = "https://127.0.0.1:" + std::to_string(s_server->Port());
    configuration.caFile = (s_folder->Path() / "cert.pem").string();
    configuration.requestTimeoutMs = 20000;
    return configuration;
  }
  static void AddFailure(const std::string& action, const std::string& code, const std::string& message,
                         int times = 1) {
    // The state is read, extended and written back whole, so rules from earlier calls stay, ahead
    // of the new one.
    Json::Value state = ParseJson(TestSupport::ReadFileBytes(s_folder->Path() / "state.json"));
    Json::Value rule(Json::objectValue);
    rule["action"] = action;
    rule["code"] = code;
    rule["message"] = message;
    rule["times"] = times;
    state["failures"].append(rule);
    TestSupport::WriteFileBytes(s_folder->Path() / "state.json", state.toStyledString());
  }
  // The next request of `action` answered with what no service sends:
  // `rule` holds "hostile" and its fields (tests/aws/scripts/aws_standin.py).
  static void AddHostile(const std::string& action, Json::Value rule) {
    Json::Value state = ParseJson(TestSupport::ReadFileBytes(s_folder->Path() / "state.json"));
    // `rule` is the function's own copy; "action" and "times" replace what the caller put there.
    rule["action"] = action;
    rule["times"] = 1;
    state["failures"].append(rule);
    TestSupport::WriteFileBytes(s_folder->Path() / "state.json", state.toStyledString());
  }
  static std::vector<Json::Value> Requests() {
    std::vector<Json::Value> records;
    const std::filesystem::path file = s_folder->Path() / "record.jsonl";
    // SetUp deleted the record, so no file means no request yet: an empty list.
    if (!std::filesystem::exists(file)) return records;
    for (const std::string& line : TestSupport::NonEmptyLines(TestSupport::ReadFileBytes(file)))
      records.push_back(ParseJson(line));
    return records;
  }
  // The record holds the body as hex digits, which lets any bytes fit in a JSON line.
  static std::string Body(const Json::Value& record) { return HexToBytes(record["body"].asString()); }
  // Reads the file anew on each call, so it sees changes made since SetUp. Right after SetUp,
  // "i-0002" gives "stopped"; an unknown id gives an empty string.
  static std::string InstanceState(const std::string& id) {
    const Json::Value state = ParseJson(TestSupport::ReadFileBytes(s_folder->Path() / "state.json"));
    for (const Json::Value& instance : state["instances"])
      if (instance["id"].asString() == id) return instance["state"].asString();
    return "";
  }

  static std::unique_ptr<TestSupport::TempDir> s_folder;
  static std::unique_ptr<TestSupport::PortServer> s_server;
};

inline std::unique_ptr<TestSupport::TempDir> AwsStandInTest::s_folder;
inline std::unique_ptr<TestSupport::PortServer> AwsStandInTest::s_server;

}  // namespace TestSupport
