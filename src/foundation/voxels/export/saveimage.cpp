// Picture encoding and scaling, and the TIFF writers over the stack writers
// of the voxel data model.
#include "foundation/voxels/export/saveimage.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <csetjmp>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>

// Only this file compiles the resizer, and its functions stay private to it
// so that nothing else linked into a host can clash with them.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include "configsettings/durablereplace.h"
#include "foundation/voxels/export/writetiff.h"
#include "misc/logging.h"
#include "misc/textencodings.h"
#include "taskmanager/task.h"
#include "taskmanager/taskmanager.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// The libpng release this writer is written for; libpng accepts any 1.6.x
// library for it.
const char* const k_libpngVersion = "1.6.21";

// What one encode touches. libpng leaves EncodeRows by longjmp from any of
// its calls, so everything that must survive that lives here, in the frame
// of the C++ caller, and EncodeRows itself holds nothing with a destructor.
struct PngWriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<unsigned char>* bytes = nullptr;
  png_bytepp rows = nullptr;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 8;
  int colorType = PNG_COLOR_TYPE_GRAY;
  // libpng's own reason when it gave up; empty otherwise.
  std::string failure;
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  state->failure = message != nullptr ? message : "unknown libpng error";
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp /*png*/, png_const_charp message) {
  Print(1, "PNG encoding: %s", message != nullptr ? message : "unknown libpng warning");
}

void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  // An exception must not unwind through libpng's C frames: it becomes a
  // libpng error instead, raised outside the handler so that the jump does
  // not leave a caught exception behind.
  bool stored = true;
  try {
    state->bytes->insert(state->bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    stored = false;
  }
  if (!stored) png_error(png, "out of memory for the PNG bytes");
}

// The bytes stay in memory, so there is nothing to flush; without this
// libpng would take its I/O pointer for a FILE*.
void FlushNothing(png_structp /*png*/) {}

bool EncodeRows(PngWriteState* state) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_set_write_fn(state->png, state, AppendPngBytes, FlushNothing);
  png_set_IHDR(state->png, state->info, state->width, state->height, state->bitDepth, state->colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(state->png, state->info);
  // The raster holds 16-bit samples least significant byte first; PNG
  // stores them most significant first. libpng swaps its own copy of each
  // row, so the shared pixels stay untouched.
  if (state->bitDepth == 16) png_set_swap(state->png);
  png_write_image(state->png, state->rows);
  png_write_end(state->png, nullptr);
  return true;
}

struct PngLayout {
  int bitDepth;
  int colorType;
};

PngLayout PngLayoutOf(Raster::DataType type) {
  switch (type) {
    case Raster::R16: return {16, PNG_COLOR_TYPE_GRAY};
    case Raster::RG8: return {8, PNG_COLOR_TYPE_GRAY_ALPHA};
    case Raster::RG16: return {16, PNG_COLOR_TYPE_GRAY_ALPHA};
    case Raster::RGB8: return {8, PNG_COLOR_TYPE_RGB};
    case Raster::RGBA8: return {8, PNG_COLOR_TYPE_RGB_ALPHA};
    default: return {8, PNG_COLOR_TYPE_GRAY};
  }
}

// The type's name as hosts see it ("Raster_" left off), for messages.
const char* TypeName(Raster::DataType type) {
  static const char* const names[] = {"R8",    "R16",  "R32",  "RG8",  "RG16", "RG32",  "RGB8",
                                      "RGB16", "RGB32", "RGBA8", "RGBA16", "RGBA32", "RF",   "RGF",
                                      "RGBF",  "RGBAF", "RHF",  "RGHF", "RGBHF", "RGBAHF"};
  const auto index = static_cast<std::size_t>(type);
  return index < sizeof names / sizeof names[0] ? names[index] : "unknown";
}

// What one JPEG encode touches. libjpeg leaves EncodeJpegRows by longjmp
// from any of its calls, as libpng does EncodeRows: everything lives here,
// in the C++ caller's frame. libjpeg's memory destination grows `buffer`
// with malloc and keeps it pointing at the newest block, also after a
// failure, so the caller frees it whichever way the encode ends.
struct JpegWriteState {
  jpeg_compress_struct info{};
  struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    // libjpeg's own reason when it gave up; empty otherwise.
    char failure[JMSG_LENGTH_MAX];
  } errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg takes row pointers to writable bytes; the rows are only read.
  Raster picture;
  int quality = 75;
};

