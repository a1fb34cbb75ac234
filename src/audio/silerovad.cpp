/*
 * Turns a stream of microphone blocks into a yes or no about speech, by way of a WAV clip on disk
 * and calls into Python. The constructor queues the import, whose finishing callback runs
 * LoadModel; until that succeeds, DetectSpeech only trims its backlog. From then on a due
 * DetectSpeech writes the collected blocks, clears them and has Python read the clip back, all
 * before it returns. Loader carries the module from the worker to the detector, and its mutex
 * guards both the module's handover and the owner pointer.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "audio/silerovad.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "misc/clock.h"
#include "misc/logging.h"
#include "pythonengine/pythonengine.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

constexpr int k_programData = 5;

double& LastDetectionTime() {
  static double last = 0.0;
  return last;
}

}  // namespace

// What the import task and the detector share: the module the worker
// imported, and whether the detector still waits for it.
struct SileroVAD::Loader {
  std::mutex lock;
  SileroVAD* owner = nullptr;
  PyObject* module = nullptr;
};

SileroVAD::SileroVAD() : m_loader(std::make_shared<Loader>()) {
  SetOutputPath(k_clipPath, k_programData);
  m_loader->owner = this;
  // The task captures this shared pointer and not the detector, so Loader outlives whichever of
  // the two ends first.
  std::shared_ptr<Loader> loader = m_loader;
  TaskManager::GetInstance()->AddTask(new Task([loader](Task::Callback& done) {
    // Without a running interpreter the module stays null, which LoadModel treats like a failed
    // import.
    if (IsPythonRunning()) {
      PythonLock hold;
      const std::int64_t start = GetTimeMilliseconds();
      PyObject* module = PyImport_ImportModule("silero_vad");
      Print(0, "SileroVAD Import Time: %d", static_cast<int>(GetTimeMilliseconds() - start));
      if (module == nullptr) PrintPythonError();
      std::lock_guard<std::mutex> guard(loader->lock);
      loader->module = module;
    }
    done = [loader] {
      SileroVAD* owner = nullptr;
      {
        std::lock_guard<std::mutex> guard(loader->lock);
        // Copied out so that the lock is released before LoadModel, which takes the same
        // non-recursive mutex and would otherwise deadlock.
        owner = loader->owner;
      }
      if (owner != nullptr) {
        owner->LoadModel();
        return;
      }
      // The detector went first: the module is nobody's now.
      if (loader->module != nullptr && IsPythonRunning()) {
        PythonLock hold;
        Py_DECREF(loader->module);
      }
      loader->module = nullptr;
    };
  }));
}

SileroVAD::~SileroVAD() {
  {
    std::lock_guard<std::mutex> guard(m_loader->lock);
    // Tells a callback still to come that it must release the module itself instead of calling
    // LoadModel.
    m_loader->owner = nullptr;
  }
  if ((m_model != nullptr || m_module != nullptr) && IsPythonRunning()) {
    PythonLock hold;
    Py_XDECREF(m_model);
    Py_XDECREF(m_module);
  }
  m_model = nullptr;
  m_module = nullptr;
}

double SileroVAD::GetLastDetectionTime() { return LastDetectionTime(); }
void SileroVAD::SetLastDetectionTime(double seconds) { LastDetectionTime() = seconds; }

std::size_t SileroVAD::IntervalBlocks() {
  const double rate = static_cast<double>(s_voiceSampleRate.load());
  // Rounded up to whole blocks: at 48000 Hz, 0.3 * 48000 / 1354 is about 10.6, so 11 blocks.
  return static_cast<std::size_t>(std::ceil(k_detectionInterval * rate / (k_blockBytes / 2)));
}

void SileroVAD::Fail(const char* what) {
  m_failed = true;
  m_loading = false;
  m_voiceDetected = false;
  Print(2, "SileroVAD: %s; voice detection is off.", what);
  Clear();
}

void SileroVAD::LoadModel() {
  {
    std::lock_guard<std::mutex> guard(m_loader->lock);
    m_module = m_loader->module;
    // The reference moves to m_module, so the destructor is the one place that releases it.
    m_loader->module = nullptr;
  }
  if (m_module == nullptr) {
    Fail("the Python module \"silero_vad\" could not be imported");
    return;
  }
  const std::int64_t start = GetTimeMilliseconds();
  {
    PythonLock hold;
    PyObject* load = PyObject_GetAttrString(m_module, "load_silero_vad");
    if (load != nullptr) {
      m_model = PyObject_CallNoArgs(load);
      Py_DECREF(load);
    }
    if (m_model == nullptr) PrintPythonError();
  }
  if (m_model == nullptr) {
    Fail("\"silero_vad.load_silero_vad\" gave no model");
    return;
  }
  m_loading = false;
  Print(0, "SileroVAD Load Model Time: %d", static_cast<int>(GetTimeMilliseconds() - start));
}

void SileroVAD::DetectSpeech(const std::int16_t* block, float time) {
  if (m_failed) {
    m_voiceDetected = false;
    return;
  }
  AddBuffer(block, k_blockBytes);
  // Blocks between detections stay queued: after a detection at 10.0, one at 10.25 is only stored,
  // and one at 10.5 triggers the next.
  if (m_busy || static_cast<double>(time) - LastDetectionTime() < k_detectionInterval) {
    if (m_loading) KeepNewest(IntervalBlocks());
    return;
  }
  LastDetectionTime() = time;
  if (m_loading) {
    m_voiceDetected = false;
    KeepNewest(IntervalBlocks());
    return;
  }
  m_busy = true;
  Write();
  // Each clip thus holds only the audio since the previous detection.
  Clear();
  const std::string path =
      VF::FileSystem::GetAbsolutePath(GetOutputPath(), static_cast<VF::Location::Type>(k_programData)).string();
  bool detected = false;
  bool failed = false;
  {
    PythonLock hold;
    PyObject* model = m_model;
    PyObject* module = m_module;
    Py_INCREF(model);
    Py_INCREF(module);
    PyObject* audio = PyObject_CallMethod(module, "read_audio", "s", path.c_str());
    if (audio == nullptr || audio == Py_None) {
      failed = true;
      // A None result sets no Python error, so it gets its own message.
      if (PyErr_Occurred() != nullptr) {
        PrintPythonError();
      } else {
        Print(2, "SileroVAD: \"silero_vad.read_audio\" read nothing from %s", path.c_str());
      }
    } else {
      PyObject* find = PyObject_GetAttrString(module, "get_speech_timestamps");
      // Each step runs only if the one before gave an object, so the first failure leaves spans
      // null and its Python error set for the single check below.
      PyObject* arguments = find != nullptr ? PyTuple_Pack(2, audio, model) : nullptr;
      PyObject* keywords = arguments != nullptr ? Py_BuildValue("{s:i}", "min_speech_duration_ms", 50) : nullptr;
      PyObject* spans = keywords != nullptr ? PyObject_Call(find, arguments, keywords) : nullptr;
      if (spans == nullptr) {
        failed = true;
        PrintPythonError();
      } else {
        // The call gives a list with one entry per stretch of speech; an empty list means silence.
        detected = PyList_Check(spans) && PyList_Size(spans) > 0;
      }
      Py_XDECREF(spans);
      Py_XDECREF(keywords);
      Py_XDECREF(arguments);
      Py_XDECREF(find);
    }
    Py_XDECREF(audio);
    Py_DECREF(module);
    Py_DECREF(model);
  }
  (void)failed;
  m_voiceDetected = detected;
  m_busy = false;
}
