#pragma once
// Opens the project file that a command names, with the user's line for
// anything short of a valid project.
#include <string>

#include "projectfileio/project.h"
#include "projectfileio/projecttypes.h"

namespace VoxmiraTool {

// A project file opened for a command, or why it could not be.
struct OpenedProject {
  ProjectIO::Project project;
  // PS_INVALID when nothing could be opened.
  ProjectIO::ProjectStatus status = ProjectIO::PS_INVALID;
  // The user's line (without "voxmira: ") when the status is not PS_VALID.
  std::string error;
};

OpenedProject OpenProjectFile(const std::string& path);

}  // namespace VoxmiraTool
