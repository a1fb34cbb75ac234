#pragma once
// Pictures and volumes out of rasters.
//
// Pictures are single planes as the graphics card reads them back: row 0 is
// the bottom of the picture, so encoders write the rows last to first and
// the file starts with the top row. A raster of another depth is reported
// by the assertion routine and its first plane is used.
//
// Volumes are written as TIFF stacks: one uncompressed page per z
// plane. Asynchronous writes run as the next task of the shared task pool
// and hold their own copy of the raster (which shares the pixels) and path;
// the exclusion set is kept by pointer and must stay valid until written.
// A file that cannot be written is reported on one line at level 2.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/voxels/raster/raster.h"
#include "misc/vfexport.h"

// The PNG file bytes of a picture. Samples by raster type: R16 16-bit grey,
// RG8 and RG16 grey with alpha of 8 and 16 bits, RGB8 RGB, RGBA8 RGBA, and
// any other type 8-bit grey made of the first `width` bytes of each row.
// Empty for a raster without pixels; when libpng fails partway, the bytes it
// had produced, with the reason logged at level 2.
VOXMIRA_API std::vector<unsigned char> Raster2PNG(Raster r);

// The JPEG file bytes of an RGB8 picture at `quality` (libjpeg's scale,
// which takes 0 as 1 and anything above 100 as 100; baseline). Empty, with
// one line naming the type, for a raster of any other type; empty, with the
// reason, when libjpeg gives up.
VOXMIRA_API std::vector<unsigned char> Raster2JPEG(Raster r, std::uint8_t quality);

// Writes the JPEG of an RGB8 picture to `path` in the file-system location
// `location`, always as the next task of the shared task pool, as
// WritePngFile does: replaced whole through a temporary name, a failure
// reported on one line at level 2 naming the file. Only the low 8 bits of
// `quality` are used.
VOXMIRA_API void WriteJpegFile(Raster r, std::string path, int location, int quality);

// Writes the PNG of a picture to `path` in the file-system location
// `location` (VF::Location: 9, the working directory, takes the path as it
// is; the per-user and machine folders are created when missing). The file
// is replaced whole or not at all: the bytes go to a temporary name beside
// it first. With `async` the write runs as the next task of the shared
// task pool, holding its own copy of the raster (which shares the pixels).
// A picture that cannot be encoded, or a file that cannot be written, is
// reported on one line at level 2 and leaves any earlier file as it was.
VOXMIRA_API void WritePngFile(Raster r, std::string path, int location, bool async = true);
// What became of a PNG write: the file's absolute path, and an empty
// `failure` when the file is in place, else the reason (the system's, such
// as "Permission denied"). Called on the thread that wrote: a worker for an
// asynchronous write.
using PngWritten = std::function<void(const std::string& path, const std::string& failure)>;
// As above, then `done` (when set) with the outcome.
VOXMIRA_API void WritePngFile(Raster r, std::string path, int location, bool async, PngWritten done);

// "<stem><extension>" in `location`, or "<stem>_2<extension>", "_3", ...:
// the first name that is neither a file there nor handed out before by this
// process (a photo written in the background is not on disk yet when the
// next one of the same second asks). Any thread.
VOXMIRA_API std::string UnusedFileName(const std::string& stem, const std::string& extension, int location);

// The picture scaled to `size` by stb_image_resize (Mitchell when shrinking,
// Catmull-Rom when enlarging, edges clamped, linear colour, no alpha
// weighting), as a new raster of r's type and depth 1. Only R8, RGB8 and
// RGBA8 are scaled; every other type gives zeros of the new size. An empty
// raster for an empty source or a size that is not positive.
VOXMIRA_API Raster Resize(Raster r, glm::ivec2 size);

// Every plane of `r`, `channels` samples per pixel.
VOXMIRA_API void WriteTiffFile(Raster r, int channels, std::string path, bool async = true);
// Only the listed channels (0 to 7), in channel order.
VOXMIRA_API void WriteTiffFile(Raster r, int channels, std::vector<int> includedChannels, std::string path,
                               bool async = true);
// A 16-bit label volume whose labels with their bit set in `excluded`
// (8,192 bytes; bit v % 8 of byte v / 8) are written as 0.
VOXMIRA_API void WriteTiffFileWithExclusion(Raster r, const std::uint8_t* excluded, std::string path,
                                            bool async = true);
