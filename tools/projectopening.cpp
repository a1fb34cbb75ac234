#include "projectopening.h"

#include <exception>
#include <filesystem>

#include "foundation/voxels/readers/readerrefusal.h"
#include "projectfileio/projectio.h"
#include "projectfileio/recordcheck.h"

namespace VoxmiraTool {
namespace {

// What a status other than PS_VALID means to the user.
const char* StatusProblem(ProjectIO::ProjectStatus status) {
  switch (status) {
    case ProjectIO::PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_VOXMIRA:
      return "it was written by a newer version of Voxmira";
    case ProjectIO::PS_CONVERSION_WAS_INTERRUPTED: return "its conversion was interrupted";
    case ProjectIO::PS_CONVERTING: return "it is still being converted";
    case ProjectIO::PS_CONVERSION_DONE: return "its conversion did not complete";
    default: return "it cannot be opened";
  }
}

}  // namespace

OpenedProject OpenProjectFile(const std::string& path) {
  OpenedProject opened;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    opened.error = "no such file: " + path;
    return opened;
  }
  // The store notes why it found the project damaged.
  ReaderRefusal::Clear();
  try {
    if (!ProjectIO::IsAProjectFile(path)) {
      opened.error = path + " is not a project";
      return opened;
    }
    opened.project = ProjectIO::OpenProject(path);
    opened.status = opened.project.GetStatus();
  } catch (const std::exception& e) {
    // A volume file shorter than its first header.
    opened.project = ProjectIO::Project();
    opened.status = ProjectIO::PS_INVALID;
    opened.error = "the project " + path + " cannot be read: " + e.what();
    return opened;
  }
  if (opened.status == ProjectIO::PS_VALID) {
    // A record that does not decode would end the command half way through
    // its summary or picture.
    const std::string problem = ProjectIO::CheckProjectRecords(opened.project).refusal;
    if (!problem.empty()) {
      opened.project.Close();
      opened.project = ProjectIO::Project();
      opened.status = ProjectIO::PS_INVALID;
      opened.error = "the project " + path + " is not valid: " + problem;
      return opened;
    }
  }
  if (opened.status != ProjectIO::PS_VALID) {
    const std::string reason = ReaderRefusal::Reason();
    opened.error = "the project " + path + " is not valid: " + (reason.empty() ? StatusProblem(opened.status) : reason);
  }
  return opened;
}

}  // namespace VoxmiraTool
