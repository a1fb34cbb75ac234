#pragma once
// WaveWriter: collects voice blocks in memory and writes them in one go as
// a 16-bit mono PCM RIFF/WAVE file, the hand-over point between the
// microphone and the speech tools. While the recording flag is set the
// audio scene appends every captured block. Frame thread only.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "misc/coretrace.h"

class PresentationFile;

class WaveWriter {
 public:
  // One voice block: 1354 signed 16-bit samples.
  static constexpr std::size_t k_blockBytes = 2708;
  using Block = std::array<std::uint8_t, k_blockBytes>;
  // The rate voice is captured at; recordings take it when they start.
  static inline std::atomic<std::uint32_t> s_voiceSampleRate{48000};

  WaveWriter() { ShellTrace::Add("WaveWriter"); }
  ~WaveWriter() { ShellTrace::Add("~WaveWriter"); }
  WaveWriter(const WaveWriter&) = delete;
  WaveWriter& operator=(const WaveWriter&) = delete;

  // Drops the blocks.
  void Clear() {
    m_blocks.clear();
    ShellTrace::Add("WaveWriter::Clear");
  }
  void StartRecording() {
    m_recording = true;
    SetSampleRate(s_voiceSampleRate.load());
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
  // Appends one block of the first `bytes` bytes of `data` (at most one
  // block's worth; the rest of a short block is silence).
  void AddBuffer(const void* data, std::size_t bytes);
  // Drops the oldest blocks so that at most `count` stay.
  void KeepNewest(std::size_t count) {
    if (m_blocks.size() > count) m_blocks.erase(m_blocks.begin(), m_blocks.end() - static_cast<std::ptrdiff_t>(count));
  }
  // The header's rate (and twice it as the byte rate).
  void SetSampleRate(std::uint32_t rate) { m_sampleRate = rate; }

  // Writes the header and every block's samples to the output path; false
  // with a warning when there is no block or the file cannot be written.
  // The blocks stay.
  bool Write();

  // The narrators' voice of a presentation, for speech-to-text: the file
  // "WhisperInput/<title>.wav" in program data, through
  // WritePresentationVoice. A title that is not a plain file name is
  // refused (false, one error line).
  bool ExportNarrationAudioForTranscription(PresentationFile presentation);
  // Replaces the blocks with the voice items of user slot 0 of every
  // narration's packet stream, in list order, and writes them at 12000 Hz
  // to `path` below `location` (its extension kept). Every other item is
  // absorbed by a scratch world state. A record with an item type that has
  // no processor, or a voice item whose length is negative or runs past its
  // record, loses the rest of that record (one warning); a voice item
  // longer than one block keeps its first block (one warning).
  bool WritePresentationVoice(PresentationFile presentation, const std::string& path, int location);

  bool IsRecording() const { return m_recording; }
  const std::string& GetOutputPath() const { return m_outputPath; }
  int GetLocation() const { return m_location; }
  std::uint32_t GetSampleRate() const { return m_sampleRate; }
  std::size_t GetBlockCount() const { return m_blocks.size(); }

 private:
  bool m_recording = false;
  std::string m_outputPath;
  int m_location = 0;
  std::uint32_t m_sampleRate = 48000;
  std::vector<Block> m_blocks;
};