void OnJpegError(j_common_ptr info) {
  // The manager is the first member of Errors, which libjpeg was handed.
  auto* errors = reinterpret_cast<JpegWriteState::Errors*>(info->err);
  (*info->err->format_message)(info, errors->failure);
  std::longjmp(errors->jump, 1);
}

void OnJpegMessage(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX] = {};
  (*info->err->format_message)(info, message);
  Print(1, "JPEG encoding: %s", message);
}

bool EncodeJpegRows(JpegWriteState* state) {
  if (setjmp(state->errors.jump)) return false;
  jpeg_create_compress(&state->info);
  jpeg_mem_dest(&state->info, &state->buffer, &state->size);
  const glm::ivec3 size = state->picture.GetSize();
  state->info.image_width = static_cast<JDIMENSION>(size.x);
  state->info.image_height = static_cast<JDIMENSION>(size.y);
  state->info.input_components = 3;
  state->info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&state->info);
  jpeg_set_quality(&state->info, state->quality, TRUE);
  jpeg_start_compress(&state->info, TRUE);
  while (state->info.next_scanline < state->info.image_height) {
    JSAMPROW row = state->picture.GetScanLinePtr(size.y - 1 - static_cast<int>(state->info.next_scanline), 0);
    jpeg_write_scanlines(&state->info, &row, 1);
  }
  jpeg_finish_compress(&state->info);
  return true;
}

// The JPEG bytes of an RGB8 picture; false (with the reason logged) when
// none could be made.
bool EncodeJpeg(const Raster& r, int quality, std::vector<unsigned char>& bytes) {
  bytes.clear();
  if (r.GetDataType() != Raster::RGB8) {
    Print(2, "No JPEG made of a %s picture: only RGB8 pictures are encoded as JPEG", TypeName(r.GetDataType()));
    return false;
  }
  const glm::ivec3 size = r.GetSize();
  if (size.x <= 0 || size.y <= 0 || size.z <= 0 || r.GetData() == nullptr) {
    Print(2, "No JPEG made of a %d x %d x %d picture: it has no pixels", size.x, size.y, size.z);
    return false;
  }
  JpegWriteState state;
  state.picture = r;
  state.quality = quality;
  state.info.err = jpeg_std_error(&state.errors.manager);
  state.errors.manager.error_exit = OnJpegError;
  state.errors.manager.output_message = OnJpegMessage;
  const bool encoded = EncodeJpegRows(&state);
  if (encoded) {
    try {
      bytes.assign(state.buffer, state.buffer + state.size);
    } catch (const std::bad_alloc&) {
      bytes.clear();
      std::snprintf(state.errors.failure, sizeof state.errors.failure, "no memory for the JPEG bytes");
    }
  }
  jpeg_destroy_compress(&state.info);
  std::free(state.buffer);
  if (!encoded || bytes.empty()) {
    Print(2, "No JPEG made of a %d x %d picture: %s", size.x, size.y, state.errors.failure);
    return false;
  }
  return true;
}

// 0 for the types the 8-bit resizer cannot take.
int ResizableChannels(Raster::DataType type) {
  switch (type) {
    case Raster::R8: return 1;
    case Raster::RGB8: return 3;
    case Raster::RGBA8: return 4;
    default: return 0;
  }
}

// The PNG bytes of a picture; false (with the reason logged) when none or
// only part of them could be made.
bool EncodePng(const Raster& picture, std::vector<unsigned char>& bytes);

void RunOrQueue(bool async, std::function<void()> write) {
  if (!async) {
    write();
    return;
  }
  TaskManager::GetInstance()->AddTaskFront(new Task(std::move(write)));
}

void Report(int result, const std::string& path) {
  if (result == k_tiffWritten) return;
  Print(2, "The TIFF file \"%s\" could not be written%s", path.c_str(),
        result == k_tiffOpenFailed ? ": it cannot be created there" : "");
}

