#pragma once
// One audio file played through OpenAL at a chosen speed, in step with a
// narration's recorded states: a decode thread turns the file into blocks
// of 4800 samples through an FFmpeg filter chain that sets the tempo, and
// each block is released to the OpenAL source only when the playback clock
// reaches it. Every released block also goes to the capture manager (mixed
// down to mono), so that a video being captured carries the sound.
//
// The decode thread works in slices of a bounded number of packets and
// stops decoding ahead once the queue holds a minute past the clock, so a
// long track takes bounded memory and the frame thread never waits long
// for the file lock.
//
// A seek never waits for the decode thread: it empties the queue and
// moves the clock under the queue lock alone, and leaves the rewind to the
// decode thread's next slice. Blocks of a slice begun before the seek carry
// an older generation and are dropped.
//
// Lock order: the file lock, then the queue lock.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <glm/vec3.hpp>

#include "misc/vfexport.h"

struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
class Core;

// One decoded block: interleaved signed 16-bit samples.
struct AudioFrame {
  std::vector<std::uint8_t> buffer;
  std::int32_t size = 0;
  // The block's start on the chain's output timeline, in samples at the
  // decoder's rate counted from the start of the file.
  std::int64_t pts = 0;
  // The chain's best-effort time stamp of the block.
  std::int64_t time = 0;
};

// An OpenAL source with a pool of eight buffers, for the current context.
class VOXMIRA_API StreamingSource {
 public:
  static constexpr int k_buffers = 8;

  StreamingSource();
  ~StreamingSource();
  StreamingSource(const StreamingSource&) = delete;
  StreamingSource& operator=(const StreamingSource&) = delete;

  // Dropped when no buffer is free; a source that ran dry plays again.
  void QueueBuffer(const void* data, int bytes, int sampleRate, int format);
  // Buffers the source has played go back to the pool.
  void ReclaimProcessed();
  // At the point only with "useSpatialAudio"; else at the listener.
  void SetPosition(glm::vec3 position);
  void SetDirection(glm::vec3 direction);
  void SetGain(float gain);
  float GetGain() const;
  void Pause();
  void Play();
  unsigned GetSource() const { return m_source; }
  std::size_t GetFreeBufferCount() const { return m_freeBuffers.size(); }

 private:
  std::vector<unsigned> m_freeBuffers;
  unsigned m_buffers[k_buffers] = {};
  unsigned m_source = 0;
};

class VOXMIRA_API AudioPlayer {
 public:
  // Samples per channel of one block.
  static constexpr int k_blockSamples = 4800;
  // How far past the clock the queue is filled, seconds of output.
  static constexpr double k_decodeAheadSeconds = 60.0;
  // Packets decoded per hold of the file lock.
  static constexpr int k_packetsPerSlice = 16;

  explicit AudioPlayer(Core* core);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // Opens the file paused at 0; false, closed, when FFmpeg cannot open it.
  bool Open(const char* path);
  void Close();
  void Play();
  void Pause();
  bool IsOpen() const { return m_open.load(); }
  bool IsPlaying() const { return m_playing; }
  // From the start of the file again, keeping what ends at or after
  // `seconds`; false with nothing open or when the file cannot rewind.
  // The rewind itself is the decode thread's.
  bool Seek(double seconds);
  void SetSpeed(float speed);
  double GetSpeed() const { return m_speed.load(); }
  void SetVolume(float gain);
  int GetSampleRate() const;
  // A fresh source at gain 1 (for a new output context).
  void ResetSource();
  // Advances the clock by dt x speed and releases the blocks now due.
  void Update(double dt);

  // Seconds of the source file.
  double GetPosition() const { return m_position.load(); }
  std::size_t GetQueuedBlockCount() const;
  // Seconds of output decoded ahead of the clock.
  double GetQueuedSeconds() const;
  const StreamingSource* GetSource() const { return m_source.get(); }
  // How often the demuxer was rewound since construction (a seek's rewind
  // counts once the decode thread has done it).
  std::uint64_t GetRewindCount() const { return m_rewinds.load(); }
  // Blocks handed over so far since construction, mono, as the capture
  // manager got them.
  std::uint64_t GetReleasedBlockCount() const { return m_released; }

 private:
  void CreateFilterGraph();
  void FreeFilterGraph();
  // Under the file lock: the demuxer to the start and a new chain; false
  // when the demuxer cannot rewind.
  bool Rewind();
  // Empties the queue and starts a new generation, under the queue lock.
  void ClearQueue();
  void DecodeLoop();
  // Under the file lock: up to one slice of packets; false when there was
  // nothing to do (nothing open, at the end, or the queue full).
  bool DecodeSlice();
  void DrainSink();
  void HandOver(const AudioFrame& block);
  double QueuedSecondsLocked() const;

  Core* m_core;
  std::deque<AudioFrame> m_queue;
  std::atomic<double> m_position{0.0};
  std::atomic<double> m_speed{1.0};
  AVFormatContext* m_demuxer = nullptr;
  AVCodecContext* m_decoder = nullptr;
  AVFilterGraph* m_graph = nullptr;
  AVFilterContext* m_bufferSource = nullptr;
  AVFilterContext* m_bufferSink = nullptr;
  int m_audioStreamIndex = -1;
  // The decoder's rate and channel count, read once at opening: the frame
  // thread never reads the decoder while the decode thread uses it.
  int m_sampleRate = 0;
  int m_channels = 0;
  std::atomic<bool> m_open{false};
  bool m_playing = false;
  std::atomic<bool> m_running{true};
  // Under the file lock: the demuxer has read to its end.
  bool m_atEnd = false;
  // Under the file lock: samples per channel the chain gave since it was
  // built.
  std::int64_t m_samplesOut = 0;
  AVFrame* m_decoded = nullptr;
  AVFrame* m_filtered = nullptr;
  AVPacket* m_packet = nullptr;
  std::unique_ptr<StreamingSource> m_source;
  std::vector<std::int16_t> m_mono;
  std::uint64_t m_released = 0;
  std::atomic<std::uint64_t> m_rewinds{0};
  // Read once at opening: whether the demuxer can go back to the start.
  bool m_canRewind = false;
  // Under the queue lock: bumped whenever the queue is emptied.
  std::uint64_t m_generation = 0;
  // A seek waits for the decode thread's rewind.
  std::atomic<bool> m_rewindPending{false};
  // Under the file lock: the generation the running slice decodes for.
  std::uint64_t m_sliceGeneration = 0;
  mutable std::mutex m_queueLock;
  std::mutex m_fileLock;
  // Frame-thread calls waiting for the file lock.
  std::atomic<int> m_fileWaiters{0};
  std::thread m_decodeThread;
};
