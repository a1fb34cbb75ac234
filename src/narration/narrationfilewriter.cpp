#include "narration/narrationfilewriter.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "configsettings/durablereplace.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace NarrationFileWriter {

namespace {

void WriteDurably(const NarrationFile& narration, const VF::Path& libraryPath) {
  const VF::Path target = VF::FileSystem::GetAbsolutePath(libraryPath, VF::Location::ProgramData);
  // The record in memory first: a write that throws half-way touches no
  // file.
  VF::FileHandle buffer(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  try {
    narration.Write(buffer);
  } catch (const std::exception& error) {
    throw std::runtime_error("Could not write the narration " + target.string() + ": " + error.what());
  }
  // The replace logs the step and the system's reason.
  if (!ConfigSettings::ReplaceFileDurably(target, TemporaryPath(target), buffer.GetPointerConst(), buffer.GetSize())) {
    throw std::runtime_error("Could not write the narration " + target.string() +
                             ": the file could not be replaced (see the log); any earlier file is kept");
  }
  VF::FileSystem::GrantAllUsersFilePermission(target);
}

}  // namespace

VF::Path TemporaryPath(const VF::Path& target) { return VF::Path(target.native() + ".writing"); }

void WriteFile(int minBuildNumber, const std::string& name, VF::FileHandle recording, int durationSeconds,
               std::vector<std::string> projectNames, std::vector<std::string> supplementaryFilePaths,
               VF::FileHandle preview, VF::FileHandle audioTrack,
               std::map<double, NarrationFile::NarrationIndexEntry> seekIndex,
               std::map<double, Raster> seekThumbnails) {
  NarrationFile narration;
  narration.header.formatVersion = 5;
  narration.header.minBuildNumber = static_cast<std::uint32_t>(minBuildNumber);
  narration.projectNames = std::move(projectNames);
  narration.supplementaryFilePaths = std::move(supplementaryFilePaths);
  narration.narration.narrationDurationSeconds = durationSeconds;
  narration.narration.recording = std::move(recording);
  narration.preview = std::move(preview);
  const std::string audio = audioTrack.Valid() ? audioTrack.ReadWhole() : std::string();
  narration.audioTrack = VF::FileHandle(std::make_shared<VF::MemoryFile>(audio.data(), audio.size()), VF::Path());
  narration.narrationIndex = std::move(seekIndex);
  narration.seekThumbnails = std::move(seekThumbnails);
  WriteDurably(narration, VF::Path("narration") / (name + ".vxn"));
}

void WriteFile(NarrationFile narration, const std::string& libraryPath) { WriteDurably(narration, VF::Path(libraryPath)); }

}  // namespace NarrationFileWriter
