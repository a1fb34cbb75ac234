#pragma once
// The audio recorder as far as the shell asks of it today: built idle.
#include "misc/coretrace.h"

class AudioRecorder {
 public:
  AudioRecorder() {
    ShellTrace::Add("AudioRecorder");
  }
  ~AudioRecorder() {
    ShellTrace::Add("~AudioRecorder");
  }
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;
};
