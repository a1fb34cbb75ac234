#pragma once
// Reads PVR version 3 files (uncompressed RGBA8, BC1 and BC3; 2D or cube
// map, with their mipmap levels) into a texture.
#include "misc/vfexport.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vftexture/vftexture.h"

class VOXMIRA_API PVRReader {
 public:
  // Uploads the file's image into `texture`, with sRGB internal formats
  // exactly when `srgb` is set (the file's colour space is recorded, not
  // obeyed). A file that cannot be trusted - wrong version, a header outside
  // the accepted values, data shorter than its levels - is reported and
  // uploads nothing, leaving the texture without image and its format
  // fields cleared. Needs the current OpenGL context; leaves the texture
  // unbound from unit 0.
  static void Read(VF::Texture& texture, VF::FileHandle& file, bool srgb);
};
