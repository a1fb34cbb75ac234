#pragma once
// The WAV writer as far as the shell and the voice commands ask of it
// today. Stand-in: audio and voice commands will replace it; the four
// operations of a voice command's recording are recorded and their state
// kept, no sample is captured.
#include <string>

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

  // Drops the captured samples.
  void Clear() { ShellTrace::Add("WaveWriter::Clear"); }
  void StartRecording() {
    m_recording = true;
    ShellTrace::Add("WaveWriter::StartRecording");
  }
  void StopRecording() {
    m_recording = false;
    ShellTrace::Add("WaveWriter::StopRecording");
  }
  // The file the samples go to: `path` with ".wav" in place of its
  // extension (appended when it has none), below file-system location
  // `location`.
  void SetOutputPath(const std::string& path, int location) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    m_outputPath = (hasExtension ? path.substr(0, dot) : path) + ".wav";
    m_location = location;
    ShellTrace::Add("WaveWriter::SetOutputPath(" + m_outputPath + "," + std::to_string(location) + ")");
  }
  bool IsRecording() const { return m_recording; }
  const std::string& GetOutputPath() const { return m_outputPath; }
  int GetLocation() const { return m_location; }

 private:
  bool m_recording = false;
  std::string m_outputPath;
  int m_location = 0;
};
