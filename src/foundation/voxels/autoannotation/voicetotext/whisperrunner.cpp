/*
 * Passes one recording at a time from a calling thread to a worker thread that holds a Python
 * speech model, and hands the text back. The constructor starts the worker only if the host has
 * Python models on; WorkerLoop loads the model and then serves requests until Stop. WriteWaveFile
 * takes the request slot, has the host write the audio, sets m_pending and sleeps on m_wake until
 * the worker has stored m_transcription and cleared the flag. The Python objects are used only
 * under PythonLock. TranscribeFile goes round all this and runs a separate script.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "foundation/voxels/autoannotation/voicetotext/whisperrunner.h"

#include <filesystem>

#include "foundation/voxels/octree/voxelhost.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "pythonengine/pythonengine.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

constexpr const char* k_sourceTag = "foundation\\voxels\\autoannotation\\voicetotext\\whisperrunner";

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

WhisperRunner::WhisperRunner(Core* core) : m_core(core) {
  ShellTrace::Add("WhisperRunner");
  const VoxelHost* host = VoxelHost::Of(core);
  if (host != nullptr && host->PythonModelsOn()) {
    ShellTrace::Add("WhisperRunner::StartBackgroundTask");
    // Set before the thread exists: set afterwards, it could overwrite the false of a worker that
    // had already ended, and callers would wait for nobody.
    m_workerRunning = true;
    m_worker = std::thread([this] { WorkerLoop(); });
  }
}

WhisperRunner::~WhisperRunner() {
  Stop();
  ShellTrace::Add("~WhisperRunner");
}

void WhisperRunner::Stop() {
  // The exchange lets only the first call add the trace entry, since the destructor calls Stop
  // again.
  if (!m_stop.exchange(true)) ShellTrace::Add("WhisperRunner::Stop");
  {
    // Taking the mutex for a moment closes a gap: a worker that has just tested m_stop but is not
    // yet asleep would otherwise miss the notification.
    std::lock_guard<std::mutex> lock(m_wakeMutex);
  }
  m_wake.notify_all();
  // A second call finds the thread no longer joinable, and the id check keeps the worker from
  // joining itself.
  if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
}

void WhisperRunner::WorkerLoop() {
  const auto loadStart = std::chrono::steady_clock::now();
  if (IsPythonRunning()) {
    PythonLock lock;
    m_whisperModule = PyImport_ImportModule("whisper");
    if (m_whisperModule != nullptr) {
      const std::string modelFolder =
          VF::FileSystem::GetAbsolutePath("python/whisperRunner", VF::Location::ProgramFiles).string();
      PyObject* load = PyObject_GetAttrString(m_whisperModule, "load_model");
      PyObject* arguments = Py_BuildValue("(s)", "base.en");
      PyObject* options = Py_BuildValue("{s:s}", "download_root", modelFolder.c_str());
      if (load != nullptr && arguments != nullptr && options != nullptr)
        m_model = PyObject_Call(load, arguments, options);
      Py_XDECREF(load);
      Py_XDECREF(arguments);
      Py_XDECREF(options);
    }
    if (PyErr_Occurred() != nullptr) PrintPythonError();
  } else {
    Print(2, "Speech-to-text: the embedded Python interpreter is not running");
  }
  Print(0, "Whisper Loading Time: %d", static_cast<int>(MillisecondsSince(loadStart)));
  // Cleared after a failed load too. Requests are then accepted, and Transcribe answers them with
  // an empty text because m_model is null.
  m_loading = false;
  while (!m_stop.load()) {
    if (m_pending.load()) {
      const std::string recording =
          VF::FileSystem::GetAbsolutePath("whisperInput/" + m_inputName + ".wav", VF::Location::ProgramData).string();
      const auto start = std::chrono::steady_clock::now();
      std::string text;
      if (IsPythonRunning()) {
        PythonLock lock;
        text = Transcribe(recording);
      }
      Print(0, "Transcribed '%s' in %f seconds", text.c_str(), MillisecondsSince(start) * 0.001);
      // Stored before m_pending is cleared, since the caller reads the text as soon as it sees the
      // flag down.
      m_transcription = text;
      {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_pending = false;
      }
      m_wake.notify_all();
    } else {
      std::unique_lock<std::mutex> lock(m_wakeMutex);
      m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stop.load() || m_pending.load(); });
    }
  }
  // Dropping references needs a live interpreter and its lock; without one the pointers are left
  // alone.
  if (IsPythonRunning()) {
    PythonLock lock;
    Py_CLEAR(m_model);
    Py_CLEAR(m_whisperModule);
  }
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    // Releases a caller whose request was still pending when the loop ended.
    m_workerRunning = false;
  }
  m_wake.notify_all();
}

std::string WhisperRunner::Transcribe(const std::string& recording) {
  if (m_model == nullptr || m_whisperModule == nullptr) {
    Print(2, "Speech-to-text: the whisper model is not loaded");
    return std::string();
  }
  std::string text;
  // Each step runs only if the one before gave an object, so a failure falls through to the
  // releases below, which accept null.
  PyObject* audio = PyObject_CallMethod(m_whisperModule, "load_audio", "s", recording.c_str());
  PyObject* transcribe = audio != nullptr ? PyObject_GetAttrString(m_model, "transcribe") : nullptr;
  PyObject* arguments = transcribe != nullptr ? PyTuple_Pack(1, audio) : nullptr;
  PyObject* options = arguments != nullptr ? PyDict_New() : nullptr;
  PyObject* result = options != nullptr ? PyObject_Call(transcribe, arguments, options) : nullptr;
  if (result != nullptr) {
    // A borrowed reference, valid only while result lives: the text is copied out before result is
    // released, and entry itself is not.
    PyObject* entry = PyDict_Check(result) ? PyDict_GetItemString(result, "text") : nullptr;
    if (entry != nullptr && PyUnicode_Check(entry)) {
      text = PythonTextToUtf8(entry);
    } else {
      Print(2, "Speech-to-text: the transcription of %s holds no text", recording.c_str());
    }
  }
  Py_XDECREF(result);
  Py_XDECREF(options);
  Py_XDECREF(arguments);
  Py_XDECREF(transcribe);
  Py_XDECREF(audio);
  if (PyErr_Occurred() != nullptr) {
    PrintPythonError();
    text.clear();
  }
  return text;
}

std::string WhisperRunner::WriteWaveFile(const std::string& name, bool wait) {
  {
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_writes.Add(WriteCall{name, wait, std::this_thread::get_id()});
  }
  ShellTrace::Add("WhisperRunner::WriteWaveFile(" + name + "," + (wait ? "1" : "0") + ")");
  if ((m_pending.load() && !wait) || m_loading.load() || m_stop.load()) return std::string();
  if (!TakeRequestSlot(wait)) return std::string();
  // Gives the slot back on every return below. Declared before the wake lock, it is destroyed
  // after it, so m_wakeMutex is already free when the next caller gets the slot.
  struct SlotGuard {
    WhisperRunner* runner;
    ~SlotGuard() { runner->GiveBackRequestSlot(); }
  } slot{this};
  // Checked again because waiting for the slot can take up to 5100 ms, in which the worker may
  // have ended.
  if (m_stop.load() || !m_workerRunning.load()) return std::string();
  VoxelHost* host = VoxelHost::Of(m_core);
  if (host == nullptr || !host->WriteRecordedAudio()) {
    Print(2, "Failed to write wave file for whisper inference");
    PrintFunc("File:%s\nline:%d\n", k_sourceTag, __LINE__);
    return std::string();
  }
  std::unique_lock<std::mutex> lock(m_wakeMutex);
  // The name and the audio file come before the flag: the worker uses both once it sees m_pending,
  // without taking m_wakeMutex first.
  m_inputName = name;
  m_pending = true;
  m_wake.notify_all();
  const bool answered = m_wake.wait_for(lock, k_transcriptionLimit, [this] {
    return !m_pending.load() || !m_workerRunning.load();
  });
  // Still pending means either the time limit, which is logged, or a worker that ended, which
  // returns "" silently.
  if (m_pending.load()) {
    if (!answered) Print(2, "Speech-to-text: no transcription of %s within %lld seconds", name.c_str(),
                         static_cast<long long>(k_transcriptionLimit.count()));
    return std::string();
  }
  return m_transcription;
}

bool WhisperRunner::TakeRequestSlot(bool wait) {
  std::unique_lock<std::mutex> lock(m_requestMutex);
  if (wait && !m_requestFree.wait_for(lock, k_busyWait, [this] { return !m_requestBusy; })) return false;
  // Reached with the slot taken only when wait is false, as a successful wait returns with the
  // slot free and the mutex held.
  if (m_requestBusy) return false;
  m_requestBusy = true;
  return true;
}

void WhisperRunner::GiveBackRequestSlot() {
  {
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_requestBusy = false;
  }
  m_requestFree.notify_all();
}

// Uses neither the worker, its loaded model nor the request slot, so it does not depend on a
// worker having been started.
bool WhisperRunner::TranscribeFile(const std::string& inputPath, const std::string& outputPath,
                                   const std::string& model) {
  const std::vector<std::string> arguments{GetPythonScriptPath("whisperRunner", "whisperRunner.py").string(),
                                           "--inputPath", inputPath, "--outputPath", outputPath, "--model", model};
  return RunPythonScriptFile("whisperRunner", "whisperRunner.py", arguments);
}

std::vector<WhisperRunner::WriteCall> WhisperRunner::GetWriteCalls() const {
  std::lock_guard<std::mutex> lock(m_recordMutex);
  return m_writes.Entries();
}

void WhisperRunner::ClearWriteCalls() {
  std::lock_guard<std::mutex> lock(m_recordMutex);
  m_writes.Clear();
}
