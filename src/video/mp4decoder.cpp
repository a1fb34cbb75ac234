/*
 * Plays a clip's pictures and sound in a room: a thread of its own decodes with FFmpeg into a
 * picture queue and a sound queue, and Update, on the frame thread, advances a clock and takes out
 * what has come due. Opening, closing and each decode pass exclude one another through the file
 * mutex, so FFmpeg objects are freed only between passes. The queues have a second mutex, taken
 * after the file mutex wherever both are held. At the end of the file the queued pictures play out
 * before the decode thread rewinds; a GIF then runs on, other clips stop. GetThumbnail uses only
 * objects of its own.
 */
#include "video/mp4decoder.h"

#include <AL/al.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/ffmpeglog.h"
#include "audio/ffmpegobjects.h"
#include "misc/coretrace.h"
#include "misc/logging.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "projects/menufeedbackhost.h"
#include "roommanager/roomcontenthost.h"
#include "roommanager/roommanager.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

using namespace AudioFiles;

namespace {

// The containers clips are read from (GIF for animated pictures); probing
// never opens a playlist that names other files or addresses.
const char* const k_clipFormats = "mp3,wav,mov,mp4,m4a,aac,ogg,flac,matroska,webm,gif";
// A rate above this is a damaged header; it would size the queue by it.
constexpr int k_highestFrameRate = 1000;
// Sound with a rate above this, or with no positive rate, makes Open refuse the whole clip rather
// than play it silently.
constexpr int k_highestSampleRate = 384000;
constexpr int k_mostChannels = 64;
// The wait between decode passes, spent without the file mutex so that Open and Close can take it.
constexpr auto k_passPause = std::chrono::milliseconds(10);

// Frees a demuxer that is still held when a function returns early; a successful Open releases the
// pointer, and CloseLocked closes it instead.
struct DemuxerClose {
  void operator()(AVFormatContext* demuxer) const { avformat_close_input(&demuxer); }
};
struct DecoderFree {
  void operator()(AVCodecContext* decoder) const { avcodec_free_context(&decoder); }
};
struct ScalerFree {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
using DemuxerPtr = std::unique_ptr<AVFormatContext, DemuxerClose>;
using DecoderPtr = std::unique_ptr<AVCodecContext, DecoderFree>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFree>;

// Opens a clip under the allow-lists; the error code of the open.
int OpenClip(const char* path, DemuxerPtr& demuxer) {
  RouteFFmpegLogToEngineLog();
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", k_clipFormats, 0);
  AVFormatContext* opened = nullptr;
  // A failed open frees its context itself and leaves `opened` null, so `demuxer` takes ownership
  // only on success and stays empty otherwise.
  const int result = avformat_open_input(&opened, FileUrl(path).c_str(), nullptr, &options);
  // The open leaves the options it did not use in the dictionary, so it must be freed on both
  // outcomes.
  av_dict_free(&options);
  if (result >= 0) demuxer.reset(opened);
  return result;
}

// Why a video stream's pictures cannot be queued, or empty.
std::string VideoSizeProblem(const AVCodecParameters* parameters) {
  const int width = parameters->width;
  const int height = parameters->height;
  // Both sides are bounded before anything is allocated from them, because the raster and scratch
  // sizes are products of these numbers. A side of exactly k_largestSide still passes.
  if (width <= 0 || height <= 0 || width > MP4Decoder::k_largestSide || height > MP4Decoder::k_largestSide)
    return "its pictures are " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels (at most " + std::to_string(MP4Decoder::k_largestSide) + " on a side)";
  return {};
}

// Writes a decoded picture of the video's size into `target` (RGBA rows of
// `rowBytes`) at `row`, `column`, bottom row first. The scaler writes into
// a scratch picture first: it may write whole blocks of pixels past a
// row's end, which would land in the border.
bool ScaleInto(SwsContext*& scaler, std::vector<std::uint8_t>& scratch, const AVFrame* frame, int width, int height,
               std::uint8_t* target, std::size_t rowBytes, int row, int column) {
  // A damaged stream may change its size or format midway: the scaler
  // follows the frame, the output keeps the video's size.
  scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                width, height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  // The scaler is a reference to the caller's pointer: a changed frame size or format frees the
  // old context and stores the new one there, and a failure leaves null, so the caller never holds
  // a freed context.
  if (scaler == nullptr) return false;
  const std::size_t pictureRow = static_cast<std::size_t>(width) * 4;
  // Rows are rounded up to a multiple of 64 bytes: a width of 101 gives 404 bytes of pixels and a
  // stride of 448. One extra row below leaves room for writes past the last row.
  const std::size_t stride = (pictureRow + 63) / 64 * 64;
  scratch.resize(stride * (static_cast<std::size_t>(height) + 1));
  std::uint8_t* planes[4] = {scratch.data(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(stride), 0, 0, 0};
  if (sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0) return false;
  // Rasters keep the bottom of the picture in row 0.
  std::uint8_t* first = target + static_cast<std::size_t>(row) * rowBytes + static_cast<std::size_t>(column) * 4;
  // The flip happens in this copy: scaled row 0 lands in row `row` + height - 1 and the last one
  // in `row`. Only pictureRow bytes are copied, so the padding of the scratch rows stays behind.
  for (int y = 0; y < height; ++y)
    std::memcpy(first + static_cast<std::size_t>(height - 1 - y) * rowBytes, scratch.data() + y * stride, pictureRow);
  return true;
}

// In ticks of the stream's time base; 0 means unknown, and the callers then use the frame interval
// or the sample count.
std::int64_t FrameDuration(const AVFrame* frame) { return frame->pkt_duration; }

}  // namespace

// ---------------------------------------------------------------------------

MP4Decoder::Geometry MP4Decoder::FitGeometry(int width, int height) {
  Geometry geometry;
  geometry.outputWidth = width;
  geometry.outputHeight = height;
  if (height <= 0 || width <= 0) return geometry;
  // Only one side grows, and the result is cut to an even number. When this branch is taken, 1920
  // x 1080 gets an output height of 1440 and a verticalOffset of (1080 - 1440) / 2 = -180.
  if (static_cast<float>(width) / static_cast<float>(height) >= k_targetAspect) {
    geometry.outputHeight = static_cast<int>(static_cast<float>(width) * 0.75f) & ~1;
  } else {
    geometry.outputWidth = static_cast<int>(static_cast<float>(height) * k_targetAspect) & ~1;
  }
  // A picture whose own side is odd keeps it: the border never crops it.
  geometry.outputWidth = std::max(geometry.outputWidth, width);
  geometry.outputHeight = std::max(geometry.outputHeight, height);
  // The output is never smaller than the picture, so both offsets are zero or negative;
  // FrameToRaster negates them to get the width of the border.
  geometry.verticalOffset = (height - geometry.outputHeight) / 2;
  geometry.horizontalOffset = (width - geometry.outputWidth) / 2;
  return geometry;
}

int MP4Decoder::QueueLimitFor(int rateNumerator, int rateDenominator) {
  // Whole frames per second, then half as many again, so the queue holds about 1.5 seconds:
  // 30000/1001 gives 29 and a limit of 29 + 14 = 43. An unknown rate, or one below 1 per second
  // such as 1/2, gives 90.
  const int fps = rateDenominator != 0 ? rateNumerator / rateDenominator : 0;
  return fps > 0 ? fps + fps / 2 : 90;
}

MP4Decoder::MP4Decoder(Core* core) : m_core(core) {
  ShellTrace::Add("MP4Decoder");
  RouteFFmpegLogToEngineLog();
  // The thread runs for the object's whole life, not per clip; its passes do nothing until Open
  // has set m_open.
  m_thread = std::thread([this] { DecodeLoop(); });
}

MP4Decoder::~MP4Decoder() {
  // Close waits for a running decode pass, and later passes find no clip. The join must come
  // before the members are destroyed, since the loop uses the mutexes and queues until it ends.
  Close();
  m_running = false;
  if (m_thread.joinable()) m_thread.join();
  m_source.reset();
  ShellTrace::Add("~MP4Decoder");
}

// The log gets `line`, which names the clip; the user sees the shorter `prompt`. An empty prompt
// only logs, and without a menu host the notice is dropped.
void MP4Decoder::Refuse(const std::string& line, const std::string& prompt) {
  Print(2, "%s", line.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  if (prompt.empty()) return;
  if (MenuFeedbackHost* menus = MenuFeedbackHost::Of(m_core)) menus->ShowNotice(prompt, k_promptSeconds);
}

bool MP4Decoder::Open(const char* path) {
  const std::string name = path != nullptr ? path : "";
  std::unique_lock<std::mutex> file(m_fileMutex);
  if (m_open) {
    // Close locks the same mutex, which is not recursive, so it has to be released here or this
    // thread would wait for itself.
    file.unlock();
    Close();
    file.lock();
  }
  // The former clip is already closed and its state reset at this point, so an Open that fails
  // later leaves no clip open. The FFmpeg objects made until then belong to local owners, which
  // free them at each early return.
  m_playing = false;
  m_endReached = false;
  m_endOfFile = false;
  m_drained = false;
  m_firstShown = false;
  m_picturesDecoded = 0;
  {
    std::lock_guard<std::mutex> queue(m_queueMutex);
    m_decodedDuration = 0;
  }

  DemuxerPtr demuxer;
  const int opened = OpenClip(name.c_str(), demuxer);
  if (opened < 0) {
    const std::string text = ErrorText(opened);
    Refuse("Could not open file " + name + ": " + text, "Could not open file: " + text);
    return false;
  }
  if (avformat_find_stream_info(demuxer.get(), nullptr) < 0) {
    Refuse("Could not find stream information: " + name, "Could not find stream information");
    return false;
  }
  av_dump_format(demuxer.get(), 0, name.c_str(), 0);
  int audio = -1;
  int video = -1;
  for (unsigned i = 0; i < demuxer->nb_streams; ++i) {
    const AVMediaType type = demuxer->streams[i]->codecpar->codec_type;
    // The first stream of each kind wins. A missing audio stream is only logged, a missing video
    // stream refuses the clip.
    if (type == AVMEDIA_TYPE_AUDIO && audio < 0) audio = static_cast<int>(i);
    if (type == AVMEDIA_TYPE_VIDEO && video < 0) video = static_cast<int>(i);
  }
  if (audio < 0) Print(1, "Could not find audio stream: %s", name.c_str());
  if (video < 0) {
    Refuse("Could not find video stream: " + name, "Could not find video stream");
    return false;
  }
  AVStream* videoStream = demuxer->streams[video];
  const std::string sizeProblem = VideoSizeProblem(videoStream->codecpar);
  if (!sizeProblem.empty()) {
    Refuse("Could not open file " + name + ": " + sizeProblem, "Could not open file: " + sizeProblem);
    return false;
  }
  const AVRational rate = videoStream->avg_frame_rate;
  // A rate with a zero denominator counts as unknown and passes; the queue limit and the frame
  // interval have fallbacks for it.
  if (rate.den != 0 && rate.num / rate.den > k_highestFrameRate) {
    const std::string problem = "its frame rate is " + std::to_string(rate.num / rate.den) + " per second";
    Refuse("Could not open file " + name + ": " + problem, "Could not open file: " + problem);
    return false;
  }
  const AVCodec* videoCodec = avcodec_find_decoder(videoStream->codecpar->codec_id);
  if (videoCodec == nullptr) {
    Refuse("Could not find video codec: " + name, "Could not find video codec");
    return false;
  }
  DecoderPtr videoDecoder(avcodec_alloc_context3(videoCodec));
  if (videoDecoder == nullptr || avcodec_parameters_to_context(videoDecoder.get(), videoStream->codecpar) < 0) {
    Refuse("Could not open video codec: " + name, "Could not open video codec");
    return false;
  }
  // Tells the decoder in which unit packet time stamps are given; it has to be set before the
  // decoder is opened.
  videoDecoder->pkt_timebase = videoStream->time_base;
  if (avcodec_open2(videoDecoder.get(), videoCodec, nullptr) < 0) {
    Refuse("Could not open video codec: " + name, "Could not open video codec");
    return false;
  }
  // The level is global to FFmpeg in this process, not to this clip.
  av_log_set_level(AV_LOG_QUIET);

  DecoderPtr audioDecoder;
  ResamplerPtr resampler;
  int soundChannels = 0;
  if (audio >= 0) {
    AVStream* audioStream = demuxer->streams[audio];
    const AVCodec* audioCodec = avcodec_find_decoder(audioStream->codecpar->codec_id);
    if (audioCodec == nullptr) {
      Print(1, "The sound of %s has no decoder here: the clip plays silently", name.c_str());
    } else {
      audioDecoder.reset(avcodec_alloc_context3(audioCodec));
      if (audioDecoder == nullptr) {
        Refuse("Error: Could not allocate codec context: " + name, "Could not allocate codec context");
        return false;
      }
      if (avcodec_parameters_to_context(audioDecoder.get(), audioStream->codecpar) < 0 ||
          avcodec_open2(audioDecoder.get(), audioCodec, nullptr) < 0) {
        Refuse("Error: Could not open codec: " + name, "Could not open codec");
        return false;
      }
      // Read from the opened decoder, not from the container's parameters, because opening it may
      // fill in or correct these values.
      const int channels = audioDecoder->ch_layout.nb_channels;
      if (channels <= 0 || channels > k_mostChannels || audioDecoder->sample_rate <= 0 ||
          audioDecoder->sample_rate > k_highestSampleRate) {
        const std::string problem = "its sound has " + std::to_string(channels) + " channels at " +
                                    std::to_string(audioDecoder->sample_rate) + " Hz";
        Refuse("Could not open file " + name + ": " + problem, "Could not open file: " + problem);
        return false;
      }
      AVChannelLayout in{};
      // An unspecified order gives only a channel count, so the default layout for that count is
      // used: 2 channels become stereo.
      if (audioDecoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&in, channels);
      } else {
        av_channel_layout_copy(&in, &audioDecoder->ch_layout);
      }
      // OpenAL takes mono or stereo: wider sound is mixed down to stereo.
      AVChannelLayout out{};
      if (channels > 2) {
        out = AV_CHANNEL_LAYOUT_STEREO;
      } else {
        av_channel_layout_copy(&out, &in);
      }
      SwrContext* made = nullptr;
      // Input and output use the same rate, so only the sample format and the channel mix change:
      // the result is interleaved 16-bit sound.
      const int set = swr_alloc_set_opts2(&made, &out, AV_SAMPLE_FMT_S16, audioDecoder->sample_rate, &in,
                                          audioDecoder->sample_fmt, audioDecoder->sample_rate, 0, nullptr);
      resampler.reset(made);
      // Must be read before the layouts are released, which clears the channel count. From here on
      // it is 1 or 2.
      soundChannels = out.nb_channels;
      av_channel_layout_uninit(&in);
      av_channel_layout_uninit(&out);
      if (set < 0 || swr_init(resampler.get()) < 0) {
        Refuse("Error: Could not open codec: " + name + ": its sound cannot be converted",
               "Could not open codec");
        return false;
      }
    }
  }

  // Everything opened: the clip becomes the decoder's.
  m_videoWidth = videoStream->codecpar->width;
  m_videoHeight = videoStream->codecpar->height;
  m_geometry = FitGeometry(m_videoWidth, m_videoHeight);
  m_queueLimit = QueueLimitFor(rate.num, rate.den);
  m_videoTimeBase = av_q2d(videoStream->time_base);
  // The average rate is preferred, then the stream's base rate, then 1/25 second. At 30000/1001
  // with a time base of 1/90000 the interval is 3003 ticks; in a coarse time base it is raised to
  // at least 1, so pictures timed by count still move forward.
  AVRational interval = av_inv_q(rate.num > 0 && rate.den > 0 ? rate : videoStream->r_frame_rate);
  if (interval.num <= 0 || interval.den <= 0) interval = AVRational{1, 25};
  m_frameInterval = std::max<std::int64_t>(1, av_rescale_q(1, interval, videoStream->time_base));
  m_isGif = std::strcmp(demuxer->iformat->name, "gif") == 0;
  m_videoStream = video;
  // Stays -1 when the sound has no decoder, so its packets are read and dropped like those of any
  // other unused stream.
  m_audioStream = audioDecoder != nullptr ? audio : -1;
  m_audioTimeBase = audio >= 0 ? av_q2d(demuxer->streams[audio]->time_base) : 0.0;
  m_sampleRate = audioDecoder != nullptr ? audioDecoder->sample_rate : 0;
  m_soundChannels = soundChannels;
  // One frame reused for pictures and sound alike; it is touched only while the file mutex is
  // held.
  m_spare = av_frame_alloc();
  // No return with false follows, so ownership can leave the local owners; CloseLocked frees these
  // raw pointers.
  m_demuxer = demuxer.release();
  m_videoDecoder = videoDecoder.release();
  m_audioDecoder = audioDecoder.release();
  m_resampler = resampler.release();
  m_source.reset();
  if (m_audioDecoder != nullptr) {
    m_source = std::make_shared<StreamingSource>();
    m_source->SetGain(1.0f);
  }
  m_position = 0.0;
  // Play and Update test this flag without the file mutex, so it is set only after the fields they
  // read have been filled.
  m_open = true;
  return true;
}

// The caller holds m_fileMutex, which keeps the decode thread away from the objects freed here.
// Without an open clip only the flags and queues are reset, so closing twice is harmless.
void MP4Decoder::CloseLocked() {
  if (m_open) {
    avformat_close_input(&m_demuxer);
    avcodec_free_context(&m_videoDecoder);
    avcodec_free_context(&m_audioDecoder);
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    swr_free(&m_resampler);
    av_frame_free(&m_spare);
    m_videoStream = -1;
    m_audioStream = -1;
  }
  m_open = false;
  m_playing = false;
  std::lock_guard<std::mutex> queue(m_queueMutex);
  m_pictures.clear();
  m_sound.clear();
  m_pictureBytes = 0;
  m_queuedPictures = 0;
}

void MP4Decoder::Close() {
  std::lock_guard<std::mutex> file(m_fileMutex);
  CloseLocked();
}

bool MP4Decoder::Play() {
  ShellTrace::Add("MP4Decoder::Play");
  // The position is left alone, so playing after Stop goes on from where the clip stood.
  if (!m_open) return false;
  m_playing = true;
  return true;
}

bool MP4Decoder::Stop() {
  ShellTrace::Add("MP4Decoder::Stop");
  // A pause: position, queues and open file are kept. The result is the playing state afterwards,
  // so it is false on success too.
  m_playing = false;
  return false;
}

// ---------------------------------------------------------------------------
// The decode thread

void MP4Decoder::DecodeLoop() {
  while (m_running) {
    {
      // While Open or Close holds the mutex the pass is skipped instead of waiting, so the loop
      // keeps checking m_running.
      std::unique_lock<std::mutex> file(m_fileMutex, std::try_to_lock);
      if (file.owns_lock()) DecodeToQueues();
    }
    std::this_thread::sleep_for(k_passPause);
  }
}

bool MP4Decoder::QueueFull() const {
  std::lock_guard<std::mutex> queue(m_queueMutex);
  // The limits are tested between packets, so the pictures of one packet, or those DrainVideo
  // brings out, may still exceed them.
  if (m_pictures.size() >= static_cast<std::size_t>(m_queueLimit) || m_pictureBytes >= k_queueBytes) return true;
  // A clip waiting at its start needs just the one picture that Update shows as a still; the rest
  // is decoded once it plays or its clock moves.
  if (!m_playing && m_position.load() == 0.0 && !m_pictures.empty()) return true;
  // Sound runs ahead no further than it is needed; without a picture
  // queued the clock stands, so pictures are decoded whatever the sound.
  if (!m_pictures.empty() && !m_sound.empty() &&
      static_cast<double>(m_sound.back().time) * m_audioTimeBase > m_position.load() + k_soundAheadSeconds)
    return true;
  return false;
}

void MP4Decoder::Rewind() {
  m_endReached = false;
  // If the video stream cannot seek to its start, the file as a whole is sent to a position at or
  // before 0.
  if (av_seek_frame(m_demuxer, m_videoStream, 0, AVSEEK_FLAG_BACKWARD) < 0)
    avformat_seek_file(m_demuxer, -1, INT64_MIN, 0, 0, 0);
  // A drained decoder takes no more packets until it is flushed. The sound decoder and the
  // resampler are cleared too, so no samples from the end are heard at the start.
  avcodec_flush_buffers(m_videoDecoder);
  if (m_audioDecoder != nullptr) avcodec_flush_buffers(m_audioDecoder);
  if (m_resampler != nullptr) swr_init(m_resampler);
  m_endOfFile = false;
  m_drained = false;
  m_picturesDecoded = 0;
  {
    std::lock_guard<std::mutex> queue(m_queueMutex);
    m_decodedDuration = 0;
    m_sound.clear();
  }
  // Position 0 with m_firstShown false makes Update show the first picture again when the clip is
  // stopped. The picture queue needs no clearing, as the caller rewinds only once it is empty.
  m_position = 0.0;
  m_firstShown = false;
  if (!m_isGif) m_playing = false;
}

void MP4Decoder::AppendPicture(const AVFrame* frame) {
  // The conversion runs before the queue mutex is taken, because Update gives up its turn whenever
  // it finds that mutex locked.
  Raster picture = FrameToRaster(frame);
  if (!picture.Valid()) {
    Print(2, "Error: a picture of the clip could not be converted");
    return;
  }
  VideoFrame queued;
  // Streams without time stamps or durations are timed by their count.
  queued.timestamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                     : m_picturesDecoded * m_frameInterval;
  queued.duration = FrameDuration(frame) > 0 ? FrameDuration(frame) : m_frameInterval;
  ++m_picturesDecoded;
  // Taken before the move, which hands the pixels to `queued`.
  const std::size_t bytes = picture.GetDataSize();
  queued.raster = std::move(picture);
  std::lock_guard<std::mutex> queue(m_queueMutex);
  m_pictures.push_back(std::move(queued));
  m_pictureBytes += bytes;
  m_decodedDuration += m_pictures.back().duration;
  m_queuedPictures = m_pictures.size();
}

void MP4Decoder::DrainVideo() {
  // The decoder's held-back pictures are the clip's last ones.
  m_drained = true;
  // A null packet switches the decoder to draining; the loop then ends when it reports the end of
  // its stream.
  if (avcodec_send_packet(m_videoDecoder, nullptr) < 0) return;
  while (avcodec_receive_frame(m_videoDecoder, m_spare) >= 0) {
    AppendPicture(m_spare);
    av_frame_unref(m_spare);
  }
}

void MP4Decoder::DecodeToQueues() {
  if (!m_open) return;
  PacketPtr packet(av_packet_alloc());
  if (packet == nullptr) return;
  while (!QueueFull()) {
    const int read = av_read_frame(m_demuxer, packet.get());
    // Any read error counts as the end of the file. The first one drains the decoder; later passes
    // fail here again, and the clip is rewound only when Update has taken the last picture.
    if (read < 0) {
      if (!m_drained) {
        DrainVideo();
        m_endOfFile = true;
        return;
      }
      bool empty = false;
      {
        std::lock_guard<std::mutex> queue(m_queueMutex);
        empty = m_pictures.empty();
      }
      m_endOfFile = true;
      if (empty) {
        m_endReached = true;
        Rewind();
      }
      return;
    }
    if (packet->stream_index == m_videoStream) {
      const int sent = avcodec_send_packet(m_videoDecoder, packet.get());
      av_packet_unref(packet.get());
      // The packet is lost and this pass ends; the next pass goes on with the packet after it.
      if (sent < 0) {
        Print(2, "Error: Failed to send packet to decoder");
        return;
      }
      while (true) {
        const int received = avcodec_receive_frame(m_videoDecoder, m_spare);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) {
          Print(2, "Error: Failed to receive frame from decoder");
          break;
        }
        AppendPicture(m_spare);
        av_frame_unref(m_spare);
      }
    } else if (packet->stream_index == m_audioStream && m_audioDecoder != nullptr) {
      const int sent = avcodec_send_packet(m_audioDecoder, packet.get());
      av_packet_unref(packet.get());
      if (sent < 0) {
        Print(2, "Error: Failed to send packet to decoder");
        return;
      }
      while (true) {
        const int received = avcodec_receive_frame(m_audioDecoder, m_spare);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) {
          Print(2, "Error: Failed to receive frame from decoder");
          break;
        }
        const std::int64_t start = m_spare->best_effort_timestamp != AV_NOPTS_VALUE ? m_spare->best_effort_timestamp
                                                                                     : m_spare->pts;
        const double length = FrameDuration(m_spare) > 0
                                  ? static_cast<double>(FrameDuration(m_spare)) * m_audioTimeBase
                                  : static_cast<double>(m_spare->nb_samples) / m_sampleRate;
        // Sound that ended before the clock is dropped: at position 2.0 s, a block starting at
        // 1.90 s with a length of 0.05 s goes, one starting at 1.98 s stays. A block without any
        // time stamp is kept.
        if (start == AV_NOPTS_VALUE || static_cast<double>(start) * m_audioTimeBase + length >= m_position.load())
          QueueAudioFrame(m_spare);
        av_frame_unref(m_spare);
      }
    } else {
      av_packet_unref(packet.get());
    }
  }
}

