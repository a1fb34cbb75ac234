// The cloud handlers for a logged-in user: machines, commands and storage
// through the stand-in services, the token login that renews expired
// credentials, the transfer queue and the configuration backup, and no
// credential in any line the engine writes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aws/ec2handler.h"
#include "aws/s3handler.h"
#include "aws/ssmhandler.h"
#include "configsettings/configmanager.h"
#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "platform/aws/s3client.h"
#include "handlerworld.h"
#include "support/awsstandin.h"
#include "support/fdcapture.h"
#include "support/jsontext.h"
#include "support/logcapture.h"
#include "support/loginbackend.h"
#include "support/settingsscope.h"
#include "support/stdoutcapture.h"
#include "support/testfiles.h"
#include "support/watchdog.h"

namespace fs = std::filesystem;

namespace {

using TestSupport::BackendRule;
using TestSupport::LoginBackend;

class Handlers : public TestSupport::AwsStandInTest {
 protected:
  static void SetUpTestSuite() {
    TestSupport::AwsStandInTest::SetUpTestSuite();
    s_home = std::make_unique<TestSupport::TempDir>();
    setenv("VOXMIRA_HOME_ROOT", s_home->Path().c_str(), 1);
    s_backend = std::make_unique<LoginBackend>(true);
  }
  static void TearDownTestSuite() {
    s_backend.reset();
    s_home.reset();
    TestSupport::AwsStandInTest::TearDownTestSuite();
  }

  void SetUp() override {
    TestSupport::AwsStandInTest::SetUp();
    ASSERT_TRUE(s_backend->Started()) << "no loopback backend";
    // One authority file for both loopback servers' certificates.
    const fs::path bundle = s_folder->Path() / "bundle.pem";
    TestSupport::WriteFileBytes(bundle, TestSupport::ReadFileBytes(s_folder->Path() / "cert.pem") +
                                            TestSupport::ReadFileBytes(s_backend->CertificateFile()));
    WebUtils::ConnectionSettings settings(5, 20);
    settings.m_caFile = bundle.string();
    WebUtils::Service::GetInstance().Init(2, settings);
    const std::string standIn = "https://127.0.0.1:" + std::to_string(s_server->Port());
    m_settings.SetString("httpsCaFile", bundle.string());
    m_settings.SetString(UserAuthenticator::k_backendSetting, s_backend->Origin());
    m_settings.SetString("awsMachineServiceAddress", standIn);
    m_settings.SetString("awsCommandServiceAddress", standIn);
    m_settings.SetString("awsStorageServiceAddress", standIn);
    s_backend->SetRules(
        {{"/login/", 200, "application/json",
          TestSupport::CompactJson(HandlerWorld::LoginReply(TestSupport::k_session.GetAWSAccessKeyId(),
                                              TestSupport::k_session.GetAWSSecretKey(),
                                              TestSupport::k_session.GetSessionToken()))},
         {"/loginWithToken/", 200, "application/json",
          TestSupport::CompactJson(HandlerWorld::LoginReply(TestSupport::k_lasting.GetAWSAccessKeyId(),
                                              TestSupport::k_lasting.GetAWSSecretKey(), ""))}});
    s_backend->ClearRequests();
    m_users = std::make_unique<UserAuthenticator>();
    ASSERT_EQ(m_users->LogIn({"ada@example.org", "pw-1", false}), UserAuthenticator::SUCCESS);
    s_backend->ClearRequests();
    ClearRecord();
  }
  void TearDown() override { m_users.reset(); }

