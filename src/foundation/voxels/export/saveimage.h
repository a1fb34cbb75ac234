#pragma once
// Volumes written as TIFF stacks from rasters: one uncompressed page per z
// plane. Asynchronous writes run as the next task of the shared task pool
// and hold their own copy of the raster (which shares the pixels) and path;
// the exclusion set is kept by pointer and must stay valid until written.
// A file that cannot be written is reported on one line at level 2.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "misc/vfexport.h"

// Every plane of `r`, `channels` samples per pixel.
VOXMIRA_API void WriteTiffFile(Raster r, int channels, std::string path, bool async = true);
// Only the listed channels (0 to 7), in channel order.
VOXMIRA_API void WriteTiffFile(Raster r, int channels, std::vector<int> includedChannels, std::string path,
                               bool async = true);
// A 16-bit label volume whose labels with their bit set in `excluded`
// (8,192 bytes; bit v % 8 of byte v / 8) are written as 0.
VOXMIRA_API void WriteTiffFileWithExclusion(Raster r, const std::uint8_t* excluded, std::string path,
                                            bool async = true);
