/*
 * Decodes audio files with FFmpeg, runs them through a filter graph and encodes the result, to
 * trim, delay, mix, measure or convert them to MP3. A job opens an Input and an Output, builds its
 * graph, and lets DecodeWholeInput hand each decoded frame to the filters, from which
 * FilterEncodeWriteFrame passes blocks to the encoder and muxer. At the end a null frame flushes
 * the filters, Output::Finish drains the encoder and writes the trailer, and only then does
 * TemporaryFile rename the result over its target. Guards release everything on an early return.
 */
#include "audio/mp3utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "audio/ffmpeglog.h"
#include "audio/ffmpegobjects.h"
#include "audio/mp3conversion.h"
#include "configsettings/durablereplace.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

using namespace AudioFiles;

namespace {

const char* const k_sourceName = "audio/mp3utils";
// The containers the engine reads audio from; probing never opens a
// playlist (HLS, concat) that names other files or addresses.
const char* const k_inputFormats = "mp3,wav,mov,mp4,m4a,aac,ogg,flac,matroska,webm";
// No capture device or format records more; a larger rate is a damaged
// header, and would size the filters' buffers by it.
constexpr int k_highestSampleRate = 384000;
// Stands in as the block size where the opened encoder reports a frame_size of 0, as PCM encoders
// do; the filter sink then cuts its output into blocks of this many samples.
constexpr int k_voiceBlockSamples = 1354;
// Bits per second asked of the encoder in OpenOutputFile. OpenInputFile also puts it on the
// decoder, from which OpenOutputFileLikeInputFile copies the rate.
constexpr std::int64_t k_bitRate = 768000;

// One refusal or warning at `level` and its source-location line.
void Log(int level, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Callers pass __LINE__, so the second print names the place of the call and not this function. A
// message longer than the buffer is cut at 2047 characters.
void Log(int level, int line, const char* format, ...) {
  char text[2048];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  Print(level, "%s", text);
  PrintFunc("File:%s\nline:%d\n", k_sourceName, line);
}

// "%.2f", whatever the process's locale: filter texts need a point.
std::string TwoDecimals(double value) {
  // Rounds to hundredths, so 1.234 becomes "1.23"; finer times and weights do not reach the
  // filters.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  for (char* c = text; *c != '\0'; ++c)
    if (*c == ',') *c = '.';
  return text;
}

// Arguments for an aformat filter at the end of a graph, which make the filters deliver exactly
// what the encoder was opened with. A mono 48000 Hz encoder taking planar 16-bit samples gives
// "sample_rates=48000:sample_fmts=s16p:channel_layouts=0x4". The encoder must be set up first,
// since its own fields are read.
std::string EncoderFormatText(const AVCodecContext* encoder) {
  char text[512];
  std::snprintf(text, sizeof text, "sample_rates=%d:sample_fmts=%s:channel_layouts=0x%llx", encoder->sample_rate,
                av_get_sample_fmt_name(encoder->sample_fmt), LayoutMask(encoder->ch_layout));
  return text;
}

// An open input, closed on every path.
struct Input {
  AVFormatContext* demuxer = nullptr;
  AVCodecContext* decoder = nullptr;
  // Index of the audio stream in the demuxer; it stays -1 until Open succeeds, and Duration and
  // DecodeWholeInput index the streams with it.
  int stream = -1;
  std::string path;
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  // CloseInputFile accepts null pointers and leaves them null, so a job may close the input early
  // and this does nothing more.
  ~Input() { MP3Utils::CloseInputFile(demuxer, decoder); }
  bool Open(const std::string& file) {
    path = file;
    if (!MP3Utils::OpenInputFile(file.c_str(), demuxer, decoder)) return false;
    // Cannot be -1 here: OpenInputFile has already refused a file without an audio stream.
    stream = MP3Utils::GetAudioStreamIndex(demuxer);
    return true;
  }
  // Length in seconds, from the stream when it states one, else from the container, whose duration
  // counts microseconds: 2500000 gives 2.5. With neither known the answer is 0. The input must be
  // open.
  double Duration() const {
    const AVStream* s = demuxer->streams[stream];
    if (s->duration != AV_NOPTS_VALUE) return static_cast<double>(s->duration) * av_q2d(s->time_base);
    return demuxer->duration != AV_NOPTS_VALUE ? static_cast<double>(demuxer->duration) / AV_TIME_BASE : 0.0;
  }
};

// An open output; an unfinished one is closed and its file removed.
struct Output {
  AVFormatContext* muxer = nullptr;
  AVCodecContext* encoder = nullptr;
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  // Frees without writing a trailer, because a job can fail before the header was written and
  // FFmpeg allows a trailer only after a header. After HandOver or Finish both pointers are null
  // and nothing is left to do here.
  ~Output() {
    if (muxer != nullptr) FreeMuxer(muxer);
    avcodec_free_context(&encoder);
  }
  // A muxer of the container that the name's extension gives.
  bool Allocate(const char* name) {
    // The extension alone picks the container, which is why temporary files carry the extension of
    // their target.
    if (avformat_alloc_output_context2(&muxer, nullptr, nullptr, name) >= 0 && muxer != nullptr) return true;
    Log(2, __LINE__, "Could not create output context");
    return false;
  }
  // The caller owns both from here on.
  void HandOver(AVFormatContext*& toMuxer, AVCodecContext*& toEncoder) {
    // Both members are cleared after the copy, otherwise the destructor would free what the caller
    // now holds.
    toMuxer = muxer;
    toEncoder = encoder;
    muxer = nullptr;
    encoder = nullptr;
  }
  // Drains a delaying encoder, writes the trailer and frees both; false
  // when the file could not be written whole.
  bool Finish() {
    // Later steps still run after a failed one, so that the file is closed and both objects are
    // freed whatever happens; the flag only remembers the failure. The header must have been
    // written before this is called.
    bool whole = true;
    // Only an encoder that holds samples back is sent the null frame that ends its input. This
    // comes before the trailer, since its last packets still belong to the stream.
    if (encoder != nullptr && avcodec_is_open(encoder) && encoder->codec != nullptr &&
        (encoder->codec->capabilities & AV_CODEC_CAP_DELAY) && muxer != nullptr)
      whole = MP3Utils::EncodeWriteFrame(muxer, encoder, nullptr, MP3Utils::GetAudioStreamIndex(muxer));
    if (muxer != nullptr) {
      if (av_write_trailer(muxer) < 0) whole = false;
      // Writes are buffered, so a full disk may show only when the buffer is flushed; the context
      // keeps the error, which is read before FreeMuxer closes the file.
      if (muxer->pb != nullptr) {
        avio_flush(muxer->pb);
        if (muxer->pb->error < 0) whole = false;
      }
      FreeMuxer(muxer);
    }
    avcodec_free_context(&encoder);
    return whole;
  }
};

// A new file of a unique name in `folder`, made exclusively (another job or
// a user's own file of a similar name is never written over), removed when
// the guard goes unless it was put in place.
class TemporaryFile {
 public:
  // Folder "music", stem "tempvoice" and extension ".mp3" give the pattern
  // "music/tempvoice-XXXXXX.mp3". mkstemps replaces the six X's and needs the suffix length, here
  // 4, to find them.
  TemporaryFile(const VF::Path& folder, const std::string& stem, const std::string& extension) {
    std::string pattern = (folder / (stem + "-XXXXXX")).string() + extension;
    const int descriptor = ::mkstemps(pattern.data(), static_cast<int>(extension.size()));
    if (descriptor >= 0) {
      ::close(descriptor);
      // Only the name is kept; FFmpeg or the caller opens the file again by path. An empty path
      // means that no file was made, or that it has been put in place.
      m_path = pattern;
    } else {
      // Kept at once, as later calls may change errno before the caller reports it.
      m_error = errno;
    }
  }
  ~TemporaryFile() {
    if (!m_path.empty()) ::unlink(m_path.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  bool Made() const { return !m_path.empty(); }
  int Error() const { return m_error; }
  const std::string& Path() const { return m_path; }
  // Renames the finished file over `target`, durably. Keeps the target's
  // permissions when it exists.
  bool PutInPlaceOf(const VF::Path& target) {
    // mkstemps creates the file readable by its owner alone, so the mode is set before the rename:
    // that of an existing target, or what an ordinary new file would get. With a umask of 022 that
    // is 0666 & ~022 = 0644.
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0) ::chmod(m_path.c_str(), status.st_mode & 07777);
    else ::chmod(m_path.c_str(), 0666 & ~CurrentUmask());
    // On failure the path stays set, so the destructor removes the temporary file and the target
    // is not replaced.
    if (!ConfigSettings::RenameFileDurably(m_path, target)) return false;
    // The name now belongs to nobody; clearing it keeps the destructor from unlinking.
    m_path.clear();
    return true;
  }

 private:
  static mode_t CurrentUmask() {
    // The mask can be read only by setting another, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }
  std::string m_path;
  int m_error = 0;
};

// A bare name such as "voice.mp3" has no parent, and "." stands for the current folder. Temporary
// files go in the target's own folder because a rename works only within one file system.
VF::Path FolderOf(const std::string& path) {
  const VF::Path folder = VF::Path(path).parent_path();
  return folder.empty() ? VF::Path(".") : folder;
}

bool ValidSampleRate(int rate) { return rate > 0 && rate <= k_highestSampleRate; }

// What the reading loop of a whole-file job does with each decoded frame.
// False stops the job.
template <class OnFrame>
bool DecodeWholeInput(Input& input, AVPacket* packet, AVFrame* frame, OnFrame onFrame) {
  // Decoded timestamps count in the stream's time base, while the graph's abuffer, given no time
  // base, counts in samples of the decoder's rate. A frame at 500 in a 1/1000 base becomes 22050
  // at 44100 Hz. Without this step filters that go by time, such as atrim and afade, would act at
  // the wrong moments.
  const AVRational streamBase = input.demuxer->streams[input.stream]->time_base;
  const AVRational decoderBase{1, input.decoder->sample_rate};
  auto receiveAll = [&]() {
    for (;;) {
      // One packet can give several frames or none, so frames are taken until the decoder asks for
      // more input (EAGAIN) or has ended. Emptying it each time also leaves it ready to accept the
      // next packet.
      const int received = avcodec_receive_frame(input.decoder, frame);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
      if (received < 0) {
        Log(2, __LINE__, "Error: Failed to receive frame from decoder: %s: %s", input.path.c_str(),
                 ErrorText(received).c_str());
        return false;
      }
      if (frame->pts != AV_NOPTS_VALUE) frame->pts = av_rescale_q(frame->pts, streamBase, decoderBase);
      if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        frame->best_effort_timestamp = av_rescale_q(frame->best_effort_timestamp, streamBase, decoderBase);
      frame->pkt_duration = av_rescale_q(frame->pkt_duration, streamBase, decoderBase);
      // The callback may move the frame's data away, as the buffer source does; unreferencing a
      // blank frame is harmless, and the same frame is used again for the next round.
      const bool kept = onFrame(frame);
      av_frame_unref(frame);
      if (!kept) return false;
    }
  };
  for (;;) {
    const int read = av_read_frame(input.demuxer, packet);
    // Only the end of the file leaves the loop normally. Any other read error stops the job, so a
    // truncated read is not passed off as a complete result.
    if (read == AVERROR_EOF) break;
    if (read < 0) {
      Log(2, __LINE__, "Could not read %s: %s", input.path.c_str(), ErrorText(read).c_str());
      return false;
    }
    // Only the audio stream's packets: a cover picture or a video track
    // would fail the audio decoder.
    if (packet->stream_index != input.stream) {
      av_packet_unref(packet);
      continue;
    }
    const int sent = avcodec_send_packet(input.decoder, packet);
    // The decoder keeps its own reference to the data, so the packet is released before the result
    // is checked and no path leaks it.
    av_packet_unref(packet);
    if (sent < 0) {
      Log(2, __LINE__, "Error: Failed to send packet to decoder: %s: %s", input.path.c_str(),
               ErrorText(sent).c_str());
      return false;
    }
    if (!receiveAll()) return false;
  }
  // The decoder's own held-back samples are the file's tail.
  avcodec_send_packet(input.decoder, nullptr);
  // After the null packet the decoder yields its remaining frames and then reports the end, which
  // receiveAll counts as success.
  return receiveAll();
}

// Refuses infinities, NaN and negative numbers before they are printed into a filter text. The job
// name only fills the message.
bool ValidTimes(const std::string& input, float start, float end, const char* job) {
  if (std::isfinite(start) && std::isfinite(end) && start >= 0.0f && end >= 0.0f) return true;
  Log(2, __LINE__, "Cannot %s %s: the times %g to %g seconds are not valid", job, input.c_str(),
           static_cast<double>(start), static_cast<double>(end));
  return false;
}

}  // namespace

// Opens the file and a decoder for its first audio stream. Success gives the caller both objects,
// to be released with CloseInputFile; every failure frees what was made and leaves both pointers
// null. On success the decoder has at least one channel, a rate from 1 to 384000 Hz and a channel
// layout of a known order wherever FFmpeg has a default for the count.
bool MP3Utils::OpenInputFile(const char* path, AVFormatContext*& demuxer, AVCodecContext*& decoder) {
  AudioFiles::RouteFFmpegLogToEngineLog();
  demuxer = nullptr;
  decoder = nullptr;
  const char* name = path != nullptr ? path : "";
  AVDictionary* options = nullptr;
  // Only the file protocol is allowed, so a container that names a network address cannot make
  // FFmpeg open a connection.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", k_inputFormats, 0);
  const int opened = avformat_open_input(&demuxer, FileUrl(name).c_str(), nullptr, &options);
  // FFmpeg takes the options it recognises out of the dictionary and leaves the rest, so it is
  // freed after success and failure alike.
  av_dict_free(&options);
  if (opened < 0) {
    char text[1001];
    av_strerror(opened, text, sizeof text);
    Log(2, __LINE__, "Could not open file %s: %s\n", name, text);
    // avformat_open_input has already freed the context when it fails, so there is nothing to
    // close here.
    demuxer = nullptr;
    return false;
  }
  // Some formats state their codec parameters only in the packets; this reads ahead to fill them
  // in before a decoder is chosen.
  if (avformat_find_stream_info(demuxer, nullptr) < 0) {
    Log(2, __LINE__, "Could not find stream information: %s", name);
    avformat_close_input(&demuxer);
    return false;
  }
  const int index = GetAudioStreamIndex(demuxer);
  const AVCodec* codec = index >= 0 ? avcodec_find_decoder(demuxer->streams[index]->codecpar->codec_id) : nullptr;
  if (codec == nullptr) {
    Log(2, __LINE__, "Could not find audio stream: %s", name);
    avformat_close_input(&demuxer);
    return false;
  }
  AVStream* stream = demuxer->streams[index];
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (context == nullptr) {
    Log(2, __LINE__, "Could not allocate codec context: %s", name);
    avformat_close_input(&demuxer);
    return false;
  }
  if (avcodec_parameters_to_context(context, stream->codecpar) < 0) {
    Log(2, __LINE__, "Can't copy codecpar values to input codec context: %s", name);
    avcodec_free_context(&context);
    avformat_close_input(&demuxer);
    return false;
  }
  // Lets the decoder interpret packet times, for instance when it drops padding samples and has to
  // move a timestamp.
  context->pkt_timebase = stream->time_base;
  // Must follow the copy of the stream's parameters, which would overwrite it.
  context->bit_rate = k_bitRate;
  const int codecOpened = avcodec_open2(context, codec, nullptr);
  if (codecOpened < 0) {
    Log(2, __LINE__, "Error: Could not open codec: %s", name);
    avcodec_free_context(&context);
    avformat_close_input(&demuxer);
    return false;
  }
  // A damaged header can claim no channels or any rate; the filters and
  // encoders would size their buffers by it.
  if (context->ch_layout.nb_channels <= 0 || !ValidSampleRate(context->sample_rate)) {
    Log(2, __LINE__, "Could not open file %s: its audio stream has %d channels at %d Hz", name,
             context->ch_layout.nb_channels, context->sample_rate);
    avcodec_free_context(&context);
    avformat_close_input(&demuxer);
    return false;
  }
  // Some files give only a number of channels. The filter graph is described by a channel mask, so
  // a usual layout is chosen: mono for 1, stereo for 2, FFmpeg's default for more.
  if (context->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    const int channels = context->ch_layout.nb_channels;
    av_channel_layout_uninit(&context->ch_layout);
    if (channels == 2)
      context->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    else if (channels == 1)
      context->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    else
      av_channel_layout_default(&context->ch_layout, channels);
    // The stream's parameters get the same layout, so that the demuxer and the decoder do not
    // disagree about it.
    av_channel_layout_uninit(&stream->codecpar->ch_layout);
    av_channel_layout_copy(&stream->codecpar->ch_layout, &context->ch_layout);
  }
  av_dump_format(demuxer, index, name, 0);
  decoder = context;
  return true;
}

// The first audio stream wins when a file has several. Works for a muxer too, where it finds the
// stream that the packets are written to. Null, no streams or no audio gives -1.
int MP3Utils::GetAudioStreamIndex(const AVFormatContext* context) {
  if (context == nullptr || context->nb_streams == 0) return -1;
  for (unsigned i = 0; i < context->nb_streams; ++i)
    if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return static_cast<int>(i);
  return -1;
}

// May be called again with the same variables: both are null afterwards, and null is accepted.
void MP3Utils::CloseInputFile(AVFormatContext*& demuxer, AVCodecContext*& decoder) {
  if (demuxer != nullptr) avformat_close_input(&demuxer);
  demuxer = nullptr;
  avcodec_free_context(&decoder);
}

// Creates a mono file at 48000 Hz with the default audio codec of the container that the extension
// names, and writes its header. The caller receives both objects and ends the file with
// CloseOutputFile or Output::Finish. On failure both are null, since the local guard still owns
// whatever was made.
bool MP3Utils::OpenOutputFile(const char* path, AVFormatContext*& muxer, AVCodecContext*& encoder) {
  AudioFiles::RouteFFmpegLogToEngineLog();
  muxer = nullptr;
  encoder = nullptr;
  const char* name = path != nullptr ? path : "";
  Output output;
  if (!output.Allocate(name)) return false;
  const AVCodec* audioCodec = avcodec_find_encoder(output.muxer->oformat->audio_codec);
  VXASSERT(audioCodec != nullptr, "Audio codec not found");
  if (audioCodec == nullptr) return false;
  AVStream* stream = avformat_new_stream(output.muxer, nullptr);
  output.encoder = avcodec_alloc_context3(audioCodec);
  if (stream == nullptr || output.encoder == nullptr) {
    Log(2, __LINE__, "Could not create output context");
    return false;
  }
  stream->id = static_cast<int>(output.muxer->nb_streams) - 1;
  AVCodecContext* context = output.encoder;
  // Has to be set before the encoder is opened: containers with this flag want the codec's setup
  // data in the file header, not in the packets.
  if (output.muxer->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  context->sample_fmt = SixteenBitFormatOf(audioCodec);
  context->bit_rate = k_bitRate;
  context->sample_rate = 48000;
  context->ch_layout = AV_CHANNEL_LAYOUT_MONO;
  // One tick is one sample, so timestamps given to the encoder are plain sample counts: 48000 is
  // one second.
  context->time_base = AVRational{1, 48000};
  int result = avcodec_open2(context, audioCodec, nullptr);
  VXASSERT(result == 0, "Could not open audio codec");
  if (result != 0) return false;
  // Copied after opening, because the encoder fills in its setup data only then, and the header is
  // written from these parameters.
  result = avcodec_parameters_from_context(stream->codecpar, context);
  VXASSERT(result == 0, "Could not copy codec parameters");
  if (result < 0) return false;
  // Only a proposal: writing the header may change the stream's time base, which is why
  // EncodeWriteFrame reads it again and converts.
  stream->time_base = context->time_base;
  // The callers pass frame_size to the filter sink, so a value above 0 here makes the sink deliver
  // blocks of a fixed length even for an encoder that would take any length.
  if (context->frame_size == 0) context->frame_size = k_voiceBlockSamples;
  av_dump_format(output.muxer, 0, name, 1);
  result = avio_open(&output.muxer->pb, FileUrl(name).c_str(), AVIO_FLAG_WRITE);
  VXASSERT(result == 0, "Cannot open file");
  if (result < 0) return false;
  output.muxer->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  result = avformat_write_header(output.muxer, nullptr);
  VXASSERT(result == 0 || result == AVSTREAM_INIT_IN_WRITE_HEADER, "Error occurred while writing file header");
  if (result < 0) return false;
  // The last step, once nothing can fail any more; every return above leaves the guard to free the
  // parts.
  output.HandOver(muxer, encoder);
  return true;
}

// Like OpenOutputFile, but the codec, rate, sample format, layout and bit rate come from the
// input's decoder, so a file rewritten in place keeps its kind. It fails when FFmpeg has a decoder
// but no encoder for the codec, or when the encoder does not accept the decoder's sample format.
bool MP3Utils::OpenOutputFileLikeInputFile(const char* path, AVFormatContext*& muxer, AVCodecContext*& encoder,
                                           AVFormatContext* /*inputDemuxer*/, AVCodecContext* inputDecoder) {
  muxer = nullptr;
  encoder = nullptr;
  const char* name = path != nullptr ? path : "";
  Output output;
  if (!output.Allocate(name)) return false;
  AVStream* stream = avformat_new_stream(output.muxer, nullptr);
  if (stream == nullptr) {
    Log(2, __LINE__, "Failed allocating output stream");
    return false;
  }
  const AVCodec* codec = inputDecoder != nullptr ? avcodec_find_encoder(inputDecoder->codec_id) : nullptr;
  if (codec == nullptr) {
    Log(2, __LINE__, "Necessary encoder not found");
    return false;
  }
  output.encoder = avcodec_alloc_context3(codec);
  if (output.encoder == nullptr) {
    Log(2, __LINE__, "Failed to allocate the encoder context");
    return false;
  }
  AVCodecContext* context = output.encoder;
  context->sample_rate = inputDecoder->sample_rate;
  context->sample_fmt = inputDecoder->sample_fmt;
  // A deep copy, as a custom layout owns memory and each context frees its own.
  av_channel_layout_copy(&context->ch_layout, &inputDecoder->ch_layout);
  // The frames reach the encoder in samples of the input's rate.
  context->time_base = AVRational{1, inputDecoder->sample_rate};
  context->bit_rate = inputDecoder->bit_rate;
  context->frame_size = inputDecoder->frame_size;
  if (output.muxer->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(context, codec, nullptr) < 0) {
    Log(2, __LINE__, "Cannot open %s encoder", codec->name);
    return false;
  }
  if (avcodec_parameters_from_context(stream->codecpar, context) < 0) {
    Log(2, __LINE__, "Failed to copy encoder parameters to output stream");
    return false;
  }
  stream->time_base = context->time_base;
  av_dump_format(output.muxer, 0, name, 1);
  // Formats with AVFMT_NOFILE do their own output and must not be given an opened file.
  if (!(output.muxer->oformat->flags & AVFMT_NOFILE) &&
      avio_open(&output.muxer->pb, FileUrl(name).c_str(), AVIO_FLAG_WRITE) < 0) {
    Log(2, __LINE__, "Could not open output file '%s'", name);
    return false;
  }
  if (avformat_write_header(output.muxer, nullptr) < 0) {
    Log(2, __LINE__, "Error occurred when opening output file");
    return false;
  }
  output.HandOver(muxer, encoder);
  return true;
}

// Borrows Output for its Finish: the pointers move in and the caller's become null. Whether the
// file was written whole is not reported; jobs that need to know call Finish themselves.
void MP3Utils::CloseOutputFile(AVFormatContext*& muxer, AVCodecContext*& encoder) {
  Output output;
  output.muxer = muxer;
  output.encoder = encoder;
  muxer = nullptr;
  encoder = nullptr;
  output.Finish();
}

// Builds one graph from text: an abuffer for each decoder, then the caller's filters, then an
// abuffersink. One stereo input at 44100 Hz with float planar samples and the filter "anull" gives
// "abuffer=sample_rate=44100:sample_fmt=fltp:channel_layout=0x3[in0],[in0]anull,abuffersink". The
// caller frees the graph, which also owns the sources and the sink. On failure graph and sink are
// null.
bool MP3Utils::CreateFilterGraph(AVFilterGraph*& graph, int inputCount, AVFilterContext** sources,
                                 AVCodecContext** decoders, AVFilterContext*& sink, const char* filters) {
  sink = nullptr;
  GraphPtr owned(avfilter_graph_alloc());
  graph = nullptr;
  if (!owned) {
    Log(2, __LINE__, "Unable to create filter graph.");
    return false;
  }
  std::string text;
  for (int i = 0; i < inputCount; ++i) {
    char source[512];
    std::snprintf(source, sizeof source, "sample_rate=%d:sample_fmt=%s:channel_layout=0x%llx[in%d],",
                  decoders[i]->sample_rate, av_get_sample_fmt_name(decoders[i]->sample_fmt),
                  LayoutMask(decoders[i]->ch_layout), i);
    text += "abuffer=";
    text += source;
  }
  // The labels stand together before the first filter, so with two inputs "[in0][in1]amix" takes
  // them in that order.
  for (int i = 0; i < inputCount; ++i) text += "[in" + std::to_string(i) + "]";
  text += filters != nullptr ? filters : "";
  text += ",abuffersink";

  AVFilterInOut* inputs = nullptr;
  AVFilterInOut* outputs = nullptr;
  const int parsed = avfilter_graph_parse2(owned.get(), text.c_str(), &inputs, &outputs);
  // These lists name pads left unconnected; they are the caller's to free, whether or not the text
  // was parsed.
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (parsed < 0) return false;
  const int configured = avfilter_graph_config(owned.get(), nullptr);
  if (configured < 0) {
    Log(2, __LINE__, "Error configuring the filter graph: %s", ErrorText(configured).c_str());
    return false;
  }
  char* dump = avfilter_graph_dump(owned.get(), nullptr);
  Print(0, "%s\n%s", text.c_str(), dump != nullptr ? dump : "");
  av_free(dump);

  const unsigned count = owned->nb_filters;
  if (count < static_cast<unsigned>(inputCount)) return false;
  // Filters are stored in the order they were parsed and the abuffers stand first in the text, so
  // filter i is the source of decoder i.
  for (int i = 0; i < inputCount; ++i) sources[i] = owned->filters[i];
  // The sink is looked up by name because configuring the graph can append conversion filters
  // behind it, so the last entry need not be the sink.
  for (unsigned i = count; i-- > 0;) {
    if (std::strcmp(owned->filters[i]->filter->name, "abuffersink") == 0) {
      sink = owned->filters[i];
      break;
    }
  }
  if (sink == nullptr) return false;
  // Ownership passes to the caller only now; up to here each return frees the graph.
  graph = owned.release();
  return true;
}

// Sends one frame to the encoder, or null to end its input, and writes every packet that is ready.
// Having no packet yet is success, since many encoders collect several frames first. The frame's
// timestamp must already be in the encoder's time base.
bool MP3Utils::EncodeWriteFrame(AVFormatContext* muxer, AVCodecContext* encoder, AVFrame* frame, int streamIndex) {
  if (muxer == nullptr || encoder == nullptr || streamIndex < 0 ||
      streamIndex >= static_cast<int>(muxer->nb_streams))
    return false;
  int ret = avcodec_send_frame(encoder, frame);
  // A second drain of a drained encoder has nothing left to give.
  if (frame == nullptr && ret == AVERROR_EOF) return true;
  VXASSERT(ret == 0, "Error encoding audio frame");
  if (ret < 0) return false;
  PacketPtr packet(av_packet_alloc());
  if (!packet) return false;
  // Read after the header was written, when the muxer has settled its time base. With a base of
  // 1/1000, a packet at 24000 in a 1/48000 base is written at 500.
  const AVRational streamBase = muxer->streams[streamIndex]->time_base;
  for (;;) {
    ret = avcodec_receive_packet(encoder, packet.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
    VXASSERT(ret == 0, "Error receiving audio packet");
    if (ret < 0) return false;
    packet->stream_index = streamIndex;
    av_packet_rescale_ts(packet.get(), encoder->time_base, streamBase);
    // Takes over the packet's data and leaves the packet blank, so it can be filled again in the
    // next round.
    ret = av_interleaved_write_frame(muxer, packet.get());
    VXASSERT(ret == 0, "Error writing audio frame");
    if (ret < 0) return false;
  }
}

// Pushes one decoded frame into a source and sends everything the sink then yields to the encoder.
// A null frame ends that source, which brings out samples the filters still held; the encoder
// itself is not ended here, as another source may follow. True also when the filters give nothing
// yet.
bool MP3Utils::FilterEncodeWriteFrame(AVFilterContext* source, AVFilterContext* sink, AVFormatContext* muxer,
                                      AVCodecContext* encoder, AVFrame* frame, int streamIndex) {
  // Moves the frame's data into the graph and leaves the frame blank, which is why the same frame
  // can receive the sink's output below.
  const int added = av_buffersrc_add_frame(source, frame);
  if (added < 0) {
    if (frame != nullptr) av_frame_unref(frame);
    Log(2, __LINE__, "Error submitting the frame to the filtergraph: %s", ErrorText(added).c_str());
    return false;
  }
  FramePtr owned;
  if (frame == nullptr) {
    // At the end of a source the caller has no frame to lend, so one is made for the output.
    owned.reset(av_frame_alloc());
    if (!owned) return false;
    frame = owned.get();
  }
  const AVRational sinkBase = av_buffersink_get_time_base(sink);
  for (;;) {
    const int got = av_buffersink_get_frame(sink, frame);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) {
      Log(2, __LINE__, "Error writing frame to output file");
      return false;
    }
    // Filters may change the time base, so it is taken from the sink and not assumed to match the
    // encoder's.
    if (frame->pts != AV_NOPTS_VALUE) frame->pts = av_rescale_q(frame->pts, sinkBase, encoder->time_base);
    const bool written = EncodeWriteFrame(muxer, encoder, frame, streamIndex);
    av_frame_unref(frame);
    if (!written) {
      Log(2, __LINE__, "Error writing frame to output file");
      return false;
    }
  }
}

// Runs the whole input through the filters. An empty output rewrites the input in place with its
// own codec and format; otherwise the new file is mono at 48000 Hz in the container of the
// output's extension.
bool MP3Utils::FilterAudio(const std::string& input, const char* filters, const std::string& output) {
  Input in;
  if (!in.Open(input)) return false;
  // The new file is made beside its target under a unique name and put in
  // place only when whole: a failed job leaves the input, or a file already
  // at the output, as it was.
  const bool inPlace = output.empty();
  const VF::Path target = inPlace ? VF::Path(input) : VF::Path(output);
  const std::string extension = target.extension().string();
  TemporaryFile temporary(FolderOf(target.string()), "temp" + target.stem().string(), extension);
  if (!temporary.Made()) {
    Log(2, __LINE__, "Could not create a temporary file beside %s: %s", target.c_str(),
             std::strerror(temporary.Error()));
    return false;
  }
  // Declared after the temporary file, so that on an early return the muxer closes the file before
  // it is unlinked.
  Output out;
  const bool opened =
      inPlace ? OpenOutputFileLikeInputFile(temporary.Path().c_str(), out.muxer, out.encoder, in.demuxer, in.decoder)
              : OpenOutputFile(temporary.Path().c_str(), out.muxer, out.encoder);
  if (!opened) return false;

  // The closing aformat makes the graph convert to the encoder's format, whatever the caller's
  // filters produce.
  const std::string text = std::string(filters != nullptr ? filters : "") + ",aformat=" + EncoderFormatText(out.encoder);
  AVFilterGraph* rawGraph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  if (!CreateFilterGraph(rawGraph, 1, &source, &in.decoder, sink, text.c_str())) return false;
  GraphPtr graph(rawGraph);
  // Encoders with a fixed frame size refuse other lengths. For MP3 the sink gathers samples into
  // blocks of 1152; only the last may be shorter.
  if (out.encoder->frame_size > 0) av_buffersink_set_frame_size(sink, static_cast<unsigned>(out.encoder->frame_size));

  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return false;
  const int outputStream = GetAudioStreamIndex(out.muxer);
  bool filtered = true;
  const bool decoded = DecodeWholeInput(in, packet.get(), frame.get(), [&](AVFrame* decodedFrame) {
    filtered = FilterEncodeWriteFrame(source, sink, out.muxer, out.encoder, decodedFrame, outputStream);
    return filtered;
  });
  if (!decoded || !filtered) return false;
  // Flushes the filters while the encoder is still open; its own held-back samples follow in
  // Finish.
  if (!FilterEncodeWriteFrame(source, sink, out.muxer, out.encoder, nullptr, outputStream)) return false;
  // In place, the input is the file about to be replaced, so it is closed first.
  CloseInputFile(in.demuxer, in.decoder);
  if (!out.Finish()) {
    Log(2, __LINE__, "Could not write %s whole", target.c_str());
    return false;
  }
  return temporary.PutInPlaceOf(target);
}

// Keeps the part from start to end and fades out its last half second. Times 1 and 3 give
// "atrim=start=1.00:end=3.00,afade=t=out:st=2.50:d=0.50"; atrim keeps the original timestamps, so
// the fade is placed on the input's time line, not counted from the cut.
bool MP3Utils::TrimAudioFile(const std::string& input, float start, float end, const std::string& output) {
  if (!ValidTimes(input, start, end, "trim")) return false;
  const std::string filters = "atrim=start=" + TwoDecimals(start) + ":end=" + TwoDecimals(end) +
                              ",afade=t=out:st=" + TwoDecimals(end - 0.5) + ":d=" + TwoDecimals(0.5);
  return FilterAudio(input, filters.c_str(), output);
}

bool MP3Utils::TrimAndDelayAudioFile(const std::string& input, float start, float end, float delay,
                                     const std::string& output) {
  // ValidTimes checks a pair, so the delay is passed twice to check it alone.
  if (!ValidTimes(input, start, end, "trim") || !ValidTimes(input, delay, delay, "delay")) return false;
  // Mixed down to mono first, because adelay takes one delay per channel and a single value would
  // move only the first channel.
  const std::string filters = "aformat=channel_layouts=mono,atrim=start=" + TwoDecimals(start) +
                              ":end=" + TwoDecimals(end) + ",afade=t=out:st=" + TwoDecimals(end - 0.5) +
                              ":d=" + TwoDecimals(0.5) + ",adelay=" + TwoDecimals(delay);
  return FilterAudio(input, filters.c_str(), output);
}

// Mixes two files into one of the first file's length; a longer second file is cut off there.
// Weights 1 and 0.5 give "weights='1.00 0.50'". As in FilterAudio, the target is replaced only by
// a finished mix.
bool MP3Utils::CombineAudioFiles(const std::string& first, const std::string& second, const std::string& output,
                                 float firstWeight, float secondWeight) {
  if (!std::isfinite(firstWeight) || !std::isfinite(secondWeight)) {
    Log(2, __LINE__, "Cannot mix %s and %s: the weights %g and %g are not valid", first.c_str(), second.c_str(),
             static_cast<double>(firstWeight), static_cast<double>(secondWeight));
    return false;
  }
  Input in[2];
  if (!in[0].Open(first)) {
    Log(2, __LINE__, "Failed to open audio file");
    return false;
  }
  if (!in[1].Open(second)) {
    Log(2, __LINE__, "Failed to open original audio file");
    return false;
  }
  const VF::Path target(output);
  TemporaryFile temporary(FolderOf(output), "temp" + target.stem().string(), target.extension().string());
  Output out;
  if (!temporary.Made() || !OpenOutputFile(temporary.Path().c_str(), out.muxer, out.encoder)) {
    Log(2, __LINE__, "Failed to open output file");
    return false;
  }
  // The weights are quoted the way the graph parser unquotes: FFmpeg 5.1
  // hands double quotes on to amix, which then reads no first weight and
  // mixes the second file alone.
  const std::string text = "amix=inputs=2:duration=first:weights='" + TwoDecimals(firstWeight) + " " +
                           TwoDecimals(secondWeight) + "',aformat=" + EncoderFormatText(out.encoder);
  AVFilterGraph* rawGraph = nullptr;
  AVFilterContext* sources[2] = {nullptr, nullptr};
  AVCodecContext* decoders[2] = {in[0].decoder, in[1].decoder};
  AVFilterContext* sink = nullptr;
  if (!CreateFilterGraph(rawGraph, 2, sources, decoders, sink, text.c_str())) {
    Log(2, __LINE__, "Failed to open create graph");
    return false;
  }
  GraphPtr graph(rawGraph);
  if (out.encoder->frame_size > 0) av_buffersink_set_frame_size(sink, static_cast<unsigned>(out.encoder->frame_size));
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return false;
  const int outputStream = GetAudioStreamIndex(out.muxer);
  // The first file is fed completely before the second. amix queues its samples until the other
  // input has matching ones, so memory use grows with the first file's length.
  for (int i = 0; i < 2; ++i) {
    bool filtered = true;
    const bool decoded = DecodeWholeInput(in[i], packet.get(), frame.get(), [&](AVFrame* decodedFrame) {
      filtered = FilterEncodeWriteFrame(sources[i], sink, out.muxer, out.encoder, decodedFrame, outputStream);
      return filtered;
    });
    if (!filtered && i == 1) Log(2, __LINE__, "Error: Failed to receive frame from decoder");
    if (!decoded || !filtered) return false;
  }
  // The shorter input ends first, so that the mix never waits on it.
  const int firstEnded = in[0].Duration() <= in[1].Duration() ? 0 : 1;
  for (int i : {firstEnded, 1 - firstEnded})
    if (!FilterEncodeWriteFrame(sources[i], sink, out.muxer, out.encoder, nullptr, outputStream)) return false;
  if (!out.Finish()) {
    Log(2, __LINE__, "Could not write %s whole", output.c_str());
    return false;
  }
  return temporary.PutInPlaceOf(target);
}

// Gives a time in seconds and the mean loudness of each run of samplesPerValue samples, after
// conversion to mono at 12000 Hz: 600 samples per value makes one value for every 50 ms. An input
// that cannot be opened gives 0 and an empty list; an error half way returns the values gathered
// so far.
std::pair<float, std::vector<std::uint16_t>> MP3Utils::GetAudioMagnitudes(const std::string& path,
                                                                           int samplesPerValue) {
  std::pair<float, std::vector<std::uint16_t>> result{0.0f, {}};
  if (samplesPerValue <= 0) {
    Log(1, __LINE__, "Cannot measure %s: %d samples per value", path.c_str(), samplesPerValue);
    return result;
  }
  Input in;
  if (!in.Open(path)) return result;
  AVFilterGraph* rawGraph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  if (!CreateFilterGraph(rawGraph, 1, &source, &in.decoder, sink,
                         "aformat=sample_rates=12000:sample_fmts=s16:channel_layouts=0x4")) {
    Log(2, __LINE__, "Failed to open create graph");
    return result;
  }
  GraphPtr graph(rawGraph);
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  FramePtr filtered(av_frame_alloc());
  if (!packet || !frame || !filtered) return result;
  const AVRational sinkBase = av_buffersink_get_time_base(sink);
  // The running sum and count live outside drain, so a run may span several frames.
  std::int64_t sum = 0;
  int count = 0;
  auto drain = [&]() {
    while (av_buffersink_get_frame(sink, filtered.get()) >= 0) {
      const auto* samples = reinterpret_cast<const std::int16_t*>(filtered->data[0]);
      for (int i = 0; i < filtered->nb_samples; ++i) {
        // Widened to int first, since the magnitude of -32768 does not fit in 16 signed bits.
        sum += std::abs(static_cast<int>(samples[i]));
        if (++count == samplesPerValue) {
          // Samples 10, -20, 30 and -40 with four per value sum to 100 and give 25. A mean is at
          // most 32768, so it fits the unsigned type. Samples left over at the end, fewer than a
          // full run, give no value.
          result.second.push_back(static_cast<std::uint16_t>(sum / samplesPerValue));
          sum = 0;
          count = 0;
        }
      }
      // The time is the start of the latest block that came out of the filters.
      if (filtered->pts != AV_NOPTS_VALUE)
        result.first = static_cast<float>(static_cast<double>(filtered->pts) * av_q2d(sinkBase));
      av_frame_unref(filtered.get());
    }
  };
  DecodeWholeInput(in, packet.get(), frame.get(), [&](AVFrame* decodedFrame) {
    const int added = av_buffersrc_add_frame(source, decodedFrame);
    if (added < 0) {
      av_frame_unref(decodedFrame);
      Log(2, __LINE__, "Error submitting the frame to the filtergraph: %s", ErrorText(added).c_str());
      return false;
    }
    drain();
    return true;
  });
  // The resampler holds samples back, and ending the source releases them for the last values.
  if (av_buffersrc_add_frame(source, nullptr) >= 0) drain();
  return result;
}

// Writes the handle's bytes to a temporary file, converts that with FilterAudio and reads the
// result into a new memory file. Every failure returns the handle it was given, so the caller
// keeps a usable track; a track that is already MP3 also comes back as it is.
VF::FileHandle MP3Utils::ConvertMemoryFileToMP3(VF::FileHandle file) {
  if (!file.Valid()) return file;
  const VF::Path folder = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserMusic);
  std::error_code error;
  // The error is not checked here: if the folder is missing, making the temporary file fails and
  // reports it.
  std::filesystem::create_directories(folder, error);
  TemporaryFile audio(folder, "temp", ".audio");
  if (!audio.Made()) {
    Log(2, __LINE__, "Could not create a temporary file in %s: %s", folder.c_str(), std::strerror(audio.Error()));
    return file;
  }
  {
    const std::size_t size = file.GetSize();
    // The caller's read position is restored after the read, as the same handle may be returned.
    const std::size_t position = file.Tell();
    file.Seek(0);
    std::string bytes(size, '\0');
    std::size_t got = 0;
    file.Read(bytes.data(), size, &got);
    file.Seek(position);
    const int descriptor = ::open(audio.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool written = descriptor >= 0;
    // A write may take only part of the bytes, so the loop goes on from where it stopped and
    // repeats an interrupted call. Only the bytes really read, not the reported size, are written.
    for (std::size_t at = 0; written && at < got;) {
      const ssize_t n = ::write(descriptor, bytes.data() + at, got - at);
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (written) at += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on closing.
    if (descriptor >= 0 && ::close(descriptor) != 0) written = false;
    if (!written) {
      Log(2, __LINE__, "Could not write the temporary file %s", audio.Path().c_str());
      return file;
    }
  }
  {
    Input in;
    // The format is judged by the decoder found in the data, as a memory file need not have a
    // telling name. The scope closes this input before FilterAudio opens the file again.
    if (!in.Open(audio.Path()) || in.decoder->codec_id == AV_CODEC_ID_MP3) return file;
  }
  TemporaryFile mp3(folder, "temp", ".mp3");
  // "anull" passes the samples through unchanged, so only the encoding changes; the ".mp3"
  // extension selects the container and with it the codec.
  if (!mp3.Made() || !FilterAudio(audio.Path(), "anull", mp3.Path())) {
    Log(2, __LINE__, "Could not convert the audio track to MP3; it is kept as it was");
    return file;
  }
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(mp3.Path(), sizeError);
  // Opened only after FilterAudio, which renames its own result over this path; a descriptor from
  // before would still show the empty file.
  const int descriptor = sizeError ? -1 : ::open(mp3.Path().c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return file;
  auto* converted = new VF::MemoryFileAppenable(static_cast<std::size_t>(size));
  VF::FileHandle result(converted, VF::Path());
  std::size_t at = 0;
  while (at < size) {
    const ssize_t n = ::read(descriptor, converted->GetPointer() + at, static_cast<std::size_t>(size) - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  ::close(descriptor);
  // An early end or a read error leaves fewer bytes than the file's size, and a partial track is
  // not returned.
  if (at != size) {
    Log(2, __LINE__, "Could not read the converted audio %s", mp3.Path().c_str());
    return file;
  }
  return result;
}

namespace {

// The presentation writer, a layer down, converts its narrations' voices
// through this encoder from the moment the library is loaded.
[[maybe_unused]] const bool g_convertsNarrationVoices =
    (MP3Conversion::SetConverter(&MP3Utils::ConvertMemoryFileToMP3), true);

}  // namespace