bool MP4Decoder::QueueAudioFrame(const AVFrame* frame) {
  const std::int64_t delay = swr_get_delay(m_resampler, m_sampleRate);
  // Room for the new samples plus those the resampler still holds; with equal rates the rescale
  // changes nothing. 1024 stereo samples without delay need 1024 x 2 bytes x 2 channels = 4096
  // bytes.
  const int capacity = static_cast<int>(av_rescale_rnd(delay + frame->nb_samples, 1, 1, AV_ROUND_UP));
  if (capacity <= 0) return false;
  AudioFrame block;
  block.buffer.resize(static_cast<std::size_t>(capacity) * 2 * static_cast<std::size_t>(m_soundChannels));
  std::uint8_t* out[1] = {block.buffer.data()};
  // The output is interleaved and needs one plane. The input may have one plane per channel, and
  // beyond 8 channels only extended_data lists them all.
  const int converted = swr_convert(m_resampler, out, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                                    frame->nb_samples);
  if (converted <= 0) return false;
  block.size = 2 * m_soundChannels * converted;
  // Fewer samples than the capacity may come out, so the unused tail is cut off before the block
  // is queued.
  block.buffer.resize(static_cast<std::size_t>(block.size));
  block.pts = frame->pts;
  block.time = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
  std::lock_guard<std::mutex> queue(m_queueMutex);
  m_sound.push_back(std::move(block));
  return true;
}

