#pragma once
// Test access to the audio recorder's state and folder, which only a
// recording and its first dated folder set.
#include <string>

#include "audio/audiorecorder.h"

class AudioRecorderProbe {
 public:
  // A state as if a recording ran (1) or another value the recorder never
  // takes; no file is opened.
  static void SetState(AudioRecorder& recorder, int state) { recorder.m_recording = state; }
  static void SetSaveFolder(AudioRecorder& recorder, const std::string& folder) { recorder.m_saveFolder = folder; }
};
