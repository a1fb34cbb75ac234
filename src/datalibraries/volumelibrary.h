#pragma once
// Stand-in: the content libraries will replace it.
// The user's library of projects as far as the shell asks of it today:
// entries by name and by project hash, as a test puts them in `answers`.
// What it answers is what a test puts in `answers`.
#include <functional>
#include <map>
#include <string>

#include "misc/coretrace.h"
#include "vfframework/vffilesystem/vfpath.h"

namespace VF {
class ZipWriter;
}

class VolumeLibrary {
 public:
  // Adds the meshes folder of a project ("<volume path less its
  // extension>_meshes") to an open archive: for each experiment folder in
  // it, a directory entry "<experiment>/" and a stored entry
  // "<experiment>/<file>" per file (plain files beside the experiment
  // folders and folders inside them are not meshes and are left out). With
  // `withFolderEntry` every name is put under "<folder name>/", which gets
  // an entry of its own. After each file, stops when `cancel` is set, and
  // reports ((files done in the folder / its files) + folders done) /
  // folders. Nothing happens when the folder does not exist.
  static void AddMeshesToZipFile(VF::ZipWriter& writer, const VF::Path& volumePath, bool withFolderEntry,
                                 const std::function<void(float)>& progress, const bool* cancel);

  VolumeLibrary() {
    ShellTrace::Add("VolumeLibrary");
  }
  ~VolumeLibrary() {
    ShellTrace::Add("~VolumeLibrary");
  }
  VolumeLibrary(const VolumeLibrary&) = delete;
  VolumeLibrary& operator=(const VolumeLibrary&) = delete;

  void ReloadLibrary() { ShellTrace::Add("VolumeLibrary::ReloadLibrary"); }

  struct LibraryEntry {
    int type = 0;  // 0 dense, 1 sparse
    std::string path;
    std::string displayPath;
    std::string notes;
    std::string name;
    std::string voxelSize;
    std::string thumbnail;
    std::string creationDate;
    std::string dataType;
    int isSigned = 0;
    int grade = 0;
    bool mandatory = false;
    bool local = false;
  };
  bool HasEntry(const std::string& name) const { return answers.entries.count(name) != 0; }
  // A default (empty) entry for an unknown name.
  LibraryEntry GetEntry(const std::string& name) const {
    const auto found = answers.entries.find(name);
    return found == answers.entries.end() ? LibraryEntry() : found->second;
  }
  // An entry with an empty name when no project has the hash.
  LibraryEntry GetProjectByHash(const std::string& hash) const {
    const auto found = answers.byHash.find(hash);
    return found == answers.byHash.end() ? LibraryEntry() : found->second;
  }

  // The entry whose path is `path`; an entry with an empty name when none
  // has it.
  LibraryEntry GetEntryFromPath(const std::string& path) const {
    for (const auto& named : answers.entries)
      if (named.second.path == path) return named.second;
    return LibraryEntry();
  }
  // Inserts or replaces the entry under its name (recorded); an entry with
  // an empty name is ignored.
  void PutEntry(const LibraryEntry& entry, const std::string& folder, bool save) {
    if (entry.name.empty()) return;
    ShellTrace::Add("VolumeLibrary::PutEntry(" + entry.name + "," + folder + "," + (save ? "1" : "0") + ")");
    answers.entries[entry.name] = entry;
  }
  void DeleteEntry(const std::string& name) {
    ShellTrace::Add("VolumeLibrary::DeleteEntry(" + name + ")");
    answers.entries.erase(name);
  }
  // Tells the host that a project of a remote session was opened (recorded).
  void TriggerRemoteProjectOpenedCallback(const std::string& name) {
    ShellTrace::Add("VolumeLibrary::TriggerRemoteProjectOpenedCallback(" + name + ")");
  }

  struct Answers {
    std::map<std::string, LibraryEntry> entries;
    std::map<std::string, LibraryEntry> byHash;
  };
  Answers answers;
};
