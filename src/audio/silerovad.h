#pragma once
// SileroVAD: whether the user is speaking into the microphone. The audio
// scene hands it every captured voice block; it keeps them as a WAV clip
// and, at most every 0.3 s of scene time, writes the clip to
// "whisperInput/VAD.wav" of program data and asks the Python module
// "silero_vad" of the embedded interpreter for the speech in it.
//
// The module is imported by a task-manager worker; the model is loaded on
// the frame thread when the task manager hands the task back. Everything
// else runs on the frame thread and takes the interpreter lock for its
// Python calls. A module that does not import, a model that does not load
// or a call that fails gives "no voice", logs the Python error once and
// keeps no blocks; while the model loads only the newest 0.3 s are kept,
// so a model that never comes does not grow the clip without end.
#include <cstdint>
#include <memory>

#include "audio/wavewriter.h"
#include "misc/vfexport.h"

struct _object;
using PyObject = _object;

class VOXMIRA_API SileroVAD : public WaveWriter {
 public:
  // Seconds of scene time between two detections.
  static constexpr double k_detectionInterval = 0.3;
  static constexpr const char* k_clipPath = "whisperInput/VAD";

  SileroVAD();
  ~SileroVAD();
  SileroVAD(const SileroVAD&) = delete;
  SileroVAD& operator=(const SileroVAD&) = delete;

  // One captured block of 1354 samples at the scene's running time.
  void DetectSpeech(const std::int16_t* block, float time);
  bool GetIsVoiceDetected() const { return m_voiceDetected; }
  // The model is not there yet (and has not failed).
  bool GetIsLoading() const { return m_loading; }
  // The module or its model could not be had: the detector answers false.
  bool GetHasFailed() const { return m_failed; }

  // The time of the last detection, shared by every detector of the
  // process; tests put it back between detectors.
  static double GetLastDetectionTime();
  static void SetLastDetectionTime(double seconds);

  struct Loader;

 private:
  // On the frame thread, when the import's task is handed back.
  void LoadModel();
  // One failure: the Python error logged once, no blocks kept.
  void Fail(const char* what);
  // Blocks that make up k_detectionInterval at the voice rate.
  static std::size_t IntervalBlocks();

  PyObject* m_module = nullptr;
  PyObject* m_model = nullptr;
  bool m_loading = true;
  bool m_busy = false;
  bool m_voiceDetected = false;
  bool m_failed = false;
  // Shared with the import task: the detector may go before it ends.
  std::shared_ptr<Loader> m_loader;
};