  static void ClearRecord() {
    std::error_code ignored;
    fs::remove(s_folder->Path() / "record.jsonl", ignored);
  }
  static std::string KeyOf(const Json::Value& request) {
    for (const Json::Value& pair : request["headers"])
      if (pair[0u].asString() == "Authorization") {
        const std::string value = pair[1u].asString();
        const std::size_t start = value.find("Credential=") + 11;
        return value.substr(start, value.find('/', start) - start);
      }
    return "";
  }
  std::size_t TokenLogins() const {
    std::size_t count = 0;
    for (const Json::Value& request : s_backend->Requests())
      count += request["path"].asString().rfind("/loginWithToken/", 0) == 0;
    return count;
  }
  // Update until the queue is idle, within a bound.
  static bool DrainQueue(S3Handler& storage, std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
      storage.Update();
      // The host reads the progress while the pool's workers write it.
      const float progress = storage.GetProgress();
      EXPECT_TRUE(progress >= 0.0f && progress <= 1.0f) << progress;
      if (!storage.GetIsInProgress() && storage.GetUploadTasks().empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  TestSupport::SettingsScope m_settings;
  std::unique_ptr<UserAuthenticator> m_users;
  static std::unique_ptr<TestSupport::TempDir> s_home;
  static std::unique_ptr<LoginBackend> s_backend;
};

std::unique_ptr<TestSupport::TempDir> Handlers::s_home;
std::unique_ptr<LoginBackend> Handlers::s_backend;

}  // namespace

TEST(AWSHandlerBase, TheUserIdIsTheRoleIdsLastPiece) {
  const std::pair<const char*, const char*> rows[] = {
      {"a:b:c", "c"}, {"a::c", "c"}, {"abc", "abc"}, {"a:", ""}, {"", ""}, {"arn:aws:iam::12:role/u:u7", "u7"}};
  for (const auto& [role, id] : rows) EXPECT_EQ(AWSHandlerBase::UserIdOfRole(role), id) << role;
}

// The user's machines by tag, started and stopped, and a command with and
// without a working directory, each signed with the login's credentials.
TEST_F(Handlers, MachinesAndCommandsOfTheLoggedInUser) {
  TestSupport::LogCapture log;
  TestSupport::StdoutCapture out;
  EC2Handler machines(m_users.get());
  SSMHandler commands(m_users.get());
  machines.SetCredentials();
  commands.SetCredentials();
  EXPECT_EQ(machines.GetUserID(), "u7");
  const std::vector<EC2Handler::InstanceDetails> listed = machines.DescribeInstances();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].instanceID + " " + listed[0].instanceState, "i-0001 running");
  EXPECT_EQ(listed[1].instanceID + " " + listed[1].instanceState, "i-0002 stopped");
  EXPECT_EQ(listed[2].instanceID + " " + listed[2].instanceState, "i-0004 shutting-down");
  EXPECT_TRUE(machines.StartInstance("i-0002"));
  EXPECT_TRUE(machines.StopInstance("i-0001"));
  EXPECT_TRUE(commands.SendPowerShellCommand("i-0001", "Get-Date", ""));
  EXPECT_TRUE(commands.SendPowerShellCommand("i-0002", "dir", "C:\\Data"));
  const std::vector<Json::Value> requests = Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(Body(requests[0]), "Action=DescribeInstances&Version=2016-11-15&Filter.1.Name=tag%3AUserID&Filter.1.Value.1=u7");
  EXPECT_EQ(Body(requests[1]), "Action=StartInstances&Version=2016-11-15&InstanceId.1=i-0002");
  EXPECT_EQ(TestSupport::ParseJson(Body(requests[3]))["Parameters"].getMemberNames(),
            std::vector<std::string>{"commands"});
  EXPECT_EQ(TestSupport::ParseJson(Body(requests[4]))["Parameters"]["workingDirectory"][0u].asString(), "C:\\Data");
  for (const Json::Value& request : requests) {
    EXPECT_EQ(request["verdict"].asString(), "signed");
    EXPECT_EQ(KeyOf(request), TestSupport::k_session.GetAWSAccessKeyId());
  }
  // A failed call's lines too.
  EXPECT_FALSE(machines.StartInstance("i-9999"));
  const std::string printed = out.Text();
  for (const std::string& secret : {TestSupport::k_session.GetAWSSecretKey(), TestSupport::k_session.GetSessionToken()}) {
    EXPECT_EQ(log.Text().find(secret), std::string::npos) << "a credential in the log";
    EXPECT_EQ(printed.find(secret), std::string::npos) << "a credential on standard output";
  }
  EXPECT_TRUE(log.Has("EC2 error starting instance i-9999: The instance ID 'i-9999' does not exist")) << log.Text();
}

