/*
 * Encodes the pushed pictures and 16-bit mono sound into one MP4 file through FFmpeg. The
 * constructor opens encoders, muxer, file and converters in one pass, and the first failing step
 * marks the object failed and frees what was made so far. After that PushFrame and PushAudioBuffer
 * convert their input into one reused frame each, and Encode and WritePacket carry it on to the
 * muxer. Pushed and skipped pictures together drive both the next frame time and the end test. The
 * destructor flushes the encoders and writes the trailer before anything is freed, an order the
 * file depends on.
 */
#include "keyframes/keyframecapturereceiver.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "audio/ffmpeglog.h"
#include "audio/ffmpegobjects.h"
#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "keyframes/keyframemanagerhost.h"
#include "misc/logging.h"
#include "multiplayer/sessionhost.h"
#include "narration/narrationplayer.h"
#include "projects/projectshost.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

using namespace AudioFiles;

namespace {

constexpr const char* k_productFolder = "Voxmira";
constexpr int k_narrationPlaying = 2;
// The longest output path the muxer keeps.
constexpr std::size_t k_maxFileNameLength = 1023;

// A steady clock does not jump when the system time is changed. Its zero point is arbitrary, so
// only the difference of two readings means anything, which is how Holds uses it.
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The panoramic modes are large pictures: HEVC keeps them small.
bool IsPanoramic(const std::string& mode) { return mode.compare(0, 6, "Stereo") == 0 || mode == "Mono 360"; }

// The named libx264/libx265 encoder, whose options the settings are; any
// other encoder of the codec otherwise.
const AVCodec* FindVideoEncoder(bool hevc) {
  // The name lookup gives null when FFmpeg was built without that library; the lookup by codec id
  // then takes whichever encoder is registered for it, and the result can still be null.
  const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
  return codec != nullptr ? codec : avcodec_find_encoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
}

}  // namespace

KeyFrameCaptureReceiver::KeyFrameCaptureReceiver(const std::string& outputName, glm::ivec2 size, int audioSampleRate,
                                                 int endTimeMs, Core* core)
    : m_core(core), m_size(size), m_audioSampleRate(audioSampleRate), m_clock(WallSeconds) {
  // The cut falls at the end of the name, so an outputName of up to 1019 characters keeps its
  // whole ".mp4". Open picks the container from that ending.
  m_fileName = (outputName + ".mp4").substr(0, k_maxFileNameLength);
  AudioFiles::RouteFFmpegLogToEngineLog();
  // A constructor that fails partway leaves some members set and others null; Release copes with
  // both.
  if (!Open(outputName, endTimeMs)) Release();
}

KeyFrameCaptureReceiver::~KeyFrameCaptureReceiver() {
  // A failed receiver has nothing to flush, and its encoders are already gone. For a good one
  // Finish must come before Release, since it still needs the encoders, the resampler and the
  // muxer.
  if (!m_failed) Finish();
  Release();
}

// Returns false so that an opening step can report, mark the receiver failed and leave in one
// statement. m_failed makes IsDone true and closes both push methods.
bool KeyFrameCaptureReceiver::Refuse(const std::string& reason) {
  Print(2, "Cannot record the video %s: %s", m_fileName.c_str(), reason.c_str());
  m_failed = true;
  m_failure = reason;
  return false;
}

// Failures here are only logged: if the folder is really missing, avio_open fails later and
// refuses the recording. The error_code overloads keep the file system calls from throwing.
void KeyFrameCaptureReceiver::MakeOutputFolders(const std::string& outputName) const {
  namespace fs = std::filesystem;
  std::error_code problem;
  const fs::path videos = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserVideos);
  if (!fs::is_directory(videos, problem)) {
    fs::create_directories(videos, problem);
    if (problem) Print(2, "Cannot create the videos folder %s: %s", videos.string().c_str(), problem.message().c_str());
  }
  // Takes the name of the folder directly above the file: "a/Trip/clip" gives "Trip", which is
  // then made inside the videos folder. A bare "clip" gives an empty name and needs no folder.
  const std::string folder = fs::path(outputName).parent_path().filename().string();
  if (folder.empty() || folder == k_productFolder || folder == "." || folder == "..") return;
  const fs::path inside = videos / folder;
  if (fs::exists(inside, problem)) return;
  fs::create_directory(inside, problem);
  if (problem) Print(2, "Cannot create the folder %s: %s", inside.string().c_str(), problem.message().c_str());
}

