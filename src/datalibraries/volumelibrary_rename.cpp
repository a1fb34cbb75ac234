// A library project renamed on disk together with every member file named
// after it, and its entry renamed with it. Nothing moves unless every new
// name is free: the file system's rename replaces an existing target, and
// renaming beside another project would replace that project's files.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "datalibraries/volumelibrary.h"
#include "misc/logging.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projecttypes.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

const char* const k_sourceName = "datalibraries\\volumelibrary_rename";

void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

bool IsThere(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The experiments of the project, read by opening it under its present
// name; false (with the reason) when it cannot be opened here and now.
bool ListExperiments(const VF::Path& projectPath, std::vector<std::string>& experiments, std::string& reason) {
  if (ProjectIO::WasProjectFileOpened(projectPath)) {
    reason = "the project is open";
    return false;
  }
  try {
    ProjectIO::Project project = ProjectIO::OpenProject(projectPath);
    if (project.GetStatus() != ProjectIO::PS_VALID) {
      reason = "the project cannot be opened";
      project.Close();
      return false;
    }
    experiments = project.GetDBAccessor().GetDirectories();
    project.Close();
  } catch (const std::exception& exception) {
    reason = std::string("the project cannot be opened: ") + exception.what();
    return false;
  }
  return true;
}

std::string PlainNameProblem(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\:\0", 4)) != std::string::npos) {
    return "it is not a plain file name";
  }
  return std::string();
}

}  // namespace

std::string VolumeLibrary::RenameEntry(const std::string& newName, const std::string& projectPath) {
  const LibraryEntry* found = FindByPath(projectPath);
  if (found == nullptr) {
    Print(2, "No project of the library has the path %s; nothing is renamed.", projectPath.c_str());
    Trailer(__LINE__);
    return std::string();
  }
  const LibraryEntry old = *found;
  const VF::Path oldPath(projectPath);
  const VF::Path folder = oldPath.parent_path();
  const std::string oldStem = oldPath.stem().string();

  // The new name becomes part of file names.
  const bool isImaris = EndsWith(projectPath, "ims");
  std::string problem = isImaris ? PlainNameProblem(newName)
                                 : ProjectIO::ProjectNameProblem(folder.empty() ? VF::Path(".") : folder, newName);
  // Storing the entry would replace another project's entry of that name.
  if (problem.empty() && newName != old.name && HasEntry(newName)) {
    problem = "another project of the library has that name";
  }
  if (!problem.empty()) {
    Print(2, "The project %s cannot be renamed to \"%s\": %s.", projectPath.c_str(), newName.c_str(),
          problem.c_str());
    Trailer(__LINE__);
    return std::string();
  }

  LibraryEntry renamed = old;
  renamed.name = newName;
  renamed.mandatory = false;
  if (isImaris) {
    // An Imaris file is the vendor's, named by the vendor's tools: only the
    // entry changes, and it keeps naming the file that is there.
  } else {
    // The new file keeps the separator that the path uses.
    const std::string::size_type cut = projectPath.find_last_of("\\/");
    renamed.path = cut == std::string::npos ? newName + ".vxg"
                                            : projectPath.substr(0, cut + 1) + newName + ".vxg";
    const VF::Path newPath(renamed.path);

    std::vector<std::string> experiments;
    std::string reason;
    if (!ListExperiments(oldPath, experiments, reason)) {
      Print(2, "The project %s cannot be renamed to \"%s\": %s.", projectPath.c_str(), newName.c_str(),
            reason.c_str());
      Trailer(__LINE__);
      return std::string();
    }

    // Every member named after the project, old name to new.
    std::vector<std::pair<fs::path, fs::path>> members;
    auto member = [&](const std::string& oldName, const std::string& newFileName) {
      members.emplace_back(folder / oldName, folder / newFileName);
    };
    for (const char* suffix : {".vxm", ".bak", ".meshz", "_meshes", "_meta"}) {
      member(oldStem + suffix, newName + suffix);
    }
    for (const std::string& experiment : experiments) {
      const std::string oldMask = experiment == "default" ? oldStem : oldStem + "_" + experiment;
      const std::string newMask = experiment == "default" ? newName : newName + "_" + experiment;
      member(oldMask + ".vxk", newMask + ".vxk");
      member(oldMask + ".mib", newMask + ".mib");
    }

    if (newPath != oldPath) {
      std::vector<std::pair<fs::path, fs::path>> all = members;
      all.emplace(all.begin(), oldPath, newPath);
      for (const auto& [from, to] : all) {
        if (IsThere(from) && IsThere(to)) {
          Print(2, "The project %s cannot be renamed to \"%s\": %s is there already.", projectPath.c_str(),
                newName.c_str(), to.c_str());
          Trailer(__LINE__);
          return std::string();
        }
      }
      if (!VF::FileSystem::Rename(oldPath, newPath, VF::Location::WorkingDir)) {
        Print(2, "The project file %s could not be renamed to %s; nothing is renamed.", projectPath.c_str(),
              newPath.c_str());
        Trailer(__LINE__);
        return std::string();
      }
      for (const auto& [from, to] : members) {
        if (!IsThere(from)) continue;
        if (!VF::FileSystem::Rename(from, to, VF::Location::WorkingDir)) {
          Print(2, "The member %s of the renamed project could not be renamed to %s.", from.c_str(), to.c_str());
          Trailer(__LINE__);
        }
      }
    }
  }

  const std::string oldName = old.name;
  Apply([oldName, oldStem, renamed](VolumeLibrary& library) {
    library.m_entries.erase(oldName);
    library.m_entries[renamed.name] = renamed;
    // The record of the entry's name, or of the file's stem for an index
    // that recorded that.
    for (const std::string& recorded : {oldName, oldStem}) {
      bool moved = false;
      for (auto& [hash, project] : library.m_hashes) {
        if (project == recorded) {
          project = renamed.name;
          moved = true;
          break;
        }
      }
      if (moved) break;
    }
  });
  SaveLibrary();
  return renamed.path;
}
