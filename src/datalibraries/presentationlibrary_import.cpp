// Presentations brought in from elsewhere: single files, and packages that
// carry presentations together with the projects they show.
#include <exception>
#include <filesystem>
#include <memory>

#include "datalibraries/librarycopy.h"
#include "datalibraries/librarypaths.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/presentationlibrary_internal.h"
#include "datalibraries/volumelibrary.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/zipreader.h"

using namespace PresentationLibraryInternal;

namespace {

const char* const k_added = "Presentation was successfully added.";
const char* const k_packageAdded = "Presentation successfully added.";
const char* const k_exists = "Presentation already exists.";
const char* const k_notAPresentation = "File type is not a presentation";
const char* const k_notAdded = "Presentation could not be added: ";

// The text after the last "." of the whole path, or the whole text.
std::string KindOf(const VF::Path& file) {
  const std::string text = file.string();
  const std::string::size_type dot = text.rfind('.');
  return dot == std::string::npos ? text : text.substr(dot + 1);
}

// The first file of the archive's tree that is not on disk below `folder`
// after an extraction (the reader logs why it left one out); empty when
// every one arrived.
std::string FirstMissing(const VF::ZipReader::Directory& directory, const VF::Path& folder, const std::string& prefix) {
  std::error_code error;
  for (const auto& [name, index] : directory.m_files) {
    if (!std::filesystem::is_regular_file(folder / name, error)) return prefix + name;
  }
  for (const auto& [name, below] : directory.m_subdirectories) {
    const std::string missing = FirstMissing(below, folder / name, prefix + name + "/");
    if (!missing.empty()) return missing;
  }
  return std::string();
}

}  // namespace

bool PresentationLibrary::Import(const VF::Path& file, std::string& reason) {
  const std::string name = file.filename().string();
  const VF::Path destination = VF::Path(k_folderName) / name;
  if (!LibraryPaths::IsPlainName(name)) {
    reason = file.string() + " does not name a file";
    return false;
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    reason = file.string() + " is not a file that can be read";
    return false;
  }
  const std::string failure = LibraryCopy::CopyChecked(file, VF::Location::WorkingDir, destination, k_programData);
  if (!failure.empty()) {
    reason = failure;
    return false;
  }
  const auto listed = std::find_if(m_entries.begin(), m_entries.end(),
                                   [&](const PresentationEntry& entry) { return entry.fileName == name; });
  if (listed == m_entries.end()) {
    m_entries.push_back(PresentationEntry{name, CachedThumbnailOf(GetThumbnailImage(destination)), VF::Path()});
  }
  SaveLibrary();
  return true;
}

void PresentationLibrary::ImportFile(VF::Path file) {
  std::string reason;
  if (!Import(file, reason)) {
    Print(2, "%s%s", k_notAdded, reason.c_str());
    Trailer(__LINE__);
  }
}

bool PresentationLibrary::ImportVXPIfNotImported(VF::Path file) {
  if (HasFile(file.filename().string())) return false;
  ImportFile(file);
  return HasFile(file.filename().string());
}

std::string PresentationLibrary::ImportPresentation(VF::Path file) {
  const std::string kind = KindOf(file);
  // One answer for a presentation that could not be added, logged as well:
  // the host shows the text it gets.
  auto notAdded = [](const std::string& reason) {
    Print(2, "%s%s", k_notAdded, reason.c_str());
    Trailer(__LINE__);
    return std::string(k_notAdded) + reason;
  };
  if (kind == "vxp") {
    if (HasFile(file.filename().string())) return k_exists;
    std::string reason;
    return Import(file, reason) ? std::string(k_added) : notAdded(reason);
  }
  if (kind != "vxz" && kind != "zip") return k_notAPresentation;
  if (!VF::FileSystem::IsFile(file, VF::Location::WorkingDir)) return k_notAPresentation;
  const VF::FileHandle archiveFile = VF::FileSystem::OpenFile(file, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!archiveFile.Valid()) return k_notAPresentation;
  VF::ZipReader archive(archiveFile);
  if (!archive.IsValid()) return k_notAPresentation;

  const VF::Path target = file.parent_path() / file.stem();
  try {
    archive.UnzipTo(target);
  } catch (const std::exception& error) {
    return notAdded("the package " + file.string() + " could not be unpacked: " + error.what());
  }
  // A package is taken whole or not at all: a presentation without the
  // files beside it would be listed as if it had arrived.
  const VF::ZipReader::Directory* root = archive.GetDirectory(VF::Path());
  const std::string missing = root != nullptr ? FirstMissing(*root, target, std::string()) : std::string();
  if (!missing.empty()) {
    return notAdded("the package " + file.string() + " could not be unpacked whole: " + missing +
                    " did not arrive (see the line before)");
  }
  std::vector<std::string> names;
  VF::FileSystem::GetFileList(target.string() + "/*", names);
  bool existed = false;
  std::string failure;
  {
    VolumeLibrary volumes;
    volumes.ReloadLibrary();
    for (const std::string& name : names) {
      const VF::Path member = target / name;
      const std::string memberKind = KindOf(member);
      if (memberKind == "vxp") {
        std::string reason;
        if (HasFile(name)) {
          existed = true;
        } else if (!Import(member, reason) && failure.empty()) {
          failure = reason;
        }
      } else if (memberKind == "vxg") {
        volumes.ImportProject(member);
      }
    }
  }
  if (!failure.empty()) return notAdded(failure);
  return existed ? k_exists : k_packageAdded;
}
