// The audio file toolbox against programs that share no code with it: the
// fixtures come from sox, numpy, lame and the ffmpeg program, and what the
// jobs write is read back by soundfile, mpg123 and ffprobe and compared with
// numpy's model of the same edit.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
}

#include "audio/mp3utils.h"
#include "audiooracle.h"
#include "support/germanlocale.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using AudioTest::Fixtures;
using AudioTest::Oracle;
using AudioTest::Q;
using AudioTest::Words;
namespace fs = std::filesystem;

// A string, not a path, because the toolbox calls take text and the tests splice the same text
// into the log lines and oracle commands they expect.
std::string Fixture(const std::string& name) { return (Fixtures() / name).string(); }

// A copy of a fixture in the test's own folder (jobs rewrite in place).
fs::path CopyOf(const TestSupport::TempDir& dir, const std::string& name) {
  // Overwriting lets a test copy a fixture again after a job has rewritten the first copy; without
  // the option copy_file throws on an existing target.
  fs::copy_file(Fixtures() / name, dir / name, fs::copy_options::overwrite_existing);
  return dir / name;
}

// File names directly inside `folder`, sorted because directory_iterator promises no order, so a
// result can be compared with a literal list. Subfolders are listed but not entered, and a folder
// that does not exist makes the iterator throw.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct OpenCase {
  const char* file;
  bool opens;
};

TEST(MP3UtilsOpen, GivesTheRateAndChannelsFfprobeReadsOrRefusesWithTheReason) {
  const OpenCase cases[] = {{"mono48k.wav", true},     {"stereo44k.wav", true}, {"mono48k.mp3", true},
                            {"video_audio.mp4", true}, {"cover.mp3", true},     {"video_only.mp4", false}};
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.file);
    TestSupport::LogCapture log;
    // Both pointers start as a non-null value that must not be dereferenced. Starting from
    // nullptr, the null checks after a refusal would pass even if OpenInputFile left its arguments
    // alone.
    AVFormatContext* demuxer = reinterpret_cast<AVFormatContext*>(1);
    AVCodecContext* decoder = reinterpret_cast<AVCodecContext*>(1);
    ASSERT_EQ(MP3Utils::OpenInputFile(Fixture(c.file).c_str(), demuxer, decoder), c.opens);
    if (!c.opens) {
      EXPECT_EQ(demuxer, nullptr);
      EXPECT_EQ(decoder, nullptr);
      // The expected text stops right after "line:" so that moving code about in the toolbox does
      // not break the test.
      EXPECT_TRUE(log.Has("E: Could not find audio stream: " + Fixture(c.file) + "\nFile:audio/mp3utils\nline:"))
          << log.Text();
      continue;
    }
    // The oracle answers with four words: container, codec, rate and channels. From "wav pcm_s16le
    // 48000 1" the test takes word 2, "48000", and word 3, "1"; the size is asserted first because
    // the indexing below is unchecked.
    const std::vector<std::string> probed = Words(Oracle("probe " + Q(Fixture(c.file))));
    ASSERT_EQ(probed.size(), 4u);
    EXPECT_EQ(std::to_string(decoder->sample_rate), probed[2]);
    EXPECT_EQ(std::to_string(decoder->ch_layout.nb_channels), probed[3]);
    MP3Utils::CloseInputFile(demuxer, decoder);
    EXPECT_EQ(demuxer, nullptr);
    EXPECT_EQ(decoder, nullptr);
  }
}

TEST(MP3UtilsOpen, AMissingFileNamesItselfAndTheSystemsReason) {
  TestSupport::TempDir dir;
  const std::string path = (dir / "absent.wav").string();
  TestSupport::LogCapture log;
  AVFormatContext* demuxer = nullptr;
  AVCodecContext* decoder = nullptr;
  EXPECT_FALSE(MP3Utils::OpenInputFile(path.c_str(), demuxer, decoder));
  // rfind with position 0 can match only at the start, so a result of 0 means that the log begins
  // with this text. An earlier line from FFmpeg or the engine would fail the test.
  EXPECT_EQ(log.Text().rfind("E: Could not open file " + path + ": No such file or directory\n\nFile:audio/mp3utils\nline:", 0),
            0u)
      << log.Text();
}

