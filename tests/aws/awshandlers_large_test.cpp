// Large transfers through the storage handler beside the provider's own
// command-line client (Debian's awscli) on the same stand-in storage: a
// 64 MiB upload in parts that awscli lists and downloads equal to the file,
// and the running upload cancelled and discarded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "aws/s3handler.h"
#include "misc/sha256.h"
#include "online/userauthenticator.h"
#include "online/webservice.h"
#include "handlerworld.h"
#include "support/awsstandin.h"
#include "support/jsontext.h"
#include "support/loginbackend.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

class LargeTransfers : public TestSupport::AwsStandInTest {
 protected:
  void SetUp() override {
    TestSupport::AwsStandInTest::SetUp();
    // Set for each test, since every test has its own m_home.
    setenv("VOXMIRA_HOME_ROOT", m_home.Path().c_str(), 1);
    ASSERT_TRUE(m_backend.Started());
    const fs::path bundle = s_folder->Path() / "bundle.pem";
    TestSupport::WriteFileBytes(bundle, TestSupport::ReadFileBytes(s_folder->Path() / "cert.pem") +
                                            TestSupport::ReadFileBytes(m_backend.CertificateFile()));
    WebUtils::ConnectionSettings settings(5, 20);
    settings.m_caFile = bundle.string();
    WebUtils::Service::GetInstance().Init(2, settings);
    m_origin = "https://127.0.0.1:" + std::to_string(s_server->Port());
    m_settings.SetString("httpsCaFile", bundle.string());
    m_settings.SetString(UserAuthenticator::k_backendSetting, m_backend.Origin());
    m_settings.SetString("awsStorageServiceAddress", m_origin);
    m_backend.SetRules({{"/login/", 200, "application/json", TestSupport::CompactJson(HandlerWorld::LoginReply(
        TestSupport::k_lasting.GetAWSAccessKeyId(), TestSupport::k_lasting.GetAWSSecretKey(), ""))}});
    m_users = std::make_unique<UserAuthenticator>();
    // The handlers take their credentials from this login, so without it a test could send
    // nothing.
    ASSERT_EQ(m_users->LogIn({"ada@example.org", "pw-1", false}), UserAuthenticator::SUCCESS);
    m_file = m_dir.Path() / "volume.bin";
    TestSupport::WriteFileBytes(m_file, TestSupport::PseudoRandomBytes(64u << 20, 64));
  }

  // Runs awscli against the stand-in with the second key; its output.
  std::string Aws(const std::string& arguments, int* status = nullptr) {
    // env -i and the /dev/null files keep the machine's own AWS settings out of the run. The time
    // limit ends a client that hangs, and 2>&1 puts its error text into the output the checks
    // print.
    const std::string command =
        "env -i PATH=/usr/bin:/bin HOME=" + TestSupport::ShellQuote(m_home.Path().string()) +
        " AWS_ACCESS_KEY_ID=" + TestSupport::k_lasting.GetAWSAccessKeyId() +
        " AWS_SECRET_ACCESS_KEY=" + TestSupport::ShellQuote(TestSupport::k_lasting.GetAWSSecretKey()) +
        " AWS_DEFAULT_REGION=us-east-1 AWS_CONFIG_FILE=/dev/null AWS_SHARED_CREDENTIALS_FILE=/dev/null"
        " AWS_CA_BUNDLE=" + TestSupport::ShellQuote((s_folder->Path() / "cert.pem").string()) +
        " timeout 120 /usr/bin/aws --endpoint-url " + m_origin + " " + arguments + " 2>&1";
    std::string output;
    const int code = TestSupport::RunCommand(command, &output);
    if (status != nullptr) *status = code;
    return output;
  }

  // The handler's queue moves on only in Update, so waiting has to call it each time round. False
  // means the bound passed without done() becoming true.
  static bool Until(const std::function<bool()>& done, std::chrono::seconds bound, S3Handler& storage) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
      storage.Update();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  TestSupport::TempDir m_home;
  TestSupport::TempDir m_dir;
  TestSupport::LoginBackend m_backend{true};
  TestSupport::SettingsScope m_settings;
  std::unique_ptr<UserAuthenticator> m_users;
  std::string m_origin;
  fs::path m_file;
};

}  // namespace

