#pragma once
// One queued transfer of the storage handler: a download of an object
// (named relative to the user's prefix) into a local file, or an upload of
// a local file to a full key.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "csharp/csharpcallback.h"
#include "platform/aws/transfermanager.h"

struct S3TransferTask {
  // A download's object name, or an upload's local file.
  std::filesystem::path sourcePath;
  // A download's local file, or an upload's key.
  std::filesystem::path destinationPath;
  std::function<std::shared_ptr<Aws::Transfer::TransferHandle>()> StartTransfer;
  CSharpCallback* transferStartedCallback = nullptr;
  CSharpCallback* transferCompletedCallback = nullptr;
  std::shared_ptr<Aws::Transfer::TransferHandle> transferHandle;
  bool isUpload = false;
  // Failed runs retried so far, and when the next may start.
  int retries = 0;
  std::chrono::steady_clock::time_point retryAt{};
};
