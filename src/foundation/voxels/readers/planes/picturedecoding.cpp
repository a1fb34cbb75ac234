#include "foundation/voxels/readers/planes/picturedecoding.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

// jpeglib.h expects size_t and FILE to be declared before it.
#include <jpeglib.h>

namespace PictureDecoding {

namespace {

const unsigned char k_pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The libpng release this file is written for; libpng accepts any 1.6.x
// library for it.
const char* const k_libpngVersion = "1.6.21";

// The decoders leave the functions below by longjmp from any of their
// calls, back to the setjmp of the function that called them. Those
// functions hold no C++ object and everything they share with their caller
// lives in these states, in the caller's frame, where values stay reliable.
// The pixel buffers are allocated by the caller between the steps.

struct JpegState {
  jpeg_error_mgr error;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  jpeg_decompress_struct decompressor;
};

// After a warning, what libjpeg stops on follows from it (a cut file stops
// on what it made up past the end): the warning is the reason kept.
void JpegErrorExit(j_common_ptr info) {
  auto* state = reinterpret_cast<JpegState*>(info->err);
  if (info->err->num_warnings == 0) (*info->err->format_message)(info, state->message);
  std::longjmp(state->jump, 1);
}

// A warning is counted and the first kept, to be reported once decoding is
// done; trace messages are dropped. libjpeg's own hook keeps only the last
// message, which by then is a trace of what followed.
void JpegEmitMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* state = reinterpret_cast<JpegState*>(info->err);
  if (info->err->num_warnings == 0) (*info->err->format_message)(info, state->message);
  ++info->err->num_warnings;
}

bool JpegReadHeader(JpegState* state, const unsigned char* data, std::size_t size) {
  if (setjmp(state->jump)) return false;
  jpeg_create_decompress(&state->decompressor);
  jpeg_mem_src(&state->decompressor, data, static_cast<unsigned long>(size));
  jpeg_read_header(&state->decompressor, TRUE);
  return true;
}

bool JpegStart(JpegState* state, J_COLOR_SPACE space) {
  if (setjmp(state->jump)) return false;
  state->decompressor.out_color_space = space;
  jpeg_start_decompress(&state->decompressor);
  return true;
}

bool JpegReadRows(JpegState* state, unsigned char* pixels, std::size_t rowBytes) {
  if (setjmp(state->jump)) return false;
  while (state->decompressor.output_scanline < state->decompressor.output_height) {
    JSAMPROW row = pixels + static_cast<std::size_t>(state->decompressor.output_scanline) * rowBytes;
    jpeg_read_scanlines(&state->decompressor, &row, 1);
  }
  jpeg_finish_decompress(&state->decompressor);
  return true;
}

struct PngState {
  png_structp png;
  png_infop info;
  char message[256];
  const unsigned char* data;
  std::size_t size;
  std::size_t at;
  png_size_t storedRowBytes;
};

void PngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof(state->message), "%s", message);
  png_longjmp(png, 1);
}

// libpng's warnings are about ancillary chunks it passes over.
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (length > state->size - state->at) png_error(png, "the picture ends before its data");
  std::memcpy(out, state->data + state->at, length);
  state->at += length;
}

bool PngReadHeader(PngState* state, Layout layout) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_set_read_fn(state->png, state, &PngRead);
  png_read_info(state->png, state->info);
  state->storedRowBytes = png_get_rowbytes(state->png, state->info);
  const int colorType = png_get_color_type(state->png, state->info);
  png_set_expand(state->png);
  png_set_strip_16(state->png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(state->png);
  if (layout == Layout::Rgba) {
    png_set_add_alpha(state->png, 0xFF, PNG_FILLER_AFTER);
  } else {
    png_set_strip_alpha(state->png);
  }
  png_set_interlace_handling(state->png);
  png_read_update_info(state->png, state->info);
  return true;
}

bool PngReadRows(PngState* state, png_bytepp rows) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_read_image(state->png, rows);
  png_read_end(state->png, nullptr);
  return true;
}

const char* Kind(Format format) {
  switch (format) {
    case Format::Png:
      return "PNG picture";
    case Format::Jpeg:
      return "JPEG picture";
    case Format::Unknown:
      break;
  }
  return "Picture";
}

// The picture refused (what its header declared kept), moved out.
Picture Refuse(Picture& picture, Picture::Problem problem, const std::string& name, std::string reason) {
  picture.problem = problem;
  picture.pixels = std::vector<std::uint8_t>();
  picture.channels = 0;
  picture.reason = std::move(reason);
  picture.error = Kind(picture.format) + std::string(" ") + name + ": " + picture.reason;
  return std::move(picture);
}