// The steps run from cheap checks to costly ones, and the settings are tested before any folder or
// file is made. Every refusal returns at once and leaves the cleaning up to the constructor.
bool KeyFrameCaptureReceiver::Open(const std::string& outputName, int endTimeMs) {
  // Milliseconds become seconds here: 2500 gives 2.5.
  m_endTime = static_cast<float>(endTimeMs) * 0.001f;
  m_frameRate = ConfigManager::GetIntVariable("captureFrameRate");
  if (m_frameRate <= 0)
    return Refuse("captureFrameRate is " + std::to_string(m_frameRate) + "; a video needs a positive frame rate");
  if (m_size.x < 2 || m_size.y < 2)
    return Refuse("the size " + std::to_string(m_size.x) + " x " + std::to_string(m_size.y) +
                  " is too small for a video");
  if (m_audioSampleRate <= 0) return Refuse("the sound's sample rate " + std::to_string(m_audioSampleRate) + " Hz");
  // 4:2:0 halves both sides of the colour planes: the encoders take even
  // sides only.
  m_encodedSize = glm::ivec2(m_size.x & ~1, m_size.y & ~1);
  MakeOutputFolders(outputName);

  const AVOutputFormat* outFormat = av_guess_format(nullptr, m_fileName.c_str(), nullptr);
  VXASSERT(outFormat != nullptr, "Could not find suitable output format");
  if (outFormat == nullptr) return Refuse("no output format for this name");
  const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
  const AVCodec* videoCodec = FindVideoEncoder(IsPanoramic(mode));
  VXASSERT(videoCodec != nullptr, "Video codec not found");
  if (videoCodec == nullptr) return Refuse(std::string("no ") + (IsPanoramic(mode) ? "HEVC" : "H.264") + " encoder");
  const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  VXASSERT(audioCodec != nullptr, "Audio codec not found");
  if (audioCodec == nullptr) return Refuse("no AAC encoder");

  avformat_alloc_output_context2(&m_avFormatContext, outFormat, nullptr, m_fileName.c_str());
  VXASSERT(m_avFormatContext != nullptr, "Memory error");
  if (m_avFormatContext == nullptr) return Refuse("out of memory for the muxer");
  // The video stream is added first and so gets index 0, the sound index 1; WritePacket stamps
  // these indexes on the packets.
  m_video_avstream = avformat_new_stream(m_avFormatContext, videoCodec);
  VXASSERT(m_video_avstream != nullptr, "Could not alloc video stream");
  if (m_video_avstream == nullptr) return Refuse("cannot add the video stream");
  m_video_avstream->id = 0;
  m_audio_avstream = avformat_new_stream(m_avFormatContext, audioCodec);
  VXASSERT(m_audio_avstream != nullptr, "Could not alloc audio stream");
  if (m_audio_avstream == nullptr) return Refuse("cannot add the audio stream");
  m_audio_avstream->id = 1;

  m_videoEncoder = avcodec_alloc_context3(videoCodec);
  m_audioEncoder = avcodec_alloc_context3(audioCodec);
  if (m_videoEncoder == nullptr || m_audioEncoder == nullptr) return Refuse("out of memory for the encoders");
  // Both encoders must be open before the header is written, because the header is built from the
  // stream parameters they fill in. Each has already called Refuse when it returns false.
  if (!OpenVideo(mode, m_frameRate) || !OpenAudio()) return false;

  av_dump_format(m_avFormatContext, 0, m_fileName.c_str(), 1);
  int result = avio_open(&m_avFormatContext->pb, FileUrl(m_fileName.c_str()).c_str(), AVIO_FLAG_WRITE);
  VXASSERT(result == 0, "Cannot open file");
  if (result < 0) return Refuse("cannot open the file for writing (" + ErrorText(result) + ")");
  // From here on a failure leaves a started file on the disk, and this flag tells Release to
  // delete it.
  m_fileOpened = true;
  m_avFormatContext->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  result = avformat_write_header(m_avFormatContext, nullptr);
  if (result < 0) return Refuse("cannot write the file's header (" + ErrorText(result) + ")");
  // Finish looks at this flag: a trailer may only follow a header that was written.
  m_headerWritten = true;

  m_videoFrame = av_frame_alloc();
  // With an alignment of 1 the three planes lie back to back, in one and a half bytes per pixel:
  // 1920 x 1080 takes 3110400 bytes.
  const int pictureBytes = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, m_encodedSize.x, m_encodedSize.y, 1);
  if (m_videoFrame == nullptr || pictureBytes <= 0) return Refuse("out of memory for the picture");
  // The frame only points into this buffer and does not own it, so av_frame_free leaves it alone
  // and Release frees it separately. As the frame is not reference counted, the encoder copies
  // each picture it is sent, and the buffer can be refilled for the next one.
  m_pictureBuffer = static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(pictureBytes)));
  if (m_pictureBuffer == nullptr) return Refuse("out of memory for the picture");
  m_videoFrame->format = AV_PIX_FMT_YUV420P;
  m_videoFrame->width = m_encodedSize.x;
  m_videoFrame->height = m_encodedSize.y;
  av_image_fill_arrays(m_videoFrame->data, m_videoFrame->linesize, m_pictureBuffer, AV_PIX_FMT_YUV420P,
                       m_encodedSize.x, m_encodedSize.y, 1);

  // Source and target have the same size, so only the pixel format changes. The even encoded size
  // is used on both sides, which is how an odd column or row gets left out.
  m_scaler = sws_getContext(m_encodedSize.x, m_encodedSize.y, AV_PIX_FMT_RGB24, m_encodedSize.x, m_encodedSize.y,
                            AV_PIX_FMT_YUV420P, SWS_BICUBLIN, nullptr, nullptr, nullptr);
  if (m_scaler == nullptr) return Refuse("cannot create the colour converter");
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  // The rate and the channel are the same on both sides and only the sample format changes, so a
  // block of samples comes out as long as it went in.
  result = swr_alloc_set_opts2(&m_resampler, &mono, m_audioEncoder->sample_fmt, m_audioEncoder->sample_rate, &mono,
                               AV_SAMPLE_FMT_S16, m_audioSampleRate, 0, nullptr);
  if (result < 0 || m_resampler == nullptr || swr_init(m_resampler) < 0)
    return Refuse("cannot create the sound converter");

  // An encoder that takes frames of any length reports 0 here, and 1024 samples are used instead.
  // With 1024 samples of two bytes each, the carry-over buffer holds 2048 bytes.
  const int frameSize = m_audioEncoder->frame_size > 0 ? m_audioEncoder->frame_size : 1024;
  m_audioEncoder->frame_size = frameSize;
  // Only an incomplete frame ever waits: longer pushes are encoded straight
  // from the caller's bytes.
  m_carryOver.assign(static_cast<std::size_t>(frameSize) * 2, 0);
  m_audioFrame = av_frame_alloc();
  VXASSERT(m_audioFrame, "Could not allocate audio frame");
  if (m_audioFrame == nullptr) return Refuse("out of memory for the sound");
  m_audioFrame->format = m_audioEncoder->sample_fmt;
  m_audioFrame->sample_rate = m_audioEncoder->sample_rate;
  m_audioFrame->nb_samples = frameSize;
  av_channel_layout_copy(&m_audioFrame->ch_layout, &mono);
  // This allocates room for frameSize samples, so EncodeAudioFrame must never be given more than
  // that.
  if (av_frame_get_buffer(m_audioFrame, 0) < 0) return Refuse("out of memory for the sound");
  return true;
}

