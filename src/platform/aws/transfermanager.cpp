// Uploads and downloads on the pool, piece by piece.
#include "platform/aws/transfermanager.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace Aws {
namespace Transfer {
namespace {

Client::AWSError FileError(const std::string& what, const std::string& path, const std::string& why) {
  return Client::AWSError("FileError", "the file \"" + path + "\" " + what + ": " + why);
}

// A temporary name beside the destination, of this process and this
// download alone.
std::string TemporaryBeside(const std::string& destination) {
  static std::atomic<unsigned> downloads{0};
  return destination + ".download-" + std::to_string(::getpid()) + "-" + std::to_string(downloads.fetch_add(1));
}

}  // namespace

TransferHandle::TransferHandle(TransferDirection direction, std::string bucket, std::string key, std::string localFile)
    : m_direction(direction), m_bucket(std::move(bucket)), m_key(std::move(key)), m_localFile(std::move(localFile)) {}

std::string TransferHandle::GetMultipartUploadId() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_uploadId;
}

Client::AWSError TransferHandle::GetLastError() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastError;
}

std::shared_ptr<TransferManager> TransferManager::Create(const TransferManagerConfiguration& configuration) {
  return std::shared_ptr<TransferManager>(new TransferManager(configuration));
}

TransferManager::TransferManager(const TransferManagerConfiguration& configuration) : m_configuration(configuration) {
  if (m_configuration.bufferSize == 0) m_configuration.bufferSize = 5u << 20;
}

std::shared_ptr<TransferHandle> TransferManager::UploadFile(const std::string& localFile, const std::string& bucket,
                                                            const std::string& key, const std::string& /*contentType*/,
                                                            const std::map<std::string, std::string>& /*metadata*/) {
  auto handle = std::make_shared<TransferHandle>(TransferDirection::UPLOAD, bucket, key, localFile);
  Schedule(handle);
  return handle;
}

std::shared_ptr<TransferHandle> TransferManager::DownloadFile(const std::string& bucket, const std::string& key,
                                                              const std::string& localFile) {
  auto handle = std::make_shared<TransferHandle>(TransferDirection::DOWNLOAD, bucket, key, localFile);
  Schedule(handle);
  return handle;
}

std::shared_ptr<TransferHandle> TransferManager::RetryUpload(const std::string& /*localFile*/,
                                                             const std::shared_ptr<TransferHandle>& handle) {
  if (handle && handle->GetTransferDirection() == TransferDirection::UPLOAD) Schedule(handle);
  return handle;
}

std::shared_ptr<TransferHandle> TransferManager::RetryDownload(const std::shared_ptr<TransferHandle>& handle) {
  if (handle && handle->GetTransferDirection() == TransferDirection::DOWNLOAD) Schedule(handle);
  return handle;
}

void TransferManager::AbortMultipartUpload(const std::shared_ptr<TransferHandle>& handle) {
  if (!handle) return;
  handle->m_abort.store(true);
  // A transfer that is not running has no worker to see the flag: its
  // parts are discarded here.
  if (handle->m_running.load()) return;
  const std::string id = handle->GetMultipartUploadId();
  if (!id.empty() && m_configuration.s3Client)
    m_configuration.s3Client->AbortMultipartUpload(handle->GetBucketName(), handle->GetKey(), id);
}

void TransferManager::Schedule(const std::shared_ptr<TransferHandle>& handle) {
  const TransferStatus status = handle->GetStatus();
  if (status != TransferStatus::NOT_STARTED && status != TransferStatus::FAILED &&
      status != TransferStatus::CANCELED)
    return;
  bool idle = false;
  if (!handle->m_running.compare_exchange_strong(idle, true)) return;
  handle->m_cancel.store(false);
  handle->m_abort.store(false);
  handle->m_transferred.store(0);
  std::shared_ptr<TransferManager> self = shared_from_this();
  auto run = [self, handle] {
    if (handle->GetTransferDirection() == TransferDirection::UPLOAD)
      self->RunUpload(handle);
    else
      self->RunDownload(handle);
  };
  if (m_configuration.transferExecutor == nullptr || !m_configuration.s3Client) {
    const Client::AWSError error("MissingClient", "no storage client or worker pool to transfer with");
    Finish(handle, TransferStatus::FAILED, &error);
    return;
  }
  m_configuration.transferExecutor->Submit(std::move(run));
}

