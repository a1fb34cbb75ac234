/*
 * Encodes mono 16-bit voice blocks into a WAV or MP3 file at 48000 Hz through FFmpeg. Record
 * builds the muxer, encoder, frame and sample queue; WriteSamples then converts each block to the
 * file's rate where needed, queues it and lets SendQueued cut the queue into encoder frames.
 * StopRecording pushes out what the resampler and the queue still hold before it closes the file.
 * Failures these methods detect end in Abandon, which frees the FFmpeg objects and returns to the
 * idle state, so that Record can be called again.
 */
#include "audio/audiorecorder.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "audio/ffmpeglog.h"
#include "audio/ffmpegobjects.h"
#include "audio/mp3utils.h"
#include "audio/wavewriter.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

extern "C" {
#include <libavutil/opt.h>
}

using namespace AudioFiles;

namespace {

const char* const k_sourceName = "audio/audiorecorder";
constexpr int k_fileRate = 48000;
constexpr int k_voiceBlockSamples = 1354;
constexpr int k_highestVoiceRate = 384000;

void LogError(int line, const std::string& text) {
  Print(2, "%s", text.c_str());
  PrintFunc("File:%s\nline:%d\n", k_sourceName, line);
}

// A converter of mono 16-bit samples from `rate` to the file's rate.
ResamplerPtr MakeResampler(int rate) {
  SwrContext* resampler = nullptr;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  if (swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_S16, k_fileRate, &mono, AV_SAMPLE_FMT_S16, rate, 0,
                          nullptr) < 0 ||
      swr_init(resampler) < 0) {
    // Serves both failures: swr_free accepts a null context and also frees one that was allocated
    // but would not initialise.
    swr_free(&resampler);
    return nullptr;
  }
  return ResamplerPtr(resampler);
}

}  // namespace

// The samples waiting for a whole encoder frame (an MP3 encoder takes 1152
// at a time, a voice block holds 1354), and the resampler of a voice rate
// other than the file's.
struct AudioRecorder::Pending {
  FifoPtr fifo;
  ResamplerPtr resampler;
  // Starting at the file's rate means a first block at 48000 Hz needs no resampler, while any
  // other rate shows as a change and builds one.
  int inputRate = k_fileRate;
  std::vector<std::int16_t> converted;

  // Queues the resampler's held-back samples and drops it.
  void FlushResampler() {
    if (!resampler) return;
    for (;;) {
      // Asked with 0 new samples, the resampler bounds what it still holds. An error code counts
      // as 0, and the 64 spare samples keep the buffer from being empty.
      const int room = std::max(swr_get_out_samples(resampler.get(), 0), 0) + 64;
      converted.resize(static_cast<std::size_t>(room));
      auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
      // Null input tells swr_convert to give out its tail; the loop repeats until nothing more
      // comes.
      const int made = swr_convert(resampler.get(), &out, room, nullptr, 0);
      if (made <= 0) break;
      void* data = converted.data();
      av_audio_fifo_write(fifo.get(), &data, made);
    }
    // With no resampler left, WriteSamples queues blocks at the file's rate directly.
    resampler.reset();
  }
};

AudioRecorder::AudioRecorder() { ShellTrace::Add("AudioRecorder"); }

AudioRecorder::~AudioRecorder() {
  // Finishes a recording still running; when idle this returns at once.
  StopRecording();
  ShellTrace::Add("~AudioRecorder");
}

