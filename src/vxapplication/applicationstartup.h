#pragma once
// Start-up values of the application object that are computed rather than
// read: the build number Core is given and the picture the room display
// shows first.
#include <string>

#include <glm/vec2.hpp>

#include "foundation/voxels/raster/raster.h"

namespace ApplicationStartup {

// 0 for a developer build ("local"), else the leading decimal digits of the
// build text (0 when it starts with none; a value past the int range is
// held at its end).
int BuildNumberForCore(const std::string& buildNumber);

// Where a w x h picture lands when it is padded to the aspect 3:2: the new
// size and the picture's offset in it.
struct PaddedLayout {
  glm::ivec2 size;
  glm::ivec2 offset;
};
PaddedLayout ThreeByTwoLayout(int width, int height);

// The picture centred in an empty raster of the same type padded to 3:2;
// an invalid or empty raster is handed back unchanged.
Raster PadToThreeByTwo(const Raster& picture);

// Copies the resource to the same relative path in the Temp folder (the
// PNG reader reads files, not archive members), reads it whole and turns
// it upside down for the texture upload. An empty raster, logged, when it
// cannot be read.
Raster LoadRoomDisplayPicture(const std::string& resource);

}  // namespace ApplicationStartup