TEST(MP3UtilsOpen, TheAudioStreamIndexSkipsVideoAndNeedsStreams) {
  EXPECT_EQ(MP3Utils::GetAudioStreamIndex(nullptr), -1);
  // A newly allocated context has no streams, which is a different case from the null pointer
  // above. It was never opened on a file, so it is released with avformat_free_context and not
  // through CloseInputFile.
  AVFormatContext* empty = avformat_alloc_context();
  EXPECT_EQ(MP3Utils::GetAudioStreamIndex(empty), -1);
  avformat_free_context(empty);
  AVFormatContext* demuxer = nullptr;
  AVCodecContext* decoder = nullptr;
  ASSERT_TRUE(MP3Utils::OpenInputFile(Fixture("video_audio.mp4").c_str(), demuxer, decoder));
  // The result is an index into the demuxer's streams, not a count among audio streams: 1 means
  // that the video stream at index 0 was passed over.
  EXPECT_EQ(MP3Utils::GetAudioStreamIndex(demuxer), 1);
  MP3Utils::CloseInputFile(demuxer, decoder);
}

TEST(MP3UtilsOutput, AWavEncoderTakesVoiceBlocksAndTheFilesAreWhatTheirNamesSay) {
  TestSupport::TempDir dir;
  // FFmpeg's PCM encoders leave frame_size at 0, so 1354 has to be set by OpenOutputFile. The 1152
  // is the number of samples in one MP3 frame at 48000 Hz, fixed by the format.
  const struct {
    const char* name;
    int frameSize;
    const char* probed;
  } cases[] = {{"out.wav", 1354, "wav pcm_s16le 48000 1"}, {"out.mp3", 1152, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AVFormatContext* muxer = nullptr;
    AVCodecContext* encoder = nullptr;
    ASSERT_TRUE(MP3Utils::OpenOutputFile((dir / c.name).c_str(), muxer, encoder));
    EXPECT_EQ(encoder->frame_size, c.frameSize);
    EXPECT_EQ(encoder->sample_rate, 48000);
    // No frame is sent between opening and closing, so this also checks that closing an encoder
    // without input finishes a readable WAV.
    MP3Utils::CloseOutputFile(muxer, encoder);
    EXPECT_EQ(muxer, nullptr);
    EXPECT_EQ(encoder, nullptr);
    // (An MP3 of no frames is no stream ffprobe can read.)
    if (c.probed != nullptr) EXPECT_EQ(Oracle("probe " + Q(dir / c.name)), c.probed);
    EXPECT_TRUE(fs::exists(dir / c.name));
  }
  TestSupport::LogCapture log;
  AVFormatContext* muxer = nullptr;
  AVCodecContext* encoder = nullptr;
  // The container follows from the file name's extension, so an unknown one fails before there is
  // a muxer, and the pointer must still be null.
  EXPECT_FALSE(MP3Utils::OpenOutputFile((dir / "out.unknownextension").c_str(), muxer, encoder));
  EXPECT_TRUE(log.Has("E: Could not create output context")) << log.Text();
  EXPECT_EQ(muxer, nullptr);
}

// The graph texts as the level-0 dump shows them, in a decimal-comma
// locale too: FFmpeg reads a point.
TEST(MP3UtilsGraphs, TheFilterTextsAreExact) {
  TestSupport::TempDir dir;
  // Set before any graph text is formatted. With a decimal comma 1.5 would print as "1,50", and in
  // a graph description a comma separates filters, so the text would mean something else.
  TestSupport::GermanLocale german;
  TestSupport::LogCapture log;
  {
    AVFormatContext* demuxer = nullptr;
    AVCodecContext* decoder = nullptr;
    ASSERT_TRUE(MP3Utils::OpenInputFile(Fixture("video_audio.mp4").c_str(), demuxer, decoder));
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    // Opening the file may have logged lines of its own; clearing them lets the check below demand
    // that the graph text is the first thing in the log.
    log.Clear();
    ASSERT_TRUE(MP3Utils::CreateFilterGraph(graph, 1, &source, &decoder, sink, "anull"));
    // The channel layouts are FFmpeg's bit masks: 0x3 is front left plus front right, stereo, and
    // 0x4 is front centre, mono. The source description has to match what the decoder delivers,
    // here 44100 Hz planar float.
    EXPECT_EQ(log.Text().rfind(
                  "I: abuffer=sample_rate=44100:sample_fmt=fltp:channel_layout=0x3[in0],[in0]anull,abuffersink\n", 0),
              0u)
        << log.Text();
    // Freeing the graph frees the filters in it and sets `graph` to null; `source` and `sink` must
    // not be used after this.
    avfilter_graph_free(&graph);
    MP3Utils::CloseInputFile(demuxer, decoder);
  }
  // The shared end of the three job graphs: whatever comes in, the encoder receives 48000 Hz,
  // 16-bit, mono.
  const std::string mono = ",aformat=sample_rates=48000:sample_fmts=s16:channel_layouts=0x4,abuffersink\n";
  const std::string source = "abuffer=sample_rate=48000:sample_fmt=s16:channel_layout=0x4[in0],[in0]";
  log.Clear();
  // The fade covers the last half second: 10.00 - 0.50 = 9.50. Its start counts in the input's
  // time, not from the cut, because atrim keeps the original timestamps; counted from the cut it
  // would be 8.00.
  ASSERT_TRUE(MP3Utils::TrimAudioFile(Fixture("mono48k.wav"), 1.5f, 10.0f, (dir / "trim.wav").string()));
  EXPECT_TRUE(log.Has("I: " + source + "atrim=start=1.50:end=10.00,afade=t=out:st=9.50:d=0.50" + mono)) << log.Text();
  log.Clear();
  // The mixdown to mono comes first because adelay takes one delay per channel: with the single
  // value 250.00, in milliseconds, a second channel would not be delayed.
  ASSERT_TRUE(
      MP3Utils::TrimAndDelayAudioFile(Fixture("mono48k.wav"), 1.5f, 10.0f, 250.0f, (dir / "delay.wav").string()));
  EXPECT_TRUE(log.Has("I: " + source +
                      "aformat=channel_layouts=mono,atrim=start=1.50:end=10.00,afade=t=out:st=9.50:d=0.50,adelay=250.00" +
                      mono))
      << log.Text();
  log.Clear();
  // Called without weights, so this also fixes the defaults at 1.00 each. The quotes keep the two
  // weights, separated by a space, together as one option value.
  ASSERT_TRUE(MP3Utils::CombineAudioFiles(Fixture("mono48k.wav"), Fixture("second48k.wav"), (dir / "mix.wav").string()));
  EXPECT_TRUE(log.Has("abuffer=sample_rate=48000:sample_fmt=s16:channel_layout=0x4[in0],"
                      "abuffer=sample_rate=48000:sample_fmt=s16:channel_layout=0x4[in1],[in0][in1]"
                      "amix=inputs=2:duration=first:weights='1.00 1.00'" +
                      mono))
      << log.Text();
}

TEST(MP3UtilsGraphs, ATwoInputGraphFindsBothSourcesAndTheSink) {
  AVFormatContext* demuxers[2] = {nullptr, nullptr};
  AVCodecContext* decoders[2] = {nullptr, nullptr};
  // The inputs differ in rate, channel count and codec, so each source has to be described from
  // its own decoder. CreateFilterGraph takes arrays with one source and one decoder per input; a
  // single input passes the addresses of plain variables.
  ASSERT_TRUE(MP3Utils::OpenInputFile(Fixture("stereo44k.wav").c_str(), demuxers[0], decoders[0]));
  ASSERT_TRUE(MP3Utils::OpenInputFile(Fixture("mono48k.mp3").c_str(), demuxers[1], decoders[1]));
  AVFilterGraph* graph = nullptr;
  AVFilterContext* sources[2] = {nullptr, nullptr};
  AVFilterContext* sink = nullptr;
  ASSERT_TRUE(MP3Utils::CreateFilterGraph(graph, 2, sources, decoders, sink,
                                          "amix=inputs=2,aformat=sample_rates=48000:channel_layouts=0x4"));
  for (AVFilterContext* source : sources) {
    ASSERT_NE(source, nullptr);
    EXPECT_STREQ(source->filter->name, "abuffer");
  }
  // Both have the filter name "abuffer", so only this comparison shows that the lookup did not
  // return the first source twice.
  EXPECT_NE(sources[0], sources[1]);
  ASSERT_NE(sink, nullptr);
  EXPECT_STREQ(sink->filter->name, "abuffersink");
  avfilter_graph_free(&graph);
  TestSupport::LogCapture log;
  // `graph` is null again after the free above, and a failed build has to leave it null, so the
  // caller has nothing to release. The old entries in `sources` and `sink` pointed into the freed
  // graph and are not looked at again.
  EXPECT_FALSE(MP3Utils::CreateFilterGraph(graph, 2, sources, decoders, sink, "nosuchfilter"));
  EXPECT_EQ(graph, nullptr);
  for (int i = 0; i < 2; ++i) MP3Utils::CloseInputFile(demuxers[i], decoders[i]);
}

TEST(MP3UtilsJobs, TrimmingInPlaceKeepsTheFormatAndEqualsNumpysFadedSlice) {
  TestSupport::TempDir dir;
  const fs::path wav = CopyOf(dir, "mono48k.wav");
  // Without an output path the job rewrites its input, hence the copy. The slice lasts 10.0 - 1.5
  // = 8.5 seconds, and 8.5 * 48000 gives the 408000 samples expected below.
  ASSERT_TRUE(MP3Utils::TrimAudioFile(wav.string(), 1.5f, 10.0f));
  EXPECT_EQ(Oracle("probe " + Q(wav)), "wav pcm_s16le 48000 1");
  const std::vector<std::string> trimmed = Words(Oracle("trim " + Q(Fixture("mono48k.wav")) + " " + Q(wav) + " 1.5 10"));
  // The second oracle call belongs to the failure message and runs only when the assertion fails.
  ASSERT_EQ(trimmed.size(), 5u) << Oracle("trim " + Q(Fixture("mono48k.wav")) + " " + Q(wav) + " 1.5 10");
  EXPECT_EQ(trimmed[1], "408000");
  EXPECT_EQ(trimmed[2], "408000");
  EXPECT_LE(std::atoi(trimmed[4].c_str()), 1);

  const fs::path mp3 = CopyOf(dir, "mono48k.mp3");
  ASSERT_TRUE(MP3Utils::TrimAudioFile(mp3.string(), 1.5f, 10.0f));
  EXPECT_EQ(Oracle("probe " + Q(mp3)), "mp3 mp3 48000 1");
  // The reference is the WAV fixture, not the MP3, so the result is measured against the uncoded
  // signal.
  const std::string answer = Oracle("trim " + Q(Fixture("mono48k.wav")) + " " + Q(mp3) + " 1.5 10");
  const std::vector<std::string> coded = Words(answer);
  ASSERT_EQ(coded.size(), 5u) << answer;
  // MP3 stores whole frames, so the length may be off by two of them, 2304 samples: 405696 to
  // 410304 pass. The last word is bounded from below here and from above for the WAV, since lossy
  // coding cannot match sample for sample.
  EXPECT_NEAR(std::atof(coded[2].c_str()), 408000.0, 2 * 1152.0) << answer;
  EXPECT_GE(std::atof(coded[4].c_str()), 30.0) << answer;
  // Nothing but the two rewritten files is left in the folder.
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"mono48k.mp3", "mono48k.wav"}));
}