void TransferManager::Progress(const std::shared_ptr<TransferHandle>& handle) const {
  const ProgressCallback& callback = handle->GetTransferDirection() == TransferDirection::UPLOAD
                                         ? m_configuration.uploadProgressCallback
                                         : m_configuration.downloadProgressCallback;
  if (callback) callback(this, handle);
}

void TransferManager::Finish(const std::shared_ptr<TransferHandle>& handle, TransferStatus status,
                             const Client::AWSError* error) {
  if (error != nullptr) {
    std::lock_guard<std::mutex> lock(handle->m_mutex);
    handle->m_lastError = *error;
  }
  handle->m_status.store(status);
  handle->m_running.store(false);
  if (error != nullptr && m_configuration.errorCallback) m_configuration.errorCallback(this, handle, *error);
  if (m_configuration.transferStatusUpdatedCallback) m_configuration.transferStatusUpdatedCallback(this, handle);
}

void TransferManager::RunUpload(const std::shared_ptr<TransferHandle>& handle) {
  handle->m_status.store(TransferStatus::IN_PROGRESS);
  if (m_configuration.transferStatusUpdatedCallback) m_configuration.transferStatusUpdatedCallback(this, handle);
  const S3::S3Client& client = *m_configuration.s3Client;
  const std::string& path = handle->GetTargetFilePath();
  std::error_code sizeError;
  const std::uint64_t size = std::filesystem::file_size(path, sizeError);
  std::ifstream in(path, std::ios::binary);
  if (sizeError || !in) {
    const Client::AWSError error =
        FileError("cannot be read", path, sizeError ? sizeError.message() : std::strerror(errno));
    Finish(handle, TransferStatus::FAILED, &error);
    return;
  }
  handle->m_total.store(size);
  const std::uint64_t piece = m_configuration.bufferSize;
  std::string buffer;

  if (size <= piece) {
    buffer.resize(size);
    if (size > 0 && !in.read(buffer.data(), static_cast<std::streamsize>(size))) {
      const Client::AWSError error = FileError("could not be read whole", path, "it ended early");
      Finish(handle, TransferStatus::FAILED, &error);
      return;
    }
    if (!handle->ShouldContinue()) {
      Finish(handle, handle->m_abort.load() ? TransferStatus::ABORTED : TransferStatus::CANCELED, nullptr);
      return;
    }
    const auto put = client.PutObject(handle->GetBucketName(), handle->GetKey(), buffer);
    if (!put.IsSuccess()) {
      Finish(handle, TransferStatus::FAILED, &put.GetError());
      return;
    }
    handle->m_transferred.store(size);
    Progress(handle);
    Finish(handle, TransferStatus::COMPLETED, nullptr);
    return;
  }

  handle->m_multipart.store(true);
  const auto created = client.CreateMultipartUpload(handle->GetBucketName(), handle->GetKey());
  if (!created.IsSuccess()) {
    Finish(handle, TransferStatus::FAILED, &created.GetError());
    return;
  }
  const std::string uploadId = created.GetResult();
  {
    std::lock_guard<std::mutex> lock(handle->m_mutex);
    handle->m_uploadId = uploadId;
  }
  // Parts already sent are discarded on the service whenever the upload
  // does not complete, so that none is left to cost storage.
  const auto discard = [&] { client.AbortMultipartUpload(handle->GetBucketName(), handle->GetKey(), uploadId); };
  std::vector<S3::Model::CompletedPart> parts;
  buffer.resize(piece);
  for (std::uint64_t offset = 0; offset < size; offset += piece) {
    if (!handle->ShouldContinue()) {
      discard();
      Finish(handle, handle->m_abort.load() ? TransferStatus::ABORTED : TransferStatus::CANCELED, nullptr);
      return;
    }
    const std::uint64_t length = std::min(piece, size - offset);
    buffer.resize(length);
    if (!in.read(buffer.data(), static_cast<std::streamsize>(length))) {
      discard();
      const Client::AWSError error = FileError("could not be read whole", path, "it ended early");
      Finish(handle, TransferStatus::FAILED, &error);
      return;
    }
    const int number = static_cast<int>(parts.size()) + 1;
    const auto sent = client.UploadPart(handle->GetBucketName(), handle->GetKey(), uploadId, number, buffer);
    if (!sent.IsSuccess()) {
      discard();
      Finish(handle, TransferStatus::FAILED, &sent.GetError());
      return;
    }
    parts.push_back({number, sent.GetResult()});
    handle->m_transferred.fetch_add(length);
    Progress(handle);
  }
  if (!handle->ShouldContinue()) {
    discard();
    Finish(handle, handle->m_abort.load() ? TransferStatus::ABORTED : TransferStatus::CANCELED, nullptr);
    return;
  }
  const auto done = client.CompleteMultipartUpload(handle->GetBucketName(), handle->GetKey(), uploadId, parts);
  if (!done.IsSuccess()) {
    discard();
    Finish(handle, TransferStatus::FAILED, &done.GetError());
    return;
  }
  Finish(handle, TransferStatus::COMPLETED, nullptr);
}

