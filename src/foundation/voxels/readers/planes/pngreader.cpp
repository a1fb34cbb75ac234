#include "foundation/voxels/readers/planes/pngreader.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/voxels/readers/planes/planeseriescheck.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"

namespace {

const char* const k_sourceName = "foundation\\voxels\\pngreader";

// An error line is also this thread's noted reason for the failure.
#define PNG_READER_LOG(level, ...) ReaderRefusal::Log(k_sourceName, __LINE__, level, __VA_ARGS__)

// The libpng release this reader is written for; libpng accepts any 1.6.x
// library for it.
const char* const k_libpngVersion = "1.6.21";

// Deflate turns one compressed byte into at most 1032 bytes, so a file holds
// at most about this many filtered row bytes per byte of its own.
constexpr std::uint64_t k_maxInflation = 1033;

// What one decode touches. It lives in the frame of the C++ caller: libpng
// leaves DecodeFile by longjmp from any of its calls, and only memory
// outside the frame it jumps back into keeps reliable values. DecodeFile
// itself holds nothing that needs a destructor.
struct DecodeState {
  std::FILE* file;
  png_structp png;
  png_infop info;
  png_bytep rows;
  png_bytepp rowPointers;
  // Our own reason for refusing the file; null when libpng failed (its
  // message is below) or nothing failed.
  const char* refusal;
  png_uint_32 width;
  png_uint_32 height;
  int bitDepth;
  int colorType;
  png_byte channels;
  png_size_t rowBytes;
  png_colorp palette;
  int paletteSize;
  const char* path;
  // libpng's message when it stopped on an error, and its first warning
  // about the image data; empty when it gave none.
  char libraryError[256];
  char dataWarning[256];
};

void NoteLibraryError(png_structp png, png_const_charp message) {
  auto* state = static_cast<DecodeState*>(png_get_error_ptr(png));
  std::snprintf(state->libraryError, sizeof(state->libraryError), "%s", message);
  png_longjmp(png, 1);
}

// libpng names the chunk it was reading in a warning. One in the image data
// ("IDAT: Too much image data", zlib's complaint about the stream once the
// rows are complete, "IDAT: Extra compressed data") means the stream is not
// the image the header describes; libpng goes on with the rows it has. Its
// other warnings are about ancillary chunks it passed over (a gamma out of
// range, a text chunk's CRC): log lines only.
void NoteLibraryWarning(png_structp png, png_const_charp message) {
  auto* state = static_cast<DecodeState*>(png_get_error_ptr(png));
  if (std::strncmp(message, "IDAT", 4) == 0) {
    if (state->dataWarning[0] == '\0') std::snprintf(state->dataWarning, sizeof(state->dataWarning), "%s", message);
    return;
  }
  PNG_READER_LOG(1, "PNG file %s: libpng warns: %s", state->path, message);
}

// Opens and decodes the whole file into state->rows, exactly as stored.
// False on any failure; the caller releases whatever the state holds.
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

  state->path = path;
  state->png = png_create_read_struct(k_libpngVersion, state, &NoteLibraryError, &NoteLibraryWarning);
  if (state->png == nullptr) {
    state->refusal = "cannot be decoded by this libpng";
    return false;
  }
  state->info = png_create_info_struct(state->png);
  if (state->info == nullptr) return false;
  if (setjmp(png_jmpbuf(state->png))) return false;

  png_init_io(state->png, state->file);
  png_read_info(state->png, state->info);
  state->width = png_get_image_width(state->png, state->info);
  state->height = png_get_image_height(state->png, state->info);
  state->bitDepth = png_get_bit_depth(state->png, state->info);
  state->colorType = png_get_color_type(state->png, state->info);
  state->channels = png_get_channels(state->png, state->info);
  state->rowBytes = png_get_rowbytes(state->png, state->info);
  // The header's size is believed only as far as the file can hold it.
  const std::uint64_t imageBytes = static_cast<std::uint64_t>(state->rowBytes) * state->height;
  if (state->rowBytes == 0 || imageBytes > k_maxInflation * fileSize + state->height) {
    state->refusal = "claims more pixels than the file can hold";
    return false;
  }
  if (state->colorType == PNG_COLOR_TYPE_PALETTE &&
      png_get_PLTE(state->png, state->info, &state->palette, &state->paletteSize) != PNG_INFO_PLTE) {
    state->palette = nullptr;
    state->paletteSize = 0;
  }
  png_set_interlace_handling(state->png);
  png_read_update_info(state->png, state->info);

