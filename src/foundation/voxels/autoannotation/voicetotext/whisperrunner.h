#pragma once
// Stand-in: the speech-to-text runner of the automated analyses will replace it.
// The speech-to-text runner as far as the shell asks of it today. In torch
// mode the real runner posts a background task that loops until the stop flag
// is set; the stand-in records that it would and starts no thread.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/voxels/octree/voxelhost.h"
#include "misc/boundedrecord.h"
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

  // Writes the captured audio to "whisperInput/<name>.wav", has it
  // transcribed and returns the text; empty when that failed. The stand-in
  // writes nothing and answers the transcript set below (empty until one
  // is set); each call is kept with its arguments and thread. Any thread.
  struct WriteCall {
    std::string name;
    bool wait = false;
    std::thread::id thread;
  };
  std::string WriteWaveFile(const std::string& name, bool wait) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writes.Add(WriteCall{name, wait, std::this_thread::get_id()});
    ShellTrace::Add("WhisperRunner::WriteWaveFile(" + name + "," + (wait ? "1" : "0") + ")");
    return m_transcript;
  }
  void SetTranscript(std::string transcript) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transcript = std::move(transcript);
  }
  std::vector<WriteCall> GetWriteCalls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes.Entries();
  }
  void ClearWriteCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writes.Clear();
  }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::string m_transcript;
  BoundedRecord<WriteCall> m_writes;
};
