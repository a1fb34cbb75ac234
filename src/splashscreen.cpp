#include "splashscreen.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <utility>

#include "misc/logging.h"
#include "platform/splashwindow.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// Deflate turns one compressed byte into at most 1032 bytes, so a file holds
// at most about this many filtered row bytes per byte of its own.
constexpr std::uint64_t k_maxInflation = 1033;

// What one decode touches. libpng leaves DecodePicture by longjmp from any
// of its calls, so everything lives here, outside the frames it jumps over,
// and those frames hold nothing that needs a destructor; the caller frees
// what the state holds whatever happened.
struct DecodeState {
  const VF::FileHandle* file;
  std::uint64_t fileSize;
  png_structp png;
  png_infop info;
  png_bytep pixels;
  png_bytepp rows;
  png_uint_32 width;
  png_uint_32 height;
  bool alpha;
};

// libpng's own handlers print to stderr; a splash that cannot be shown is
// silent. An error handler must not return.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

void ReadFromHandle(png_structp png, png_bytep data, png_size_t length) {
  const auto* state = static_cast<const DecodeState*>(png_get_io_ptr(png));
  std::size_t read = 0;
  if (!state->file->Read(reinterpret_cast<char*>(data), length, &read) || read != length) {
    png_error(png, "the file ends early");
  }
}

// Decodes the whole file into state->pixels, rows top to bottom without
// padding, as stored (RGB or RGBA). False for anything but a complete 8-bit
// RGB or RGBA PNG of at most k_maxSide a side that the file can hold.
bool DecodePicture(DecodeState* state) {
  state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
  if (state->png == nullptr) return false;
  state->info = png_create_info_struct(state->png);
  if (state->info == nullptr) return false;
  if (setjmp(png_jmpbuf(state->png))) return false;

  // Checked by libpng as it reads the header, before it reserves anything.
  png_set_user_limits(state->png, SplashScreen::k_maxSide, SplashScreen::k_maxSide);
  png_set_read_fn(state->png, state, ReadFromHandle);
  png_read_info(state->png, state->info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  png_get_IHDR(state->png, state->info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  if (bitDepth != 8 || (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGB_ALPHA)) return false;
  state->alpha = colorType == PNG_COLOR_TYPE_RGB_ALPHA;
  const std::uint64_t rowBytes = std::uint64_t{width} * (state->alpha ? 4 : 3);
  // The header's size is believed only as far as the file can hold it.
  if ((rowBytes + 1) * height > k_maxInflation * state->fileSize) return false;
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(state->png);
  png_read_update_info(state->png, state->info);

  state->pixels = static_cast<png_bytep>(std::malloc(static_cast<std::size_t>(rowBytes * height)));
  state->rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * height));
  if (state->pixels == nullptr || state->rows == nullptr) return false;
  for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = state->pixels + rowBytes * y;
  png_read_image(state->png, state->rows);
  // Up to the end chunk: a cut file is refused however little it lacks.
  png_read_end(state->png, nullptr);
  state->width = width;
  state->height = height;
  return true;
}

// RGBA becomes blue, green, red with the colour premultiplied by alpha, and
// alpha; RGB becomes blue, green, red. In place: the sizes are the same.
void ToWindowOrder(png_bytep pixels, std::size_t count, bool alpha) {
  if (alpha) {
    for (std::size_t i = 0; i < count; ++i) {
      png_bytep pixel = pixels + 4 * i;
      const unsigned red = pixel[0], green = pixel[1], blue = pixel[2], opacity = pixel[3];
      pixel[0] = static_cast<png_byte>(blue * opacity / 255);
      pixel[1] = static_cast<png_byte>(green * opacity / 255);
      pixel[2] = static_cast<png_byte>(red * opacity / 255);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) std::swap(pixels[3 * i], pixels[3 * i + 2]);
}

// Frees what a decode left in its state, however it ended.
struct StateRelease {
  DecodeState* state;
  ~StateRelease() {
    if (state->png != nullptr) {
      png_destroy_read_struct(&state->png, state->info != nullptr ? &state->info : nullptr, nullptr);
    }
    std::free(state->rows);
    std::free(state->pixels);
  }
};

}  // namespace

SplashScreen::SplashScreen() {
  VF::FileHandle file = VF::FileSystem::OpenFile(k_resourcePath, VF::IFile::FILE_READ, VF::Location::Resources);
  if (!file.Valid()) return;
  DecodeState state{};
  state.file = &file;
  state.fileSize = file.GetSize();
  const StateRelease release{&state};
  if (DecodePicture(&state)) {
    ToWindowOrder(state.pixels, std::size_t{state.width} * state.height, state.alpha);
    m_window = Platform::SplashWindow::Create(state.pixels, static_cast<int>(state.width),
                                              static_cast<int>(state.height), state.alpha);
  }
  m_created = m_window != nullptr;
}

SplashScreen::~SplashScreen() { Hide(); }

void SplashScreen::Show() {
  if (!m_created || !m_hidden) return;
  Print(0, "Show SplashScreen");
  m_window->Show();
  m_hidden = false;
}

void SplashScreen::Hide() {
  if (!m_created || m_hidden) return;
  Print(0, "Hide SplashScreen");
  m_window.reset();
  m_created = false;
  m_hidden = true;
}
