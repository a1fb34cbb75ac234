/*
 * Lists and deletes the user's stored files directly, and moves files up and down through a queue.
 * AddDownloadTask and AddUploadTask only append; Update starts the front task, which stays in
 * front until its end is reported to OnTransferStatusUpdated or it is cancelled. So one queued
 * transfer runs at a time, and a failed one holds the queue until it is run again or given up. The
 * queue is guarded by m_mutex, and host callbacks are called only after that lock is released.
 * SetCredentials must come first, since Update starts nothing without a transfer manager.
 */
#include "aws/s3handler.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "configsettings/configmanager.h"
#include "misc/coretrace.h"
#include "platform/aws/pooledthreadexecutor.h"
#include "platform/aws/s3client.h"

namespace {

using Aws::Transfer::TransferStatus;

// The pause before the n-th run again of a failed transfer.
std::chrono::milliseconds RetryPause(int retry) { return std::chrono::milliseconds(250) * (1 << (retry - 1)); }

bool SamePaths(const S3TransferTask& task, const std::filesystem::path& source,
               const std::filesystem::path& destination) {
  return task.sourcePath == source && task.destinationPath == destination;
}

// Host callbacks gathered under the lock and called after it.
struct Calls {
  // A std::mutex cannot be taken twice by one thread: a callback that came back into this handler
  // while the lock was held would hang.
  std::vector<std::pair<CSharpCallback*, bool>> calls;  // callback, completed (else cancelled)
  void Add(CSharpCallback* callback, bool completed) {
    if (callback != nullptr) calls.emplace_back(callback, completed);
  }
  void Run() const {
    for (const auto& [callback, completed] : calls) {
      if (completed)
        callback->PerformVoidCallback();
      else
        callback->CancelCallback();
    }
  }
};

}  // namespace

S3Handler::S3Handler(UserAuthenticator* authenticator) : AWSHandlerBase(authenticator) { ShellTrace::Add("S3Handler"); }

S3Handler::~S3Handler() {
  // The callback set in SetCredentials captures this object; left in place, a later setting change
  // would call into a destroyed handler.
  ConfigManager::SetVariableChangedCallback(std::function<void()>());
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the front can have a handle, as Update starts no other task. The lock is let go before
    // the workers are joined, because a worker reporting its end needs it.
    if (!m_tasks.empty() && m_tasks.front().transferHandle) m_tasks.front().transferHandle->Cancel();
  }
  // The workers end their transfers at the next piece and report into this
  // object: they are joined before anything of it goes.
  m_transferManager.reset();
  m_executor.reset();
  ShellTrace::Add("~S3Handler");
}

void S3Handler::LoadStorageCredentials() {
  if (m_userAuthenticator == nullptr) return;
  // The authenticator holds a separate set of credentials for storage; the instance set of
  // LoadInstanceCredentials is not used here.
  m_credentials = Aws::Auth::AWSCredentials(m_userAuthenticator->GetAwsTokenID_DYDB_S3(),
                                            m_userAuthenticator->GetAwsTokenSecret_DYDB_S3(),
                                            m_userAuthenticator->GetAwsSessionToken_DYDB_S3());
  m_userID = UserIdOfRole(m_userAuthenticator->GetAwsRoleID_DYDB_S3());
}

void S3Handler::BuildClient() {
  m_s3Client = std::make_shared<Aws::S3::S3Client>(m_credentials, Configuration("us-east-1", "awsStorageServiceAddress"));
  // Reload keeps the present pool; a new one is made only after SetCredentials or ReleaseClient
  // has dropped the old. hardware_concurrency may return 0 when the count is unknown, so 0 and 1
  // both give one thread, while 8 gives 7.
  if (!m_executor) {
    const unsigned hardware = std::thread::hardware_concurrency();
    m_executor = std::make_shared<Aws::Utils::Threading::PooledThreadExecutor>(hardware > 1 ? hardware - 1 : 1);
  }
  // The manager gets a bare pointer to the pool and does not keep it alive, which is why the
  // manager is reset before the executor wherever both go.
  Aws::Transfer::TransferManagerConfiguration configuration(m_executor.get());
  configuration.s3Client = m_s3Client;
  configuration.transferStatusUpdatedCallback = [this](const auto* manager, const auto& handle) {
    OnTransferStatusUpdated(manager, handle);
  };
  configuration.uploadProgressCallback = configuration.downloadProgressCallback =
      [this](const auto* manager, const auto& handle) { OnTransferProgress(manager, handle); };
  configuration.errorCallback = [this](const auto* manager, const auto& handle, const auto& error) {
    OnTransferError(manager, handle, error);
  };
  m_transferManager = Aws::Transfer::TransferManager::Create(configuration);
}

