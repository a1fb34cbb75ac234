#pragma once
// Files moved to and from the storage service on a pool of worker threads:
// an upload is sent whole, or in parts above the part size (aborted on the
// service when it is cancelled); a download arrives by byte ranges in a
// temporary file beside its destination, which becomes the destination
// only when it is whole, so a failed or cancelled download leaves the
// destination as it was.
//
// Each transfer reports on the worker that runs it: its status when it
// starts and when it ends, its progress after each piece, and the
// service's error when it fails. A failed transfer can be run again with
// RetryUpload or RetryDownload on its handle.
//
// Lock order: a handle's mutex is taken alone; no callback is called with
// it held.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "misc/vfexport.h"
#include "platform/aws/awsclient.h"
#include "platform/aws/pooledthreadexecutor.h"
#include "platform/aws/s3client.h"

namespace Aws {
namespace Transfer {

// 2, 4 and 5 are the values the storage handler compares with.
enum class TransferStatus : int {
  NOT_STARTED = 1,
  IN_PROGRESS = 2,
  CANCELED = 3,
  FAILED = 4,
  COMPLETED = 5,
  ABORTED = 6,
};

enum class TransferDirection { UPLOAD, DOWNLOAD };

class VOXMIRA_API TransferHandle {
 public:
  TransferHandle(TransferDirection direction, std::string bucket, std::string key, std::string localFile);

  TransferDirection GetTransferDirection() const { return m_direction; }
  TransferStatus GetStatus() const { return m_status.load(); }
  const std::string& GetBucketName() const { return m_bucket; }
  const std::string& GetKey() const { return m_key; }
  // The local file: the upload's source, the download's destination.
  const std::string& GetTargetFilePath() const { return m_localFile; }
  std::uint64_t GetBytesTransferred() const { return m_transferred.load(); }
  std::uint64_t GetBytesTotalSize() const { return m_total.load(); }
  bool IsMultipart() const { return m_multipart.load(); }
  std::string GetMultipartUploadId() const;
  Client::AWSError GetLastError() const;

  // Asks the transfer to stop after its current piece; it ends CANCELED.
  void Cancel() { m_cancel.store(true); }
  bool ShouldContinue() const { return !m_cancel.load() && !m_abort.load(); }

 private:
  friend class TransferManager;

  TransferDirection m_direction;
  std::string m_bucket;
  std::string m_key;
  std::string m_localFile;
  std::atomic<TransferStatus> m_status{TransferStatus::NOT_STARTED};
  std::atomic<std::uint64_t> m_transferred{0};
  std::atomic<std::uint64_t> m_total{0};
  std::atomic<bool> m_multipart{false};
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_abort{false};
  // A transfer runs on one worker at a time; a retry of a running one is
  // refused.
  std::atomic<bool> m_running{false};
  mutable std::mutex m_mutex;  // guards m_uploadId and m_lastError
  std::string m_uploadId;
  Client::AWSError m_lastError;
};

class TransferManager;
using TransferStatusUpdatedCallback =
    std::function<void(const TransferManager*, const std::shared_ptr<const TransferHandle>&)>;
using ProgressCallback = TransferStatusUpdatedCallback;
using ErrorCallback = std::function<void(const TransferManager*, const std::shared_ptr<const TransferHandle>&,
                                         const Client::AWSError&)>;

struct TransferManagerConfiguration {
  explicit TransferManagerConfiguration(Utils::Threading::PooledThreadExecutor* executor) : transferExecutor(executor) {}
  std::shared_ptr<S3::S3Client> s3Client;
  Utils::Threading::PooledThreadExecutor* transferExecutor;
  TransferStatusUpdatedCallback transferStatusUpdatedCallback;
  ProgressCallback uploadProgressCallback;
  ProgressCallback downloadProgressCallback;
  ErrorCallback errorCallback;
  // The size of an upload's parts and of a download's ranges; above it an
  // upload goes in parts. The service takes parts of 5 MiB and more.
  std::uint64_t bufferSize = 5u << 20;
};

class VOXMIRA_API TransferManager : public std::enable_shared_from_this<TransferManager> {
 public:
  static std::shared_ptr<TransferManager> Create(const TransferManagerConfiguration& configuration);

  std::shared_ptr<TransferHandle> UploadFile(const std::string& localFile, const std::string& bucket,
                                             const std::string& key, const std::string& contentType,
                                             const std::map<std::string, std::string>& metadata);
  std::shared_ptr<TransferHandle> DownloadFile(const std::string& bucket, const std::string& key,
                                               const std::string& localFile);
  // Runs a failed or cancelled transfer again on the same handle; a
  // running or finished one is returned as it is.
  std::shared_ptr<TransferHandle> RetryUpload(const std::string& localFile,
                                              const std::shared_ptr<TransferHandle>& handle);
  std::shared_ptr<TransferHandle> RetryDownload(const std::shared_ptr<TransferHandle>& handle);
  // Stops an upload in parts and discards its parts on the service; it
  // ends ABORTED.
  void AbortMultipartUpload(const std::shared_ptr<TransferHandle>& handle);

 private:
  explicit TransferManager(const TransferManagerConfiguration& configuration);
  void Schedule(const std::shared_ptr<TransferHandle>& handle);
  void RunUpload(const std::shared_ptr<TransferHandle>& handle);
  void RunDownload(const std::shared_ptr<TransferHandle>& handle);
  // Records the end, then tells the callbacks.
  void Finish(const std::shared_ptr<TransferHandle>& handle, TransferStatus status, const Client::AWSError* error);
  void Progress(const std::shared_ptr<TransferHandle>& handle) const;

  TransferManagerConfiguration m_configuration;
};

}  // namespace Transfer
}  // namespace Aws