TEST_F(LargeTransfers, A64MiBUploadGoesInPartsAndAwscliDownloadsTheFile) {
  S3Handler storage(m_users.get());
  storage.SetCredentials();
  HandlerWorld::CountingCallback done;
  storage.AddUploadTask(m_file, "P7/volume.bin", nullptr, &done);
  // Waits for either callback, so an upload given up fails at the next check at once and not after
  // two minutes.
  ASSERT_TRUE(Until([&] { return done.performed.load() + done.cancelled.load() > 0; }, std::chrono::seconds(120),
                    storage));
  ASSERT_EQ(done.performed.load(), 1);
  int parts = 0;
  for (const Json::Value& request : Requests()) parts += request["action"].asString() == "UploadPart";
  // 64 / 5 = 12.8: twelve full parts make 60 MiB and the thirteenth holds the last 4.
  EXPECT_EQ(parts, 13) << "64 MiB in parts of 5 MiB";

  int status = 0;
  const std::string listing = Aws("s3 ls s3://voxmira.user.data/P7/", &status);
  EXPECT_EQ(status, 0) << listing;
  // The listing prints the size before the name; 64 * 1024 * 1024 = 67108864.
  EXPECT_NE(listing.find("67108864 volume.bin"), std::string::npos) << listing;
  const fs::path back = m_dir.Path() / "back.bin";
  const std::string copied = Aws("s3 cp --only-show-errors s3://voxmira.user.data/P7/volume.bin " +
                                     TestSupport::ShellQuote(back.string()),
                                 &status);
  ASSERT_EQ(status, 0) << copied;
  // Digests are compared, so a mismatch does not print two files of 64 MiB.
  EXPECT_EQ(sha256(TestSupport::ReadFileBytes(back)), sha256(TestSupport::ReadFileBytes(m_file)));
  const std::string head = Aws("s3api head-object --bucket voxmira.user.data --key P7/volume.bin", &status);
  EXPECT_EQ(status, 0) << head;
  EXPECT_EQ(TestSupport::ParseJson(head)["ContentLength"].asInt64(), 64 << 20) << head;
}

TEST_F(LargeTransfers, TheRunningUploadCancelledIsDiscarded) {
  S3Handler storage(m_users.get());
  storage.SetCredentials();
  HandlerWorld::CountingCallback done;
  storage.AddUploadTask(m_file, "P7/cancelled.bin", nullptr, &done);
  // Progress above zero shows that the upload is running, so the cancel does not merely take a
  // waiting task out of the queue.
  ASSERT_TRUE(Until([&] { return storage.GetProgress() > 0.0f; }, std::chrono::seconds(60), storage));
  EXPECT_TRUE(storage.CancelTransfer(m_file, "P7/cancelled.bin"));
  // CancelTransfer returning true only accepts the request; the callback tells when the transfer
  // has ended.
  ASSERT_TRUE(Until([&] { return done.cancelled.load() > 0; }, std::chrono::seconds(60), storage));
  EXPECT_EQ(done.performed.load(), 0);
  EXPECT_FALSE(storage.GetIsInProgress());
  bool aborted = false;
  for (const Json::Value& request : Requests()) aborted = aborted || request["action"].asString() == "AbortMultipartUpload";
  // S3 keeps the parts of an unfinished upload until it is completed or aborted, so stopping
  // without the abort would leave them stored.
  EXPECT_TRUE(aborted);
  int status = 0;
  const std::string listing = Aws("s3api list-objects-v2 --bucket voxmira.user.data --prefix P7/", &status);
  EXPECT_EQ(status, 0) << listing;
  // Looks for the name and not for an empty listing, as other objects may lie under the same
  // prefix.
  EXPECT_EQ(listing.find("cancelled.bin"), std::string::npos) << listing;
}