  state->rows = static_cast<png_bytep>(std::malloc(static_cast<std::size_t>(imageBytes)));
  state->rowPointers = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * state->height));
  if (state->rows == nullptr || state->rowPointers == nullptr) {
    state->refusal = "is too large for the memory available";
    return false;
  }
  for (png_uint_32 y = 0; y < state->height; ++y) state->rowPointers[y] = state->rows + y * state->rowBytes;
  png_read_image(state->png, state->rowPointers);
  png_read_end(state->png, nullptr);
  return true;
}

// Width, height, bit depth and colour type from the file's IHDR chunk,
// without decoding it; empty when the file does not start with one.
PlaneSeries::Signature HeaderSignature(const std::string& path) {
  static const unsigned char k_start[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  unsigned char bytes[26];
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  const bool read = std::fread(bytes, 1, sizeof(bytes), file) == sizeof(bytes);
  std::fclose(file);
  if (!read || std::memcmp(bytes, k_start, sizeof(k_start)) != 0) return {};
  const auto big = [&bytes](int at) {
    return (std::int64_t{bytes[at]} << 24) | (std::int64_t{bytes[at + 1]} << 16) | (std::int64_t{bytes[at + 2]} << 8) |
           std::int64_t{bytes[at + 3]};
  };
  return {big(16), big(20), bytes[24], bytes[25]};
}

}  // namespace

PNGReader::~PNGReader() = default;

PNGReader::Description PNGReader::ReadPNG(const std::string& path) {
  DecodeState state{};
  const bool decoded = DecodeFile(&state, path.c_str()) && state.dataWarning[0] == '\0';

  Description description;
  if (decoded) {
    description.width = state.width;
    description.height = state.height;
    description.bitDepth = state.bitDepth;
    description.colorType = state.colorType;
    description.channels = state.colorType == PNG_COLOR_TYPE_PALETTE ? 3 : state.channels;
    if (state.palette != nullptr) {
      description.paletteSize = std::min(state.paletteSize, 256);
      for (int i = 0; i < description.paletteSize; ++i) {
        description.palette[3 * i] = state.palette[i].red;
        description.palette[3 * i + 1] = state.palette[i].green;
        description.palette[3 * i + 2] = state.palette[i].blue;
      }
    }
    description.dataType = state.bitDepth == 16 ? ProjectIO::UINT16 : ProjectIO::UINT8;
    description.channelCount = description.channels;
    description.rowBytes = state.rowBytes;
    description.rows.reset(state.rows);
    state.rows = nullptr;
  } else if (state.refusal != nullptr) {
    PNG_READER_LOG(2, "PNG file %s %s", path.c_str(), state.refusal);
  } else if (state.libraryError[0] != '\0') {
    PNG_READER_LOG(2, "PNG file %s could not be decoded: libpng: %s", path.c_str(), state.libraryError);
  } else if (state.dataWarning[0] != '\0') {
    PNG_READER_LOG(2, "PNG file %s has damaged image data: libpng: %s", path.c_str(), state.dataWarning);
  } else {
    PNG_READER_LOG(2, "PNG file %s could not be decoded", path.c_str());
  }

  // The palette belongs to the info structure: it was copied above.
  if (state.png != nullptr) png_destroy_read_struct(&state.png, state.info ? &state.info : nullptr, nullptr);
  if (state.file != nullptr) std::fclose(state.file);
  std::free(state.rowPointers);
  std::free(state.rows);
  return description;
}

void PNGReader::OpenFiles(const std::vector<std::string>& paths) {
  m_files = paths;
  m_description = Description();
  if (m_files.empty()) {
    PNG_READER_LOG(2, "No PNG file to open");
    return;
  }
  m_description = ReadPNG(m_files.front());
  if (!m_description.rows) m_description = Description();
  m_description.rows.reset();
}

