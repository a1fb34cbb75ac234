#pragma once
// Multi-page TIFF stacks written from raster buffers: one uncompressed,
// min-is-black page per z plane. The source is laid out as a raster buffer
// (planes of `height` rows, each row padded to a multiple of 4 bytes).
//
// The samples are written as unsigned integers of bytes-per-voxel x 8 /
// channels bits: the buffer carries no sample type, so float and half-float
// rasters come out as their bit patterns.
//
// A file that could not be written completely is removed, so a file at the
// path after a failed call is never a truncated stack.
#include <cstdint>
#include <string>

// Results of the three writers.
constexpr int k_tiffWritten = 0;
constexpr int k_tiffOpenFailed = 1;
// A page, a tag or the file could not be written; the file was removed.
constexpr int k_tiffWriteFailed = 2;
// The arguments describe no writable stack (no data, extents or channels
// that are not positive, a voxel that does not split into whole samples);
// nothing was created.
constexpr int k_tiffInvalidArguments = 3;

// Every channel as it is: samples per pixel = channels.
int WriteTiff(const std::uint8_t* data, int width, int height, int pages, int bytesPerVoxel, int channels,
              const std::wstring& path);

// Only the channels whose bit is set in the low 8 bits of `channelMask`
// (bit k = channel k; bits of channels the voxel does not have are ignored),
// in channel order.
int WriteTiffChannels(const std::uint8_t* data, int width, int height, int pages, int bytesPerVoxel, int channels,
                      int channelMask, const std::wstring& path);

// 16-bit single-channel data; a value v whose bit is set in `excludedValues`
// (8 192 bytes; bit v % 8 of byte v / 8) is written as 0.
int WriteTiff16(const std::uint8_t* data, int width, int height, int pages, const std::uint8_t* excludedValues,
                const std::wstring& path);