TEST(MP3UtilsJobs, TheDelayedFileIsMonoAndSilentForTheDelay) {
  TestSupport::TempDir dir;
  // The stereo file at 44100 Hz shows that both the mixdown and the resampling happen. The second
  // round writes to the same path, so the job must also accept an output that already exists.
  for (const char* input : {"mono48k.wav", "stereo44k.wav"}) {
    SCOPED_TRACE(input);
    const fs::path out = dir / "delayed.wav";
    ASSERT_TRUE(MP3Utils::TrimAndDelayAudioFile(Fixture(input), 0.0f, 0.9f, 250.0f, out.string()));
    // At 48000 Hz a delay of 250 ms is 12000 samples. Word 2 must be exactly "0" for the silence,
    // while word 3 must exceed 1000, so a file that is silent throughout fails as well.
    const std::vector<std::string> words = Words(Oracle("delay " + Q(out) + " 250"));
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], "1");
    EXPECT_EQ(words[1], "48000");
    EXPECT_EQ(words[2], "0");
    EXPECT_GT(std::atoi(words[3].c_str()), 1000);
  }
}

TEST(MP3UtilsJobs, AMixLastsAsLongAsTheFirstAndIsTheWeightedMean) {
  TestSupport::TempDir dir;
  // Lengths are in samples and compared as text: 576000 is 12 seconds, 96000 is 2. The last row
  // mixes the short file with the same second input and must come out short, so the first input
  // sets the length. With weights 2 and 1, samples of 300 and 600 mix to (2 * 300 + 600) / 3 =
  // 400.
  const struct {
    const char* first;
    const char* second;
    float w1, w2;
    const char* length;
  } cases[] = {{"mono48k.wav", "second48k.wav", 1.0f, 1.0f, "576000"},
               {"mono48k.wav", "second48k.wav", 2.0f, 1.0f, "576000"},
               {"short48k.wav", "second48k.wav", 1.0f, 1.0f, "96000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + std::to_string(c.w1));
    const fs::path out = dir / "mix.wav";
    ASSERT_TRUE(MP3Utils::CombineAudioFiles(Fixture(c.first), Fixture(c.second), out.string(), c.w1, c.w2));
    const std::string answer = Oracle("mix " + Q(Fixture(c.first)) + " " + Q(Fixture(c.second)) + " " + Q(out) + " " +
                                      std::to_string(c.w1) + " " + std::to_string(c.w2));
    const std::vector<std::string> words = Words(answer);
    ASSERT_EQ(words.size(), 4u) << answer;
    EXPECT_EQ(words[1], c.length) << answer;
    // Allows for rounding to 16 bits on either side of the comparison.
    EXPECT_LE(std::atoi(words[3].c_str()), 2) << answer;
  }
}

TEST(MP3UtilsJobs, FilteringIntoAWavLosesNoTailAndACoverPictureIsSkipped) {
  TestSupport::TempDir dir;
  const fs::path out = dir / "copy.wav";
  // "anull" passes audio through unchanged, so a difference must come from decoding, buffering or
  // encoding. In blocks of 1354 samples, 576000 samples make 425 full blocks and a rest of 550,
  // which would be missing if the encoder's last short block were not written.
  ASSERT_TRUE(MP3Utils::FilterAudio(Fixture("mono48k.wav"), "anull", out.string()));
  EXPECT_EQ(Oracle("same " + Q(Fixture("mono48k.wav")) + " " + Q(out)), "48000 48000 576000 576000 1");

  const fs::path fromCover = dir / "cover.wav";
  // The cover picture is a further stream in the file, and its packets must not reach the audio
  // decoder.
  ASSERT_TRUE(MP3Utils::FilterAudio(Fixture("cover.mp3"), "anull", fromCover.string()));
  const std::vector<std::string> words = Words(Oracle("snr " + Q(Fixture("mono48k.wav")) + " " + Q(fromCover)));
  ASSERT_EQ(words.size(), 4u);
  EXPECT_NEAR(std::atof(words[2].c_str()), 576000.0, 2 * 1152.0);
  EXPECT_GE(std::atof(words[3].c_str()), 30.0);
  const auto measured = MP3Utils::GetAudioMagnitudes(Fixture("cover.mp3"));
  // The default window is 300 samples at 12000 Hz, or 25 ms, so 12 seconds give 480 values. The
  // tolerance covers the padding that MP3 coding adds; `first` is the duration in seconds.
  EXPECT_NEAR(static_cast<double>(measured.second.size()), 480.0, 2.0);
  EXPECT_NEAR(measured.first, 12.0, 0.1);
}

// Converts an oracle answer to the element type of GetAudioMagnitudes, so whole vectors can be
// compared. A word that is not a number becomes 0, and a value above 65535 would wrap.
std::vector<std::uint16_t> Numbers(const std::string& text) {
  std::vector<std::uint16_t> values;
  for (const std::string& word : Words(text)) values.push_back(static_cast<std::uint16_t>(std::atoi(word.c_str())));
  return values;
}

TEST(MP3UtilsMagnitudes, TwelveKilohertzWindowsAreNumpysIntegerMeans) {
  for (int window : {300, 1354}) {
    SCOPED_TRACE(window);
    const auto measured = MP3Utils::GetAudioMagnitudes(Fixture("noise12k.wav"), window);
    // 40 windows of 300 cover 12000 samples. 12000 / 1354 is 8.86 but 8 values are expected: an
    // incomplete last window gives no value.
    EXPECT_EQ(measured.second.size(), window == 300 ? 40u : 8u);
    // Exact equality is possible because the file is already at 12000 Hz and is not resampled.
    EXPECT_EQ(measured.second,
              Numbers(Oracle("magnitudes " + Q(Fixture("noise12k.wav")) + " " + std::to_string(window))));
  }
  const auto silent = MP3Utils::GetAudioMagnitudes(Fixture("silence12k.wav"));
  // Silence gives 40 zeros, which callers can tell from a failed measurement, whose list is empty.
  EXPECT_EQ(silent.second, std::vector<std::uint16_t>(40, 0));

  const auto resampled = MP3Utils::GetAudioMagnitudes(Fixture("mono48k.wav"));
  const std::vector<std::uint16_t> expected = Numbers(Oracle("magnitudes " + Q(Fixture("mono48k.wav")) + " 300"));
  ASSERT_EQ(resampled.second.size(), expected.size());
  // Two resamplers do not agree to the last bit, so 2 percent plus 1 is allowed: 11 for an
  // expected 500. The constant keeps the tolerance from vanishing where the expected value is 0.
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR(resampled.second[i], expected[i], 0.02 * expected[i] + 1.0) << "value " << i;
  EXPECT_NEAR(resampled.first, 12.0, 0.1);

  // A window of no or negative length cannot divide the samples; it gives a duration of 0 and no
  // values, logged as a warning and not as an error.
  for (int window : {0, -5}) {
    TestSupport::LogCapture log;
    const auto none = MP3Utils::GetAudioMagnitudes(Fixture("noise12k.wav"), window);
    EXPECT_EQ(none.first, 0.0f);
    EXPECT_TRUE(none.second.empty());
    EXPECT_EQ(log.Text().rfind("W: Cannot measure " + Fixture("noise12k.wav"), 0), 0u) << log.Text();
  }
}

TEST(MP3UtilsConvert, AnMp3ComesBackAsItselfAndAWavBecomesAnMp3OfItsSamples) {
  // Names on this folder shows below that a conversion leaves no file behind. The folder therefore
  // has to exist and be empty when the test starts.
  const fs::path music = VF::FileSystem::GetAbsolutePath(VF::Path(), VF::Location::UserMusic);
  const std::string mp3Bytes = TestSupport::ReadFileBytes(Fixtures() / "mono48k.mp3");
  // The byte string is declared before the handle and so outlives it, which matters if the memory
  // file refers to the bytes in place.
  VF::FileHandle mp3(new VF::MemoryFile(mp3Bytes.data(), mp3Bytes.size()), VF::Path());
  const VF::FileHandle same = MP3Utils::ConvertMemoryFileToMP3(mp3);
  // Comparing the file objects, not the contents, proves that an MP3 is handed back without being
  // coded again.
  EXPECT_EQ(same.GetFile(), mp3.GetFile());
  EXPECT_TRUE(Names(music).empty());

  TestSupport::TempDir dir;
  const std::string wavBytes = TestSupport::ReadFileBytes(Fixtures() / "mono48k.wav");
  VF::FileHandle wav(new VF::MemoryFile(wavBytes.data(), wavBytes.size()), VF::Path());
  const VF::FileHandle converted = MP3Utils::ConvertMemoryFileToMP3(wav);
  ASSERT_TRUE(converted.Valid());
  EXPECT_NE(converted.GetFile(), wav.GetFile());
  // The result lives in memory only, so it has no path; it is written out below just for the
  // oracle to read.
  EXPECT_TRUE(converted.GetPath().empty());
  EXPECT_TRUE(Names(music).empty());
  // Built from pointer and size because MP3 data contains zero bytes, at which a plain C string
  // would end.
  TestSupport::WriteFileBytes(dir / "converted.mp3", std::string(converted.GetPointerConst(), converted.GetSize()));
  EXPECT_EQ(Oracle("probe " + Q(dir / "converted.mp3")), "mp3 mp3 48000 1");
  const std::vector<std::string> words = Words(Oracle("snr " + Q(Fixtures() / "mono48k.wav") + " " + Q(dir / "converted.mp3")));
  ASSERT_EQ(words.size(), 4u);
  EXPECT_GE(std::atof(words[3].c_str()), 25.0);
}

// Damaged, truncated, empty and hostile inputs: each refused with a line
// that names the file, nothing written, an input rewritten in place kept.
TEST(MP3UtilsRefusals, BadFilesAreRefusedNamingThemAndWritingNothing) {
  TestSupport::TempDir dir;
  const std::string wav = TestSupport::ReadFileBytes(Fixtures() / "mono48k.wav");
  const std::string mp4 = TestSupport::ReadFileBytes(Fixtures() / "video_audio.mp4");
  // The declarators are initialised from left to right, so the other two copy `rate0` while its
  // header is still intact. 4000 bytes keep the whole header and some samples.
  std::string rate0 = wav.substr(0, 4000), rateHigh = rate0, channels0 = rate0;
  // Writes `value` with its lowest byte first, as WAV headers store numbers: 500000 is 0x0007A120
  // and becomes 20 A1 07 00.
  auto put32 = [](std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // Offsets in the usual WAV header: 22 holds the channel count in two bytes, 24 the sample rate,
  // 28 the bytes per second. The high rate gets a matching 1000000, two bytes per mono sample, so
  // the header agrees with itself and the rate alone is out of range.
  put32(rate0, 24, 0);
  put32(rateHigh, 24, 500000);
  put32(rateHigh, 28, 1000000);
  channels0[22] = 0;
  channels0[23] = 0;
  // "header.wav" ends after 20 bytes, just behind the size of the format chunk, so the format
  // fields themselves are missing.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty.wav", ""},
      {"header.wav", wav.substr(0, 20)},
      {"text.mp3", "this is not audio at all, only words\n"},
      {"half.mp4", mp4.substr(0, mp4.size() / 2)},
      {"rate0.wav", rate0},
      {"ratehigh.wav", rateHigh},
      {"channels0.wav", channels0},
      // Playlists name other files and addresses; probing never follows them.
      {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile://" + Fixture("mono48k.wav") +
                        "\n#EXT-X-ENDLIST\n"},
      {"list.ffconcat", "ffconcat version 1.0\nfile '" + Fixture("mono48k.wav") + "'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir / c.name;
    TestSupport::WriteFileBytes(input, c.bytes);
    TestSupport::LogCapture log;
    AVFormatContext* demuxer = nullptr;
    AVCodecContext* decoder = nullptr;
    EXPECT_FALSE(MP3Utils::OpenInputFile(input.c_str(), demuxer, decoder));
    // Each refusal must name the file, so a user who processes many files can tell which one
    // failed.
    EXPECT_TRUE(log.Has(input.string())) << log.Text();
    EXPECT_TRUE(log.Has("E: ")) << log.Text();
    EXPECT_FALSE(MP3Utils::FilterAudio(input.string(), "anull", (dir / "out.wav").string()));
    // No output path, so this is the in-place form, where a failure must leave the original bytes,
    // as compared on the next line.
    EXPECT_FALSE(MP3Utils::TrimAudioFile(input.string(), 0.0f, 1.0f));
    EXPECT_EQ(TestSupport::ReadFileBytes(input), c.bytes);
    EXPECT_TRUE(MP3Utils::GetAudioMagnitudes(input.string()).second.empty());
    // One listing catches both a partial "out.wav" and a forgotten temporary file. It relies on
    // each case having the folder to itself, hence the removal below.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{c.name});
    fs::remove(input);
  }
}

TEST(MP3UtilsRefusals, TimesAndWeightsThatAreNoNumbersAreRefusedBeforeAGraph) {
  TestSupport::TempDir dir;
  // A sound file, so a refusal can come only from the arguments.
  const fs::path input = CopyOf(dir, "short48k.wav");
  const std::string before = TestSupport::ReadFileBytes(input);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN makes every ordered comparison false, so a check such as start < 0 lets it through; it has
  // to be tested for by itself. The row starting at -1 is finite and must be refused for its
  // range.
  const struct {
    float start, end;
  } times[] = {{nan, 1.0f}, {0.0f, nan}, {0.0f, inf}, {-1.0f, 1.0f}, {0.0f, -inf}};
  for (const auto& t : times) {
    SCOPED_TRACE(std::to_string(t.start) + " " + std::to_string(t.end));
    TestSupport::LogCapture log;
    EXPECT_FALSE(MP3Utils::TrimAudioFile(input.string(), t.start, t.end));
    EXPECT_FALSE(MP3Utils::TrimAndDelayAudioFile(input.string(), t.start, t.end, 10.0f));
    // The text of a graph is logged when it is built and starts with "abuffer", so its absence
    // shows that the values were checked before.
    EXPECT_FALSE(log.Has("abuffer")) << log.Text();
    EXPECT_TRUE(log.Has("E: Cannot trim " + input.string())) << log.Text();
  }
  for (float delay : {nan, inf, -5.0f}) {
    TestSupport::LogCapture log;
    EXPECT_FALSE(MP3Utils::TrimAndDelayAudioFile(input.string(), 0.0f, 1.0f, delay));
    EXPECT_FALSE(log.Has("abuffer")) << log.Text();
  }
  for (float weight : {nan, inf, -inf}) {
    TestSupport::LogCapture log;
    // The bad weight is tried in each position with 1.0 in the other, so a check of just one of
    // the two would be noticed.
    EXPECT_FALSE(MP3Utils::CombineAudioFiles(input.string(), input.string(), (dir / "mix.wav").string(), weight, 1.0f));
    EXPECT_FALSE(MP3Utils::CombineAudioFiles(input.string(), input.string(), (dir / "mix.wav").string(), 1.0f, weight));
    EXPECT_FALSE(log.Has("abuffer")) << log.Text();
    EXPECT_TRUE(log.Has("E: Cannot mix ")) << log.Text();
  }
  // Checked once after all the calls: none of them rewrote the input or left a mix or a temporary
  // file.
  EXPECT_EQ(TestSupport::ReadFileBytes(input), before);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"short48k.wav"});
}

