#pragma once
// Owners of FFmpeg's objects for the audio sources that use FFmpeg: each
// frees its object on every path, so that a job that fails half way leaves
// nothing open. Included only by .cpp files: FFmpeg's headers stay out of
// the engine's headers.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <string>

namespace AudioFiles {

struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct GraphFree {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct FifoFree {
  void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct ResamplerFree {
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;

// FFmpeg's text for an error code.
std::string ErrorText(int code);

// The URL FFmpeg opens for a local path: always the file protocol, so a
// name with a colon in it is never taken for another protocol.
std::string FileUrl(const char* path);

// The encoder's own signed 16-bit sample format: packed where it takes
// packed samples (PCM), planar where it takes only planar ones (LAME).
AVSampleFormat SixteenBitFormatOf(const AVCodec* codec);

// The channel mask of a layout; a layout without one (unspecified order)
// counts as the default layout of its channel count.
unsigned long long LayoutMask(const AVChannelLayout& layout);

// Closes the muxer's file (when it opened one) and frees it; null after.
void FreeMuxer(AVFormatContext*& muxer);

}  // namespace AudioFiles