void S3Handler::ReleaseClient() {
  m_transferManager.reset();
  m_executor.reset();
  m_s3Client.reset();
}

// Replaces the base's version so that the repeat after an expired login signs with the storage
// credentials, not the instance ones.
void S3Handler::Reload() {
  LoadStorageCredentials();
  BuildClient();
}

void S3Handler::SetCredentials() {
  LoadStorageCredentials();
  // A new pool for the new user: the old one is joined first.
  m_transferManager.reset();
  m_executor.reset();
  BuildClient();
  // Set last: from here on a setting change queues a backup, whose key needs the user id loaded
  // above.
  ConfigManager::SetVariableChangedCallback([this] { UploadConfigBackup(); });
}

void S3Handler::ClearCredentials() {
  // Taken off first, so that no setting change queues another backup while the queue is being
  // emptied.
  ConfigManager::SetVariableChangedCallback(std::function<void()>());
  Calls calls;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (S3TransferTask& task : m_tasks) {
      if (task.transferHandle) task.transferHandle->Cancel();
      calls.Add(task.transferStartedCallback, false);
      calls.Add(task.transferCompletedCallback, false);
    }
    // Once the queue is empty, a late report from a cancelled transfer matches no front task and
    // is dropped.
    m_tasks.clear();
  }
  m_progress.store(0.0f);
  calls.Run();
  // Releases the client and with it the worker pool. This has to stay outside the lock, since
  // workers take it to report and could not finish otherwise.
  AWSHandlerBase::ClearCredentials();
}

std::map<std::string, std::size_t> S3Handler::ListFiles() {
  std::map<std::string, std::size_t> files;
  Aws::S3::ListObjectsOutcome outcome{Aws::Client::AWSError()};
  const std::string prefix = m_userID + "/";
  if (!Call<Aws::S3::ListObjectsOutcome>([&] { return m_s3Client->ListObjects(k_bucket, m_userID + "/"); },
                                         "S3 error listing files: ", &outcome, std::source_location::current()))
    return files;
  for (const Aws::S3::Model::Object& object : outcome.GetResult().contents) {
    // The service lists only keys of the prefix; anything else is not a
    // file of this user's.
    if (object.key.compare(0, prefix.size(), prefix) != 0) continue;
    // For the user id "42", the key "42/maps/a.txt" is listed as "maps/a.txt".
    files[object.key.substr(prefix.size())] = static_cast<std::size_t>(object.size);
  }
  return files;
}

bool S3Handler::DeleteS3File(const std::filesystem::path& name) {
  const std::string problem = NameProblem(name.string());
  if (!problem.empty()) {
    ReportError("S3 error deleting " + name.filename().string() + ": " + problem, std::source_location::current());
    return false;
  }
  return Call<Aws::S3::VoidOutcome>(
      [&] { return m_s3Client->DeleteObject(k_bucket, m_userID + "/" + name.string()); },
      "S3 error deleting " + name.filename().string() + ": ", nullptr, std::source_location::current());
}

// The answer is the reason for refusing the name, ready to go into an error line; "" means the
// name can be used.
std::string S3Handler::NameProblem(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name.front() == '/') return "the name \"" + name + "\" starts with \"/\"";
  if (name.size() + 1 > k_keyLimit) return "the name is " + std::to_string(name.size()) + " bytes, too long for a key";
  std::size_t start = 0;
  // Walks the pieces between slashes. "a/../b" is refused at its second piece, while "a..b"
  // passes, because a piece must be exactly "..". At the last piece find gives npos, min turns
  // that into the length, and start then moves past it and ends the loop.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0 && end - start == 2)
      return "the name \"" + name + "\" holds \"..\"";
    start = end + 1;
  }
  return "";
}

void S3Handler::AddDownloadTask(const std::filesystem::path& source, const std::filesystem::path& destination,
                                CSharpCallback* started, CSharpCallback* completed) {
  const std::string problem = NameProblem(source.string());
  if (!problem.empty()) {
    Refuse("S3 error downloading into " + destination.string() + ": " + problem, started, completed,
           std::source_location::current());
    return;
  }
  // The paths are copied into the lambda because it runs later, from Update. The user id and the
  // manager are read only at that time.
  Enqueue(source, destination, false, started, completed, [this, source, destination] {
    return m_transferManager->DownloadFile(k_bucket, m_userID + "/" + source.string(), destination.string());
  });
}

