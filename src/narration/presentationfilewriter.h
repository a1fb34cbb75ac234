#pragma once
// Stand-in writer: the presentation file's own subsystem replaces it.
#include <string>
#include <vector>

#include "learningmodules/learningmodule.h"
#include "narration/presentationfile.h"

// A format-5 presentation at "presentation/<title>.vxp" in ProgramData,
// created now (UTC), without tags or preview. It is written through a
// temporary file beside the target (NarrationFileWriter::TemporaryPath) and
// a durable rename, so a failed write leaves the earlier file (or none)
// whole.
// @throw std::runtime_error naming the file when the title is not a plain
// file name, when the record cannot be written (seek-index entries or
// learning modules) or when the file cannot be replaced.
VOXMIRA_API void WriteNewPresentationFile(const std::string& title, const std::string& author,
                                          const std::string& description, int minBuildNumber,
                                          const std::vector<PresentationFile::NarrationProject>& projects,
                                          const std::vector<PresentationFile::SupplementaryFile>& files,
                                          const std::vector<PresentationFile::PresentationItemType>& order,
                                          const std::vector<PresentationFile::Narration>& narrations,
                                          const std::vector<LearningModule>& learningModules);