void TransferManager::RunDownload(const std::shared_ptr<TransferHandle>& handle) {
  handle->m_status.store(TransferStatus::IN_PROGRESS);
  if (m_configuration.transferStatusUpdatedCallback) m_configuration.transferStatusUpdatedCallback(this, handle);
  const S3::S3Client& client = *m_configuration.s3Client;
  const auto size = client.HeadObject(handle->GetBucketName(), handle->GetKey());
  if (!size.IsSuccess()) {
    Finish(handle, TransferStatus::FAILED, &size.GetError());
    return;
  }
  const auto total = static_cast<std::uint64_t>(size.GetResult());
  handle->m_total.store(total);
  const std::string& destination = handle->GetTargetFilePath();
  const std::string temporary = TemporaryBeside(destination);
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out) {
    const Client::AWSError error = FileError("cannot be written", temporary, std::strerror(errno));
    Finish(handle, TransferStatus::FAILED, &error);
    return;
  }
  const auto giveUp = [&](TransferStatus status, const Client::AWSError* error) {
    out.close();
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    Finish(handle, status, error);
  };
  const std::uint64_t piece = m_configuration.bufferSize;
  for (std::uint64_t offset = 0; offset < total; offset += piece) {
    if (!handle->ShouldContinue()) {
      giveUp(TransferStatus::CANCELED, nullptr);
      return;
    }
    const std::uint64_t last = std::min(total, offset + piece) - 1;
    const auto range = client.GetObjectRange(handle->GetBucketName(), handle->GetKey(),
                                             static_cast<std::int64_t>(offset), static_cast<std::int64_t>(last));
    if (!range.IsSuccess()) {
      giveUp(TransferStatus::FAILED, &range.GetError());
      return;
    }
    // An object replaced while it was read is not one object any more.
    if (static_cast<std::uint64_t>(range.GetResult().totalSize) != total) {
      const Client::AWSError error("ObjectChanged", "the object \"" + handle->GetKey() + "\" changed size from " +
                                                        std::to_string(total) + " to " +
                                                        std::to_string(range.GetResult().totalSize) +
                                                        " bytes while it was read");
      giveUp(TransferStatus::FAILED, &error);
      return;
    }
    const std::string& bytes = range.GetResult().bytes;
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
      const Client::AWSError error = FileError("cannot be written", temporary, std::strerror(errno));
      giveUp(TransferStatus::FAILED, &error);
      return;
    }
    handle->m_transferred.fetch_add(bytes.size());
    Progress(handle);
  }
  out.close();
  if (!out) {
    const Client::AWSError error = FileError("cannot be written", temporary, std::strerror(errno));
    giveUp(TransferStatus::FAILED, &error);
    return;
  }
  std::error_code renamed;
  std::filesystem::rename(temporary, destination, renamed);
  if (renamed) {
    const Client::AWSError error = FileError("cannot be put in place", destination, renamed.message());
    giveUp(TransferStatus::FAILED, &error);
    return;
  }
  Finish(handle, TransferStatus::COMPLETED, nullptr);
}

}  // namespace Transfer
}  // namespace Aws
