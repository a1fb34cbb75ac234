#include "foundation/voxels/readers/planes/jpegreader.h"

#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h expects size_t and FILE to be declared before it.
#include <jpeglib.h>

#include "foundation/voxels/readers/planes/picturedecoding.h"
#include "foundation/voxels/readers/planes/planeseriescheck.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\jpegreader";

// An error line is also this thread's noted reason for the failure.
#define JPEG_READER_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

// A file describes at most this many pixels per byte.
constexpr std::uint64_t k_maxPixelsPerByte = PictureDecoding::k_maxJpegPixelsPerByte;

// libjpeg's error manager with the place its fatal-error hook jumps back to
// and the message it stopped with, right after it.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// What one decode touches. It lives in the frame of the C++ caller: libjpeg
// leaves DecodeFile by longjmp from any of its calls, and only memory
// outside the frame it jumps back into keeps reliable values. DecodeFile
// itself holds nothing that needs a destructor.
struct DecodeState {
  ErrorManager error;
  jpeg_decompress_struct decompressor;
  std::FILE* file;
  JSAMPLE* pixels;
  // Our own reason for refusing the file; null when libjpeg failed (its
  // message is in error.message) or nothing failed.
  const char* refusal;
};

// libjpeg's message hook: a warning is counted and the first kept, to be
// logged once the file is decoded; trace messages are dropped. libjpeg's
// own hook prints them, and keeps only the last message, which by then is
// a trace of what followed the warning.
void EmitMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  if (info->err->num_warnings == 0) (*info->err->format_message)(info, manager->message);
  ++info->err->num_warnings;
}

// Opens and decodes the whole file into state->pixels. False on any
// failure; the caller destroys the decompressor (set up or not) and
// releases whatever else the state holds.
bool DecodeFile(DecodeState* state, const char* path) {
  state->file = std::fopen(path, "rb");
  if (state->file == nullptr) {
    state->refusal = "cannot be opened";
    return false;
  }
  struct stat status;
  if (fstat(fileno(state->file), &status) != 0) {
    state->refusal = "cannot be opened";
    return false;
  }
  const std::uint64_t fileSize = static_cast<std::uint64_t>(status.st_size);

  if (setjmp(state->error.jump)) return false;
  jpeg_create_decompress(&state->decompressor);
  jpeg_stdio_src(&state->decompressor, state->file);
  jpeg_read_header(&state->decompressor, TRUE);
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(state->decompressor.image_width) * state->decompressor.image_height;
  if (pixels > k_maxPixelsPerByte * fileSize) {
    state->refusal = "claims more pixels than the file can hold";
    return false;
  }
  jpeg_start_decompress(&state->decompressor);
  // Files of an unknown colour space come out with all their components,
  // up to ten; a plane holds at most four.
  if (state->decompressor.output_components > 4) {
    state->refusal = "has more than four colour components";
    return false;
  }

  const std::size_t rowBytes =
      static_cast<std::size_t>(state->decompressor.output_width) * state->decompressor.output_components;
  state->pixels = static_cast<JSAMPLE*>(std::malloc(rowBytes * state->decompressor.output_height));
  if (state->pixels == nullptr) {
    state->refusal = "is too large for the memory available";
    return false;
  }
  while (state->decompressor.output_scanline < state->decompressor.output_height) {
    JSAMPROW row = state->pixels + state->decompressor.output_scanline * rowBytes;
    jpeg_read_scanlines(&state->decompressor, &row, 1);
  }
  jpeg_finish_decompress(&state->decompressor);
  return true;
}

// Width, height and component count from the frame header of a JPEG file,
// found by walking its marker segments without decoding anything; empty when
// the file has none before its image data. Used to tell which file of a
// series is the odd one, so a damaged file may give nothing.
PlaneSeries::Signature HeaderSignature(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  PlaneSeries::Signature signature;
  unsigned char bytes[8];
  if (std::fread(bytes, 1, 2, file) == 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    while (std::fread(bytes, 1, 4, file) == 4 && bytes[0] == 0xFF) {
      const int marker = bytes[1];
      const long length = (long{bytes[2]} << 8) | bytes[3];
      // Frame headers: SOF0-SOF15 but DHT (C4), JPG (C8) and DAC (CC).
      const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame) {
        if (length >= 8 && std::fread(bytes, 1, 6, file) == 6) {
          signature = {(std::int64_t{bytes[3]} << 8) | bytes[4], (std::int64_t{bytes[1]} << 8) | bytes[2], bytes[5]};
        }
        break;
      }
      if (marker == 0xDA || length < 2 || std::fseek(file, length - 2, SEEK_CUR) != 0) break;
    }
  }
  std::fclose(file);
  return signature;
}

}  // namespace

JPEGReader::~JPEGReader() { Cleanup(); }