std::string SizeReason(const Picture& picture, std::uint32_t maxSide, std::uint64_t maxPixels) {
  return "it declares " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
         " pixels, outside 1 to " + std::to_string(maxSide) + " a side or more than " + std::to_string(maxPixels) +
         " pixels";
}

bool WithinBounds(const Picture& picture, std::uint32_t maxSide, std::uint64_t maxPixels) {
  return picture.width >= 1 && picture.height >= 1 && picture.width <= maxSide && picture.height <= maxSide &&
         std::uint64_t{picture.width} * picture.height <= maxPixels;
}

// CMYK as Adobe stores it (inverted): each colour scaled by the black.
std::uint8_t Scaled(unsigned colour, unsigned black) {
  const unsigned t = colour * black + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

Picture DecodeJpeg(const unsigned char* data, std::size_t size, Layout layout, const std::string& name,
                   std::uint32_t maxSide, std::uint64_t maxPixels) {
  Picture picture;
  picture.format = Format::Jpeg;
  JpegState state{};
  state.decompressor.err = jpeg_std_error(&state.error);
  state.error.error_exit = &JpegErrorExit;
  state.error.emit_message = &JpegEmitMessage;
  const auto finish = [&state](Picture result) {
    // Safe whether or not the decompressor was created.
    jpeg_destroy_decompress(&state.decompressor);
    return result;
  };

  if (!JpegReadHeader(&state, data, size)) {
    // Without a frame header it is no picture; with one, a damaged one.
    const bool sized = state.decompressor.image_width > 0;
    return finish(
        Refuse(picture, sized ? Picture::Problem::Damaged : Picture::Problem::NotAPicture, name, state.message));
  }
  picture.width = state.decompressor.image_width;
  picture.height = state.decompressor.image_height;
  if (!WithinBounds(picture, maxSide, maxPixels)) {
    return finish(Refuse(picture, Picture::Problem::TooLarge, name, SizeReason(picture, maxSide, maxPixels)));
  }
  if (std::uint64_t{picture.width} * picture.height > k_maxJpegPixelsPerByte * size) {
    return finish(Refuse(picture, Picture::Problem::TooLarge, name,
                         "it declares " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                             " pixels, more than its " + std::to_string(size) + " bytes can hold"));
  }
  const J_COLOR_SPACE stored = state.decompressor.jpeg_color_space;
  const bool cmyk = stored == JCS_CMYK || stored == JCS_YCCK;
  const J_COLOR_SPACE space = cmyk ? JCS_CMYK : layout == Layout::Rgba ? JCS_EXT_RGBA : JCS_EXT_RGB;
  if (!JpegStart(&state, space)) {
    return finish(Refuse(picture, Picture::Problem::Damaged, name, state.message));
  }
  const std::size_t channels = static_cast<std::size_t>(state.decompressor.output_components);
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * channels;
  std::vector<std::uint8_t> decoded(rowBytes * picture.height);
  if (state.decompressor.output_width != picture.width || state.decompressor.output_height != picture.height ||
      channels != (cmyk ? 4u : static_cast<std::size_t>(layout))) {
    return finish(Refuse(picture, Picture::Problem::Damaged, name, "its decoded size is not its declared size"));
  }
  if (!JpegReadRows(&state, decoded.data(), rowBytes)) {
    return finish(Refuse(picture, Picture::Problem::Damaged, name, state.message));
  }
  if (state.error.num_warnings > 0) {
    // libjpeg goes on after damaged or missing data and makes up what it
    // could not decode (grey rows, a smeared tail): not the picture.
    return finish(Refuse(picture, Picture::Problem::Damaged, name, state.message));
  }
  if (cmyk) {
    const std::size_t count = std::size_t{picture.width} * picture.height;
    const std::size_t out = static_cast<std::size_t>(layout);
    std::vector<std::uint8_t> colour(count * out);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* from = decoded.data() + 4 * i;
      std::uint8_t* to = colour.data() + out * i;
      for (int c = 0; c < 3; ++c) to[c] = Scaled(from[c], from[3]);
      if (out == 4) to[3] = 255;
    }
    decoded.swap(colour);
  }
  picture.channels = static_cast<int>(layout);
  picture.pixels = std::move(decoded);
  return finish(std::move(picture));
}

