#include "audio/audioplayer.h"

#include <AL/al.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "audio/ffmpeglog.h"
#include "audio/ffmpegobjects.h"
#include "audio/mp3utils.h"
#include "audio/wavewriter.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "misc/logging.h"
#include "roommanager/roomcontenthost.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace {

constexpr const char* k_sourceName = "audioplayer.cpp";

void LogError(int line, const char* text) {
  Print(2, "%s", text);
  PrintFunc("File:%s\nline:%d\n", k_sourceName, line);
}

}  // namespace

// ---------------------------------------------------------------------------

StreamingSource::StreamingSource() {
  alGenSources(1, &m_source);
  alGenBuffers(k_buffers, m_buffers);
  m_freeBuffers.assign(m_buffers, m_buffers + k_buffers);
  alSourcef(m_source, AL_GAIN, 1.0f);
  alSourcef(m_source, AL_MAX_GAIN, 1.0f);
  alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
}

StreamingSource::~StreamingSource() {
  // Stopped first: OpenAL refuses to delete buffers still queued.
  alSourceStop(m_source);
  alSourcei(m_source, AL_BUFFER, 0);
  alDeleteSources(1, &m_source);
  alDeleteBuffers(k_buffers, m_buffers);
}

void StreamingSource::QueueBuffer(const void* data, int bytes, int sampleRate, int format) {
  if (m_freeBuffers.empty()) return;
  const ALuint buffer = m_freeBuffers.front();
  m_freeBuffers.erase(m_freeBuffers.begin());
  alBufferData(buffer, format, data, bytes, sampleRate);
  alSourceQueueBuffers(m_source, 1, &buffer);
  ALint state = 0;
  alGetSourcei(m_source, AL_SOURCE_STATE, &state);
  if (state != AL_PLAYING) alSourcePlay(m_source);
}

void StreamingSource::ReclaimProcessed() {
  alGetError();
  ALint processed = 0;
  alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
  if (alGetError() != AL_NO_ERROR || processed < 1) return;
  std::vector<ALuint> done(static_cast<std::size_t>(processed));
  alSourceUnqueueBuffers(m_source, processed, done.data());
  if (alGetError() != AL_NO_ERROR) return;
  m_freeBuffers.insert(m_freeBuffers.end(), done.begin(), done.end());
}

void StreamingSource::SetPosition(glm::vec3 position) {
  if (!ConfigManager::GetBoolVariable("useSpatialAudio")) position = glm::vec3(0.0f);
  alSource3f(m_source, AL_POSITION, position.x, position.y, position.z);
}

void StreamingSource::SetDirection(glm::vec3 direction) {
  alSource3f(m_source, AL_DIRECTION, direction.x, direction.y, direction.z);
}

void StreamingSource::SetGain(float gain) { alSourcef(m_source, AL_GAIN, gain); }

float StreamingSource::GetGain() const {
  ALfloat gain = 0.0f;
  alGetSourcef(m_source, AL_GAIN, &gain);
  return gain;
}

void StreamingSource::Pause() { alSourcePause(m_source); }
void StreamingSource::Play() { alSourcePlay(m_source); }

// ---------------------------------------------------------------------------

namespace {

// The file lock taken by the frame thread: the decode thread sees the
// waiter and leaves the lock to it between slices.
class FileHold {
 public:
  FileHold(std::mutex& lock, std::atomic<int>& waiters) : m_lock(lock), m_waiters(waiters) {
    m_waiters.fetch_add(1);
    m_lock.lock();
  }
  ~FileHold() {
    m_lock.unlock();
    m_waiters.fetch_sub(1);
  }
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;

 private:
  std::mutex& m_lock;
  std::atomic<int>& m_waiters;
};

}  // namespace

