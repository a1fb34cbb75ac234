#pragma once
// MP4DecoderProbe: what the video decoder's tests read of its queues, taken
// under the decoder's own queue lock, so that a test may look while the
// decode thread works.
#include <cstddef>
#include <mutex>

#include "video/mp4decoder.h"

class MP4DecoderProbe {
 public:
  static std::size_t Pictures(const MP4Decoder& decoder) {
    std::lock_guard<std::mutex> queue(decoder.m_queueMutex);
    return decoder.m_pictures.size();
  }
  // A copy of the queued picture at `index` (oldest first); empty past the end.
  static MP4Decoder::VideoFrame Picture(const MP4Decoder& decoder, std::size_t index) {
    std::lock_guard<std::mutex> queue(decoder.m_queueMutex);
    return index < decoder.m_pictures.size() ? decoder.m_pictures[index] : MP4Decoder::VideoFrame{};
  }
  static std::size_t SoundBlocks(const MP4Decoder& decoder) {
    std::lock_guard<std::mutex> queue(decoder.m_queueMutex);
    return decoder.m_sound.size();
  }
  // Seconds of the oldest and newest queued sound block; -1 when none.
  static double FirstSoundTime(const MP4Decoder& decoder) {
    std::lock_guard<std::mutex> queue(decoder.m_queueMutex);
    return decoder.m_sound.empty() ? -1.0 : static_cast<double>(decoder.m_sound.front().time) * decoder.m_audioTimeBase;
  }
  static double LastSoundTime(const MP4Decoder& decoder) {
    std::lock_guard<std::mutex> queue(decoder.m_queueMutex);
    return decoder.m_sound.empty() ? -1.0 : static_cast<double>(decoder.m_sound.back().time) * decoder.m_audioTimeBase;
  }
  static int SoundChannels(const MP4Decoder& decoder) { return decoder.m_soundChannels; }
  static MP4Decoder::Geometry Geometry(const MP4Decoder& decoder) { return decoder.m_geometry; }
  static int QueueLimit(const MP4Decoder& decoder) { return decoder.m_queueLimit; }
  static double Position(const MP4Decoder& decoder) { return decoder.m_position.load(); }
  static double VideoTimeBase(const MP4Decoder& decoder) { return decoder.m_videoTimeBase; }
  // A decoded picture queued as the decode thread queues one, between its
  // passes.
  static void AppendPicture(MP4Decoder& decoder, const AVFrame* frame) {
    std::lock_guard<std::mutex> file(decoder.m_fileMutex);
    decoder.AppendPicture(frame);
  }
  // One decode pass now, as the decode thread makes them, for tests that
  // step the decoder without waiting for its thread.
  static void DecodePass(MP4Decoder& decoder) {
    std::lock_guard<std::mutex> file(decoder.m_fileMutex);
    decoder.DecodeToQueues();
  }
};