void S3Handler::AddUploadTask(const std::filesystem::path& source, const std::string& key, CSharpCallback* started,
                              CSharpCallback* completed) {
  if (key.empty() || key.size() > k_keyLimit) {
    Refuse("S3 error uploading " + source.filename().string() + ": the key is " + std::to_string(key.size()) +
               " bytes; keys hold 1 to " + std::to_string(k_keyLimit),
           started, completed, std::source_location::current());
    return;
  }
  // The key is used as given, with no user id put before it, unlike the names of downloads and
  // deletions. It also serves as the task's destination, which CancelTransfer compares.
  Enqueue(source, key, true, started, completed, [this, source, key] {
    return m_transferManager->UploadFile(source.string(), k_bucket, key, "application/octet-stream", {});
  });
}

// A refused task never enters the queue, so nothing later would answer its callbacks; both are
// cancelled here, before the adding call returns.
void S3Handler::Refuse(const std::string& line, CSharpCallback* started, CSharpCallback* completed,
                       const std::source_location& where) {
  ReportError(line, where);
  if (started != nullptr) started->CancelCallback();
  if (completed != nullptr) completed->CancelCallback();
}

void S3Handler::Enqueue(const std::filesystem::path& source, const std::filesystem::path& destination, bool isUpload,
                        CSharpCallback* started, CSharpCallback* completed,
                        std::function<std::shared_ptr<Aws::Transfer::TransferHandle>()> start) {
  S3TransferTask task;
  task.sourcePath = source;
  task.destinationPath = destination;
  task.isUpload = isUpload;
  task.transferStartedCallback = started;
  task.transferCompletedCallback = completed;
  task.StartTransfer = std::move(start);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tasks.push_back(std::move(task));
}

void S3Handler::Update() {
  ShellTrace::Add("S3Handler::Update");
  CSharpCallback* started = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Transfers wait for a client: nothing starts before the first
    // SetCredentials.
    if (m_tasks.empty() || !m_transferManager) return;
    S3TransferTask& front = m_tasks.front();
    // No handle means a first start. A failed front is run again only when retries is above 0,
    // since its status may read FAILED before OnTransferStatusUpdated has counted the failure and
    // set the pause.
    if (!front.transferHandle) {
      front.transferHandle = front.StartTransfer();
      started = front.transferStartedCallback;
    } else if (front.transferHandle->GetStatus() == TransferStatus::FAILED && front.retries > 0 &&
               std::chrono::steady_clock::now() >= front.retryAt) {
      front.transferHandle =
          front.isUpload ? m_transferManager->RetryUpload(front.transferHandle->GetTargetFilePath(), front.transferHandle)
                         : m_transferManager->RetryDownload(front.transferHandle);
      // Bars another run until OnTransferStatusUpdated has counted the next failure and set a new
      // time; the old time has already passed and would let one through at once.
      front.retryAt = std::chrono::steady_clock::time_point::max();
    }
  }
  if (started != nullptr) started->PerformVoidCallback();
}

bool S3Handler::GetIsInProgress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A failed front waiting for its next run keeps its handle and so counts as in progress.
  // m_endingTransfers covers the time when the task has left the queue but its completion callback
  // is still running.
  return m_endingTransfers.load() > 0 || (!m_tasks.empty() && m_tasks.front().transferHandle != nullptr);
}

std::vector<S3Handler::UploadTask> S3Handler::GetUploadTasks() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<UploadTask> uploads;
  for (const S3TransferTask& task : m_tasks)
    if (task.isUpload) uploads.push_back({task.sourcePath.string(), task.destinationPath.string()});
  return uploads;
}

