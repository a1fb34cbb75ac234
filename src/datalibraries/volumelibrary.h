#pragma once
// The user's list of projects: each project name mapped to where its file
// lives, the library folder that shows it and a few facts copied from the
// project, with the projects' content hashes, two folder lists, and the
// projects that an installation places in the shared "mandatory" folder.
//
// The library lives in one JSON index, "VoxmiraProjectsLibrary.json" in the
// machine-wide program-data folder, which every instance of the class (and
// every process) shares. Every change is written back at once unless the
// caller defers it. A damaged index is never overwritten: it is kept as
// found with a copy beside it, and the library refuses to save until a
// later load of the file succeeds (libraryfile.h). An instance whose index
// was replaced by another instance since it last read or wrote it reloads
// it before saving and applies its own changes since its last save again,
// so that neither instance's projects vanish.
//
// Lock order: m_mutex is taken only around the index file's work
// (InitLibrary, the reading part of ReloadLibrary, SaveLibrary) and never
// while calling out, except into the project store during a load.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vfframework/vffilesystem/vfpath.h"

class CSharpCallback;
class LibraryFile;
class RoomManager;

namespace VF {
class ZipWriter;
}

class VolumeLibrary {
 public:
  struct LibraryEntry {
    // Stored in the index and passed to hosts: never renumber.
    enum Type : std::int32_t { DENSE = 0, SPARSE = 1 };
    enum Signed : std::int32_t { NOT_SIGNED = 0, SIGNED = 1, UNKNOWN = 2 };

    // "dense", "sparse", or empty for any other value.
    static std::string GetTypeString(Type type);

