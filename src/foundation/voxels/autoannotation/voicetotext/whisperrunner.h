#pragma once
// WhisperRunner: turns short voice recordings into text with the speech
// recognition package "whisper" in the embedded interpreter. Core owns one.
// In torch mode a worker thread of the runner's own loads the "base.en"
// model once and then transcribes one request at a time; a caller records,
// asks and blocks until the text is there. Without torch mode no worker
// runs and every request is answered with "" at once.
//
// The worker is a thread of its own, not a task of the shared pool: it
// lives as long as the runner, and held for ever it would take a pool
// worker from the tasks that need one (the voice command's own request
// among them). Stop, or the destructor, ends and joins it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "misc/boundedrecord.h"
#include "misc/vfexport.h"

class Core;
struct _object;

class VOXMIRA_API WhisperRunner {
 public:
  // A caller that finds the runner busy and may wait gives up after this.
  static constexpr std::chrono::milliseconds k_busyWait{50 * 102};
  // The longest a transcription is waited for.
  static constexpr std::chrono::seconds k_transcriptionLimit{300};

  explicit WhisperRunner(Core* core);
  ~WhisperRunner();
  WhisperRunner(const WhisperRunner&) = delete;
  WhisperRunner& operator=(const WhisperRunner&) = delete;

  // Ends the worker and waits for it (a transcription in progress first
  // finishes its Python call). Callers still waiting get "".
  void Stop();
  bool IsStopping() const { return m_stop.load(); }

  // Writes the current recording through the room's WAV writer as
  // "whisperInput/<name>.wav" of the program-data folder and returns its
  // transcription; "" when the runner is loading or off, busy (at once
  // without `wait`, after k_busyWait with it), the recording could not be
  // written, the transcription failed or the worker stopped. Any thread
  // but the worker's; blocks until the text is there.
  std::string WriteWaveFile(const std::string& name, bool wait);

  // Transcribes a whole audio file with the batch script
  // "whisperRunner/whisperRunner.py" of the Python home; the script's
  // result.
  bool TranscribeFile(const std::string& inputPath, const std::string& outputPath,
                      const std::string& model = "medium.en");

  // True until the worker has loaded the model; stays true without one.
  bool IsLoading() const { return m_loading.load(); }
  Core* GetCore() const { return m_core; }

  // Each WriteWaveFile with its arguments and thread, for the shell's
  // tests of who asks from where.
  struct WriteCall {
    std::string name;
    bool wait = false;
    std::thread::id thread;
  };
  std::vector<WriteCall> GetWriteCalls() const;
  void ClearWriteCalls();

 private:
  void WorkerLoop();
  // Under the interpreter lock: the text of the recording, "" on failure.
  std::string Transcribe(const std::string& recording);

  Core* m_core;
  _object* m_whisperModule = nullptr;
  _object* m_model = nullptr;
  std::atomic<bool> m_stop{false};
  std::string m_inputName;
  std::string m_transcription;
  std::atomic<bool> m_pending{false};
  std::atomic<bool> m_loading{true};
  // Set while the worker loop runs: a waiting caller ends when it clears.
  std::atomic<bool> m_workerRunning{false};
  // One request at a time, from the recording to its text: the slot is
  // taken (at once, or within a wait) and given back. A flag under a plain
  // mutex rather than a timed mutex, whose timed lock the thread checker
  // does not see.
  bool TakeRequestSlot(bool wait);
  void GiveBackRequestSlot();
  std::mutex m_requestMutex;
  std::condition_variable m_requestFree;
  bool m_requestBusy = false;
  // Wakes the worker (a request, the stop) and the waiting caller (done).
  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  std::thread m_worker;
  mutable std::mutex m_recordMutex;
  BoundedRecord<WriteCall> m_writes;
};
