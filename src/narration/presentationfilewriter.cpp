#include "narration/presentationfilewriter.h"

#include <ctime>
#include <memory>
#include <stdexcept>

#include "configsettings/durablereplace.h"
#include "datalibraries/librarypaths.h"
#include "narration/narrationfilewriter.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%TZ", &utc);
  return text;
}

}  // namespace

void WriteNewPresentationFile(const std::string& title, const std::string& author, const std::string& description,
                              int minBuildNumber, const std::vector<PresentationFile::NarrationProject>& projects,
                              const std::vector<PresentationFile::SupplementaryFile>& files,
                              const std::vector<PresentationFile::PresentationItemType>& order,
                              const std::vector<PresentationFile::Narration>& narrations,
                              const std::vector<LearningModule>& learningModules) {
  // The title becomes the file name: one that is not a plain name would
  // write outside the presentation folder or replace the folder itself.
  if (!LibraryPaths::IsPlainName(title)) {
    throw std::runtime_error("Cannot write the presentation \"" + title + "\": its title is not a plain file name");
  }
  const VF::Path target =
      VF::FileSystem::GetAbsolutePath(VF::Path("presentation") / (title + ".vxp"), VF::Location::ProgramData);

  PresentationFile presentation;
  presentation.header.formatVersion = 5;
  presentation.header.minBuildNumber = static_cast<std::uint32_t>(minBuildNumber);
  presentation.header.title = title;
  presentation.header.author = author;
  presentation.header.creationDateString = UtcNow();
  presentation.header.description = description;
  presentation.projects = projects;
  presentation.files = files;
  presentation.presentationOrder = order;
  presentation.narrations = narrations;
  presentation.learningModules = learningModules;

  // The record in memory first: a write that throws half-way touches no file.
  VF::FileHandle buffer(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  try {
    PresentationFile::Write(buffer, presentation);
  } catch (const std::exception& error) {
    throw std::runtime_error("Could not write the presentation " + target.string() + ": " + error.what());
  }
  // The replace logs the step and the system's reason.
  if (!ConfigSettings::ReplaceFileDurably(target, NarrationFileWriter::TemporaryPath(target), buffer.GetPointerConst(),
                                          buffer.GetSize())) {
    throw std::runtime_error("Could not write the presentation " + target.string() +
                             ": the file could not be replaced (see the log); any earlier file is kept");
  }
  VF::FileSystem::GrantAllUsersFilePermission(target);
}
