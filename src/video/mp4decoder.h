#pragma once
// A video clip on the room's display: the supplemental video of a slide or a
// narration, or an animated GIF. A decode thread of the decoder's own turns
// the clip into a short queue of RGBA pictures (fitted into a 4:3 frame,
// centred, bordered in transparent black, bottom row first as rasters are)
// and a queue of signed 16-bit sound blocks; once per frame Update shows the
// picture that is due and hands the due sound to an OpenAL source. The clock
// runs while the clip plays, and also while a narration records or plays,
// so that a clip inside a narration keeps its pace.
//
// Memory is bounded twice over: by the picture count (a second and a half
// of pictures, or 90) and by bytes (256 MB of pictures); sound is decoded
// at most two seconds ahead of the clock.
//
// Lock order: the file lock, then the queue lock. The decode thread only
// tries the file lock (a pass at a time), and Update only tries the queue
// lock, so neither the frame thread nor the decode thread ever waits on
// the other for long.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audioplayer.h"
#include "foundation/voxels/raster/raster.h"
#include "misc/vfexport.h"

class Core;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct SwrContext;
struct SwsContext;

class VOXMIRA_API MP4Decoder {
 public:
  // One queued picture: RGBA8, its best-effort time stamp and duration in
  // the video stream's time base.
  struct VideoFrame {
    Raster raster;
    std::int64_t timestamp = 0;
    std::int64_t duration = 0;
  };

  // The output frame's shape: the picture fitted into 4:3, offsets zero or
  // negative (where the picture starts inside the output, negated).
  struct Geometry {
    int outputWidth = 0;
    int outputHeight = 0;
    int verticalOffset = 0;
    int horizontalOffset = 0;
  };
  static Geometry FitGeometry(int width, int height);
  // The most pictures decoded ahead for an average rate num/den.
  static int QueueLimitFor(int rateNumerator, int rateDenominator);

  static constexpr float k_targetAspect = 4.0f / 3.0f;
  // Above this on a side a clip is refused: no display takes it, and its
  // pictures would be gigabytes.
  static constexpr int k_largestSide = 8192;
  // The most picture bytes queued ahead, whatever the count limit says.
  static constexpr std::size_t k_queueBytes = std::size_t{256} << 20;
  // Sound is decoded no further ahead of the clock than this.
  static constexpr double k_soundAheadSeconds = 2.0;
  static constexpr float k_promptSeconds = 5.0f;

  explicit MP4Decoder(Core* core);
  ~MP4Decoder();
  MP4Decoder(const MP4Decoder&) = delete;
  MP4Decoder& operator=(const MP4Decoder&) = delete;

  // True when the clip's video opened; it is then shown paused at its
  // first picture. Each refusal is a line and a five-second prompt.
  bool Open(const char* path);
  void Close();
  bool Play();
  bool Stop();
  void Update(double dt);
  bool IsOpen() const { return m_open.load(); }
  bool GetIsPlaying() const { return m_playing.load(); }
  // The first picture of the clip's last video stream, at its own size; an
  // empty raster on any failure. Leaves the playing clip alone.
  Raster GetThumbnail(const char* path) const;

  Core* GetCore() const { return m_core; }

 private:
  friend class MP4DecoderProbe;

  struct Demuxer;
  void DecodeLoop();
  void DecodeToQueues();
  bool QueueFull() const;
  void Rewind();
  void DrainVideo();
  bool QueueAudioFrame(const AVFrame* frame);
  Raster FrameToRaster(const AVFrame* frame);
  void AppendPicture(const AVFrame* frame);
  bool PickFrame(double position, VideoFrame& shown);
  void Refuse(const std::string& line, const std::string& prompt);
  void CloseLocked();
  void Show(const Raster& picture) const;

  Core* m_core;
  std::deque<VideoFrame> m_pictures;
  std::deque<AudioFrame> m_sound;
  Geometry m_geometry;
  int m_videoWidth = 0;
  int m_videoHeight = 0;
  int m_queueLimit = 90;
  std::atomic<double> m_position{0.0};

  AVFormatContext* m_demuxer = nullptr;
  AVCodecContext* m_audioDecoder = nullptr;
  AVCodecContext* m_videoDecoder = nullptr;
  SwsContext* m_scaler = nullptr;
  std::vector<std::uint8_t> m_scratch;
  AVFrame* m_spare = nullptr;
  SwrContext* m_resampler = nullptr;
  int m_audioStream = -1;
  int m_videoStream = -1;
  int m_soundChannels = 0;
  int m_sampleRate = 0;
  double m_videoTimeBase = 0.0;
  double m_audioTimeBase = 0.0;
  // One picture's length in the video time base, for streams that carry
  // no time stamps or durations.
  std::int64_t m_frameInterval = 1;
  std::int64_t m_picturesDecoded = 0;
  bool m_isGif = false;
  bool m_drained = false;

  std::atomic<bool> m_open{false};
  std::atomic<bool> m_playing{false};
  std::atomic<bool> m_running{true};
  std::atomic<bool> m_endReached{false};
  std::atomic<bool> m_endOfFile{false};
  // The paused first picture goes to the display once, not every frame.
  std::atomic<bool> m_firstShown{false};

  // Guarded by the queue lock.
  std::int64_t m_decodedDuration = 0;
  std::size_t m_pictureBytes = 0;
  std::atomic<std::size_t> m_queuedPictures{0};

  std::shared_ptr<StreamingSource> m_source;
  std::thread m_thread;
  mutable std::mutex m_queueMutex;
  std::mutex m_fileMutex;
};