Picture DecodePng(const unsigned char* data, std::size_t size, Layout layout, const std::string& name,
                  std::uint32_t maxSide, std::uint64_t maxPixels) {
  Picture picture;
  picture.format = Format::Png;
  PngState state{};
  state.data = data;
  state.size = size;
  state.png = png_create_read_struct(k_libpngVersion, &state, &PngError, &PngWarning);
  if (state.png == nullptr) return Refuse(picture, Picture::Problem::Damaged, name, "libpng cannot start");
  state.info = png_create_info_struct(state.png);
  const auto finish = [&state](Picture result) {
    png_destroy_read_struct(&state.png, state.info != nullptr ? &state.info : nullptr, nullptr);
    return result;
  };
  if (state.info == nullptr) return finish(Refuse(picture, Picture::Problem::Damaged, name, "libpng cannot start"));
  // The size comes from the IHDR chunk's big-endian width and height
  // before libpng is given the picture; its own limits are set to the
  // bounds too.
  if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    const auto word = [data](std::size_t at) {
      return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
             (std::uint32_t{data[at + 2]} << 8) | std::uint32_t{data[at + 3]};
    };
    picture.width = word(16);
    picture.height = word(20);
    if (!WithinBounds(picture, maxSide, maxPixels)) {
      return finish(Refuse(picture, Picture::Problem::TooLarge, name, SizeReason(picture, maxSide, maxPixels)));
    }
  }
  png_set_user_limits(state.png, maxSide, maxSide);
  if (!PngReadHeader(&state, layout)) {
    // Without an IHDR chunk it is no picture; with one, a damaged one.
    const bool sized = png_get_image_width(state.png, state.info) > 0;
    return finish(
        Refuse(picture, sized ? Picture::Problem::Damaged : Picture::Problem::NotAPicture, name, state.message));
  }
  picture.width = png_get_image_width(state.png, state.info);
  picture.height = png_get_image_height(state.png, state.info);
  if (!WithinBounds(picture, maxSide, maxPixels)) {
    return finish(Refuse(picture, Picture::Problem::TooLarge, name, SizeReason(picture, maxSide, maxPixels)));
  }
  const std::size_t rowBytes = png_get_rowbytes(state.png, state.info);
  const std::size_t channels = png_get_channels(state.png, state.info);
  if (channels != static_cast<std::size_t>(layout) || rowBytes != std::size_t{picture.width} * channels) {
    return finish(Refuse(picture, Picture::Problem::Damaged, name, "its rows do not come out as 8-bit samples"));
  }
  // The header's size is believed only as far as the bytes can hold it.
  if (std::uint64_t{state.storedRowBytes} * picture.height > k_maxPngInflation * size + picture.height) {
    return finish(Refuse(picture, Picture::Problem::TooLarge, name,
                         "it declares " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                             " pixels, more than its " + std::to_string(size) + " bytes can hold"));
  }
  std::vector<std::uint8_t> decoded(rowBytes * picture.height);
  std::vector<png_bytep> rows(picture.height);
  for (std::uint32_t y = 0; y < picture.height; ++y) rows[y] = decoded.data() + y * rowBytes;
  if (!PngReadRows(&state, rows.data())) {
    return finish(Refuse(picture, Picture::Problem::Damaged, name, state.message));
  }
  picture.channels = static_cast<int>(layout);
  picture.pixels = std::move(decoded);
  return finish(std::move(picture));
}

}  // namespace

Picture Decode(const void* data, std::size_t size, Layout layout, const std::string& name, std::uint32_t maxSide,
               std::uint64_t maxPixels, Accepted accepted) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (accepted.png && size >= 8 && std::memcmp(bytes, k_pngSignature, 8) == 0) {
    return DecodePng(bytes, size, layout, name, maxSide, maxPixels);
  }
  if (accepted.jpeg && size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    return DecodeJpeg(bytes, size, layout, name, maxSide, maxPixels);
  }
  Picture unknown;
  const std::string formats = accepted.png && accepted.jpeg ? "PNG or JPEG" : accepted.png ? "PNG" : "JPEG";
  return Refuse(unknown, Picture::Problem::NotAPicture, name,
                size == 0 ? std::string("it is empty") : "it is not a " + formats + " picture");
}

Picture DecodeFile(const std::string& path, Layout layout, std::uint32_t maxSide, std::uint64_t maxPixels,
                   std::uint64_t maxBytes, Accepted accepted) {
  Picture unread;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return Refuse(unread, Picture::Problem::NotAPicture, path, "it cannot be read (" + error.message() + ")");
  if (size > maxBytes) {
    return Refuse(unread, Picture::Problem::TooLarge, path,
                  "it holds " + std::to_string(size) + " bytes, more than " + std::to_string(maxBytes));
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::ifstream file(path, std::ios::binary);
  if (!file || !file.read(bytes.data(), static_cast<std::streamsize>(size))) {
    return Refuse(unread, Picture::Problem::NotAPicture, path, "it cannot be read");
  }
  return Decode(bytes.data(), bytes.size(), layout, path, maxSide, maxPixels, accepted);
}

}  // namespace PictureDecoding