Raster MP4Decoder::FrameToRaster(const AVFrame* frame) {
  const Geometry& g = m_geometry;
  Raster raster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(g.outputWidth, g.outputHeight, 1));
  if (!raster.Valid()) return Raster();
  // Scaled to the video's size, not the output's: with a verticalOffset of -180 the picture starts
  // in row 180 of the raster, and the rows around it form the border.
  if (!ScaleInto(m_scaler, m_scratch, frame, m_videoWidth, m_videoHeight, raster.GetData(),
                 static_cast<std::size_t>(g.outputWidth) * 4, -g.verticalOffset, -g.horizontalOffset))
    return Raster();
  return raster;
}

// ---------------------------------------------------------------------------
// The frame thread

void MP4Decoder::Show(const Raster& picture) const {
  const RoomContentHost* host = RoomContentHost::Of(m_core);
  // Without a host or a room the picture is simply not shown; playback goes on.
  if (RoomManager* room = host != nullptr ? host->Room() : nullptr) room->DisplayRaster(picture, true);
}

bool MP4Decoder::PickFrame(double position, VideoFrame& shown) {
  bool found = false;
  double shownTime = 0.0;
  for (auto it = m_pictures.begin(); it != m_pictures.end();) {
    const double time = static_cast<double>(it->timestamp) * m_videoTimeBase;
    if (time > position) {
      // The scan goes on past a picture that is not due, so the result does not depend on the
      // queue being in time order.
      ++it;
      continue;
    }
    // The summed durations are complete only once the file has been read. Three pictures of 3003
    // ticks sum to 9009, which the last one reaches with 6006 + 3003.
    if (m_endOfFile && it->timestamp + it->duration >= m_decodedDuration) m_endReached = true;
    if (!found || time > shownTime) {
      shown = *it;
      shownTime = time;
      found = true;
    }
    // The minimum keeps the unsigned byte count from wrapping below zero.
    m_pictureBytes -= std::min(m_pictureBytes, it->raster.GetDataSize());
    it = m_pictures.erase(it);
  }
  m_queuedPictures = m_pictures.size();
  return found;
}