// A role id ending in ":" gives the empty user id, and the listing asks
// for the machines whose tag is empty.
TEST_F(Handlers, ARoleIdEndingInAColonListsTheMachinesOfTheEmptyTag) {
  Json::Value reply = HandlerWorld::LoginReply(TestSupport::k_session.GetAWSAccessKeyId(),
                                               TestSupport::k_session.GetAWSSecretKey(),
                                               TestSupport::k_session.GetSessionToken());
  reply["aws_role_id"] = "a:";
  s_backend->SetRules({{"/login/", 200, "application/json", TestSupport::CompactJson(reply)}});
  ASSERT_EQ(m_users->LogIn({"ada@example.org", "pw-1", false}), UserAuthenticator::SUCCESS);
  EC2Handler machines(m_users.get());
  machines.SetCredentials();
  EXPECT_EQ(machines.GetUserID(), "");
  const std::vector<EC2Handler::InstanceDetails> listed = machines.DescribeInstances();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].instanceID + " " + listed[0].instanceState, "i-0005 stopped");
  const std::vector<Json::Value> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Body(requests[0]), "Action=DescribeInstances&Version=2016-11-15&Filter.1.Name=tag%3AUserID&Filter.1.Value.1=");
}

// Expired credentials: one token login and one repeat signed with what it
// brought; with a failed renewal one request and the first error's line;
// another error at once, without a renewal.
TEST_F(Handlers, ExpiredCredentialsAreRenewedOnceByATokenLogin) {
  EC2Handler machines(m_users.get());
  machines.SetCredentials();
  AddFailure("DescribeInstances", "ExpiredToken", "The security token included in the request is expired");
  EXPECT_EQ(machines.DescribeInstances().size(), 3u);
  EXPECT_EQ(TokenLogins(), 1u);
  std::vector<Json::Value> requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(KeyOf(requests[0]), TestSupport::k_session.GetAWSAccessKeyId());
  EXPECT_EQ(KeyOf(requests[1]), TestSupport::k_lasting.GetAWSAccessKeyId());

  // The renewal refused.
  s_backend->SetRules({{"/loginWithToken/", 500, "application/json", "{}"}});
  s_backend->ClearRequests();
  ClearRecord();
  AddFailure("StartInstances", "ExpiredToken", "The security token included in the request is expired");
  TestSupport::LogCapture log;
  EXPECT_FALSE(machines.StartInstance("i-0001"));
  EXPECT_EQ(TokenLogins(), 1u);
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_TRUE(log.Has("EC2 error starting instance i-0001: The security token included in the request is expired"))
      << log.Text();

  ClearRecord();
  s_backend->ClearRequests();
  AddFailure("StopInstances", "UnauthorizedOperation", "You are not authorized to perform this operation.");
  EXPECT_FALSE(machines.StopInstance("i-0001"));
  EXPECT_EQ(TokenLogins(), 0u);
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_TRUE(log.Has("EC2 error stopping instance i-0001: You are not authorized to perform this operation."))
      << log.Text();
}

// Without credentials nothing is sent: before the first SetCredentials and
// after ClearCredentials each operation fails with one line.
TEST_F(Handlers, WithoutCredentialsNothingIsSent) {
  EC2Handler machines(m_users.get());
  SSMHandler commands(m_users.get());
  S3Handler storage(m_users.get());
  TestSupport::LogCapture log;
  EXPECT_TRUE(machines.DescribeInstances().empty());
  EXPECT_FALSE(commands.SendPowerShellCommand("i-0001", "Get-Date", ""));
  EXPECT_TRUE(storage.ListFiles().empty());
  machines.SetCredentials();
  machines.ClearCredentials();
  EXPECT_EQ(machines.GetUserID(), "");
  EXPECT_FALSE(machines.StartInstance("i-0001"));
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(log.Count("no credentials are set (log in first)"), 4u) << log.Text();
  EXPECT_TRUE(log.Has("EC2 error describing instances: no credentials are set")) << log.Text();
  EXPECT_TRUE(log.Has("S3 error listing files: no credentials are set")) << log.Text();
}