void AudioRecorder::Record(const std::string& path, int format) {
  if (m_recording == 1) {
    LogError(__LINE__, "Cannot record; AudioRecorder is already recording.");
    return;
  }
  // Set before the first step that can fail, since Abandon sets it back to 0.
  m_recording = 1;
  // The extension also chooses the container: FFmpeg is given no format below and guesses it from
  // the name.
  m_fileName = path + (format == 1 ? ".wav" : ".mp3");
  AudioFiles::RouteFFmpegLogToEngineLog();
  avformat_alloc_output_context2(&m_avFormatContext, nullptr, nullptr, m_fileName.c_str());
  VXASSERT(m_avFormatContext != nullptr, "Memory error");
  if (m_avFormatContext == nullptr) return Abandon();
  const AVCodec* audioCodec = avcodec_find_encoder(m_avFormatContext->oformat->audio_codec);
  VXASSERT(audioCodec != nullptr, "Audio codec not found");
  if (audioCodec == nullptr) return Abandon();
  m_audio_avstream = avformat_new_stream(m_avFormatContext, nullptr);
  VXASSERT(m_audio_avstream != nullptr, "Could not alloc audio stream");
  if (m_audio_avstream == nullptr) return Abandon();
  m_audio_avstream->id = static_cast<int>(m_avFormatContext->nb_streams) - 1;

  m_encoder = avcodec_alloc_context3(audioCodec);
  int result = -1;
  if (m_encoder != nullptr) {
    // Some containers keep codec headers in the file header instead of the packets; the encoder
    // must know before it is opened.
    if (m_avFormatContext->oformat->flags & AVFMT_GLOBALHEADER) m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    m_encoder->sample_fmt = SixteenBitFormatOf(audioCodec);
    m_encoder->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    m_encoder->sample_rate = k_fileRate;
    // One tick is one sample, so a time stamp of 48000 is one second.
    m_encoder->time_base = AVRational{1, k_fileRate};
    m_encoder->bit_rate = 768000;
    result = avcodec_open2(m_encoder, audioCodec, nullptr);
  }
  VXASSERT(result == 0, "Could not open audio codec");
  if (result != 0) return Abandon();
  result = avcodec_parameters_from_context(m_audio_avstream->codecpar, m_encoder);
  if (result < 0) return Abandon();
  m_audio_avstream->time_base = m_encoder->time_base;
  // PCM encoders take any count and leave 0 here. SendQueued needs a positive size: with 0 its
  // loop test would pass even on an empty queue.
  if (m_encoder->frame_size == 0) m_encoder->frame_size = k_voiceBlockSamples;
  av_dump_format(m_avFormatContext, 0, m_fileName.c_str(), 1);

  result = avio_open(&m_avFormatContext->pb, FileUrl(m_fileName.c_str()).c_str(), AVIO_FLAG_WRITE);
  VXASSERT(result == 0, "Cannot open file");
  if (result < 0) {
    // Nothing was created: keep whatever may be at that name.
    m_fileName.clear();
    return Abandon();
  }
  m_avFormatContext->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  result = avformat_write_header(m_avFormatContext, nullptr);
  VXASSERT(result >= 0, "Error occurred while writing file header");
  if (result < 0) return Abandon();
  m_samplesWritten = 0;
  m_lastWrittenTimestamp = -1;

  m_audioFrame = av_frame_alloc();
  VXASSERT(m_audioFrame, "Could not allocate audio frame");
  if (m_audioFrame == nullptr) return Abandon();
  m_pending = std::make_unique<Pending>();
  // Two frames are only the starting capacity; av_audio_fifo_write enlarges the queue when a block
  // does not fit.
  m_pending->fifo.reset(av_audio_fifo_alloc(m_encoder->sample_fmt, 1, m_encoder->frame_size * 2));
  if (!m_pending->fifo) return Abandon();
}

