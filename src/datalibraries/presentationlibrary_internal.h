#pragma once
// What the presentation library's source files share: the log trailer and
// refusal line, the path rules and the cached-thumbnail codec.
#include <string>

#include "foundation/voxels/raster/raster.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace PresentationLibraryInternal {

extern const char* const k_folderName;
constexpr VF::Location::Type k_programData = VF::Location::ProgramData;
// The largest side of a cached thumbnail that is decoded at all.
constexpr int k_maxThumbnailSide = 16384;

void Trailer(int line);
// "The presentation library does not <operation> <subject>: <reason>".
void Refuse(int line, const char* operation, const std::string& subject, const std::string& reason);

VF::Path Absolute(const VF::Path& libraryPath);
// A folder relative to "presentation" that stays inside it (not the top
// level itself); with "OrTop" the empty path too.
bool IsFolder(const VF::Path& folder);
bool IsFolderOrTop(const VF::Path& folder);
// A library path of something inside "presentation".
bool IsLibraryPath(const VF::Path& path);
// The path is the folder or lies below it ("/" or "\" after its text).
bool LiesIn(const VF::Path& path, const VF::Path& folder);

// The Base64 text of the raster's PNG; empty for a raster that is not one
// picture.
std::string CachedThumbnailOf(const Raster& raster);
// The cached thumbnail as an RGB8 raster whose row 0 is the picture's
// bottom row; false with `problem` for text that is not such a picture.
bool DecodeCachedThumbnail(const std::string& text, Raster& raster, std::string& problem);

}  // namespace PresentationLibraryInternal
