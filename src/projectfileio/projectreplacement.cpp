#include "projectfileio/projectreplacement.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "misc/logging.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectio_internal.h"

namespace ProjectIO {

namespace {

namespace fs = std::filesystem;

// Links are never followed: what one points to is not this folder's.
fs::file_type TypeOf(const VF::Path &path) {
  std::error_code error;
  return fs::symlink_status(path, error).type();
}

bool IsRealFolder(const VF::Path &path) {
  return TypeOf(path) == fs::file_type::directory;
}
bool IsMissing(const VF::Path &path) {
  return TypeOf(path) == fs::file_type::not_found;
}

bool HoldsVolume(const VF::Path &folder, const std::string &name) {
  return IsRealFolder(folder) &&
         TypeOf(folder / (name + ".vxg")) == fs::file_type::regular;
}

} // namespace

// Both names are hidden and no longer than "<name>_meshes", which every
// project name was checked to fit.
VF::Path ReplacementBuildFolder(const VF::Path &parent,
                                const std::string &name) {
  return parent / ("." + name + ".vxnew");
}

VF::Path ReplacementAsideFolder(const VF::Path &parent,
                                const std::string &name) {
  return parent / ("." + name + ".vxold");
}

ProjectReplacement::ProjectReplacement(const VF::Path &parent,
                                       const std::string &name)
    : m_parent(parent), m_name(name) {}

Project ProjectReplacement::Create() {
  return CreateProject(ReplacementBuildFolder(m_parent, m_name), m_name, false);
}

void ProjectReplacement::Discard() {
  const VF::Path build = ReplacementBuildFolder(m_parent, m_name);
  if (!IsRealFolder(build))
    return;
  std::error_code error;
  fs::remove_all(build, error);
  if (error)
    Print(1, "The unfinished project in %s cannot be removed: %s",
          build.c_str(), error.message().c_str());
}

bool ProjectReplacement::Install(std::string &reason) {
  const VF::Path build = ReplacementBuildFolder(m_parent, m_name);
  const VF::Path built = build / m_name;
  const VF::Path target = Target();
  const VF::Path aside = ReplacementAsideFolder(m_parent, m_name);
  if (!HoldsVolume(built, m_name)) {
    reason = "the new project " + built.string() + " is not there";
    Discard();
    return false;
  }
  std::string why;
  const ProjectFolderInTheWay found =
      InspectProjectFolder(m_parent, m_name, &why);
  if (found == ProjectFolderInTheWay::NotAProject ||
      found == ProjectFolderInTheWay::Open) {
    reason = why;
    Discard();
    return false;
  }
  if (!IsMissing(aside)) {
    reason = aside.string() + " is in the way of moving the old project aside";
    Discard();
    return false;
  }

  std::error_code error;
  const bool replacing = found == ProjectFolderInTheWay::Project;
  if (replacing) {
    fs::rename(target, aside, error);
    if (error) {
      reason = "the project folder " + target.string() +
               " cannot be moved aside: " + error.message();
      Discard();
      return false;
    }
    Reached(Step::OldMovedAside);
  }
  // Sessions of the old project that never closed left their databases
  // under the folder's path: the new project would open them as its own.
  std::error_code ignored;
  RemoveLeftoverMetadataFolders(fs::absolute(target, ignored), m_name);
  fs::rename(built, target, error);
  if (error) {
    reason = "the new project cannot be moved to " + target.string() + ": " +
             error.message();
    if (replacing) {
      std::error_code back;
      fs::rename(aside, target, back);
      if (back)
        reason += "; the old project stays whole in " + aside.string() + " (" +
                  back.message() + ")";
    }
    Discard();
    return false;
  }
  Reached(Step::NewMovedIn);
  if (replacing) {
    fs::remove_all(aside, error);
    // The next creation of the name removes what is left.
    if (error)
      Print(1, "The replaced project %s cannot be removed: %s", aside.c_str(),
            error.message().c_str());
  }
  Reached(Step::OldRemoved);
  fs::remove(build, ignored);
  return true;
}

bool RecoverProjectReplacement(const VF::Path &parent, const std::string &name,
                               std::string &reason) {
  reason.clear();
  if (!ProjectNameProblem(parent, name).empty())
    return true;
  const VF::Path target = parent / name;
  const VF::Path aside = ReplacementAsideFolder(parent, name);
  const VF::Path build = ReplacementBuildFolder(parent, name);
  bool recovered = true;
  std::error_code error;
  if (IsRealFolder(aside)) {
    if (IsMissing(target)) {
      // Killed between the two moves: the old project is the whole one.
      fs::rename(aside, target, error);
      if (error) {
        reason = "the project moved aside to " + aside.string() +
                 " cannot be put back: " + error.message();
        recovered = false;
      } else {
        Print(1,
              "The project %s, moved aside by a creation that did not end, is "
              "back in its place.",
              target.c_str());
      }
    } else if (HoldsVolume(target, name)) {
      // The new project took its place; the old one was on its way out.
      fs::remove_all(aside, error);
      if (error) {
        reason = "the replaced project " + aside.string() +
                 " cannot be removed: " + error.message();
        recovered = false;
      }
    }
    // Anything else in the project's place is not ours: the copy aside may
    // be the only project left, and stays.
  }
  // A build folder whose project some process still writes is that
  // process's creation.
  if (IsRealFolder(build) && InspectProjectFolder(build, name, nullptr) !=
                                 ProjectFolderInTheWay::Open) {
    fs::remove_all(build, error);
    if (error) {
      if (!reason.empty())
        reason += "; ";
      reason += "the unfinished project in " + build.string() +
                " cannot be removed: " + error.message();
      recovered = false;
    }
  }
  return recovered;
}

} // namespace ProjectIO