void MP4Decoder::Update(double dt) {
  ShellTrace::Add("MP4Decoder::Update");
  if (!m_open) return;
  const NarrationPlayer* narration = SessionHost::NarrationOf(m_core);
  const int state = narration != nullptr ? narration->GetState() : NarrationPlayer::k_idle;
  // Narration that is recording or playing drives the clip even when it is stopped; in any other
  // state but idle it holds the clip still even when it is playing.
  const bool clockRuns = (m_playing && state == NarrationPlayer::k_idle) || state == NarrationPlayer::k_recording ||
                         state == NarrationPlayer::k_playing;
  // With no picture queued the clock stands, so a slow decoder delays the clip instead of making
  // it skip.
  if (clockRuns && m_queuedPictures.load() > 0) m_position = m_position.load() + dt;
  // The frame thread never waits for the decoder. If the mutex is taken, the clock has already
  // moved, and the next call picks up what came due.
  std::unique_lock<std::mutex> queue(m_queueMutex, std::try_to_lock);
  if (!queue.owns_lock()) return;
  if (!clockRuns) {
    if (!m_pictures.empty() && m_position.load() == 0.0 && !m_firstShown) {
      const Raster first = m_pictures.front().raster;
      m_firstShown = true;
      // The raster was copied, so the queue can be released before the room does its work.
      queue.unlock();
      Show(first);
    }
    return;
  }
  VideoFrame shown;
  const bool found = PickFrame(m_position.load(), shown);
  // Without a sound decoder the channel count is 0 and this says stereo, but then there is no
  // source to receive it.
  const int format = m_soundChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  // Blocks are handed over once their start time is reached; several may go in one call after a
  // long frame.
  while (!m_sound.empty() && static_cast<double>(m_sound.front().time) * m_audioTimeBase <= m_position.load()) {
    if (m_source != nullptr) {
      const AudioFrame& block = m_sound.front();
      m_source->QueueBuffer(block.buffer.data(), block.size, m_sampleRate, format);
      m_source->ReclaimProcessed();
    }
    m_sound.pop_front();
  }
  queue.unlock();
  if (found) {
    m_firstShown = true;
    Show(shown.raster);
  }
}

