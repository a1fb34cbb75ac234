// Transfers through the stand-in storage service: uploads whole and in
// parts, downloads by range into a file that appears only when whole,
// cancelling and aborting, and a failed transfer run again.
#include "platform/aws/transfermanager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/aws/s3client.h"
#include "support/awsstandin.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

using Aws::Transfer::TransferHandle;
using Aws::Transfer::TransferStatus;

const char* const k_bucket = "voxmira.user.data";

// What the callbacks saw, and a wait for a transfer's end.
struct Reports {
  // Guards the three vectors below, which the callbacks fill while the test's thread waits.
  // `onProgress` is called without it.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<TransferStatus> statuses;
  std::vector<std::uint64_t> progress;
  std::vector<std::string> errors;
  std::function<void(const std::shared_ptr<const TransferHandle>&)> onProgress;

  // `ends` counts from the start of the test, not from the last call: every status other than
  // IN_PROGRESS adds one, so a test's second transfer waits for 2 and a retry of it for 3. A false
  // result means the bound ran out first.
  bool WaitForEnd(std::size_t ends, std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, bound, [&] {
      std::size_t seen = 0;
      for (TransferStatus status : statuses) seen += status != TransferStatus::IN_PROGRESS;
      return seen >= ends;
    });
  }
};

class Transfers : public TestSupport::AwsStandInTest {
 protected:
  void SetUp() override {
    TestSupport::AwsStandInTest::SetUp();
    Aws::Client::ClientConfiguration configuration = Configuration();
    configuration.region = "us-east-1";
    m_client = std::make_shared<Aws::S3::S3Client>(TestSupport::k_session, configuration);
    Aws::Transfer::TransferManagerConfiguration transfers(&m_pool);
    transfers.s3Client = m_client;
    // A small part size keeps the numbers easy to follow: 3500 bytes go as 1000, 1000, 1000 and
    // 500, and 2500 bytes as 1000, 1000 and 500. The sizes and progress values expected in the
    // tests all follow from this figure.
    transfers.bufferSize = 1000;
    // The status is added under the mutex that WaitForEnd holds while it counts, and the
    // notification makes it count again; without that, a waiting test could sleep until its bound.
    transfers.transferStatusUpdatedCallback = [this](const auto*, const auto& handle) {
      std::lock_guard<std::mutex> lock(m_reports.mutex);
      m_reports.statuses.push_back(handle->GetStatus());
      m_reports.changed.notify_all();
    };
    // Uploads and downloads share one callback and so one progress list. The inner block releases
    // the mutex before the hook runs, because the hook may cancel or abort the transfer, and a
    // status reported from within that call would need the same mutex, which cannot be locked
    // twice by one thread.
    transfers.uploadProgressCallback = transfers.downloadProgressCallback = [this](const auto*, const auto& handle) {
      {
        std::lock_guard<std::mutex> lock(m_reports.mutex);
        m_reports.progress.push_back(handle->GetBytesTransferred());
      }
      if (m_reports.onProgress) m_reports.onProgress(handle);
    };
    transfers.errorCallback = [this](const auto*, const auto&, const Aws::Client::AWSError& error) {
      std::lock_guard<std::mutex> lock(m_reports.mutex);
      m_reports.errors.push_back(error.GetExceptionName() + ": " + error.GetMessage());
    };
    m_manager = Aws::Transfer::TransferManager::Create(transfers);
  }

  // Reads through the client and not the manager, so nothing is added to `m_reports`. Its own
  // requests do reach the service, which is why the tests compare Actions() before they call it. A
  // failure comes back as text, so a comparison with the expected bytes shows the cause.
  std::string Object(const std::string& key) {
    const auto size = m_client->HeadObject(k_bucket, key);
    if (!size.IsSuccess()) return "missing: " + size.GetError().GetExceptionName();
    // An empty object has no last byte to name in a range. For 3500 bytes the request below asks
    // for 0 to 3499.
    if (size.GetResult() == 0) return "";
    const auto bytes = m_client->GetObjectRange(k_bucket, key, 0, size.GetResult() - 1);
    return bytes.IsSuccess() ? bytes.GetResult().bytes : "unreadable";
  }
  std::vector<std::string> Actions() {
    std::vector<std::string> actions;
    for (const Json::Value& request : Requests()) actions.push_back(request["action"].asString());
    return actions;
  }

  // The order of these members matters because they are destroyed from the last to the first: the
  // manager goes before the client and the pool it was given, and the pool before the reports its
  // callbacks write to.
  TestSupport::TempDir m_dir;
  Reports m_reports;
  Aws::Utils::Threading::PooledThreadExecutor m_pool{2};
  std::shared_ptr<Aws::S3::S3Client> m_client;
  std::shared_ptr<Aws::Transfer::TransferManager> m_manager;
};

}  // namespace