Raster PNGReader::ReadBlock(glm::ivec3 position, glm::ivec3 size, int frame) {
  (void)frame;
  if (PlaneSeries::IsWholePlane(position, size, m_description.width, m_description.height)) {
    return ReadImagePlane(position.z);
  }
  VXASSERT(false, "Reading arbitrary block from a sequence of pngs is not supported");
  return Raster();
}

Raster PNGReader::ReadImagePlane(int z) const {
  if (m_files.empty() || m_description.channelCount == 0) return Raster();
  const std::string& path = m_files[PlaneSeries::WrappedIndex(z, m_files.size())];

  const Description description = ReadPNG(path);
  if (!description.rows) return Raster();
  // What `to` has other than `from`, in words.
  const auto differences = [](const Description& from, const Description& to) {
    return PlaneSeries::Mismatch({
        {"width", from.width, to.width},
        {"height", from.height, to.height},
        {"bit depth", from.bitDepth, to.bitDepth},
        {"colour type", from.colorType, to.colorType},
    });
  };
  const auto signature = [](const Description& d) {
    return PlaneSeries::Signature{d.width, d.height, d.bitDepth, d.colorType};
  };
  const std::string mismatch = differences(m_description, description);
  if (!mismatch.empty()) {
    if (PlaneSeries::FirstIsTheOddOne(m_files, signature(m_description), signature(description), HeaderSignature)) {
      // The planes are sized from the first file, so no plane can be read;
      // the file to look at is the first one.
      PNG_READER_LOG(2, "PNG file %s, the first of the series, does not match most of its other files: %s",
                     m_files.front().c_str(), differences(description, m_description).c_str());
      return Raster();
    }
    PNG_READER_LOG(2, "PNG file %s does not match the first file of the series: %s", path.c_str(), mismatch.c_str());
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

void PNGReader::Read(Raster& plane, const Description& description) {
  const int width = static_cast<int>(description.width);
  const int height = static_cast<int>(description.height);
  const int depth = description.bitDepth;
  const std::uint8_t* rows = description.rows.get();

  // Sample x of a row packed at `depth` bits, leftmost pixel in the most
  // significant bits.
  const auto packed = [depth](const std::uint8_t* row, int x) {
    const int bit = x * depth;
    const int shift = 8 - depth - bit % 8;
    return static_cast<unsigned>(row[bit / 8] >> shift) & ((1u << depth) - 1u);
  };

  for (int y = 0; y < height; ++y) {
    const std::uint8_t* source = rows + static_cast<std::size_t>(y) * description.rowBytes;
    std::uint8_t* target = plane.GetScanLinePtr(y, 0);
    if (description.colorType == PNG_COLOR_TYPE_PALETTE) {
      for (int x = 0; x < width; ++x) {
        const unsigned index = depth == 8 ? source[x] : packed(source, x);
        std::memcpy(target + 3 * x, &description.palette[3 * index], 3);
      }
    } else if (depth < 8) {
      const unsigned scale = 255u / ((1u << depth) - 1u);
      for (int x = 0; x < width; ++x) target[x] = static_cast<std::uint8_t>(packed(source, x) * scale);
    } else {
      const std::size_t bytes = plane.GetScanLineSize();
      std::memcpy(target, source, bytes);
      if (depth == 16 && std::endian::native == std::endian::little) {
        for (std::size_t i = 0; i + 1 < bytes; i += 2) std::swap(target[i], target[i + 1]);
      }
    }
  }
}

glm::ivec3 PNGReader::GetSize() const {
  return {static_cast<int>(m_description.width), static_cast<int>(m_description.height),
          static_cast<int>(m_files.size())};
}

ProjectIO::DataType PNGReader::GetDataType() const { return m_description.dataType; }

ProjectIO::Channels PNGReader::GetChannelsCount() const {
  return static_cast<ProjectIO::Channels>(m_description.channelCount);
}

DataProvider OpenPNGs(std::vector<std::string> paths) {
  auto reader = std::make_shared<PNGReader>();
  reader->OpenFiles(paths);
  return DataProvider(reader);
}
