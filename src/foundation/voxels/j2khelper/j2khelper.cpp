/*
 * Decodes one JPEG 2000 codestream held in memory with OpenJPEG and turns it into an interleaved
 * 8- or 16-bit unsigned raster. DecodeJ2KFrame feeds the library through stream callbacks over a
 * MemorySource, collects its errors in Messages, and hands the decoded image to
 * J2KImageToDescription. That function settles the samples' sign, shifts negative values up to
 * zero, widens 12-bit data, and rewrites the window in the DICOMFileInfo to match the stored
 * samples. The shift it used is returned with the frame, and a caller may pass one in to give
 * several frames the same zero point.
 */
#include "foundation/voxels/j2khelper/j2khelper.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "misc/logging.h"

namespace {

constexpr float k_twelveBitFactor = 16.003662109375f;  // 65535 / 4095 in single precision

// A read cursor over bytes that the caller owns; they must stay valid until decoding ends.
struct MemorySource {
  const std::uint8_t* start = nullptr;
  std::int64_t length = 0;
  std::int64_t position = 0;
};

OPJ_SIZE_T ReadFromMemory(void* buffer, OPJ_SIZE_T count, void* userData) {
  auto* source = static_cast<MemorySource*>(userData);
  if (source->position < 0 || source->position >= source->length) {
    // OpenJPEG takes -1 as the end of the stream. A return of 0 would not tell it that no more
    // data is coming.
    return static_cast<OPJ_SIZE_T>(-1);
  }
  const auto available = static_cast<OPJ_SIZE_T>(source->length - source->position);
  // A request that runs past the end is cut short: with 10 bytes left, a request for 64 copies 10
  // and the next call reports the end.
  const OPJ_SIZE_T n = std::min(count, available);
  if (n == 0) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
  std::memcpy(buffer, source->start + source->position, n);
  source->position += static_cast<std::int64_t>(n);
  return n;
}

OPJ_OFF_T SkipInMemory(OPJ_OFF_T count, void* userData) {
  auto* source = static_cast<MemorySource*>(userData);
  const std::int64_t target = source->position + count;
  if (target < 0) {
    return -1;
  }
  // Positions past the end are kept as numbers only; reads there fail.
  source->position = target;
  return count;
}

OPJ_BOOL SeekInMemory(OPJ_OFF_T offset, void* userData) {
  auto* source = static_cast<MemorySource*>(userData);
  if (offset < 0) {
    return OPJ_FALSE;
  }
  source->position = offset;
  return OPJ_TRUE;
}

OPJ_SIZE_T WriteNothing(void*, OPJ_SIZE_T, void*) { return 0; }

// The stream calls this for its user data on destruction; the MemorySource lives on the stack, so
// there is nothing to free.
void ReleaseNothing(void*) {}

// Library errors cannot be thrown from inside the library's callbacks (it is
// C code): the first one is kept and raised when the failing call returns.
struct Messages {
  std::string firstError;
};

void InfoHandler(const char* message, void*) { Print(0, "[INFO] %s", message); }

void WarningHandler(const char* message, void*) {
  Print(1, "[WARNING] %s", message);
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

void ErrorHandler(const char* message, void* userData) {
  Print(2, "[ERROR] %s", message);
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  auto* messages = static_cast<Messages*>(userData);
  // Later errors are often mere consequences of the first, so they are printed but do not replace
  // it.
  if (messages != nullptr && messages->firstError.empty()) {
    messages->firstError = message != nullptr ? message : "";
  }
}

// Prefers the library's own message; the fallback serves for a call that failed without reporting
// one.
[[noreturn]] void Fail(const Messages& messages, const char* fallback) {
  throw std::logic_error(messages.firstError.empty() ? std::string(fallback) : messages.firstError);
}

struct CodecGuard {
  opj_codec_t* codec = nullptr;
  ~CodecGuard() {
    if (codec != nullptr) {
      opj_destroy_codec(codec);
    }
  }
};

struct StreamGuard {
  opj_stream_t* stream = nullptr;
  ~StreamGuard() {
    if (stream != nullptr) {
      opj_stream_destroy(stream);
    }
  }
};

struct ImageGuard {
  opj_image_t* image = nullptr;
  ~ImageGuard() {
    if (image != nullptr) {
      opj_image_destroy(image);
    }
  }
};

}  // namespace

// An image without components gives an empty frame and leaves info untouched. Otherwise info's
// window must come in rescaled units, because it is converted in place: a second call with the
// same info would convert it twice.
J2KFrame J2KImageToDescription(const opj_image_t* image, DICOMFileInfo& info, std::optional<int> shift) {
  J2KFrame frame;
  if (image == nullptr || image->numcomps == 0 || image->comps == nullptr) {
    return frame;
  }
  const opj_image_comp_t& first = image->comps[0];
  // One width, height and precision must hold for all components, since the loops below use the
  // first one's values and a single pixel index for every component. Subsampled colour planes are
  // therefore refused.
  for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    if (comp.w != first.w || comp.h != first.h || comp.prec != first.prec || comp.data == nullptr) {
      throw std::logic_error("Components have different sizes or precisions.");
    }
  }
  if (image->numcomps > 4) {
    // A raster holds four channels at most; fewer slots than samples would
    // deliver skewed pixels.
    throw std::logic_error("JPEG 2000 images with more than four components are not supported.");
  }
  if (first.prec > 16 || first.prec == 0) {
    throw std::logic_error("JPEG 2000 samples of more than 16 bits are not supported.");
  }
  const auto width = static_cast<std::size_t>(first.w);
  const auto height = static_cast<std::size_t>(first.h);
  const auto components = static_cast<std::size_t>(image->numcomps);
  if (width > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      height > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::logic_error("JPEG 2000 image is too large.");
  }