// The temporary file of an in-place rewrite is a new name: a user's own
// file of the old fixed name beside the input is never touched.
TEST(MP3UtilsJobs, AnInPlaceRewriteLeavesAUsersTempFilesAlone) {
  TestSupport::TempDir dir;
  const fs::path input = CopyOf(dir, "short48k.wav");
  // The contents are not audio and differ from each other, so overwriting or swapping either file
  // would show in the comparison.
  TestSupport::WriteFileBytes(dir / "tempshort48k.wav", "mine");
  TestSupport::WriteFileBytes(dir / "temp.mp3", "mine too");
  ASSERT_TRUE(MP3Utils::TrimAudioFile(input.string(), 0.5f, 1.5f));
  EXPECT_EQ(TestSupport::ReadFileBytes(dir / "tempshort48k.wav"), "mine");
  EXPECT_EQ(TestSupport::ReadFileBytes(dir / "temp.mp3"), "mine too");
  // Besides the user's two files only the input remains, so the job's own temporary file is gone.
  // In sorted order "temp.mp3" comes before "tempshort48k.wav" because '.' sorts before 's'.
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"short48k.wav", "temp.mp3", "tempshort48k.wav"}));
  const std::vector<std::string> trimmed = Words(Oracle("trim " + Q(Fixture("short48k.wav")) + " " + Q(input) + " 0.5 1.5"));
  ASSERT_EQ(trimmed.size(), 5u);
  // One second, from 0.5 to 1.5, at 48000 Hz: the input was really rewritten and not merely left
  // in place.
  EXPECT_EQ(trimmed[2], "48000");
  EXPECT_LE(std::atoi(trimmed[4].c_str()), 1);
}

}  // namespace