AudioPlayer::AudioPlayer(Core* core) : m_core(core) {
  AudioFiles::RouteFFmpegLogToEngineLog();
  m_decoded = av_frame_alloc();
  m_filtered = av_frame_alloc();
  m_packet = av_packet_alloc();
  m_source = std::make_unique<StreamingSource>();
  m_decodeThread = std::thread([this] { DecodeLoop(); });
}

AudioPlayer::~AudioPlayer() {
  Close();
  m_running.store(false);
  if (m_decodeThread.joinable()) m_decodeThread.join();
  av_frame_free(&m_decoded);
  av_frame_free(&m_filtered);
  av_packet_free(&m_packet);
}

bool AudioPlayer::Open(const char* path) {
  if (m_open.load()) Close();
  FileHold hold(m_fileLock, m_fileWaiters);
  m_playing = false;
  if (path == nullptr || !MP3Utils::OpenInputFile(path, m_demuxer, m_decoder)) return false;
  m_audioStreamIndex = MP3Utils::GetAudioStreamIndex(m_demuxer);
  // Tried here, where the demuxer stands at the start anyway: a seek later
  // answers from it without waiting for the decode thread.
  m_canRewind = av_seek_frame(m_demuxer, m_audioStreamIndex, 0, AVSEEK_FLAG_ANY) >= 0;
  m_sampleRate = m_decoder->sample_rate;
  m_channels = m_decoder->ch_layout.nb_channels == 1 ? 1 : 2;
  CreateFilterGraph();
  if (m_graph == nullptr) {
    MP3Utils::CloseInputFile(m_demuxer, m_decoder);
    m_audioStreamIndex = -1;
    Print(2, "Cannot play %s: its sound does not pass the tempo chain at speed %f.", path, m_speed.load());
    return false;
  }
  m_atEnd = false;
  m_samplesOut = 0;
  m_rewindPending.store(false);
  ClearQueue();
  ResetSource();
  m_position.store(0.0);
  m_open.store(true);
  return true;
}

void AudioPlayer::Close() {
  FileHold hold(m_fileLock, m_fileWaiters);
  if (m_open.load()) {
    MP3Utils::CloseInputFile(m_demuxer, m_decoder);
    FreeFilterGraph();
    m_audioStreamIndex = -1;
    m_open.store(false);
    m_playing = false;
  }
  ClearQueue();
}

void AudioPlayer::Play() {
  m_playing = true;
  m_source->Play();
}

void AudioPlayer::Pause() {
  m_playing = false;
  m_source->Pause();
}

bool AudioPlayer::Seek(double seconds) {
  if (!m_open.load()) {
    LogError(__LINE__, "Audio file must be open to seek");
    return false;
  }
  if (!m_canRewind) return false;
  {
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_queue.clear();
    ++m_generation;
    m_position.store(seconds);
    m_rewindPending.store(true);
  }
  ResetSource();
  return true;
}

void AudioPlayer::SetSpeed(float speed) {
  const double wanted = speed;
  if (wanted == m_speed.load()) return;
  const double position = m_position.load();
  if (!m_open.load()) {
    m_speed.store(wanted);
    LogError(__LINE__, "Audio file must be open to seek");
    return;
  }
  FileHold hold(m_fileLock, m_fileWaiters);
  // Stored under the file lock: the decode pass reads it for its drop test.
  m_speed.store(wanted);
  if (!Rewind()) return;
  // This rewind serves a seek still waiting as well.
  m_rewindPending.store(false);
  ClearQueue();
  m_position.store(position);
  ResetSource();
}

void AudioPlayer::SetVolume(float gain) { m_source->SetGain(gain); }

int AudioPlayer::GetSampleRate() const {
  return m_open.load() ? m_sampleRate : static_cast<int>(WaveWriter::s_voiceSampleRate.load());
}

void AudioPlayer::ResetSource() {
  m_source.reset();
  m_source = std::make_unique<StreamingSource>();
}

