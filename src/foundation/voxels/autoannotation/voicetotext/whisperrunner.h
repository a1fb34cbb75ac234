#pragma once
// Stand-in: the speech-to-text runner of the automated analyses will replace it.
// The speech-to-text runner as far as the shell asks of it today. In torch
// mode the real runner posts a background task that loops until the stop flag
// is set; the stand-in records that it would and starts no thread.
#include <atomic>

#include "foundation/voxels/octree/voxelhost.h"
#include "misc/coretrace.h"

class Core;

class WhisperRunner {
 public:
  explicit WhisperRunner(Core* core) : m_core(core) {
    ShellTrace::Add("WhisperRunner");
    const VoxelHost* host = VoxelHost::Of(core);
    if (host != nullptr && host->PythonModelsOn()) ShellTrace::Add("WhisperRunner::StartBackgroundTask");
  }
  ~WhisperRunner() {
    ShellTrace::Add("~WhisperRunner");
  }
  WhisperRunner(const WhisperRunner&) = delete;
  WhisperRunner& operator=(const WhisperRunner&) = delete;

  void Stop() {
    ShellTrace::Add("WhisperRunner::Stop");
    m_stop.store(true);
  }
  bool IsStopping() const { return m_stop.load(); }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  std::atomic<bool> m_stop{false};
};