  // The window out of the rescaled units first.
  const float reciprocal = 1.0f / info.m_fScale;
  // Inverts the rescaling, value = stored * scale + bias: with scale 1 and bias -1024 a centre of
  // 40 becomes 1064. The width is a difference, so the bias does not enter into it.
  info.m_fWindowCenter = (info.m_fWindowCenter - info.m_fBias) * reciprocal;
  info.m_fWindowWidth = reciprocal * info.m_fWindowWidth;

  // 12-bit samples are widened to 16 bits; any precision above 8 keeps
  // 16-bit samples (taking the low byte of 10- or 14-bit samples would wrap
  // them).
  const bool sixteen = first.prec > 8;
  const float factor = first.prec == 12 ? k_twelveBitFactor : 1.0f;
  const std::size_t pixels = width * height;

  // Encoders that are handed two's complement samples as unsigned ones mark
  // the codestream unsigned; read so, negative values would come out near
  // the top of the range (air brighter than tissue). The data set says what
  // the samples are, as other DICOM readers take it.
  const bool isSigned = info.m_bSigned;
  const bool disagree = (first.sgnd != 0) != isSigned;
  // The sign bit sits at the top of the stored bits, which can be fewer than the codestream's
  // precision. A missing or larger stored count falls back to the precision, so bits stays within
  // 1 to 16.
  const int bits = info.m_iStored > 0 && info.m_iStored <= static_cast<int>(first.prec)
                       ? info.m_iStored
                       : static_cast<int>(first.prec);
  const auto value = [&](OPJ_INT32 sample) -> int {
    if (!disagree) {
      if (sixteen) {
        return sample;
      }
      return first.sgnd != 0 ? static_cast<std::int8_t>(sample & 0xFF) : (sample & 0xFF);
    }
    // The codestream and the data set disagree, so the raw bits are read anew. With 16 bits and a
    // signed data set, 64536 is at least 32768 and becomes -1000; with an unsigned data set, a
    // decoded -1 is masked to 65535.
    const int range = 1 << bits;
    int v = static_cast<int>(static_cast<std::uint32_t>(sample) & static_cast<std::uint32_t>(range - 1));
    if (isSigned && v >= range / 2) {
      v -= range;
    }
    return v;
  };

  // Zero or negative throughout; subtracting it lifts the lowest value to 0. Unsigned data keeps
  // 0.
  int applied = 0;
  if (isSigned) {
    if (shift.has_value()) {
      // A given shift saves the search for the lowest value. Samples below it are clamped to 0
      // further down.
      applied = std::min(*shift, 0);
    } else {
      // Starting at 0 means that signed data without negative values is not moved.
      int lowest = 0;
      for (std::size_t c = 0; c < components; ++c) {
        const OPJ_INT32* data = image->comps[c].data;
        for (std::size_t i = 0; i < pixels; ++i) {
          lowest = std::min(lowest, value(data[i]));
        }
      }
      applied = lowest;
    }
  }

