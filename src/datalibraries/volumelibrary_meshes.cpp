// A project's meshes folder into a ZIP archive: the archive that signing
// packs and that signed projects read their surfaces from.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "datalibraries/volumelibrary.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/zipwriter.h"

namespace {

namespace fs = std::filesystem;

// The entries of `folder` that are directories (or, with `files`, regular
// files), by name in byte order so that an archive's order does not depend
// on the file system's.
std::vector<std::string> EntriesOf(const fs::path& folder, bool files) {
  // A folder that cannot be opened gives an empty list, and one whose listing breaks off gives the
  // names read so far. Both are logged and neither is reported to the caller.
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Kept apart from `error`, so that an entry whose kind cannot be read is skipped without
    // ending the loop.
    std::error_code kindError;
    const bool wanted = files ? it->is_regular_file(kindError) : it->is_directory(kindError);
    if (wanted && !kindError) names.push_back(it->path().filename().string());
  }
  if (error)
    Print(2, "The folder %s could not be listed whole (%s).", folder.string().c_str(), error.message().c_str());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Packs two levels: each directory in the meshes folder and the regular files directly inside it.
// Files beside those directories and folders nested deeper are left out. A project without the
// folder adds nothing, silently. The caller still has to finish the writer.
void VolumeLibrary::AddMeshesToZipFile(VF::ZipWriter& writer, const VF::Path& volumePath, bool withFolderEntry,
                                       const std::function<void(float)>& progress, const std::atomic<bool>* cancel) {
  VF::Path meshes = volumePath;
  // The extension goes first and the suffix is then joined without a separator: "a/b.vxg" becomes
  // "a/b_meshes".
  meshes.replace_extension();
  meshes += "_meshes";
  std::error_code error;
  if (!fs::is_directory(meshes, error)) return;

  Print(0, "Zipping Meshes");
  const std::string root = withFolderEntry ? meshes.filename().string() + "/" : std::string();
  if (withFolderEntry) writer.AddDirectory(root.c_str());
  const std::vector<std::string> experiments = EntriesOf(meshes, false);
  for (std::size_t folder = 0; folder < experiments.size(); ++folder) {
    const std::string& experiment = experiments[folder];
    Print(0, "Zipping Meshes from experiment: %s", experiment.c_str());
    const std::string prefix = root + experiment + "/";
    // Written before the files are listed, so an experiment without files still has its directory
    // in the archive.
    writer.AddDirectory(prefix.c_str());
    const std::vector<std::string> files = EntriesOf(meshes / experiment, true);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const VF::Path path = meshes / experiment / files[i];
      const VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, VF::Location::WorkingDir);
      if (file.Valid()) {
        writer.AddFileInParts((prefix + files[i]).c_str(), file, VF::Zip::k_methodStored);
      } else {
        Print(2, "The mesh file %s cannot be opened; it is not in the archive.", path.string().c_str());
      }
      // Looked at after a file has been added, so the file in hand is completed and the entries so
      // far stay in the writer.
      if (cancel != nullptr && *cancel) return;
      if (progress) {
        // Experiments share the range equally, whatever their sizes: with two experiments, the
        // first of four files in the second reports (1/4 + 1) / 2 = 0.625. An experiment without
        // files reports nothing.
        progress((static_cast<float>(i + 1) / static_cast<float>(files.size()) + static_cast<float>(folder)) /
                 static_cast<float>(experiments.size()));
      }
    }
  }
}