// After a warning, what libjpeg stops on follows from it (a cut file stops
// on what it made up past the end): the warning is the reason kept.
void JPEGReader::ErrorExit(jpeg_common_struct* info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  if (info->err->num_warnings == 0) (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

void JPEGReader::OutputMsg(jpeg_common_struct* info) { (void)info; }

void JPEGReader::Cleanup() { m_description.pixels.reset(); }

JPEGReader::Description JPEGReader::ReadJPEG(const std::string& path) {
  DecodeState state{};
  state.decompressor.err = jpeg_std_error(&state.error.pub);
  state.error.pub.error_exit = &JPEGReader::ErrorExit;
  state.error.pub.emit_message = &EmitMessage;
  state.error.pub.output_message = &JPEGReader::OutputMsg;
  const bool decoded = DecodeFile(&state, path.c_str());

  Description description;
  if (decoded && state.error.pub.num_warnings > 0) {
    // libjpeg goes on after damaged or missing data and makes up what it
    // could not decode (grey rows, a smeared tail): such a plane is not
    // what the file holds, so the file is refused with libjpeg's reason.
    JPEG_READER_LOG(2, "JPEG file %s is damaged: %s", path.c_str(), state.error.message);
  } else if (decoded) {
    description.width = state.decompressor.output_width;
    description.height = state.decompressor.output_height;
    description.components = static_cast<std::uint16_t>(state.decompressor.output_components);
    description.precision = state.decompressor.data_precision;
    description.dataType = ProjectIO::UINT8;
    description.channelCount = description.components;
    description.pixels.reset(state.pixels);
    state.pixels = nullptr;
  } else if (state.refusal != nullptr) {
    JPEG_READER_LOG(2, "JPEG file %s %s", path.c_str(), state.refusal);
  } else {
    JPEG_READER_LOG(2, "JPEG file %s could not be decoded: %s", path.c_str(), state.error.message);
  }

  // Safe whether or not the decompressor was created: an uncreated one has
  // no memory manager and is only marked destroyed.
  jpeg_destroy_decompress(&state.decompressor);
  if (state.file != nullptr) std::fclose(state.file);
  std::free(state.pixels);
  return description;
}

void JPEGReader::OpenFiles(const std::vector<std::string>& paths) {
  Cleanup();
  m_files = paths;
  m_description = Description();
  if (m_files.empty()) {
    JPEG_READER_LOG(2, "No JPEG file to open");
    return;
  }
  m_description = ReadJPEG(m_files.front());
  if (!m_description.pixels) m_description = Description();
  Cleanup();
}

Raster JPEGReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  (void)frame;
  if (PlaneSeries::IsWholePlane(position, size, m_description.width, m_description.height)) {
    return ReadImagePlane(position.z);
  }
  VXASSERT(false, "Reading arbitrary block from a sequence of jpegs is not supported");
  return Raster();
}

Raster JPEGReader::ReadImagePlane(int z) const {
  if (m_files.empty() || m_description.channelCount == 0) return Raster();
  const std::string& path = m_files[PlaneSeries::WrappedIndex(z, m_files.size())];

  const Description description = ReadJPEG(path);
  if (!description.pixels) return Raster();
  // What `to` has other than `from`, in words.
  const auto differences = [](const Description& from, const Description& to) {
    return PlaneSeries::Mismatch({
        {"width", from.width, to.width},
        {"height", from.height, to.height},
        {"component count", from.components, to.components},
    });
  };
  const auto signature = [](const Description& d) {
    return PlaneSeries::Signature{d.width, d.height, d.components};
  };
  const std::string mismatch = differences(m_description, description);
  if (!mismatch.empty()) {
    if (PlaneSeries::FirstIsTheOddOne(m_files, signature(m_description), signature(description), HeaderSignature)) {
      // The planes are sized from the first file, so no plane can be read;
      // the file to look at is the first one.
      JPEG_READER_LOG(2, "JPEG file %s, the first of the series, does not match most of its other files: %s",
                      m_files.front().c_str(), differences(description, m_description).c_str());
      return Raster();
    }
    JPEG_READER_LOG(2, "JPEG file %s does not match the first file of the series: %s", path.c_str(),
                    mismatch.c_str());
    return Raster();
  }

  Raster plane = Raster::ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(m_description.dataType,
                                                static_cast<ProjectIO::Channels>(m_description.channelCount)),
      glm::ivec3(static_cast<int>(m_description.width), static_cast<int>(m_description.height), 1));
  if (!plane.Valid()) return Raster();
  Read(plane, description);
  return plane;
}

void JPEGReader::Read(Raster& plane, const Description& description) {
  const std::size_t sourceRow = static_cast<std::size_t>(description.width) * description.components;
  const std::size_t bytes = plane.GetScanLineSize();
  for (std::uint32_t y = 0; y < description.height; ++y) {
    std::memcpy(plane.GetScanLinePtr(static_cast<int>(y), 0), description.pixels.get() + y * sourceRow, bytes);
  }
}

glm::ivec3 JPEGReader::GetSize() const {
  return {static_cast<int>(m_description.width), static_cast<int>(m_description.height),
          static_cast<int>(m_files.size())};
}

ProjectIO::DataType JPEGReader::GetDataType() const { return m_description.dataType; }

ProjectIO::Channels JPEGReader::GetChannelsCount() const {
  return static_cast<ProjectIO::Channels>(m_description.channelCount);
}

DataProvider OpenJPEGs(std::vector<std::string> paths) {
  auto reader = std::make_shared<JPEGReader>();
  reader->OpenFiles(paths);
  return DataProvider(reader);
}