// Up to the part size a file goes in one request, above it in parts; both
// become the file's bytes, and the status and progress are told on the
// way.
TEST_F(Transfers, UploadsGoWholeOrInPartsAndBecomeTheFile) {
  // Exactly the part size, the largest file that still goes in one request.
  const std::string small = TestSupport::PseudoRandomBytes(1000, 1);
  const std::string large = TestSupport::PseudoRandomBytes(3500, 2);
  TestSupport::WriteFileBytes(m_dir.Path() / "small.bin", small);
  TestSupport::WriteFileBytes(m_dir.Path() / "large.bin", large);
  const auto one = m_manager->UploadFile((m_dir.Path() / "small.bin").string(), k_bucket, "U/small.bin",
                                         "application/octet-stream", {});
  // Waiting here before the second upload starts keeps the two transfers' reports and requests
  // from mixing on the pool's two threads, so the exact sequences below can be expected.
  ASSERT_TRUE(m_reports.WaitForEnd(1));
  const auto parts = m_manager->UploadFile((m_dir.Path() / "large.bin").string(), k_bucket, "U/large.bin",
                                           "application/octet-stream", {});
  ASSERT_TRUE(m_reports.WaitForEnd(2));
  EXPECT_EQ(one->GetStatus(), TransferStatus::COMPLETED);
  EXPECT_EQ(parts->GetStatus(), TransferStatus::COMPLETED);
  EXPECT_FALSE(one->IsMultipart());
  EXPECT_TRUE(parts->IsMultipart());
  EXPECT_EQ(parts->GetBytesTransferred(), 3500u);
  EXPECT_EQ(parts->GetBytesTotalSize(), 3500u);
  EXPECT_EQ(m_reports.statuses, (std::vector<TransferStatus>{TransferStatus::IN_PROGRESS, TransferStatus::COMPLETED,
                                                              TransferStatus::IN_PROGRESS, TransferStatus::COMPLETED}));
  // The first 1000 is the small file's. The rest belong to the large one and are running totals,
  // not part sizes.
  EXPECT_EQ(m_reports.progress, (std::vector<std::uint64_t>{1000, 1000, 2000, 3000, 3500}));
  EXPECT_EQ(Actions(), (std::vector<std::string>{"PutObject", "CreateMultipartUpload", "UploadPart", "UploadPart",
                                                 "UploadPart", "UploadPart", "CompleteMultipartUpload"}));
  EXPECT_EQ(Object("U/small.bin"), small);
  EXPECT_EQ(Object("U/large.bin"), large);
}

// A download arrives by ranges and becomes the destination only whole; a
// failed one leaves the earlier file and no partial file beside it.
TEST_F(Transfers, ADownloadReplacesItsDestinationOnlyWhenWhole) {
  const std::string bytes = TestSupport::PseudoRandomBytes(2500, 3);
  ASSERT_TRUE(m_client->PutObject(k_bucket, "D/data.bin", bytes).IsSuccess());
  const fs::path destination = m_dir.Path() / "data.bin";
  TestSupport::WriteFileBytes(destination, "earlier");
  const auto done = m_manager->DownloadFile(k_bucket, "D/data.bin", destination.string());
  ASSERT_TRUE(m_reports.WaitForEnd(1));
  EXPECT_EQ(done->GetStatus(), TransferStatus::COMPLETED);
  EXPECT_EQ(TestSupport::ReadFileBytes(destination), bytes);
  EXPECT_EQ(m_reports.progress, (std::vector<std::uint64_t>{1000, 2000, 2500}));

  TestSupport::WriteFileBytes(destination, "earlier");
  // Applies to one request: the retry further down succeeds without the failure being withdrawn.
  AddFailure("GetObject", "InternalError", "We encountered an internal error. Please try again.");
  const auto failed = m_manager->DownloadFile(k_bucket, "D/data.bin", destination.string());
  ASSERT_TRUE(m_reports.WaitForEnd(2));
  EXPECT_EQ(failed->GetStatus(), TransferStatus::FAILED);
  EXPECT_EQ(failed->GetLastError().GetExceptionName(), "InternalError");
  // WaitForEnd wakes for statuses only, so this relies on the error being reported before the
  // FAILED status.
  EXPECT_EQ(m_reports.errors,
            (std::vector<std::string>{"InternalError: We encountered an internal error. Please try again."}));
  EXPECT_EQ(TestSupport::ReadFileBytes(destination), "earlier");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(m_dir.Path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"data.bin"});

  // Run again, it completes.
  EXPECT_EQ(m_manager->RetryDownload(failed), failed);
  // The failed run has already counted as the second end, so the retry on the same handle makes
  // the third.
  ASSERT_TRUE(m_reports.WaitForEnd(3));
  EXPECT_EQ(failed->GetStatus(), TransferStatus::COMPLETED);
  EXPECT_EQ(TestSupport::ReadFileBytes(destination), bytes);
}

