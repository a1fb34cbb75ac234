/*
 * Small helpers over FFmpeg for the audio sources: error texts, file URLs, a 16-bit sample format
 * for an encoder, channel masks and the release of a muxer.
 */
#include "audio/ffmpegobjects.h"

namespace AudioFiles {

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

std::string FileUrl(const char* path) { return std::string("file:") + (path != nullptr ? path : ""); }

AVSampleFormat SixteenBitFormatOf(const AVCodec* codec) {
  if (codec == nullptr || codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_S16;
  AVSampleFormat planar = AV_SAMPLE_FMT_NONE;
  for (const AVSampleFormat* format = codec->sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format) {
    if (*format == AV_SAMPLE_FMT_S16) return AV_SAMPLE_FMT_S16;
    if (*format == AV_SAMPLE_FMT_S16P) planar = AV_SAMPLE_FMT_S16P;
  }
  // A codec that lists neither 16-bit format gets the first one it lists.
  return planar != AV_SAMPLE_FMT_NONE ? planar : codec->sample_fmts[0];
}

unsigned long long LayoutMask(const AVChannelLayout& layout) {
  if (layout.order == AV_CHANNEL_ORDER_NATIVE) return layout.u.mask;
  AVChannelLayout standard;
  av_channel_layout_default(&standard, layout.nb_channels);
  // A channel count whose default layout is not a native one gives 0.
  const unsigned long long mask = standard.order == AV_CHANNEL_ORDER_NATIVE ? standard.u.mask : 0;
  av_channel_layout_uninit(&standard);
  return mask;
}

void FreeMuxer(AVFormatContext*& muxer) {
  if (muxer == nullptr) return;
  // Freeing the context does not close its file, so pb is closed first; AVFMT_NOFILE formats have
  // no pb of ours.
  if (muxer->oformat != nullptr && !(muxer->oformat->flags & AVFMT_NOFILE) && muxer->pb != nullptr)
    avio_closep(&muxer->pb);
  avformat_free_context(muxer);
  muxer = nullptr;
}

}  // namespace AudioFiles