// The user's files are listed under the prefix by their names, and deleted
// by name; a failed delete names the file and the service's message.
TEST_F(Handlers, StorageFilesAreListedAndDeletedByName) {
  Aws::Client::ClientConfiguration configuration = Configuration();
  configuration.region = "us-east-1";
  const Aws::S3::S3Client seed(TestSupport::k_session, configuration);
  for (const char* key : {"P7/a.txt", "P7/x/b.vxg", "P7/", "Q/c.txt"}) ASSERT_TRUE(seed.PutObject(S3Handler::k_bucket, key, "12345").IsSuccess());
  S3Handler storage(m_users.get());
  storage.SetCredentials();
  EXPECT_EQ(storage.GetUserPrefix(), "P7");
  const std::map<std::string, std::size_t> expected = {{"", 5}, {"a.txt", 5}, {"x/b.vxg", 5}};
  EXPECT_EQ(storage.ListFiles(), expected);
  EXPECT_TRUE(storage.DeleteS3File("x/b.vxg"));
  EXPECT_EQ(storage.ListFiles().count("x/b.vxg"), 0u);
  AddFailure("DeleteObject", "AccessDenied", "Access Denied");
  TestSupport::LogCapture log;
  EXPECT_FALSE(storage.DeleteS3File("x/a.txt"));
  EXPECT_TRUE(log.Has("S3 error deleting a.txt: Access Denied")) << log.Text();
  for (const char* key : {"P7/a.txt", "P7/", "Q/c.txt"}) seed.DeleteObject(S3Handler::k_bucket, key);
}

// Two uploads run one after the other, the second from the first Update
// after the first was reported complete; a queued download cancelled is
// gone with both its callbacks told; a transfer failing three times and
// then completing tells its completed callback once.
TEST_F(Handlers, TransfersRunOneAtATimeFromTheQueue) {
  S3Handler storage(m_users.get());
  storage.SetCredentials();
  const std::string first = TestSupport::PseudoRandomBytes(2000, 1);
  const std::string second = TestSupport::PseudoRandomBytes(3000, 2);
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir.Path() / "first.bin", first);
  TestSupport::WriteFileBytes(dir.Path() / "second.bin", second);
  HandlerWorld::CountingCallback firstDone, secondDone, queuedStarted, queuedDone;
  storage.AddUploadTask(dir.Path() / "first.bin", "P7/first.bin", nullptr, &firstDone);
  storage.AddUploadTask(dir.Path() / "second.bin", "P7/second.bin", nullptr, &secondDone);
  storage.AddDownloadTask("first.bin", dir.Path() / "never.bin", &queuedStarted, &queuedDone);
  EXPECT_FALSE(storage.GetIsInProgress());
  EXPECT_TRUE(storage.CancelTransfer("first.bin", dir.Path() / "never.bin"));
  EXPECT_EQ(queuedStarted.cancelled.load(), 1);
  EXPECT_EQ(queuedDone.cancelled.load(), 1);
  storage.Update();
  EXPECT_TRUE(storage.GetIsInProgress());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (firstDone.performed.load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(firstDone.performed.load(), 1);
  // Reported complete: nothing runs until the next Update.
  EXPECT_FALSE(storage.GetIsInProgress());
  EXPECT_EQ(storage.GetUploadTasks().size(), 1u);
  ASSERT_TRUE(DrainQueue(storage));
  EXPECT_EQ(secondDone.performed.load(), 1);
  std::vector<std::string> actions;
  for (const Json::Value& request : Requests()) actions.push_back(request["action"].asString());
  EXPECT_EQ(actions, (std::vector<std::string>{"PutObject", "PutObject"}));

  // Three failures, then it goes through.
  AddFailure("GetObject", "InternalError", "We encountered an internal error.", 3);
  HandlerWorld::CountingCallback retried;
  storage.AddDownloadTask("second.bin", dir.Path() / "second-copy.bin", nullptr, &retried);
  ASSERT_TRUE(DrainQueue(storage, std::chrono::seconds(60)));
  EXPECT_EQ(retried.performed.load(), 1);
  EXPECT_EQ(retried.cancelled.load(), 0);
  EXPECT_EQ(TestSupport::ReadFileBytes(dir.Path() / "second-copy.bin"), second);

  // Four failures: it is given up, named on one line, and the callback is
  // cancelled, before the handler says nothing is in progress: a host may
  // free its callback then. A slow callback widens the window in which a
  // transfer reported ended before its callback ran would show.
  AddFailure("GetObject", "InternalError", "We encountered an internal error.", 4);
  // The destination holds what an earlier download left: it stays so.
  struct SlowCallback : HandlerWorld::CountingCallback {
    void CancelCallback() override {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      HandlerWorld::CountingCallback::CancelCallback();
    }
  } givenUp;
  TestSupport::WriteFileBytes(dir.Path() / "kept.bin", "what was here before");
  TestSupport::LogCapture log;
  storage.AddDownloadTask("second.bin", dir.Path() / "kept.bin", nullptr, &givenUp);
  ASSERT_TRUE(DrainQueue(storage, std::chrono::seconds(60)));
  EXPECT_EQ(givenUp.cancelled.load(), 1);
  EXPECT_EQ(givenUp.performed.load(), 0);
  EXPECT_TRUE(log.Has("S3 error transferring second.bin after 4 tries: We encountered an internal error."))
      << log.Text();
  EXPECT_EQ(TestSupport::ReadFileBytes(dir.Path() / "kept.bin"), "what was here before");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 4)
      << "a temporary file left beside the destination";
}

