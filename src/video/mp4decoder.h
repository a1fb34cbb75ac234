#pragma once
// The video decoder as far as the shell asks of it today.
#include <string>
#include <vector>

#include "misc/boundedrecord.h"
#include "misc/coretrace.h"
#include "misc/logging.h"

class Core;

class MP4Decoder {
 public:
  explicit MP4Decoder(Core* core) : m_core(core) {
    ShellTrace::Add("MP4Decoder");
  }
  ~MP4Decoder() {
    ShellTrace::Add("~MP4Decoder");
  }
  MP4Decoder(const MP4Decoder&) = delete;
  MP4Decoder& operator=(const MP4Decoder&) = delete;

  void Update(double /*dt*/) { ShellTrace::Add("MP4Decoder::Update"); }
  // Playback of the loaded video; until decoding exists only the state.
  bool GetIsPlaying() const { return m_playing; }
  void Play() {
    ShellTrace::Add("MP4Decoder::Play");
    m_calls.Add("Play");
    m_playing = true;
  }
  void Stop() {
    ShellTrace::Add("MP4Decoder::Stop");
    m_playing = false;
  }
  // Stand-in until the video subsystem decodes: opening records the path
  // and answers what a test set (true unless told otherwise; a refusal is
  // the decoder's own log line); closing stops playback and is recorded.
  bool Open(const std::string& path) {
    m_calls.Add("Open(" + path + ")");
    m_playing = false;
    if (!openResult) Print(2, "The video \"%s\" could not be opened", path.c_str());
    return openResult;
  }
  void Close() {
    m_calls.Add("Close");
    m_playing = false;
  }
  // "Open(<path>)", "Play", "Close", oldest first.
  const std::vector<std::string>& GetCalls() const { return m_calls.Entries(); }
  void ClearCalls() { m_calls.Clear(); }
  bool openResult = true;
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  bool m_playing = false;
  BoundedRecord<std::string> m_calls{64};
};
