#pragma once
// The user's files in cloud storage: all under the user's prefix in the
// bucket "voxmira.user.data" of the storage service (region "us-east-1",
// its address the setting "awsStorageServiceAddress"). Files are listed
// and deleted at once; downloads and uploads wait in a queue and run one
// at a time on a pool of workers, the front one started by Update. While
// credentials are set, every change of a setting uploads a copy of the
// configuration as "<prefix>/config.xml".
//
// A failed transfer is run again at most three times, each after a longer
// pause; then its completed callback is cancelled, one line names the file
// and the next transfer follows. Host callbacks are called with no lock
// held. Logging out cancels the user's transfers and lets the clients go.
//
// Threads: the frame thread (Update), the host's thread (the rest), the
// pool's workers (the transfer reports). m_mutex guards m_tasks; no
// callback into the host runs while it is held.
#include <atomic>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aws/awshandlerbase.h"
#include "aws/s3transfertask.h"

namespace Aws {
namespace S3 {
class S3Client;
}
namespace Utils {
namespace Threading {
class PooledThreadExecutor;
}
}  // namespace Utils
}  // namespace Aws

class S3Handler : public AWSHandlerBase {
 public:
  static constexpr const char* k_bucket = "voxmira.user.data";
  // The longest key the service takes, in bytes.
  static constexpr std::size_t k_keyLimit = 1024;
  static constexpr int k_retryLimit = 3;

  explicit S3Handler(UserAuthenticator* authenticator);
  ~S3Handler() override;

  // Loads the storage credentials, builds the client, the pool and the
  // transfer manager, and installs the configuration backup.
  void SetCredentials();
  // Ends the backup, cancels the user's transfers (their callbacks told)
  // and lets the clients go.
  void ClearCredentials();

  // Name relative to the prefix, to size in bytes; empty on failure.
  std::map<std::string, std::size_t> ListFiles();
  bool DeleteS3File(const std::filesystem::path& name);

  void AddDownloadTask(const std::filesystem::path& source, const std::filesystem::path& destination,
                       CSharpCallback* started = nullptr, CSharpCallback* completed = nullptr);
  void AddUploadTask(const std::filesystem::path& source, const std::string& key, CSharpCallback* started = nullptr,
                     CSharpCallback* completed = nullptr);
  bool CancelTransfer(const std::filesystem::path& source, const std::filesystem::path& destination);

  // Starts the front transfer when it has not started, or runs a failed
  // one again when its pause is over.
  void Update();
  bool GetIsInProgress() const;
  float GetProgress() const { return m_progress.load(); }
  const std::string& GetUserPrefix() const { return m_userID; }
  // The account the user's files are kept under: the user's prefix. Set
  // with the credentials; settable on its own for a handler without them.
  std::string GetAccountID() const { return m_userID; }
  void SetAccountID(const std::string& id) { m_userID = id; }

  // The queued uploads' files and keys, a copy taken under the lock.
  struct UploadTask {
    std::string file;
    std::string key;
  };
  std::vector<UploadTask> GetUploadTasks() const;

  void OnTransferStatusUpdated(const Aws::Transfer::TransferManager* manager,
                               const std::shared_ptr<const Aws::Transfer::TransferHandle>& handle);
  void OnTransferProgress(const Aws::Transfer::TransferManager* manager,
                          const std::shared_ptr<const Aws::Transfer::TransferHandle>& handle);
  void OnTransferError(const Aws::Transfer::TransferManager* manager,
                       const std::shared_ptr<const Aws::Transfer::TransferHandle>& handle,
                       const Aws::Client::AWSError& error);
  void UploadConfigBackup();

 protected:
  void BuildClient() override;
  void ReleaseClient() override;
  bool HasClient() const override { return m_s3Client != nullptr; }
  void Reload() override;

 private:
  void LoadStorageCredentials();
  // The refused transfer's line, and both its callbacks cancelled.
  static void Refuse(const std::string& line, CSharpCallback* started, CSharpCallback* completed,
                     const std::source_location& where);
  // Queues a transfer that `start` begins when it reaches the front.
  void Enqueue(const std::filesystem::path& source, const std::filesystem::path& destination, bool isUpload,
               CSharpCallback* started, CSharpCallback* completed,
               std::function<std::shared_ptr<Aws::Transfer::TransferHandle>()> start);
  // Why a download's object name cannot be one ("" when it can).
  static std::string NameProblem(const std::string& name);

  std::shared_ptr<Aws::S3::S3Client> m_s3Client;
  std::shared_ptr<Aws::Transfer::TransferManager> m_transferManager;
  std::shared_ptr<Aws::Utils::Threading::PooledThreadExecutor> m_executor;
  mutable std::mutex m_mutex;  // guards m_tasks
  std::deque<S3TransferTask> m_tasks;
  std::atomic<float> m_progress{0.0f};
  // Transfers ended by a worker whose host callbacks have not all returned
  // yet: they still count as in progress, so a host that frees its callback
  // once nothing is in progress never frees one that is about to be called.
  std::atomic<int> m_endingTransfers{0};
};
