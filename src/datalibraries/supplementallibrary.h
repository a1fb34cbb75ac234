#pragma once
// The machine-wide collection of supplemental files that users show beside
// their volumes: slide images (".png"), card files (".vxc"), videos
// (".mp4") and the folders that group them, in the folder "supplemental"
// of the program-data folder and its sub-folders. The index
// "supplementalLibrary.json" beside that folder gives every registered file
// and folder its place in the display order of the folder that holds it;
// folders are never renumbered as a whole, so gaps and repeated places stay
// as each operation left them. One folder is the active directory: its
// files, each folder's entries in ascending place and sub-folders expanded
// where they stand, are the active files list that the room's display
// shows one after another.
//
// Entry paths are relative to the program-data folder, begin with
// "supplemental" and join their components with "/"; their text is the
// file system's bytes, in memory and in the index alike. Every path, name
// and prefix that reaches the disk is checked first: it must stay inside
// "supplemental" (librarypaths.h); a refusal is one log line with its
// reason and changes nothing.
//
// The index is read and written through the library-file layer
// (libraryfile.h): bounded reads, durable replaces, and a damaged index
// kept as found (with a copy beside it) and never saved over until it
// loads.
//
// Lock order: m_mutex is taken only around the index file's work
// (EnsureIndexFile, the reading part of ReloadLibrary, SaveIndex) and never
// while calling out. Every other operation runs unguarded on the caller's
// thread; callers keep calls on one instance apart.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vfframework/vffilesystem/vfpath.h"

class LibraryFile;

using PathList = std::vector<VF::Path>;

class SupplementalLibrary {
 public:
  // Told by the extension alone; stored by hosts: never renumber.
  enum SupplementalFileFormat : int { Unknown = 0, PNG = 1, VXC = 2, FOLDER = 3, MP4 = 4 };

  // A plain record for the bindings; no operation takes or returns it.
  struct SupplementalFileEntry {
    VF::Path path;
    int index = 0;
  };

  using SupplementalFileMap = std::map<SupplementalFileFormat, PathList>;

  // The largest width or height of a stored slide; larger pictures are
  // shrunk to it on the way in.
  static constexpr int k_maxSlideExtent = 1080;

  // Empty, the active directory the library folder itself, not dirty; the
  // disk is not touched.
  SupplementalLibrary();
  // Neither saves nor touches the disk.
  ~SupplementalLibrary();
  SupplementalLibrary(const SupplementalLibrary&) = delete;
  SupplementalLibrary& operator=(const SupplementalLibrary&) = delete;

  // Reads the index (rebuilding it from the folder tree first when it is
  // missing), then restores the active directory from the configuration
  // variable "activeSupplementalDirectory" and rebuilds the active list. A
  // damaged index leaves everything as it was.
  void ReloadLibrary();

  // PNG, VXC and MP4 for those extensions in any letter case, FOLDER for a
  // name without a '.' (and for "." and ".."), Unknown otherwise.
  static SupplementalFileFormat GetFileFormat(const VF::Path& path);

  SupplementalFileMap GetFiles() const { return m_files; }
  PathList GetFolders() const { return m_folders; }
  std::map<VF::Path, int> GetIndexMap() const { return m_indices; }
  // The entry's place; a path inside "supplemental" that the index does not
  // hold is entered with 0 (and written by the next save).
  int GetIndexByPath(const VF::Path& path);
  // The first registered file of the name's format whose file name is
  // exactly `fileName`; "" when none.
  std::string GetPath(const std::string& fileName);
  // Whether a registered file of the name's format has the stem of
  // `fileName` (so the extension's letter case and a folder part of
  // `fileName` do not matter).
  bool HasFile(const std::string& fileName);

  PathList GetActiveFilesList() const { return m_activeFiles; }
  // `directory` relative to "supplemental"; empty is the library folder. A
  // directory outside the library counts as empty (with a warning). The
  // configuration variable is written only when its value changes.
  void SetActiveFilesList(const VF::Path& directory);
  VF::Path GetActivePath() const { return m_activeDirectory; }
  bool GetIsActiveDirectoryDirty() const { return m_isActiveDirectoryDirty; }
  void SetIsActiveDirectoryDirty(bool dirty) { m_isActiveDirectoryDirty = dirty; }

  // Copies `source` (absolute) to "supplemental/<prefix><file name>" (the
  // prefix may name an existing sub-folder) and registers it after the
  // entries of "supplemental". A PNG is decoded and written again upright,
  // shrunk to at most k_maxSlideExtent on its longer side by nearest
  // samples; every other file is copied byte for byte. Refused (nothing
  // written) for a source that cannot be read or a ".png" that does not
  // decode.
  void AddFile(const VF::Path& source, const std::string& prefix);
  // Creates an absolute folder strictly below the library folder and
  // registers it after its parent's entries; the active list stays.
  void AddFolder(const VF::Path& folder);
  // Registers a file that already lies in the library folder.
  void AddPath(const VF::Path& path);
  // Deletes a registered file, or a folder with all it holds, and closes
  // the gap in its folder's order.
  void RemoveFile(const VF::Path& path);
  // Renames or moves a registered file or folder; what is registered below
  // a folder moves with it, keeping its places. Refused when the new path
  // is taken or the disk refuses the rename.
  void RenameFile(const VF::Path& oldPath, const VF::Path& newPath);
  // After RenameFile(oldPath, newPath): closes the gap in the old folder and
  // puts newPath at place `newIndex` of its folder, moving the entries from
  // there on one place down.
  void MoveFilePath(const VF::Path& oldPath, const VF::Path& newPath, int newIndex);
  // Moves `path` from place `oldIndex` to `newIndex` of its folder, shifting
  // the entries between by one. Equal indices change and save nothing.
  void UpdateIndex(int newIndex, int oldIndex, const VF::Path& path);

  // Writes a library folder as "<destination>.vxSlides" (a stored ZIP of
  // its tree and "indices.json" with every entry's place), or copies a
  // single library file to `destination` unchanged. The library folder is
  // not written to. A failed export leaves no archive.
  void ExportSlideShow(const VF::Path& folder, const VF::Path& destination);
  // Unpacks a ".vxSlides" archive into a new folder "supplemental/<archive
  // stem>", registers it last among the entries of "supplemental" and the
  // entries its index lists with their places. Returns the new folder and
  // then every registered entry; empty (nothing registered) when the folder
  // exists already or the archive cannot be read.
  PathList ImportSlideShow(const VF::Path& archive);

 private:
  void EnsureIndexFile();
  // Writes the index whole; refused while the index is damaged.
  void SaveIndex();
  // Registers every entry below `folder` (an entry path), numbered in
  // listing order, each folder's sub-tree right after it.
  void ScanFolder(const VF::Path& folder);
  // Appends the files below `folder` (an entry path) to the active list.
  void CollectActiveFiles(const VF::Path& folder);
  // The folders and files below `folder` (an entry path), in listing order,
  // each folder's sub-tree right after it.
  void CollectEntries(const VF::Path& folder, PathList& folders, PathList& files) const;
  // Appends `path` to the list of its format unless it is there already.
  void RegisterFile(const VF::Path& path);
  // The end of every operation that changes the active folder's content.
  void SaveAndRefresh();

  SupplementalFileMap m_files;
  std::map<VF::Path, int> m_indices;
  PathList m_activeFiles;
  PathList m_folders;
  VF::Path m_activeDirectory;
  std::mutex m_mutex;
  bool m_isActiveDirectoryDirty = false;
  std::unique_ptr<LibraryFile> m_file;
};