// With credentials set, a change of a setting uploads the configuration as
// the user's config.xml; after ClearCredentials a change uploads nothing.
TEST_F(Handlers, ASettingChangedBacksTheConfigurationUp) {
  S3Handler storage(m_users.get());
  storage.SetCredentials();
  m_settings.SetBool("useHighDataQuality", !ConfigManager::GetBoolVariable("useHighDataQuality"));
  const std::vector<S3Handler::UploadTask> queued = storage.GetUploadTasks();
  ASSERT_FALSE(queued.empty());
  EXPECT_EQ(queued.back().key, "P7/config.xml");
  const std::string copy = TestSupport::ReadFileBytes(queued.back().file);
  ASSERT_TRUE(DrainQueue(storage));
  Aws::Client::ClientConfiguration configuration = Configuration();
  configuration.region = "us-east-1";
  const Aws::S3::S3Client reader(TestSupport::k_session, configuration);
  const auto size = reader.HeadObject(S3Handler::k_bucket, "P7/config.xml");
  ASSERT_TRUE(size.IsSuccess());
  EXPECT_EQ(reader.GetObjectRange(S3Handler::k_bucket, "P7/config.xml", 0, size.GetResult() - 1).GetResult().bytes,
            copy);

  storage.ClearCredentials();
  m_settings.SetBool("useHighDataQuality", !ConfigManager::GetBoolVariable("useHighDataQuality"));
  EXPECT_TRUE(storage.GetUploadTasks().empty());
}

// Object names that would leave the user's prefix or exceed a key, and
// keys too long, are refused with one line each and never queued; their
// callbacks are told.
TEST_F(Handlers, NamesThatAreNoKeysAreRefused) {
  S3Handler storage(m_users.get());
  storage.SetCredentials();
  TestSupport::TempDir dir;
  struct Row {
    std::string name;
    const char* reason;
  };
  const Row rows[] = {
      {"../other/secret.txt", "holds \"..\""},
      {"a/../../b", "holds \"..\""},
      {"/etc/passwd", "starts with \"/\""},
      {std::string(1100, 'k'), "bytes, too long for a key"},
      {"", "the name is empty"},
  };
  for (const Row& row : rows) {
    HandlerWorld::CountingCallback started, completed;
    TestSupport::LogCapture log;
    storage.AddDownloadTask(row.name, dir.Path() / "out.bin", &started, &completed);
    EXPECT_EQ(log.Count("E: "), 1u) << row.name.substr(0, 40) << ": " << log.Text();
    EXPECT_TRUE(log.Has(row.reason)) << row.name.substr(0, 40) << ": " << log.Text();
    EXPECT_EQ(started.cancelled.load() + completed.cancelled.load(), 2);
  }
  TestSupport::LogCapture log;
  storage.AddUploadTask(dir.Path() / "file.bin", "P7/" + std::string(1100, 'k'));
  EXPECT_TRUE(log.Has("keys hold 1 to 1024")) << log.Text();
  storage.Update();
  EXPECT_FALSE(storage.GetIsInProgress());
  EXPECT_TRUE(storage.GetUploadTasks().empty());
  EXPECT_TRUE(Requests().empty());
}