  DICOMReader::Description& description = frame.description;
  description.m_width = static_cast<int>(width);
  description.m_height = static_cast<int>(height);
  description.m_channels = static_cast<ProjectIO::Channels>(components);
  description.m_colorchannels = static_cast<std::uint16_t>(components);
  description.m_dataType = sixteen ? ProjectIO::UINT16 : ProjectIO::UINT8;
  description.m_bitDepth = sixteen ? 16 : 8;
  const std::size_t bytesPerSample = sixteen ? 2 : 1;
  // OpenJPEG keeps each component in a plane of its own; the raster holds a pixel's components
  // side by side, hence the component loop inside the pixel loop.
  description.m_pData.reset(new std::uint8_t[pixels * components * bytesPerSample]);
  std::uint8_t* out = description.m_pData.get();
  for (std::size_t i = 0; i < pixels; ++i) {
    for (std::size_t c = 0; c < components; ++c) {
      const int v = value(image->comps[c].data[i]);
      if (sixteen) {
        // For signed 12-bit data with a lowest value of -1024, a sample of 3071 becomes 4095 and
        // then 65535.
        const float scaled = static_cast<float>(static_cast<std::int64_t>(v) - applied) * factor;
        // The clamp must precede the cast, because converting an out-of-range float to an integer
        // is undefined.
        const auto stored = static_cast<std::uint16_t>(std::clamp(scaled, 0.0f, 65535.0f));
        std::memcpy(out, &stored, 2);
        out += 2;
      } else {
        *out++ = static_cast<std::uint8_t>(std::clamp(v - applied, 0, 255));
      }
    }
  }

  // The window follows the samples through the same shift and factor. A centre of 40 with a shift
  // of -1000 becomes 1040, and about 16644 when 12-bit data is widened as well.
  info.m_fWindowWidth = info.m_fWindowWidth * factor;
  info.m_fWindowCenter = (info.m_fWindowCenter - static_cast<float>(applied)) * factor;
  frame.shift = applied;
  frame.signednessFromDataSet = disagree;
  return frame;
}

J2KFrame DecodeJ2KFrame(const std::uint8_t* data, std::size_t length, DICOMFileInfo& info,
                        std::optional<int> shift) {
  if (data == nullptr) {
    throw std::logic_error("input data is null");
  }
  MemorySource source{data, static_cast<std::int64_t>(length), 0};
  Messages messages;

  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);

  StreamGuard stream;
  // The buffer size is 1 MiB, and OPJ_TRUE makes this a stream for reading.
  stream.stream = opj_stream_create(0x100000, OPJ_TRUE);
  if (stream.stream == nullptr) {
    throw std::logic_error("fail to ceate stream:opj_stream_create");
  }
  opj_stream_set_user_data(stream.stream, &source, ReleaseNothing);
  // The callbacks cannot tell the library the total size, so it is given here.
  opj_stream_set_user_data_length(stream.stream, static_cast<OPJ_UINT64>(length));
  opj_stream_set_read_function(stream.stream, ReadFromMemory);
  opj_stream_set_write_function(stream.stream, WriteNothing);
  opj_stream_set_skip_function(stream.stream, SkipInMemory);
  opj_stream_set_seek_function(stream.stream, SeekInMemory);

  // Declared outside the codec's block: the decoded image is still needed after the codec is
  // destroyed, and is freed even if the conversion throws.
  ImageGuard image;
  {
    CodecGuard codec;
    // This codec expects a bare codestream, as DICOM embeds it, and not the boxed JP2 file format.
    codec.codec = opj_create_decompress(OPJ_CODEC_J2K);
    if (codec.codec == nullptr) {
      throw std::logic_error("[ERROR] openjpeg - failed to setup the decoder");
    }
    // The handlers go in before the set-up, so that an error during set-up already reaches
    // messages.
    opj_set_info_handler(codec.codec, InfoHandler, &messages);
    opj_set_warning_handler(codec.codec, WarningHandler, &messages);
    opj_set_error_handler(codec.codec, ErrorHandler, &messages);
    if (!opj_setup_decoder(codec.codec, &parameters)) {
      Fail(messages, "[ERROR] openjpeg - failed to setup the decoder");
    }
    if (!opj_read_header(stream.stream, codec.codec, &image.image)) {
      Fail(messages, "[ERROR] openjpeg - failed to read the header");
    }
    if (!opj_decode(codec.codec, stream.stream, image.image) || !opj_end_decompress(codec.codec, stream.stream)) {
      Fail(messages, "[ERROR] openjpeg - failed to decode image");
    }
    // An error reported while the calls still returned success rejects the frame too, rather than
    // delivering a partly decoded picture.
    if (!messages.firstError.empty()) {
      Fail(messages, "[ERROR] openjpeg - failed to decode image");
    }
  }
  return J2KImageToDescription(image.image, info, shift);
}