bool KeyFrameCaptureReceiver::OpenVideo(const std::string& mode, int frameRate) {
  AVCodecContext* encoder = m_videoEncoder;
  encoder->codec_id = encoder->codec->id;
  encoder->width = m_encodedSize.x;
  encoder->height = m_encodedSize.y;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one picture, which lets PushFrame use its plain picture count as the time stamp.
  encoder->time_base = AVRational{1, frameRate};
  encoder->framerate = AVRational{frameRate, 1};
  const double megabits = static_cast<double>(ConfigManager::GetFloatVariable("captureBitRateMbps"));
  // A rate the settings cannot mean leaves the choice to the quantiser.
  const double bits = std::isfinite(megabits) ? megabits * 1000000.0 : 0.0;
  // The clamp keeps the conversion to an integer in range: 20 megabits give 20000000, a negative
  // setting gives 0, and 3000 megabits are cut to 2147483647.
  encoder->bit_rate =
      static_cast<std::int64_t>(std::clamp(bits, 0.0, static_cast<double>(std::numeric_limits<int>::max())));
  encoder->gop_size = 10;
  // x265's zero-latency tuning turns the look-ahead off, and it refuses any
  // B-frame without one: HEVC keeps the tuning's none.
  if (encoder->codec_id != AV_CODEC_ID_HEVC) encoder->max_b_frames = 1;
  // MP4 stores the codec's parameter sets once in its header instead of in the stream. The flag
  // has to be set before the encoder is opened.
  if (m_avFormatContext->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "fast", 0);
  av_dict_set(&options, "tune", "zerolatency", 0);
  av_dict_set(&options, "qp", "18", 0);
  // Entries the encoder does not know stay in the dictionary and are no error, so a fallback
  // encoder without these options can still open. The leftovers are ours to free.
  const int result = avcodec_open2(encoder, encoder->codec, &options);
  av_dict_free(&options);
  VXASSERT(result == 0, "Could not open video codec");
  if (result != 0)
    return Refuse("could not open the video encoder for " + mode + " at " + std::to_string(m_encodedSize.x) + " x " +
                  std::to_string(m_encodedSize.y) + " (" + ErrorText(result) + ")");
  // Copied only after opening, since that is when the encoder has produced its header data.
  if (avcodec_parameters_from_context(m_video_avstream->codecpar, encoder) < 0)
    return Refuse("cannot describe the video stream");
  // Only a wish: avformat_write_header may choose another time base, which is why WritePacket
  // rescales every packet.
  m_video_avstream->time_base = encoder->time_base;
  m_video_avstream->avg_frame_rate = encoder->framerate;
  m_video_avstream->r_frame_rate = encoder->framerate;
  return true;
}

