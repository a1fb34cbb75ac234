#pragma once
// The engine's toolbox for audio files, through FFmpeg: opening a file for
// decoding, creating an encoded output, filter graphs around one or more
// decoders, and whole-file jobs on top of them (filter, trim with a fade,
// trim and delay, mix two files, a coarse loudness envelope, and making an
// in-memory audio file MP3).
//
// Every operation is static and synchronous and shares no state: jobs may
// run side by side on worker threads. Their temporary files are unique
// names created in the folder of the file they replace, removed on every
// path, and an in-place rewrite replaces the input only once the new file
// is whole and on disk. Only an input's audio stream reaches its decoder
// (a cover picture or a video track is skipped), and inputs are opened as
// local files of the containers read here, never as playlists or other
// protocols.
//
// The contexts passed between the low-level operations are FFmpeg's; a
// pair (demuxer, decoder) is an open input and (muxer, encoder) an open
// output, which the caller closes with CloseInputFile and CloseOutputFile.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vfframework/vffilesystem/filehandle.h"

struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;

class MP3Utils {
 public:
  // The first audio stream of `path` with an open decoder. False with the
  // reason logged (and both outputs null) when the file cannot be opened,
  // holds no audio, or its audio stream has no channels or an unusable
  // rate.
  static bool OpenInputFile(const char* path, AVFormatContext*& demuxer, AVCodecContext*& decoder);
  // The index of the first audio stream; -1 for null, no streams or none.
  static int GetAudioStreamIndex(const AVFormatContext* context);
  static void CloseInputFile(AVFormatContext*& demuxer, AVCodecContext*& decoder);

  // A file of the container that the name's extension gives (".mp3",
  // ".wav", ...) with its default audio encoder, 16-bit mono at 48000 Hz;
  // a PCM encoder gets frames of 1354 samples. False, with nothing left
  // open, when any step fails.
  static bool OpenOutputFile(const char* path, AVFormatContext*& muxer, AVCodecContext*& encoder);
  // An output whose encoder copies the input decoder's codec, rate, sample
  // format and layout, so that a file can be rewritten in its own format.
  static bool OpenOutputFileLikeInputFile(const char* path, AVFormatContext*& muxer, AVCodecContext*& encoder,
                                          AVFormatContext* inputDemuxer, AVCodecContext* inputDecoder);
  // Drains a delaying encoder, writes the trailer, closes the file and frees
  // both; both null after.
  static void CloseOutputFile(AVFormatContext*& muxer, AVCodecContext*& encoder);

  // "abuffer" sources for `inputCount` decoders, `filters`, and an
  // "abuffersink". Logs the graph text and its dump at level 0. The caller
  // frees the graph; on failure it is freed here and null.
  static bool CreateFilterGraph(AVFilterGraph*& graph, int inputCount, AVFilterContext** sources,
                                AVCodecContext** decoders, AVFilterContext*& sink, const char* filters);

  // Sends the frame (null drains) and writes every packet that comes out.
  static bool EncodeWriteFrame(AVFormatContext* muxer, AVCodecContext* encoder, AVFrame* frame, int streamIndex);
  // Adds the frame to the source (null ends that input) and encodes and
  // writes whatever the sink gives.
  static bool FilterEncodeWriteFrame(AVFilterContext* source, AVFilterContext* sink, AVFormatContext* muxer,
                                     AVCodecContext* encoder, AVFrame* frame, int streamIndex);

  // Filters the whole input into `output` (16-bit mono 48000 Hz in the
  // container of its name) or, with an empty output, rewrites the input in
  // its own format. Nothing is written, and an input rewritten in place is
  // kept as it was, unless the whole file could be filtered.
  static bool FilterAudio(const std::string& input, const char* filters, const std::string& output = "");
  // Keeps [start, end] seconds of the input with a half-second fade-out.
  static bool TrimAudioFile(const std::string& input, float start, float end, const std::string& output = "");
  // The same, mono, delayed by `delay` milliseconds.
  static bool TrimAndDelayAudioFile(const std::string& input, float start, float end, float delay,
                                    const std::string& output = "");
  // Mixes two files with weights into `output`, as long as the first.
  static bool CombineAudioFiles(const std::string& first, const std::string& second, const std::string& output,
                                float firstWeight = 1.0f, float secondWeight = 1.0f);
  // The start time of the last frame (about the file's length) and one
  // value per `samplesPerValue` samples at 12000 Hz mono: the integer mean
  // of their magnitudes. (0, empty) at worst; never fails.
  static std::pair<float, std::vector<std::uint16_t>> GetAudioMagnitudes(const std::string& path,
                                                                          int samplesPerValue = 300);
  // The same handle when it already holds MP3 (or cannot be read as
  // audio), else a new in-memory handle of the audio transcoded to MP3.
  static VF::FileHandle ConvertMemoryFileToMP3(VF::FileHandle file);
};
