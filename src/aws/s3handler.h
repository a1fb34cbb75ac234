#pragma once
// Stand-in: the cloud and network services will replace it.
// The cloud storage handler as far as the shell asks of it today; it keeps
// the authenticator for its credentials.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "misc/boundedrecord.h"
#include "misc/coretrace.h"

class UserAuthenticator;

class S3Handler {
 public:
  explicit S3Handler(UserAuthenticator* authenticator) : m_authenticator(authenticator) {
    ShellTrace::Add("S3Handler");
  }
  ~S3Handler() {
    ShellTrace::Add("~S3Handler");
  }
  S3Handler(const S3Handler&) = delete;
  S3Handler& operator=(const S3Handler&) = delete;

  void Update() { ShellTrace::Add("S3Handler::Update"); }
  UserAuthenticator* GetUserAuthenticator() const { return m_authenticator; }

  // One file to copy to the cloud storage under `key`. Nothing is sent
  // until the storage client exists: the request is recorded. Any thread.
  struct UploadTask {
    std::string file;
    std::string key;
  };
  void AddUploadTask(std::string file, std::string key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uploads.Add({std::move(file), std::move(key)});
  }
  // Oldest first, a copy (workers may add meanwhile).
  std::vector<UploadTask> GetUploadTasks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uploads.Entries();
  }

 private:
  UserAuthenticator* m_authenticator;
  mutable std::mutex m_mutex;
  BoundedRecord<UploadTask> m_uploads{256};
};