    Type type = DENSE;
    std::string path;
    std::string displayPath;
    std::string notes;
    std::string name;
    std::string voxelSize;
    std::string thumbnail;
    std::string creationDate;
    std::string dataType;
    Signed isSigned = UNKNOWN;
    std::int32_t grade = 0;
    bool mandatory = false;
    bool local = true;
  };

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
                                 const std::function<void(float)>& progress, const std::atomic<bool>* cancel);

  // Empty and not loaded; the index is not touched.
  VolumeLibrary();
  ~VolumeLibrary();
  VolumeLibrary(const VolumeLibrary&) = delete;
  VolumeLibrary& operator=(const VolumeLibrary&) = delete;

  // Rebuilds the library from the index (creating the index first when
  // missing, from an older index file or as "{}"), adds the mandatory
  // projects and saves it in the current layout. A damaged index leaves the
  // library empty and the file as found.
  void ReloadLibrary();
  // Writes the whole library to the index; false when nothing was written
  // (a damaged index, or a failed replace: memory keeps the changes, and a
  // later save writes them).
  bool SaveLibrary();
  // The index's absolute path (created first when missing).
  std::string GetFilePath();

  LibraryEntry GetEntry(const std::string& name) const;
  // The first entry, in name order, whose path equals `path` byte for byte.
  LibraryEntry GetEntryFromPath(const std::string& path) const;
  std::vector<LibraryEntry> GetLibraryEntries() const;
  bool HasEntry(const std::string& name) const;
  bool HasProjectFile(const std::string& path) const;
  // Stores the entry under its name (an entry without a name is ignored);
  // a non-empty `hash` is recorded for that name.
  void PutEntry(const LibraryEntry& entry, const std::string& hash = std::string(), bool save = true);
  // An entry for the path, not stored; makes sure that `folder` is listed.
  LibraryEntry CreateEntryFromPath(std::string path, std::string name, std::string folder = std::string(),
                                   bool synced = false);
  void DeleteEntry(const std::string& name);
  // Registers an existing project file where it is; false for a path that
  // names no project.
  bool ImportProject(const VF::Path& path);
  bool ImportProject(const std::string& path);
  std::string GetHashByProject(const std::string& name) const;
  LibraryEntry GetProjectByHash(const std::string& hash) const;

  // The host's object, not owned; null clears it.
  void SetRemoteProjectOpenedCallback(CSharpCallback* callback);
  void TriggerRemoteProjectOpenedCallback(const std::string& name);

  // Export, unpacking and renaming of library projects
  // (volumelibrary_export.cpp, volumelibrary_rename.cpp).
  //
  // Packs the project of entry `name` into one archive at `destination`: the
  // project file, "<stem>.vxm", "<stem>.vxk", then "<stem>.meshz" for a
  // project that may be signed or the meshes folder for an unsigned one.
  // The inputs are checked here (a notification and false for each
  // refusal, nothing created); the packing runs as a task, with the room's
  // progress bar when `roomManager` is given. A failed task logs one line
  // and removes its incomplete archive; a cancelled one leaves the archive
  // of the entries finished before the cancel.
  bool ExportProject(const std::string& name, const VF::Path& destination, RoomManager* roomManager = nullptr);
  // Stops the running export or unpacking of this library at its next check.
  void CancelProjectExport();
  // Unpacks `archive` into `folder` (the archive's path without its
  // extension when empty) and waits for it; the one ".vxg" then at the
  // folder's top level, else its one ".ims", else an empty path (also for a
  // cancelled or unreadable archive). The project is not added to the
  // library.
  VF::Path UnzipVXGZ(const VF::Path& archive, const VF::Path& folder = VF::Path(),
                     RoomManager* roomManager = nullptr);
  // Renames the project whose entry has the path `projectPath` to `newName`
  // with every member file named after it, and its entry (no longer
  // mandatory) and hash record; the new project file path, or "" when
  // refused (nothing moved) or when the project file could not be renamed.
  // An Imaris project keeps its files and path; only its entry is renamed.
  std::string RenameEntry(const std::string& newName, const std::string& projectPath);

  // Folders: two flat lists of paths whose levels are joined by "\\"; every
  // operation chooses the list by `synced`.
  void AddFolder(const std::string& name, bool synced = false, bool save = true);
  void DeleteFolder(const std::string& name, bool deleteContents = true, bool synced = false, bool save = true);
  void UpdateFolder(const std::string& oldName, const std::string& newName, bool synced = false);
  std::vector<std::string> GetFolders(bool synced = false) const;

 private:
  using Change = std::function<void(VolumeLibrary&)>;

  void InitLibrary();
  void AddMandatoryProjects();
  // Applies `change` and keeps it until the next save.
  void Apply(Change change);
  // The raw change of a put: the entry under its name, and a non-empty hash
  // text recorded for that name.
  void Store(const LibraryEntry& entry, const std::string& hashText);
  // The first entry, in name order, with that path; null when none.
  const LibraryEntry* FindByPath(const std::string& path) const;
  // Rebuilds the maps and lists from a parsed index; false (with the
  // member's path in `problem`) when a member has the wrong type. Moves
  // citations into their projects when `moveCitations`.
  struct State {
    std::map<std::string, LibraryEntry> entries;
    std::map<std::string, std::string> hashes;
    std::vector<std::string> folders;
    std::vector<std::string> syncedFolders;
    // Citations of older indexes whose project could not take them: written
    // back unchanged, so that the next load tries again.
    std::map<std::string, std::string> unmovedCitations;
  };
  bool ParseIndex(const std::string& text, bool convertOldestLayout, State& state, std::string& problem) const;
  // Moves the citations of `citations` (entry name to text) into their
  // projects; those that fail stay in m_unmovedCitations.
  void MoveCitations(const std::map<std::string, std::string>& citations);
  void Adopt(State state);
  std::string BuildDocument() const;
  std::vector<std::string>& List(bool synced) { return synced ? m_syncedFolders : m_folders; }

  // The folder steps shared by the operations and by their replay.
  void RemoveFolderFromList(const std::string& name, bool synced);
  void RemoveEntriesShownIn(const std::string& name, bool synced);
  void RenameFolder(const std::string& oldName, const std::string& newName, bool synced);

  bool m_convertedFromProjectLibrary = false;
  std::map<std::string, LibraryEntry> m_entries;
  std::map<std::string, std::string> m_hashes;
  std::vector<std::string> m_folders;
  std::vector<std::string> m_syncedFolders;
  std::mutex m_mutex;
  CSharpCallback* m_remoteProjectOpenedCallback = nullptr;
  // Shared with the export and unpacking tasks, which may outlive this
  // instance.
  std::shared_ptr<std::atomic<bool>> m_cancelRequested = std::make_shared<std::atomic<bool>>(false);

  std::map<std::string, std::string> m_unmovedCitations;
  std::unique_ptr<LibraryFile> m_file;
  // The changes since the last save, applied again over an index that
  // another instance replaced meanwhile.
  std::vector<Change> m_journal;
};