// Writes the file now from the bytes `encode` makes (`kind` names the
// format in messages); empty when it is in place, else the reason (also
// logged). `written` becomes the absolute path, or `path` when the location
// names no folder.
std::string WritePictureNow(const char* kind, const std::function<bool(std::vector<unsigned char>&)>& encode,
                            const std::string& path, int location, std::string& written) {
  written = path;
  std::vector<unsigned char> bytes;
  // A picture cut short by the encoder is no picture: nothing is written.
  if (!encode(bytes)) {
    Print(2, "The %s file \"%s\" is not written: the picture could not be encoded", kind, path.c_str());
    return "the picture could not be encoded";
  }
  const auto where = static_cast<VF::Location::Type>(location);
  const VF::Path target = where == VF::Location::WorkingDir ? std::filesystem::absolute(VF::Path(path))
                                                             : VF::FileSystem::GetAbsolutePath(path, where);
  if (target.empty()) {
    Print(2, "The %s file \"%s\" is not written: location %d names no folder", kind, path.c_str(), location);
    return "location " + std::to_string(location) + " names no folder";
  }
  written = target.string();
  // Each write has a temporary name of its own, so that two writes of one
  // path never mix their bytes; readers see the old file or the new one.
  static std::atomic<unsigned> writes{0};
  const VF::Path temporary(target.native() + ".writing-" + std::to_string(::getpid()) + "-" +
                           std::to_string(writes.fetch_add(1)));
  std::string failure;
  if (!ConfigSettings::ReplaceFileDurably(target, temporary,
                                          std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                          &failure) &&
      failure.empty())
    failure = "the file could not be written";
  return failure;
}

}  // namespace

void WriteTiffFile(Raster r, int channels, std::string path, bool async) {
  RunOrQueue(async, [r = std::move(r), channels, path = std::move(path)]() {
    if (r.GetData() == nullptr) return;
    const glm::ivec3 s = r.GetSize();
    Report(WriteTiff(r.GetData(), s.x, s.y, s.z, static_cast<int>(r.GetBytesPerVoxel()), channels, Utf8ToWide(path)),
           path);
  });
}

void WriteTiffFile(Raster r, int channels, std::vector<int> includedChannels, std::string path, bool async) {
  int mask = 0;
  for (const int channel : includedChannels) mask += 1 << (channel % 32);
  mask &= 0xFF;
  RunOrQueue(async, [r = std::move(r), channels, mask, path = std::move(path)]() {
    if (r.GetData() == nullptr) return;
    const glm::ivec3 s = r.GetSize();
    Report(WriteTiffChannels(r.GetData(), s.x, s.y, s.z, static_cast<int>(r.GetBytesPerVoxel()), channels, mask,
                             Utf8ToWide(path)),
           path);
  });
}

void WriteTiffFileWithExclusion(Raster r, const std::uint8_t* excluded, std::string path, bool async) {
  RunOrQueue(async, [r = std::move(r), excluded, path = std::move(path)]() {
    if (r.GetData() == nullptr) return;
    const glm::ivec3 s = r.GetSize();
    Report(WriteTiff16(r.GetData(), s.x, s.y, s.z, excluded, Utf8ToWide(path)), path);
  });
}

std::vector<unsigned char> Raster2PNG(Raster r) {
  VXASSERT(r.GetSize().z == 1, "This function is only for images");
  std::vector<unsigned char> bytes;
  EncodePng(r, bytes);
  return bytes;
}

std::vector<unsigned char> Raster2JPEG(Raster r, std::uint8_t quality) {
  VXASSERT(r.GetSize().z == 1, "This function is only for images");
  std::vector<unsigned char> bytes;
  EncodeJpeg(r, quality, bytes);
  return bytes;
}

void WriteJpegFile(Raster r, std::string path, int location, int quality) {
  VXASSERT(r.GetSize().z == 1, "This function is only for images");
  const auto bits = static_cast<std::uint8_t>(quality & 0xFF);
  RunOrQueue(true, [r = std::move(r), path = std::move(path), location, bits]() {
    std::string written;
    WritePictureNow(
        "JPEG", [&r, bits](std::vector<unsigned char>& bytes) { return EncodeJpeg(r, bits, bytes); }, path, location,
        written);
  });
}

std::string UnusedFileName(const std::string& stem, const std::string& extension, int location) {
  static std::mutex mutex;
  static std::set<std::string> handedOut;
  const auto where = static_cast<VF::Location::Type>(location);
  std::lock_guard<std::mutex> lock(mutex);
  for (int n = 1;; ++n) {
    const std::string name = stem + (n == 1 ? std::string() : "_" + std::to_string(n)) + extension;
    const VF::Path full = where == VF::Location::WorkingDir ? std::filesystem::absolute(VF::Path(name))
                                                             : VF::FileSystem::GetAbsolutePath(name, where);
    std::error_code error;
    if (handedOut.count(full.string()) != 0 || std::filesystem::exists(full, error)) continue;
    handedOut.insert(full.string());
    return name;
  }
}

