#pragma once
// What the surface readers share (surfacemesh_glb, _obj, _fbx, _textures):
// the refusal line, the source-location trailer and the conversion of an
// image to another raster type. Internal to the readers.
#include <cstdint>
#include <string>

#include "foundation/voxels/raster/raster.h"

namespace SurfaceImport {

// The fixed tag the trailer names the readers by.
inline constexpr const char k_sourceTag[] = "foundation/meshset/surfacemesh";

// "File:<tag>\nline:<line>\n" after a warning.
void Trailer(int line);

// One line: the surface file `name` was not imported, and why.
void Refuse(const std::string& name, const std::string& reason);

// The same pixels in `type`: channels taken in order (a grey value fills
// the colour channels, a missing alpha is opaque), 8-bit samples widened by
// 257 and 16-bit ones narrowed to their high byte. Only the 8- and 16-bit
// integer types of one to four channels; anything else gives an empty
// raster.
Raster ConvertPixels(const Raster& source, Raster::DataType type);

// Channels and bytes per sample of an 8- or 16-bit integer type; false for
// any other type.
bool IntegerLayout(Raster::DataType type, int& channels, int& sampleBytes);
// The 8- or 16-bit integer type of `channels` (1 to 4).
Raster::DataType IntegerType(int channels, int sampleBytes);

}  // namespace SurfaceImport
