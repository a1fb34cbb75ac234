#pragma once
// Reads and writes narration files and learning-module files, converts a
// presentation's narration record into a narration, lists what a narration
// needs and retargets one to another project. Stateless: every operation
// may be called on any instance (or on none).
//
// Every writing form writes the record in memory first, then through a
// temporary file beside the target and a durable rename, so a failed write
// leaves the earlier file (or none) whole.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "learningmodules/learningmodule.h"
#include "narration/narrationfile.h"
#include "narration/presentationfile.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/vfpath.h"

class VOXMIRA_API NarrationFileWriter {
 public:
  static constexpr std::uint16_t k_formatVersion = 5;

  // A format-5 narration at "narration/<name>.vxn" in ProgramData. The
  // recording and preview streams are shared; the audio track's whole content
  // is copied, so the caller may delete its source right after.
  // @throw std::runtime_error naming the file when the name is not a plain
  // file name (nothing is written) or the file cannot be written.
  static void WriteFile(int minBuildNumber, const std::string& name, VF::FileHandle recording, int durationSeconds,
                        const std::vector<std::string> projectNames,
                        const std::vector<std::string> supplementaryFilePaths, VF::FileHandle preview,
                        VF::FileHandle audioTrack, std::map<double, NarrationFile::NarrationIndexEntry> index,
                        std::map<double, Raster> seekThumbnails);
  // The narration unchanged at `path` inside ProgramData.
  // @throw std::runtime_error naming the file when it cannot be written.
  static void WriteFile(NarrationFile file, const std::filesystem::path& path);
  // The narration at `path` as given, no location folder put in front.
  static void WriteFileWorkingDir(NarrationFile file, const std::filesystem::path& path);
  // @throw std::runtime_error naming the file when it cannot be opened or
  // read (cut short, a lying length, a refused snapshot).
  static NarrationFile ReadFileWorkingDir(const std::filesystem::path& path);

  // A learning-module file (".vxa"): the module's own record, nothing else.
  static void WriteVXAWorkingDir(LearningModule module, const std::filesystem::path& path);
  static LearningModule ReadVXAWorkingDir(const std::filesystem::path& path);

  // Stored sizes: 4 + the sum of (4 + byte count), and 4 + byte count.
  static int GetSerializedSize(const std::vector<std::string>& list);
  static int GetSerializedSize(const std::string& s);

  // The presentation's narration as a narration file of its own format
  // version: the streams shared, the index's snapshots and the thumbnails
  // copied, no project or supplementary lists.
  static NarrationFile GetAsNarrationFile(const PresentationFile::Narration& narration);

  static std::set<std::string> GetNarrationProjects(const VF::FileHandle& recording);
  static std::set<std::string> GetNarrationFiles(const VF::FileHandle& recording);

  // Makes every OpenedProject item, every snapshot's opened project and the
  // first project name the new one. Each index entry's offset moves by the
  // size changes of the records that start before it, so it stays on the
  // record boundary it was on.
  // @throw std::runtime_error for a recording cut short.
  static void SwapProjectReference(NarrationFile& file, const std::string& newName);

  // Where the bytes of `target` wait until the rename.
  static VF::Path TemporaryPath(const VF::Path& target);
};
