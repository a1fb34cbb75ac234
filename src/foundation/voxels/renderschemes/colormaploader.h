#pragma once
// Fills the palette tables from the colour maps: the sixteen built-in PVR
// maps of the resources and the user's ".png" files in the folder
// "VoxmiraColorMaps" of the pictures location. A palette's ID is the SHA-256
// of its pixel bytes, so an image gets the same ID whatever its file name.
// An entry is added only under a key not yet present. Needs the OpenGL
// context (textures are created and read back).
#include <map>
#include <string>

#include "foundation/voxels/raster/raster.h"
#include "vfframework/vftexture/vftexture.h"

namespace ColorMapLoader {

constexpr int k_builtInCount = 16;
constexpr const char* k_userFolderName = "VoxmiraColorMaps";

// "ColorMap_1.pvr" ... "ColorMap_16.pvr" through the texture manager;
// index i - 1 names map i in `oldPalettes`. A map that did not load (no
// image) is left out of both tables.
void LoadBuiltInMaps(std::map<std::string, VF::TexturePtr>& palettes, std::map<int, std::string>& oldPalettes);

// The user's 8-bit RGB and RGBA PNG files, in directory order; any other
// PNG and any file libpng cannot read is skipped with a log line. The
// folders are created when missing. `rasters` receives the 1 x 255 nearest
// resample of each image.
void LoadUserMaps(std::map<std::string, VF::TexturePtr>& palettes, std::map<std::string, Raster>& rasters);

// Uploads an RGB8 or RGBA8 raster (rows padded to 4 bytes) as level 0 of the
// 2D texture bound on the active unit.
void UploadRaster(const Raster& raster);

// Level 0 of the texture as an RGBA8 raster of its recorded width x height;
// empty when the texture records no size.
Raster ReadTexture(VF::Texture& texture);

}  // namespace ColorMapLoader
