#pragma once
// The video sink of the capture manager: pictures and the played sound are
// encoded into one MP4 file (H.264, or HEVC for the panoramic modes, with
// mono AAC) as they arrive, on the frame thread. Its frame counter is the
// clock of the whole capture. Releasing the last reference finishes the
// file. FFmpeg stays out of this header.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "capture/capturereciever.h"
#include "foundation/voxels/raster/raster.h"

class Core;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;

class KeyFrameCaptureReceiver : public CaptureReciever {
 public:
  // `outputName` is the path without ".mp4". Every failed step is reported
  // with one line naming the file; such a receiver is done at once and
  // ignores what it is handed.
  KeyFrameCaptureReceiver(const std::string& outputName, glm::ivec2 size, int audioSampleRate, int endTimeMs,
                          Core* core);
  ~KeyFrameCaptureReceiver() override;

  void Update(float dt) override;
  void PushFrame(Raster frame) override;
  // Signed 16-bit little-endian mono samples at the constructor's rate, of
  // any length: they are encoded frame by frame, the rest waits for the
  // next push.
  void PushAudioBuffer(const char* data, int bytes) override;
  bool IsFrameNeeded() override;
  bool IsDone() override;
  bool IsOffscreen() override { return true; }
  glm::ivec2 GetSize() override { return m_size; }
  bool IsAlphaNeeded() override { return false; }
  float GetNextFrameTime() override;
  void SetEndTime(int seconds) override;
  float GetFOV() override { return 75.0f; }
  // Why the receiver gave up (the reason of its logged line); empty while
  // it records.
  const std::string& GetFailure() const { return m_failure; }

  // How long the capture waits for one thing the scene still lacks before
  // it records on without it.
  static constexpr double k_maxWaitSeconds = 10.0;
  // An end time of this many seconds means no end.
  static constexpr float k_noEnd = 2147483648.0f;

 private:
  friend class KeyFrameCaptureReceiverProbe;

  // What a recording may wait for, each bounded on its own.
  enum Wait { MeshesLoading, NarratorAvatar, HighResolutionData, k_waitCount };
  struct BoundedWait {
    bool waiting = false;
    bool gaveUp = false;
    double since = 0.0;
  };

  bool Open(const std::string& outputName, int endTimeMs);
  bool OpenVideo(const std::string& mode, int frameRate);
  bool OpenAudio();
  bool Refuse(const std::string& reason);
  void MakeOutputFolders(const std::string& outputName) const;
  void EncodeAudioFrame(const std::uint8_t* samples, int count);
  // Sends one frame (null: the end) and writes every packet that comes out.
  void Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame, bool audio);
  void WritePacket(AVPacket* packet, AVCodecContext* encoder, AVStream* stream, bool audio);
  void Finish();
  void Release();
  // True while `missing` holds and its wait has not run out.
  bool Holds(Wait wait, bool missing, const char* what);
  bool SceneLacks(Wait wait) const;

  Core* m_core;
  AVFormatContext* m_avFormatContext = nullptr;
  AVStream* m_video_avstream = nullptr;
  AVStream* m_audio_avstream = nullptr;
  AVCodecContext* m_videoEncoder = nullptr;
  AVCodecContext* m_audioEncoder = nullptr;
  AVFrame* m_videoFrame = nullptr;
  AVFrame* m_audioFrame = nullptr;
  SwsContext* m_scaler = nullptr;
  SwrContext* m_resampler = nullptr;
  std::uint8_t* m_pictureBuffer = nullptr;
  glm::ivec2 m_size;
  // The size encoded: 4:2:0 needs even sides, so an odd one loses its last
  // column or row.
  glm::ivec2 m_encodedSize{0, 0};
  int m_audioSampleRate;
  int m_frameRate = 0;
  std::int32_t m_framesPushed = 0;
  std::int32_t m_framesSkipped = 0;
  std::int64_t m_samplesEncoded = 0;
  float m_endTime = k_noEnd;
  std::int64_t m_lastAudioTimeStamp = 0;
  bool m_hasAudioTimeStamp = false;
  std::vector<std::uint8_t> m_carryOver;
  std::uint16_t m_carryOverLength = 0;

  std::string m_fileName;
  bool m_failed = false;
  std::string m_failure;
  bool m_fileOpened = false;
  bool m_headerWritten = false;
  bool m_warnedOtherSize = false;
  bool m_warnedWrite = false;
  std::function<double()> m_clock;
  BoundedWait m_waits[k_waitCount];
};