// ---------------------------------------------------------------------------

Raster MP4Decoder::GetThumbnail(const char* path) const {
  const std::string name = path != nullptr ? path : "";
  DemuxerPtr demuxer;
  const int opened = OpenClip(name.c_str(), demuxer);
  if (opened < 0) {
    Print(2, "Could not open file: %s: %s", name.c_str(), ErrorText(opened).c_str());
    return Raster();
  }
  if (avformat_find_stream_info(demuxer.get(), nullptr) < 0) {
    Print(2, "Could not find stream information: %s", name.c_str());
    return Raster();
  }
  av_dump_format(demuxer.get(), 0, name.c_str(), 0);
  int video = -1;
  for (unsigned i = 0; i < demuxer->nb_streams; ++i)
    if (demuxer->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = static_cast<int>(i);
  if (video < 0) {
    Print(2, "Could not find video stream: %s", name.c_str());
    return Raster();
  }
  AVStream* stream = demuxer->streams[video];
  const std::string sizeProblem = VideoSizeProblem(stream->codecpar);
  if (!sizeProblem.empty()) {
    Print(2, "Could not open file %s: %s", name.c_str(), sizeProblem.c_str());
    return Raster();
  }
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) {
    Print(2, "Could not find video codec: %s", name.c_str());
    return Raster();
  }
  DecoderPtr decoder(avcodec_alloc_context3(codec));
  if (decoder == nullptr || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    Print(2, "Could not open video codec: %s", name.c_str());
    return Raster();
  }
  av_log_set_level(AV_LOG_QUIET);
  const int width = stream->codecpar->width;
  const int height = stream->codecpar->height;
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  FramePtr last(av_frame_alloc());
  if (packet == nullptr || frame == nullptr || last == nullptr) return Raster();
  bool have = false;
  bool flushed = false;
  while (!have) {
    // After the flush no more packets are read; the decoder only gives up what it still held.
    int read = flushed ? AVERROR_EOF : av_read_frame(demuxer.get(), packet.get());
    if (read < 0) {
      // A decoder that holds pictures back gives them at the end.
      if (flushed) break;
      flushed = true;
      if (avcodec_send_packet(decoder.get(), nullptr) < 0) break;
    } else if (packet->stream_index != video) {
      av_packet_unref(packet.get());
      continue;
    } else {
      const int sent = avcodec_send_packet(decoder.get(), packet.get());
      av_packet_unref(packet.get());
      if (sent < 0) {
        Print(2, "Error: Failed to send packet to decoder: %s", name.c_str());
        break;
      }
    }
    while (true) {
      const int received = avcodec_receive_frame(decoder.get(), frame.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
      if (received < 0) {
        Print(2, "Error: Failed to receive frame from decoder: %s", name.c_str());
        break;
      }
      // Moving a reference overwrites the target without releasing it, so the previous picture has
      // to be let go first.
      av_frame_unref(last.get());
      // Receiving clears its frame even when there is nothing to give, so the picture must leave
      // `frame` before the loop asks again. If one packet yields several pictures, the last one is
      // kept.
      av_frame_move_ref(last.get(), frame.get());
      have = true;
    }
    if (flushed) break;
  }
  if (!have) return Raster();
  Raster raster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(width, height, 1));
  SwsContext* scaler = nullptr;
  std::vector<std::uint8_t> scratch;
  // Row and column 0 at the video's own size: unlike pictures for playback, a thumbnail has no
  // border.
  const bool scaled = ScaleInto(scaler, scratch, last.get(), width, height, raster.GetData(),
                                static_cast<std::size_t>(width) * 4, 0, 0);
  sws_freeContext(scaler);
  return scaled ? raster : Raster();
}