bool KeyFrameCaptureReceiver::OpenAudio() {
  AVCodecContext* encoder = m_audioEncoder;
  encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder->profile = FF_PROFILE_AAC_LOW;
  encoder->sample_rate = m_audioSampleRate;
  encoder->ch_layout = AV_CHANNEL_LAYOUT_MONO;
  // One tick is one sample, matching the running sample count used as the time stamp.
  encoder->time_base = AVRational{1, m_audioSampleRate};
  // Sixteen bits per sample: 768000 bits a second at 48000 Hz. The LL suffix makes the product 64
  // bits wide.
  encoder->bit_rate = 16LL * m_audioSampleRate;
  encoder->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  if (m_avFormatContext->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int result = avcodec_open2(encoder, encoder->codec, nullptr);
  VXASSERT(result == 0, "Could not open audio codec");
  if (result != 0)
    return Refuse("could not open the AAC encoder at " + std::to_string(m_audioSampleRate) + " Hz (" +
                  ErrorText(result) + ")");
  if (avcodec_parameters_from_context(m_audio_avstream->codecpar, encoder) < 0)
    return Refuse("cannot describe the audio stream");
  m_audio_avstream->time_base = encoder->time_base;
  return true;
}

// Time advances by counted pictures, not by dt, so there is nothing to do here.
void KeyFrameCaptureReceiver::Update(float /*dt*/) {}

void KeyFrameCaptureReceiver::PushFrame(Raster frame) {
  if (!frame.Valid()) {
    // A skipped picture still moves the clock on; otherwise GetNextFrameTime would ask for the
    // same moment again and IsDone would never come nearer.
    ++m_framesSkipped;
    return;
  }
  // Past its end time a picture is no longer the video's: the capture
  // manager lets a done receiver go only at its next update.
  if (IsDone()) return;
  const glm::ivec3 size = frame.GetSize();
  // The scaler reads RGB24 rows of the encoded size without checking them, so a smaller raster or
  // another type must not get past this test.
  if (frame.GetDataType() != Raster::RGB8 || size.x != m_size.x || size.y != m_size.y) {
    if (!m_warnedOtherSize)
      Print(2, "The video %s is %d x %d RGB: a picture of %d x %d x %d of type %d is skipped", m_fileName.c_str(),
            m_size.x, m_size.y, size.x, size.y, size.z, static_cast<int>(frame.GetDataType()));
    m_warnedOtherSize = true;
    ++m_framesSkipped;
    return;
  }
  // Row 0 of the raster is the bottom of the picture: read from its last row
  // upwards so that the video's first row is the top. An odd height drops
  // the bottom row, an odd width the last column.
  const std::uint8_t* top = frame.GetScanLinePtr(size.y - 1, 0);
  const int stride = static_cast<int>(frame.GetScanLineSizeAligned());
  const std::uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
  const int strides[4] = {-stride, 0, 0, 0};
  sws_scale(m_scaler, planes, strides, 0, m_encodedSize.y, m_videoFrame->data, m_videoFrame->linesize);
  // In units of one picture's duration: at 30 a second, picture 45 is shown at 1.5 s.
  m_videoFrame->pts = m_framesPushed;
  Encode(m_videoEncoder, m_video_avstream, m_videoFrame, false);
  // Counted even if the encoder refused the picture, so the later ones keep their places in time.
  ++m_framesPushed;
}

// Cuts the incoming bytes into encoder frames. With frames of 2048 bytes and 500 waiting, a push
// of 5000 first adds 1548 to complete a frame, then encodes 2048 directly and keeps 1404. Less
// than one whole frame is waiting whenever this returns. As the cuts are made by bytes, half a
// sample at the end of a push is joined with its other half in the next.
void KeyFrameCaptureReceiver::PushAudioBuffer(const char* data, int bytes) {
  // The m_failed test also protects the loop below: Release empties m_carryOver, and with a frame
  // size of 0 bytes that loop would never end. A negative length would turn into a huge unsigned
  // one.
  if (m_failed || data == nullptr || bytes <= 0) return;
  const std::size_t frameBytes = m_carryOver.size();
  const int frameSamples = static_cast<int>(frameBytes / 2);
  const auto* next = reinterpret_cast<const std::uint8_t*>(data);
  std::size_t left = static_cast<std::size_t>(bytes);
  if (m_carryOverLength > 0) {
    const std::size_t take = std::min(left, frameBytes - m_carryOverLength);
    std::memcpy(m_carryOver.data() + m_carryOverLength, next, take);
    m_carryOverLength = static_cast<std::uint16_t>(m_carryOverLength + take);
    next += take;
    left -= take;
    if (m_carryOverLength < frameBytes) return;
    EncodeAudioFrame(m_carryOver.data(), frameSamples);
    m_carryOverLength = 0;
  }
  for (; left >= frameBytes; left -= frameBytes, next += frameBytes) EncodeAudioFrame(next, frameSamples);
  std::memcpy(m_carryOver.data(), next, left);
  m_carryOverLength = static_cast<std::uint16_t>(left);
}

void KeyFrameCaptureReceiver::EncodeAudioFrame(const std::uint8_t* samples, int count) {
  // The encoder may still hold a reference to the last frame's samples; this gives the frame a
  // buffer of its own before it is overwritten. If that fails, the count moves on all the same, so
  // later sound keeps its time.
  if (av_frame_make_writable(m_audioFrame) < 0) {
    Print(2, "Failed to encode audio");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    m_samplesEncoded += count;
    return;
  }
  m_audioFrame->nb_samples = count;
  const std::uint8_t* in[1] = {samples};
  const int convertResult = swr_convert(m_resampler, m_audioFrame->data, count, in, count);
  VXASSERT(convertResult >= 0, "Audio format conversion failed");
  if (convertResult <= 0) return;
  m_audioFrame->nb_samples = convertResult;
  // The stamp is the position of the first sample: full frames of 1024 get 0, 1024, 2048 and so
  // on.
  m_audioFrame->pts = m_samplesEncoded;
  m_samplesEncoded += convertResult;
  Encode(m_audioEncoder, m_audio_avstream, m_audioFrame, true);
}

void KeyFrameCaptureReceiver::Encode(AVCodecContext* encoder, AVStream* stream, AVFrame* frame, bool audio) {
  // The loop below empties the encoder after each send, so the next send is not turned away for
  // packets left unread.
  int result = avcodec_send_frame(encoder, frame);
  if (result < 0) {
    // A lost picture still counts; lost sound is said.
    if (audio && frame != nullptr) {
      Print(2, "Failed to encode audio");
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    }
    return;
  }
  PacketPtr packet(av_packet_alloc());
  if (!packet) return;
  // One frame can yield no packet or several, as the encoder may hold frames back.
  while ((result = avcodec_receive_packet(encoder, packet.get())) >= 0) {
    WritePacket(packet.get(), encoder, stream, audio);
    // WritePacket may return without handing the packet to the muxer, and its data would then
    // still be attached when the next one is received.
    av_packet_unref(packet.get());
  }
  // EAGAIN means the encoder wants more input and EOF that it is fully flushed; both are the
  // normal ends of the loop.
  if (audio && result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
    Print(2, "Failed to encode audio");
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  }
}

void KeyFrameCaptureReceiver::WritePacket(AVPacket* packet, AVCodecContext* encoder, AVStream* stream, bool audio) {
  // For example, if the muxer settled on ticks of 1/15360 s, a stamp of 3 at 30 pictures a second
  // becomes 1536.
  av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
  packet->stream_index = stream->index;
  if (audio) {
    // The muxer refuses two audio packets at one decoding time.
    if (m_hasAudioTimeStamp && packet->dts == m_lastAudioTimeStamp) return;
    m_lastAudioTimeStamp = packet->dts;
    // A separate flag is needed because 0 is itself a valid decoding time.
    m_hasAudioTimeStamp = true;
  }
  // The muxer buffers packets and orders them by decoding time across both streams, so pictures
  // and sound may arrive here in any order relative to each other.
  const int ret = av_interleaved_write_frame(m_avFormatContext, packet);
  if (audio) {
    VXASSERT(ret == 0, "Error writing audio frame");
  } else {
    VXASSERT(ret == 0, "Error writing video frame");
  }
  // Said once: a full disk would refuse every packet after it.
  if (ret != 0 && !m_warnedWrite)
    Print(2, "Error writing to the video %s: %s; the packets it refuses are lost", m_fileName.c_str(),
          ErrorText(ret).c_str());
  if (ret != 0) m_warnedWrite = true;
}

bool KeyFrameCaptureReceiver::SceneLacks(Wait wait) const {
  const ProjectsHost* projectSlots = ProjectsHost::Of(m_core);
  VoxelProject* projects[2] = {nullptr, nullptr};
  if (projectSlots != nullptr) {
    // A main project of another kind becomes null through the cast and is passed over by the loops
    // below.
    projects[0] = dynamic_cast<VoxelProject*>(projectSlots->MainProject());
    projects[1] = projectSlots->AttachedProject();
  }
  switch (wait) {
    case MeshesLoading:
      for (VoxelProject* project : projects) {
        if (project == nullptr) continue;
        const std::shared_ptr<MeshSet> meshes = project->GetMeshSetPtr();
        if (meshes && !meshes->GetPendingMeshNames().empty()) return true;
      }
      return false;
    case NarratorAvatar: {
      const NarrationPlayer* narration = SessionHost::NarrationOf(m_core);
      const StateSync::WorldState* world = SessionHost::WorldOf(m_core);
      // Without a playing narration or a world to read the avatars from, there is nothing to wait
      // for.
      if (narration == nullptr || narration->GetState() != k_narrationPlaying || world == nullptr) return false;
      std::vector<std::string> avatars;
      world->GetStateBuffer().Get(StateSync::StateBuffer::k_userAvatarURLsSection, avatars);
      if (avatars.empty() || avatars[0].empty()) return false;
      const KeyFrameManagerHost* host = KeyFrameManagerHost::Of(m_core);
      const AvatarManager* avatarManager = host != nullptr ? host->Avatars() : nullptr;
      // A missing avatar manager counts as a missing avatar; the time limit in Holds keeps that
      // from blocking the recording for good.
      return avatarManager == nullptr || !avatarManager->HasUserAvatar(0);
    }
    case HighResolutionData:
      if (!ConfigManager::GetBoolVariable("useHighDataQuality")) return false;
      for (VoxelProject* project : projects) {
        if (project != nullptr && !project->GetOctree()->CanKeyFramingProceed()) return true;
      }
      return false;
    case k_waitCount: break;
  }
  return false;
}

// Turns "missing" into "keep waiting" for a limited time. If the first miss is at 100.0 s, the
// answer is true up to just before 110.0 s, then one line is logged and the answer stays false
// while the thing is missing.
bool KeyFrameCaptureReceiver::Holds(Wait wait, bool missing, const char* what) {
  BoundedWait& state = m_waits[wait];
  if (!missing) {
    // Once it has arrived the record is cleared, so something that goes missing again later gets a
    // full new wait.
    state = BoundedWait();
    return false;
  }
  if (state.gaveUp) return false;
  const double now = m_clock();
  if (!state.waiting) {
    state.waiting = true;
    state.since = now;
    return true;
  }
  if (now - state.since < k_maxWaitSeconds) return true;
  state.gaveUp = true;
  Print(2, "The video %s records on without %s: it had not arrived after %g s", m_fileName.c_str(), what,
        k_maxWaitSeconds);
  return false;
}

// True when nothing is missing or whatever is missing has run out of time. Two things missing from
// the same moment run out together, after 10 s and not 20.
bool KeyFrameCaptureReceiver::IsFrameNeeded() {
  // Every wait is asked each time, so that each runs on its own clock.
  const bool meshes = Holds(MeshesLoading, SceneLacks(MeshesLoading), "the meshes still loading");
  const bool avatar = Holds(NarratorAvatar, SceneLacks(NarratorAvatar), "the narrator's avatar");
  const bool data = Holds(HighResolutionData, SceneLacks(HighResolutionData), "the full-resolution data");
  return !(meshes || avatar || data);
}

bool KeyFrameCaptureReceiver::IsDone() {
  if (m_failed) return true;
  if (m_endTime == k_noEnd) return false;
  // The comparison is strict: with an end of 2 s at 30 pictures a second, 60 counted pictures are
  // not yet the end and 61 are.
  return static_cast<float>(m_framesPushed + m_framesSkipped) > m_endTime * static_cast<float>(m_frameRate);
}

float KeyFrameCaptureReceiver::GetNextFrameTime() {
  // The rate is not positive when Open refused the setting; this avoids dividing by it.
  if (m_frameRate <= 0) return 0.0f;
  return static_cast<float>(m_framesPushed + m_framesSkipped) / static_cast<float>(m_frameRate);
}

// Takes whole seconds, unlike the constructor's milliseconds. The largest int rounds up to
// 2147483648 as a float, which is exactly k_noEnd.
void KeyFrameCaptureReceiver::SetEndTime(int seconds) { m_endTime = static_cast<float>(seconds); }

void KeyFrameCaptureReceiver::Finish() {
  if (!m_headerWritten) return;
  // The last sound shorter than a frame goes out as a short frame; then
  // both encoders give up what they still hold, B-frames included.
  if (m_carryOverLength >= 2) EncodeAudioFrame(m_carryOver.data(), m_carryOverLength / 2);
  m_carryOverLength = 0;
  // A null frame starts the flush, after which an encoder accepts no more input; the leftover
  // sound therefore has to go in first.
  Encode(m_videoEncoder, m_video_avstream, nullptr, false);
  Encode(m_audioEncoder, m_audio_avstream, nullptr, true);
  // The trailer holds the index of the MP4 file and can only be written once all packets are in.
  const int result = av_write_trailer(m_avFormatContext);
  if (result < 0) Print(2, "Cannot finish the video %s: %s", m_fileName.c_str(), ErrorText(result).c_str());
}

// Runs after a failed constructor and again in the destructor, so it must accept members that are
// null or already released. The FFmpeg free functions used directly here take null.
void KeyFrameCaptureReceiver::Release() {
  avcodec_free_context(&m_videoEncoder);
  avcodec_free_context(&m_audioEncoder);
  if (m_avFormatContext != nullptr) FreeMuxer(m_avFormatContext);
  // The streams belong to the muxer and are not freed on their own.
  m_video_avstream = nullptr;
  m_audio_avstream = nullptr;
  // A file begun by a receiver that could not go on holds no video.
  if (m_failed && m_fileOpened) {
    std::error_code ignored;
    std::filesystem::remove(m_fileName, ignored);
    // Cleared so that the destructor's second call does not delete a file that has since been made
    // under the same name.
    m_fileOpened = false;
  }
  av_frame_free(&m_videoFrame);
  av_frame_free(&m_audioFrame);
  av_freep(&m_pictureBuffer);
  sws_freeContext(m_scaler);
  // sws_freeContext gets the pointer by value and cannot clear it, unlike the calls that take its
  // address.
  m_scaler = nullptr;
  swr_free(&m_resampler);
  m_carryOver.clear();
}
