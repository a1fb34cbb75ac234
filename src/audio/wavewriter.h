#pragma once
// The WAV writer as far as the shell asks of it today.
#include "misc/coretrace.h"

class WaveWriter {
 public:
  WaveWriter() {
    ShellTrace::Add("WaveWriter");
  }
  ~WaveWriter() {
    ShellTrace::Add("~WaveWriter");
  }
  WaveWriter(const WaveWriter&) = delete;
  WaveWriter& operator=(const WaveWriter&) = delete;
};
