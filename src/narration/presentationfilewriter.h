#pragma once
// Builds, stores, reads and edits presentation files. Stateless: every
// operation may be called on any instance (or on none).
//
// Every writing form writes the record in memory first, then through a
// temporary file beside the target (NarrationFileWriter::TemporaryPath) and
// a durable rename, so a failed write leaves the earlier file (or none)
// whole. None scrambles: a header marked enciphered is written plain with
// the mark cleared, and a warning says so.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "learningmodules/learningmodule.h"
#include "narration/narrationfile.h"
#include "narration/presentationfile.h"

class VOXMIRA_API PresentationFileWriter {
 public:
  static constexpr std::uint16_t k_formatVersion = 5;

  // A format-5 presentation at "presentation/<title>.vxp" in ProgramData,
  // created now (UTC), without tags or preview.
  // @throw std::runtime_error naming the file when the title is not a plain
  // file name (nothing is written) or the file cannot be replaced.
  static void WriteFile(const std::string& title, const std::string& author, const std::string& description,
                        const std::uint32_t minBuildNumber,
                        const std::vector<PresentationFile::NarrationProject>& projects,
                        const std::vector<PresentationFile::SupplementaryFile>& files,
                        const std::vector<PresentationFile::PresentationItemType>& order,
                        const std::vector<PresentationFile::Narration>& narrations,
                        const std::vector<LearningModule> learningModules);
  // The presentation at "presentation/<its title>.vxp" in ProgramData.
  static void WriteFile(PresentationFile file);
  static void WriteFileWorkingDir(PresentationFile file, const std::filesystem::path& path);
  // Does not unscramble: an enciphered file logs "Cannot open encrypted
  // presentation %s without key." and gives an empty presentation.
  // @throw std::runtime_error naming the file when it cannot be opened or
  // read.
  static PresentationFile ReadFileWorkingDir(const std::filesystem::path& path);

  // The narration file as a presentation's narration record under `name`;
  // its audio track goes through the MP3 conversion.
  static PresentationFile::Narration GetAsPresentationNarration(const std::string& name, const NarrationFile& file);

  // Removes the items at the given positions of the play order (sorted
  // first; repeats and positions beyond the order are dropped with a
  // warning each) and keeps the projects and files the rest still use.
  // Changes `file` and returns a copy. A presentation whose learning
  // modules could not be read is refused with one line and left as it was.
  static PresentationFile DeleteScenes(PresentationFile& file, const std::vector<int>& indices);
  // Retargets the items at the given positions to the project `newName`
  // and appends it to the project list. Positions beyond the order are
  // ignored. Refused like DeleteScenes.
  static PresentationFile SwapProjectReferences(PresentationFile& file, const std::vector<int>& indices,
                                                const std::string& newName, const std::string& newHash);
};