void AudioPlayer::Update(double dt) {
  if (!m_open.load()) return;
  m_source->ReclaimProcessed();
  if (!m_playing) return;
  std::lock_guard<std::mutex> hold(m_queueLock);
  const double speed = m_speed.load();
  const double position = m_position.load() + dt * speed;
  m_position.store(position);
  const int format = m_channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  while (!m_queue.empty()) {
    const AudioFrame& block = m_queue.front();
    if (static_cast<double>(block.pts) / m_sampleRate > position / speed) break;
    m_source->QueueBuffer(block.buffer.data(), block.size, m_sampleRate, format);
    HandOver(block);
    m_queue.pop_front();
  }
}

std::size_t AudioPlayer::GetQueuedBlockCount() const {
  std::lock_guard<std::mutex> hold(m_queueLock);
  return m_queue.size();
}

double AudioPlayer::GetQueuedSeconds() const {
  std::lock_guard<std::mutex> hold(m_queueLock);
  return QueuedSecondsLocked();
}

double AudioPlayer::QueuedSecondsLocked() const {
  if (m_queue.empty() || m_sampleRate <= 0) return 0.0;
  const AudioFrame& last = m_queue.back();
  const double end = static_cast<double>(last.pts + last.size / (2 * m_channels)) / m_sampleRate;
  return end - m_position.load() / m_speed.load();
}

void AudioPlayer::HandOver(const AudioFrame& block) {
  ++m_released;
  const RoomContentHost* host = RoomContentHost::Of(m_core);
  CaptureManager* capture = host != nullptr ? host->Capture() : nullptr;
  if (capture == nullptr) return;
  if (m_channels == 1) {
    capture->PushAudioBuffer(reinterpret_cast<const char*>(block.buffer.data()), block.size);
    return;
  }
  // A video's sound is mono: the two channels mixed, never interleaved
  // samples read as one channel.
  const std::size_t frames = static_cast<std::size_t>(block.size) / 4;
  m_mono.resize(frames);
  const auto* samples = reinterpret_cast<const std::int16_t*>(block.buffer.data());
  for (std::size_t i = 0; i < frames; ++i)
    m_mono[i] = static_cast<std::int16_t>((static_cast<int>(samples[2 * i]) + samples[2 * i + 1]) / 2);
  capture->PushAudioBuffer(reinterpret_cast<const char*>(m_mono.data()), static_cast<int>(frames * 2));
}

void AudioPlayer::ClearQueue() {
  std::lock_guard<std::mutex> hold(m_queueLock);
  m_queue.clear();
  ++m_generation;
}

void AudioPlayer::CreateFilterGraph() {
  FreeFilterGraph();
  // At speed 1 the tempo filter would only round the samples (its windows
  // overlap and add): it is left out, and the sound passes as it is.
  std::string filters;
  if (m_speed.load() != 1.0) {
    char tempo[64];
    std::snprintf(tempo, sizeof tempo, "atempo=%f,", m_speed.load());
    filters = tempo;
  }
  filters += "aformat=sample_fmts=s16:channel_layouts=mono|stereo,asetnsamples=n=4800:p=0";
  AVFilterContext* source = nullptr;
  AVCodecContext* decoders[1] = {m_decoder};
  if (!MP3Utils::CreateFilterGraph(m_graph, 1, &source, decoders, m_bufferSink, filters.c_str())) {
    m_graph = nullptr;
    m_bufferSink = nullptr;
    return;
  }
  m_bufferSource = source;
}

void AudioPlayer::FreeFilterGraph() {
  if (m_graph != nullptr) avfilter_graph_free(&m_graph);
  m_graph = nullptr;
  m_bufferSource = nullptr;
  m_bufferSink = nullptr;
}

bool AudioPlayer::Rewind() {
  m_rewinds.fetch_add(1);
  // The demuxer first: one that cannot rewind keeps decoding on the chain
  // and timeline it has, in step with the queue left as it was.
  if (av_seek_frame(m_demuxer, m_audioStreamIndex, 0, AVSEEK_FLAG_ANY) < 0) return false;
  // What the decoder still held belongs to the old place.
  avcodec_flush_buffers(m_decoder);
  CreateFilterGraph();
  m_samplesOut = 0;
  m_atEnd = false;
  return true;
}