// Every credential the login handed out, searched for byte by byte in the
// log and in what reached standard output and standard error, over the
// handlers' successes, their failures, a hostile answer and a renewal of
// expired credentials.
TEST_F(Handlers, NoCredentialReachesTheLogOrStandardOutputOrError) {
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir.Path() / "up.bin", TestSupport::PseudoRandomBytes(3000, 5));
  std::string log, out, err;
  {
    TestSupport::LogCapture capture;
    TestSupport::FdCapture outCapture(1);
    TestSupport::FdCapture errCapture(2);
    EC2Handler machines(m_users.get());
    SSMHandler commands(m_users.get());
    S3Handler storage(m_users.get());
    machines.SetCredentials();
    commands.SetCredentials();
    storage.SetCredentials();
    AddFailure("DescribeInstances", "ExpiredToken", "The security token included in the request is expired");
    EXPECT_EQ(machines.DescribeInstances().size(), 3u);
    EXPECT_FALSE(machines.StartInstance("i-9999"));
    EXPECT_FALSE(commands.SendPowerShellCommand("i-9999", "Get-Date", "C:\\Data"));
    Json::Value junk(Json::objectValue);
    junk["hostile"] = "raw";
    junk["status"] = 500;
    junk["body"] = "<Error><Message>cut";
    AddHostile("ListObjects", junk);
    EXPECT_TRUE(storage.ListFiles().empty());
    HandlerWorld::CountingCallback up, down;
    storage.AddUploadTask(dir.Path() / "up.bin", "P7/up.bin", nullptr, &up);
    storage.AddDownloadTask("up.bin", dir.Path() / "down.bin", nullptr, &down);
    EXPECT_TRUE(DrainQueue(storage, std::chrono::seconds(60)));
    EXPECT_EQ(up.performed.load() + down.performed.load(), 2);
    AddFailure("DeleteObject", "AccessDenied", "Access Denied");
    EXPECT_FALSE(storage.DeleteS3File("up.bin"));
    EXPECT_TRUE(storage.DeleteS3File("up.bin"));
    storage.ClearCredentials();
    machines.ClearCredentials();
    EXPECT_TRUE(machines.DescribeInstances().empty());
    out = outCapture.Text();
    err = errCapture.Text();
    log = capture.Text();
  }
  // Shown again, so that a failure's output is not lost.
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  EXPECT_NE(log.find("EC2 error starting instance i-9999"), std::string::npos) << "the failures were not logged";
  EXPECT_EQ(TokenLogins(), 1u);
  const std::string secrets[] = {TestSupport::k_session.GetAWSSecretKey(), TestSupport::k_session.GetSessionToken(),
                                 TestSupport::k_lasting.GetAWSSecretKey(), "usertoken-7Hq2"};
  for (const std::string& secret : secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "a credential in the log";
    EXPECT_EQ(out.find(secret), std::string::npos) << "a credential on standard output";
    EXPECT_EQ(err.find(secret), std::string::npos) << "a credential on standard error";
  }
}

namespace {

// A host callback that calls back into the handler, as the host's own do:
// were the handler's lock held around it, this would deadlock.
class ReenteringCallback : public HandlerWorld::CountingCallback {
 public:
  explicit ReenteringCallback(S3Handler* storage) : m_storage(storage) {}
  void PerformVoidCallback() override {
    Reenter();
    HandlerWorld::CountingCallback::PerformVoidCallback();
  }
  void CancelCallback() override {
    Reenter();
    HandlerWorld::CountingCallback::CancelCallback();
  }