void S3Handler::OnTransferStatusUpdated(const Aws::Transfer::TransferManager* /*manager*/,
                                        const std::shared_ptr<const Aws::Transfer::TransferHandle>& handle) {
  Calls calls;
  std::string gaveUp;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Reports of a transfer that is no longer the front are ignored, so they cannot remove another
    // task.
    if (m_tasks.empty() || !m_tasks.front().transferHandle || m_tasks.front().transferHandle != handle) return;
    S3TransferTask& front = m_tasks.front();
    const TransferStatus status = handle->GetStatus();
    if (status == TransferStatus::IN_PROGRESS || status == TransferStatus::NOT_STARTED) return;
    // The first try is not counted in retries: with a limit of 2, the third failure is the final
    // one, hence the limit plus one in the message below.
    if (status == TransferStatus::FAILED && front.retries < k_retryLimit) {
      // Run again from Update once the pause is over.
      ++front.retries;
      // The pause doubles with each run: 250 ms, then 500, then 1000.
      front.retryAt = std::chrono::steady_clock::now() + RetryPause(front.retries);
      return;
    }
    if (status == TransferStatus::FAILED) {
      gaveUp = front.sourcePath.string() + " after " + std::to_string(k_retryLimit + 1) + " tries: " +
               handle->GetLastError().GetMessage();
    }
    // Any end other than COMPLETED, a cancelled transfer included, cancels the completion
    // callback.
    calls.Add(front.transferCompletedCallback, status == TransferStatus::COMPLETED);
    // Counted before the task leaves the queue, under the same lock.
    m_endingTransfers.fetch_add(1);
    m_tasks.pop_front();
    m_progress.store(0.0f);
  }
  if (!gaveUp.empty()) ReportError("S3 error transferring " + gaveUp, std::source_location::current());
  calls.Run();
  m_endingTransfers.fetch_sub(1);
}

void S3Handler::OnTransferProgress(const Aws::Transfer::TransferManager* /*manager*/,
                                   const std::shared_ptr<const Aws::Transfer::TransferHandle>& handle) {
  // A transfer cancelled and gone (a log-out, say) may still report a piece:
  // only the front's own reports count.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_tasks.empty() || m_tasks.front().transferHandle != handle) return;
  const std::uint64_t total = handle->GetBytesTotalSize();
  // An unknown or empty total gives 0 instead of a division by zero. Both counts become floats
  // first, as 50 of 200 bytes would be 0 in whole numbers, not 0.25.
  m_progress.store(total == 0 ? 0.0f
                              : static_cast<float>(handle->GetBytesTransferred()) / static_cast<float>(total));
}

void S3Handler::OnTransferError(const Aws::Transfer::TransferManager* /*manager*/,
                                const std::shared_ptr<const Aws::Transfer::TransferHandle>& /*handle*/,
                                const Aws::Client::AWSError& error) {
  // Only prints; whether the transfer runs again or leaves the queue is decided in
  // OnTransferStatusUpdated.
  ReportError(error.GetMessage(), std::source_location::current());
}

bool S3Handler::CancelTransfer(const std::filesystem::path& source, const std::filesystem::path& destination) {
  Calls calls;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_tasks.empty()) {
      ReportError("Can't cancel transfer now; no transfer is in progress.", std::source_location::current());
      return false;
    }
    S3TransferTask& front = m_tasks.front();
    // A started front is only told to stop; it normally leaves the queue when its worker reports
    // the end, and its completion callback is cancelled there.
    if (SamePaths(front, source, destination) && front.transferHandle) {
      if (front.transferHandle->IsMultipart() && m_transferManager)
        m_transferManager->AbortMultipartUpload(front.transferHandle);
      else
        front.transferHandle->Cancel();
      // A failed transfer waiting for its next run has no worker to
      // report its end: it ends here.
      if (front.transferHandle->GetStatus() == TransferStatus::FAILED) {
        // The started callback is left out, because Update already took it when the transfer
        // began.
        calls.Add(front.transferCompletedCallback, false);
        m_tasks.pop_front();
        m_progress.store(0.0f);
      }
    } else {
      for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        // Tasks that have not started have no worker to report for them, so they are erased here
        // and both callbacks cancelled. The same pair of paths may be queued more than once, and
        // each such task goes.
        if (SamePaths(*it, source, destination) && !(it == m_tasks.begin() && it->transferHandle)) {
          calls.Add(it->transferStartedCallback, false);
          calls.Add(it->transferCompletedCallback, false);
          it = m_tasks.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  calls.Run();
  return true;
}

void S3Handler::UploadConfigBackup() {
  // With no user loaded there is no place to back up to, so the change is passed over without an
  // error line.
  if (m_userID.empty() && m_credentials.IsEmpty()) return;
  const VF::Path file = ConfigManager::CreateTempConfig();
  if (file.empty()) {
    ReportError("S3 error uploading config.xml: no copy of the configuration could be made",
                std::source_location::current());
    return;
  }
  // For the user id "42" the key is "42/config.xml". The upload is only queued here, so the
  // temporary copy must still exist when Update reaches it.
  AddUploadTask(file, m_userID + "/config.xml");
}
