#pragma once
// Stand-in writer: the narration file's own subsystem replaces it.
//
// Both forms write through a temporary file beside the target and a durable
// rename, so a failed write leaves the earlier narration (or none) whole.
#include <map>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "narration/narrationfile.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace NarrationFileWriter {

// A format-5 narration at "narration/<name>.vxn" in ProgramData. The
// recording and preview streams are shared; the audio track's whole content
// is copied, so the caller may delete its source right after.
// @throw std::runtime_error naming the file when it cannot be written.
VOXMIRA_API void WriteFile(int minBuildNumber, const std::string& name, VF::FileHandle recording,
                           int durationSeconds, std::vector<std::string> projectNames,
                           std::vector<std::string> supplementaryFilePaths, VF::FileHandle preview,
                           VF::FileHandle audioTrack, std::map<double, NarrationFile::NarrationIndexEntry> seekIndex,
                           std::map<double, Raster> seekThumbnails);

// The narration unchanged at `libraryPath` in ProgramData.
// @throw std::runtime_error naming the file when it cannot be written.
VOXMIRA_API void WriteFile(NarrationFile narration, const std::string& libraryPath);

// Where the bytes of `target` wait until the rename.
VOXMIRA_API VF::Path TemporaryPath(const VF::Path& target);

}  // namespace NarrationFileWriter