 private:
  void Reenter() {
    (void)m_storage->GetUploadTasks();
    (void)m_storage->GetIsInProgress();
    (void)m_storage->GetProgress();
  }
  S3Handler* m_storage;
};

}  // namespace

// The pool's workers report while the frame thread updates and the host
// queues, cancels and reads the progress: every task's callbacks are told
// exactly once, what completed is stored whole, and the queue runs dry.
TEST_F(Handlers, ThePoolReportsWhileTheHostQueuesCancelsAndReads) {
  // A callback run under the handler's lock would hang its own thread.
  const TestSupport::Watchdog watchdog(std::chrono::seconds(150), "the racing transfers (a callback under the lock?)");
  S3Handler storage(m_users.get());
  storage.SetCredentials();
  TestSupport::TempDir dir;
  constexpr int k_tasks = 12;
  std::vector<std::string> contents;
  std::vector<std::unique_ptr<ReenteringCallback>> started, completed;
  for (int i = 0; i < k_tasks; ++i) {
    // Two files in parts, so that cancels meet multipart uploads too.
    const std::size_t size = i % 5 == 1 ? (5u << 20) + 1000u * i : 700u * (i + 1);
    contents.push_back(TestSupport::PseudoRandomBytes(size, 100 + i));
    TestSupport::WriteFileBytes(dir.Path() / ("f" + std::to_string(i)), contents.back());
    started.push_back(std::make_unique<ReenteringCallback>(&storage));
    completed.push_back(std::make_unique<ReenteringCallback>(&storage));
  }
  const auto told = [&] {
    for (int i = 0; i < k_tasks; ++i)
      if (completed[i]->performed.load() + completed[i]->cancelled.load() == 0) return false;
    return true;
  };
  std::atomic<bool> stop{false};
  std::thread frame([&] {
    while (!stop.load()) {
      storage.Update();
      const float progress = storage.GetProgress();
      EXPECT_TRUE(progress >= 0.0f && progress <= 1.0f) << progress;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 0; i < k_tasks; ++i) {
    const fs::path file = dir.Path() / ("f" + std::to_string(i));
    const std::string key = "P7/race/f" + std::to_string(i);
    storage.AddUploadTask(file, key, started[i].get(), completed[i].get());
    // Every third cancelled at once: queued, running or already gone.
    if (i % 3 == 2) storage.CancelTransfer(file, key);
    // And one queued earlier, wherever it has got to.
    if (i % 4 == 3) storage.CancelTransfer(dir.Path() / ("f" + std::to_string(i - 2)), "P7/race/f" + std::to_string(i - 2));
    (void)storage.GetUploadTasks();
    (void)storage.GetProgress();
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * (i % 3)));
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!told() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop.store(true);
  frame.join();
  ASSERT_TRUE(told()) << "a task's completed callback was never told";
  EXPECT_FALSE(storage.GetIsInProgress());
  EXPECT_TRUE(storage.GetUploadTasks().empty());
  const std::map<std::string, std::size_t> stored = storage.ListFiles();
  for (int i = 0; i < k_tasks; ++i) {
    const std::string name = "race/f" + std::to_string(i);
    EXPECT_EQ(started[i]->performed.load() + started[i]->cancelled.load(), 1) << name;
    EXPECT_EQ(completed[i]->performed.load() + completed[i]->cancelled.load(), 1) << name;
    if (completed[i]->performed.load() == 1) {
      EXPECT_EQ(started[i]->performed.load(), 1) << name << " completed without being started";
      ASSERT_EQ(stored.count(name), 1u) << name;
      EXPECT_EQ(stored.at(name), contents[i].size()) << name;
    } else {
      EXPECT_EQ(stored.count(name), 0u) << name << " stored although cancelled";
    }
  }
  // Those never cancelled complete.
  for (const int i : {0, 3, 4, 6, 7, 10}) EXPECT_EQ(completed[i]->performed.load(), 1) << "f" << i;
}