void AudioRecorder::WriteSamples(const std::int16_t* samples, int bytes) {
  if (m_recording != 1 || !m_pending || samples == nullptr || bytes < 2) return;
  // An odd last byte is dropped: 2709 bytes give 1354 samples.
  const int count = bytes / 2;
  // The voice rate changes while a room is joined or left: blocks before
  // and after the change are each converted from their own rate.
  const int rate = static_cast<int>(WaveWriter::s_voiceSampleRate.load());
  if (rate <= 0 || rate > k_highestVoiceRate) return;
  Pending& pending = *m_pending;
  if (rate != pending.inputRate) {
    // Flushed before the new rate is taken, so the old rate's tail is queued ahead of this block
    // and the sound stays in order.
    pending.FlushResampler();
    pending.inputRate = rate;
    if (rate != k_fileRate) {
      pending.resampler = MakeResampler(rate);
      if (!pending.resampler) {
        LogError(__LINE__, "Cannot convert the voice from " + std::to_string(rate) + " Hz; the recording " +
                               m_fileName + " is abandoned");
        return Abandon();
      }
    }
  }
  // One plane pointer is enough: with a single channel, planar and interleaved samples lie in
  // memory alike.
  void* data = const_cast<std::int16_t*>(samples);
  if (pending.resampler) {
    // An upper bound that includes samples held from earlier blocks. At 24000 Hz, 1354 samples
    // become about 2708.
    const int room = swr_get_out_samples(pending.resampler.get(), count) + 64;
    pending.converted.resize(static_cast<std::size_t>(room));
    auto* out = reinterpret_cast<std::uint8_t*>(pending.converted.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(samples);
    const int made = swr_convert(pending.resampler.get(), &out, room, &in, count);
    // A result of 0 is no failure: the resampler may hold the samples back until a later block or
    // the flush.
    if (made < 0) return Abandon();
    data = pending.converted.data();
    if (made > 0 && av_audio_fifo_write(pending.fifo.get(), &data, made) < made) return Abandon();
  } else if (av_audio_fifo_write(pending.fifo.get(), &data, count) < count) {
    return Abandon();
  }
  if (!SendQueued(false)) {
    LogError(__LINE__, "The recording " + m_fileName + " could not be written and is removed");
    Abandon();
  }
}

bool AudioRecorder::SendQueued(bool all) {
  AVAudioFifo* fifo = m_pending->fifo.get();
  const int frameSize = m_encoder->frame_size;
  // With MP3 frames of 1152, a first block of 1354 sends one frame and leaves 202; the next makes
  // 1556, sends one and leaves 404. Only `all` lets a shorter rest through.
  while (av_audio_fifo_size(fifo) >= frameSize || (all && av_audio_fifo_size(fifo) > 0)) {
    const int count = std::min(frameSize, av_audio_fifo_size(fifo));
    // The encoder may still refer to the previous buffer, so each frame gets a new one.
    // Unreferencing also resets the fields, which is why they are all set again.
    av_frame_unref(m_audioFrame);
    m_audioFrame->nb_samples = count;
    m_audioFrame->format = m_encoder->sample_fmt;
    m_audioFrame->sample_rate = k_fileRate;
    av_channel_layout_copy(&m_audioFrame->ch_layout, &m_encoder->ch_layout);
    int ret = av_frame_get_buffer(m_audioFrame, 0);
    VXASSERT(ret >= 0, "Error filling audio frame");
    if (ret < 0) return false;
    if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(m_audioFrame->data), count) < count) return false;
    // The time stamp is the sample count at the file's rate.
    m_audioFrame->pts = m_samplesWritten;
    m_samplesWritten += count;
    if (!MP3Utils::EncodeWriteFrame(m_avFormatContext, m_encoder, m_audioFrame, m_audio_avstream->index))
      return false;
    m_lastWrittenTimestamp = m_samplesWritten;
  }
  return true;
}

void AudioRecorder::StopRecording() {
  if (m_recording != 1) return;
  if (m_pending) {
    m_pending->FlushResampler();
    // The tail shorter than an encoder frame goes as the last frame, before
    // the drain.
    if (!SendQueued(true)) {
      LogError(__LINE__, "The recording " + m_fileName + " could not be written and is removed");
      return Abandon();
    }
  }
  MP3Utils::CloseOutputFile(m_avFormatContext, m_encoder);
  m_audio_avstream = nullptr;
  av_frame_free(&m_audioFrame);
  m_pending.reset();
  m_fileName.clear();
  m_recording = 0;
}

void AudioRecorder::Abandon() {
  FreeMuxer(m_avFormatContext);
  avcodec_free_context(&m_encoder);
  // The stream is owned by the format context, so its pointer is only cleared, never freed by
  // itself.
  m_audio_avstream = nullptr;
  av_frame_free(&m_audioFrame);
  m_pending.reset();
  // An empty name means there is no file to remove, as after a failed avio_open.
  if (!m_fileName.empty()) ::unlink(m_fileName.c_str());
  m_fileName.clear();
  m_recording = 0;
}

void AudioRecorder::RecordToSaveFolder() {
  // Named after the time only while empty; later calls put their recordings into the same folder.
  if (m_saveFolder.empty())
    m_saveFolder = VF::FileSystem::GetAbsolutePath(VF::FileSystem::GenDateTimeSecStr(), VF::Location::UserMusic)
                       .string();
  // The error_code overloads do not throw for a folder that cannot be made; Record then fails when
  // it opens the file.
  std::error_code error;
  std::filesystem::create_directories(VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserMusic), error);
  std::filesystem::create_directories(m_saveFolder, error);
  // Two recordings within one second get two names.
  const std::string stamp = (VF::Path(m_saveFolder) / VF::FileSystem::GenDateTimeSecStr()).string();
  std::string base = stamp;
  // If the stamp's file exists, "-2" is tried, then "-3" and so on. The extension tested must
  // match format 0 passed below.
  for (int suffix = 2; std::filesystem::exists(base + ".mp3", error) && suffix < 1000; ++suffix)
    base = stamp + "-" + std::to_string(suffix);
  Record(base, 0);
}

std::vector<std::string> AudioRecorder::GetRecordings() const {
  std::vector<std::string> names;
  if (!m_saveFolder.empty()) VF::FileSystem::GetFileList(m_saveFolder + "/*", names);
  return names;
}
