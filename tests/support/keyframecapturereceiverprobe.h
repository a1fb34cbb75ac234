#pragma once
// Test access to the video sink's counters, its output name and sample
// rate, the bytes it holds back, and the clock its bounded waits read.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "keyframes/keyframecapturereceiver.h"

class KeyFrameCaptureReceiverProbe {
 public:
  static const std::string& FileName(const KeyFrameCaptureReceiver& r) { return r.m_fileName; }
  static int SampleRate(const KeyFrameCaptureReceiver& r) { return r.m_audioSampleRate; }
  static glm::ivec2 EncodedSize(const KeyFrameCaptureReceiver& r) { return r.m_encodedSize; }
  static int FramesPushed(const KeyFrameCaptureReceiver& r) { return r.m_framesPushed; }
  static int FramesSkipped(const KeyFrameCaptureReceiver& r) { return r.m_framesSkipped; }
  static std::int64_t SamplesEncoded(const KeyFrameCaptureReceiver& r) { return r.m_samplesEncoded; }
  static int CarryOverLength(const KeyFrameCaptureReceiver& r) { return r.m_carryOverLength; }
  // Seconds of capture after which the receiver reports done.
  static float EndTime(const KeyFrameCaptureReceiver& r) { return r.m_endTime; }
  static bool Failed(const KeyFrameCaptureReceiver& r) { return r.m_failed; }
  static bool HasAudioTimeStamp(const KeyFrameCaptureReceiver& r) { return r.m_hasAudioTimeStamp; }
  static std::int64_t LastAudioTimeStamp(const KeyFrameCaptureReceiver& r) { return r.m_lastAudioTimeStamp; }
  // A packet in the audio encoder's time base, written as the encoder's own.
  static void WriteAudioPacket(KeyFrameCaptureReceiver& r, AVPacket* packet) {
    r.WritePacket(packet, r.m_audioEncoder, r.m_audio_avstream, true);
  }
  static void SetClock(KeyFrameCaptureReceiver& r, std::function<double()> clock) { r.m_clock = std::move(clock); }
};