// Cancelled or aborted between parts, an upload in parts ends so and its
// parts are discarded on the service; a failed part makes a failed
// upload, which runs again whole.
TEST_F(Transfers, AnUploadInPartsCancelledAbortedOrFailedLeavesNoObject) {
  const std::string bytes = TestSupport::PseudoRandomBytes(3500, 4);
  const fs::path file = m_dir.Path() / "parts.bin";
  TestSupport::WriteFileBytes(file, bytes);
  std::shared_ptr<TransferHandle> running;
  std::mutex runningMutex;
  // Acts once per upload, when the first part has brought the total to 1000. It runs inside the
  // progress callback and so holds the transfer up before its next part, which is why a single
  // UploadPart is expected for each upload.
  m_reports.onProgress = [&](const std::shared_ptr<const TransferHandle>& handle) {
    if (handle->GetBytesTransferred() != 1000) return;
    std::lock_guard<std::mutex> lock(runningMutex);
    if (running && running->GetKey() == "C/cancelled.bin") running->Cancel();
    if (running && running->GetKey() == "C/aborted.bin") m_manager->AbortMultipartUpload(running);
  };
  {
    // Held until `running` is assigned, since the first progress report can arrive before
    // UploadFile's result is stored. The hook then waits here; without the lock it could find a
    // null or the previous handle and let the upload run to its end. UploadFile must therefore
    // return without waiting for progress.
    std::lock_guard<std::mutex> lock(runningMutex);
    running = m_manager->UploadFile(file.string(), k_bucket, "C/cancelled.bin", "application/octet-stream", {});
  }
  // Waits outside the block above: with `runningMutex` still held, the hook could never go on and
  // the upload would not end.
  ASSERT_TRUE(m_reports.WaitForEnd(1));
  EXPECT_EQ(running->GetStatus(), TransferStatus::CANCELED);
  {
    std::lock_guard<std::mutex> lock(runningMutex);
    running = m_manager->UploadFile(file.string(), k_bucket, "C/aborted.bin", "application/octet-stream", {});
  }
  ASSERT_TRUE(m_reports.WaitForEnd(2));
  EXPECT_EQ(running->GetStatus(), TransferStatus::ABORTED);
  // To the service both endings look alike, one part and then the abort, and neither upload is
  // completed; only the handle's status tells CANCELED from ABORTED.
  EXPECT_EQ(Actions(), (std::vector<std::string>{"CreateMultipartUpload", "UploadPart", "AbortMultipartUpload",
                                                 "CreateMultipartUpload", "UploadPart", "AbortMultipartUpload"}));
  EXPECT_EQ(Object("C/cancelled.bin"), "missing: NoSuchKey");
  EXPECT_EQ(Object("C/aborted.bin"), "missing: NoSuchKey");

  // `running` still refers to the aborted upload, so a hook left in place would abort that one
  // again as soon as the retry below reported 1000 bytes.
  m_reports.onProgress = nullptr;
  AddFailure("UploadPart", "SlowDown", "Please reduce your request rate.");
  const auto failed = m_manager->UploadFile(file.string(), k_bucket, "C/failed.bin", "application/octet-stream", {});
  ASSERT_TRUE(m_reports.WaitForEnd(3));
  EXPECT_EQ(failed->GetStatus(), TransferStatus::FAILED);
  EXPECT_EQ(Object("C/failed.bin"), "missing: NoSuchKey");
  EXPECT_EQ(m_manager->RetryUpload(file.string(), failed), failed);
  ASSERT_TRUE(m_reports.WaitForEnd(4));
  EXPECT_EQ(failed->GetStatus(), TransferStatus::COMPLETED);
  EXPECT_EQ(Object("C/failed.bin"), bytes);
}

// A file that cannot be read fails with its path and the system's reason,
// and nothing is sent.
TEST_F(Transfers, AnUnreadableFileFailsWithItsReason) {
  const std::string missing = (m_dir.Path() / "missing.bin").string();
  const auto handle = m_manager->UploadFile(missing, k_bucket, "F/missing.bin", "application/octet-stream", {});
  ASSERT_TRUE(m_reports.WaitForEnd(1));
  EXPECT_EQ(handle->GetStatus(), TransferStatus::FAILED);
  ASSERT_EQ(m_reports.errors.size(), 1u);
  EXPECT_EQ(m_reports.errors[0], "FileError: the file \"" + missing + "\" cannot be read: No such file or directory");
  // The file is opened before the service is contacted, so not even a CreateMultipartUpload is
  // recorded.
  EXPECT_TRUE(Requests().empty());
}
