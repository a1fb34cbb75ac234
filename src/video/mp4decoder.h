#pragma once
// The video decoder as far as the shell asks of it today.
#include "misc/coretrace.h"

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
    m_playing = true;
  }
  void Stop() {
    ShellTrace::Add("MP4Decoder::Stop");
    m_playing = false;
  }
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
  bool m_playing = false;
};