void WritePngFile(Raster r, std::string path, int location, bool async) {
  WritePngFile(std::move(r), std::move(path), location, async, nullptr);
}

void WritePngFile(Raster r, std::string path, int location, bool async, PngWritten done) {
  VXASSERT(r.GetSize().z == 1, "This function is only for images");
  RunOrQueue(async, [r = std::move(r), path = std::move(path), location, done = std::move(done)]() {
    std::string written;
    const std::string failure = WritePictureNow(
        "PNG", [&r](std::vector<unsigned char>& bytes) { return EncodePng(r, bytes); }, path, location, written);
    if (done) done(written, failure);
  });
}

namespace {

bool EncodePng(const Raster& picture, std::vector<unsigned char>& bytes) {
  // libpng takes row pointers to writable bytes; the rows are only read.
  Raster r = picture;
  bytes.clear();
  const glm::ivec3 size = r.GetSize();
  if (size.x <= 0 || size.y <= 0 || size.z <= 0 || r.GetData() == nullptr) {
    Print(2, "No PNG made of a %d x %d x %d picture: it has no pixels", size.x, size.y, size.z);
    return false;
  }

  std::vector<png_bytep> rows;
  try {
    rows.resize(static_cast<std::size_t>(size.y));
  } catch (const std::bad_alloc&) {
    Print(2, "No PNG made of a %d x %d picture: no memory for its row table", size.x, size.y);
    return false;
  }
  for (int i = 0; i < size.y; ++i) rows[static_cast<std::size_t>(i)] = r.GetScanLinePtr(size.y - 1 - i, 0);

  const PngLayout layout = PngLayoutOf(r.GetDataType());
  PngWriteState state;
  state.bytes = &bytes;
  state.rows = rows.data();
  state.width = static_cast<png_uint_32>(size.x);
  state.height = static_cast<png_uint_32>(size.y);
  state.bitDepth = layout.bitDepth;
  state.colorType = layout.colorType;
  state.png = png_create_write_struct(k_libpngVersion, &state, OnPngError, OnPngWarning);
  if (state.png == nullptr) {
    Print(2, "No PNG made: this libpng cannot create a writer");
    return false;
  }
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) {
    png_destroy_write_struct(&state.png, nullptr);
    Print(2, "No PNG made: libpng cannot create its image description");
    return false;
  }
  const bool encoded = EncodeRows(&state);
  if (!encoded) {
    Print(2, "The PNG of a %d x %d picture stopped after %zu bytes: %s", size.x, size.y, bytes.size(),
          state.failure.c_str());
  }
  png_destroy_write_struct(&state.png, &state.info);
  return encoded;
}

}  // namespace

Raster Resize(Raster r, glm::ivec2 size) {
  VXASSERT(r.GetSize().z == 1, "This function is only for images");
  const glm::ivec3 from = r.GetSize();
  if (size.x <= 0 || size.y <= 0) {
    Print(2, "A picture cannot be resized to %d x %d: both sides must be positive", size.x, size.y);
    return Raster();
  }
  if (from.x <= 0 || from.y <= 0 || from.z <= 0 || r.GetData() == nullptr) {
    Print(2, "A %d x %d x %d picture cannot be resized: it has no pixels", from.x, from.y, from.z);
    return Raster();
  }
  Raster result;
  try {
    result = Raster::ConstructEmpty(r.GetDataType(), glm::ivec3(size.x, size.y, 1));
  } catch (const std::bad_alloc&) {
    Print(2, "A picture cannot be resized to %d x %d: not enough memory", size.x, size.y);
    return Raster();
  }
  const int channels = ResizableChannels(r.GetDataType());
  if (channels == 0) return result;

  // The resizer counts row strides in int.
  const std::size_t fromStride = r.GetScanLineSizeAligned();
  const std::size_t toStride = result.GetScanLineSizeAligned();
  if (fromStride > INT_MAX || toStride > INT_MAX) {
    Print(2, "A %d x %d picture cannot be resized to %d x %d: its rows are too long", from.x, from.y, size.x, size.y);
    return Raster();
  }
  if (stbir_resize_uint8(r.GetData(), from.x, from.y, static_cast<int>(fromStride), result.GetData(), size.x, size.y,
                         static_cast<int>(toStride), channels) == 0) {
    Print(2, "A %d x %d picture could not be resized to %d x %d: not enough memory", from.x, from.y, size.x, size.y);
    return Raster();
  }
  return result;
}