void AudioPlayer::DecodeLoop() {
  while (m_running.load()) {
    bool worked = false;
    // A frame-thread call waiting for the lock goes first.
    if (m_fileWaiters.load() == 0 && m_fileLock.try_lock()) {
      worked = DecodeSlice();
      m_fileLock.unlock();
    }
    if (worked) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

bool AudioPlayer::DecodeSlice() {
  if (!m_open.load()) return false;
  bool rewind = false;
  {
    // Taken together: a seek bumps the generation and asks for its rewind
    // under this lock, so a later seek always shows as a new generation.
    std::lock_guard<std::mutex> hold(m_queueLock);
    rewind = m_rewindPending.exchange(false);
    m_sliceGeneration = m_generation;
  }
  if (rewind) {
    if (!Rewind()) {
      // Tried at opening; a demuxer that fails now has nothing more to give.
      LogError(__LINE__, "Error: the audio file could not go back to its start");
      m_atEnd = true;
    }
  }
  if (m_atEnd || m_graph == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(m_queueLock);
    if (QueuedSecondsLocked() >= k_decodeAheadSeconds) return false;
  }
  const AVStream* stream = m_demuxer->streams[m_audioStreamIndex];
  for (int read = 0; read < k_packetsPerSlice; ++read) {
    if (av_read_frame(m_demuxer, m_packet) < 0) {
      m_atEnd = true;
      break;
    }
    // Only the audio stream's packets: a cover picture is no sound.
    if (m_packet->stream_index != m_audioStreamIndex) {
      av_packet_unref(m_packet);
      continue;
    }
    const int sent = avcodec_send_packet(m_decoder, m_packet);
    av_packet_unref(m_packet);
    if (sent < 0) {
      LogError(__LINE__, "Error: Failed to send packet to decoder");
      break;
    }
    for (;;) {
      const int received = avcodec_receive_frame(m_decoder, m_decoded);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
      if (received < 0) {
        LogError(__LINE__, "Error: Failed to receive frame from decoder");
        break;
      }
      // The chain counts in samples at the decoder's rate.
      if (m_decoded->pts != AV_NOPTS_VALUE)
        m_decoded->pts = av_rescale_q(m_decoded->pts, stream->time_base, AVRational{1, m_sampleRate});
      if (av_buffersrc_add_frame(m_bufferSource, m_decoded) < 0) {
        av_frame_unref(m_decoded);
        LogError(__LINE__, "Error submitting the frame to the filtergraph:");
        continue;
      }
      DrainSink();
    }
  }
  return true;
}

void AudioPlayer::DrainSink() {
  const double keepFrom = m_position.load() / m_speed.load();
  while (av_buffersink_get_frame(m_bufferSink, m_filtered) >= 0) {
    const int channels = m_filtered->ch_layout.nb_channels;
    const int samples = m_filtered->nb_samples;
    const std::int64_t start = m_samplesOut;
    m_samplesOut += samples;
    const double end = static_cast<double>(m_samplesOut) / m_sampleRate;
    // A block that ends where the clock stands holds none of what is to come.
    if (end > keepFrom && channels == m_channels) {
      AudioFrame block;
      const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(m_filtered->format)) * channels * samples;
      block.buffer.assign(m_filtered->data[0], m_filtered->data[0] + bytes);
      block.size = bytes;
      block.pts = start;
      block.time = m_filtered->best_effort_timestamp;
      std::lock_guard<std::mutex> hold(m_queueLock);
      // A seek since the slice began: the block belongs to the old place.
      if (m_generation == m_sliceGeneration) m_queue.push_back(std::move(block));
    }
    av_frame_unref(m_filtered);
  }
}
