#pragma once
// The machine-wide collection of recorded narrations (".vxn") and learning
// modules (".vxa"), in the folder "narration" of the program-data folder and
// its sub-folders. The index "narrationLibrary.json" beside that folder
// gives every registered file and folder its place in the display order of
// the folder that holds it; folders are never renumbered as a whole, so
// gaps and repeated places stay as each operation left them.
//
// Library paths are relative to the program-data folder, begin with
// "narration" and join their components with "/"; their text is the file
// system's bytes, in memory and in the index alike. Every path, name and
// prefix that reaches the disk is checked first: it must stay inside
// "narration" (librarypaths.h); a refusal is one log line with its reason
// and changes nothing.
//
// The index is read and written through the library-file layer
// (libraryfile.h): bounded reads, durable replaces, and a damaged index kept
// as found (with a copy beside it) and never saved over until it loads.
//
// Lock order: m_mutex is taken only around the index file's work
// (EnsureIndexFile, the reading part of ReloadLibrary, SaveIndex) and never
// while calling out. Every other operation runs unguarded on the caller's
// thread; callers keep calls on one instance apart.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "narration/narrationfile.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/vfpath.h"

class CSharpCallback;
class LibraryFile;

using PathList = std::vector<VF::Path>;

class NarrationLibrary {
 public:
  // The narration format that new recordings are written in; a ".vxn" file
  // of a smaller version is an old-format narration.
  static constexpr std::uint16_t k_currentFormatVersion = 5;
  // What GetNarrationFormatVersion answers when it cannot tell: a missing,
  // short or unreadable file never counts as an old format.
  static constexpr std::uint16_t k_unknownFormatVersion = 0x7FFF;

  // Empty, callbacks off; the disk is not touched.
  NarrationLibrary();
  // Neither saves nor touches the disk; the callbacks belong to the host.
  ~NarrationLibrary();
  NarrationLibrary(const NarrationLibrary&) = delete;
  NarrationLibrary& operator=(const NarrationLibrary&) = delete;

  // Reads the index (rebuilding it from the folder tree first when it is
  // missing). Afterwards both lists are in the index's order. A damaged
  // index leaves the lists and indices as they were.
  void ReloadLibrary();

  PathList GetFiles() const { return m_files; }
  PathList GetFolders() const { return m_folders; }
  // The stem of every registered file, in order (a narration and a learning
  // module of one stem give it twice).
  std::vector<std::string> GetFileNames() const;
  // The path's place; a path inside "narration" that the index does not
  // hold is entered with 0 (and written by the next save).
  int GetIndexByPath(const VF::Path& path);
  // The first registered file whose file name is `fileName` (with its
  // extension); empty when none.
  VF::Path GetPathFromFilename(const std::string& fileName) const;
  bool HasFile(const std::string& fileName) const;
  // Whether a registered file in any folder has that file name, byte for
  // byte.
  bool HasCollision(const std::string& fileName) const;

  // The header's format version, or k_unknownFormatVersion for a file that
  // is missing, shorter than a header or unreadable (logged).
  std::uint16_t GetNarrationFormatVersion(const VF::Path& path);
  // Whether a registered ".vxn" file (exactly that extension) is of an older
  // format than k_currentFormatVersion.
  bool DoOldFormatNarrationsExist();

  // The narration's thumbnail; an empty raster when it has none, and (with
  // one log line) when its file cannot be read.
  Raster GetThumbnailImage(const VF::Path& path) const;
  // Replaces the narration's thumbnail; the rest of the file stays byte for
  // byte. Nothing happens for a file that is not there.
  // @throw std::runtime_error naming the file when it cannot be read or
  // written; the file is then unchanged.
  void SetThumbnailImage(const VF::Path& path, Raster image);

  // The host's objects, not owned; null switches a callback off.
  void SetNarrationSavedCallback(CSharpCallback* callback) { m_narrationSavedCallback = callback; }
  void SetNarrationStrSavedCallback(CSharpCallback* callback) { m_narrationStrSavedCallback = callback; }
  void SetNarrationVRDeleteCallback(CSharpCallback* callback) { m_narrationVRDeleteCallback = callback; }
  void NarrationDeletedFromVR();

  // A new format-5 narration "narration/<free name>.vxn", where the free
  // name is `name`, else `name` followed by 2, 3, ... (neither registered
  // in any folder nor lying in "narration"). It heads the top level (the
  // other top-level entries move one place down); the string callback
  // receives its library path and `name` the name used. Refused (empty
  // path, nothing written) for a name that is not a plain file name.
  // @throw std::runtime_error when the file cannot be written; nothing is
  // registered then.
  VF::Path CreateNarrationFile(int minBuildNumber, std::string& name, VF::FileHandle recording,
                               int durationSeconds, std::vector<std::string> projectNames,
                               std::vector<std::string> supplementaryFilePaths, VF::FileHandle preview,
                               VF::FileHandle audioTrack,
                               std::map<double, NarrationFile::NarrationIndexEntry> seekIndex,
                               std::map<double, Raster> seekThumbnails);
  // The same for a whole narration, written unchanged (its own format
  // version); the caller learns the name from the returned path.
  VF::Path CreateNarrationFile(NarrationFile narration, const std::string& name);
  // Rewrites the registered narration "<name>.vxn" (the first of that file
  // name) where it lies; it then stands last in the library's order. The
  // new content replaces the old file whole before the index changes.
  // Refused for a name that no registered file has.
  // @throw std::runtime_error when the file cannot be written; the old file
  // and its entry are kept then.
  void UpdateNarrationFile(NarrationFile narration, const std::string& name);
  // Registers a ".vxa" file that the caller put into the library folder,
  // after the entries of the top level.
  void AddLearningModuleFile(const VF::Path& path);
  // Copies `source` to "narration/<prefix><source's file name>" (the prefix
  // may name a sub-folder) and registers it after the top level's entries,
  // once the copy is in place whole.
  void ImportFile(const VF::Path& source, const std::string& prefix);
  // Copies a library file to an absolute destination; the index stays.
  void ExportNarration(const VF::Path& path, const VF::Path& destination);
  // Creates an absolute folder strictly below the library folder and
  // registers it after its parent's entries.
  void CreateFolder(const VF::Path& folder);
  // Deletes a file or a folder with all it holds, and closes the gap in
  // its folder's order. False (nothing removed) for a path the index does
  // not hold.
  bool RemoveFile(const VF::Path& path);
  // Renames or moves a file or folder; what is registered below a folder
  // moves with it, keeping its places. Refused when the new path is taken
  // or the disk refuses the rename.
  void RenameFile(const VF::Path& oldPath, const VF::Path& newPath);
  // After RenameFile(oldPath, newPath): closes the gap in the old folder and
  // puts newPath at place `newIndex` of its folder, moving the entries from
  // there on one place down. Refused when newPath has no place.
  void MoveFilePath(const VF::Path& oldPath, const VF::Path& newPath, int newIndex);
  // Moves `path` from place `oldIndex` to `newIndex` of its folder, shifting
  // the entries between by one. Equal indices change and save nothing.
  void UpdateIndex(int newIndex, int oldIndex, const VF::Path& path);

 private:
  void EnsureIndexFile();
  // Writes the index whole; refused while the index is damaged.
  void SaveIndex();
  // Registers every entry below `folder` (a library path), numbered in
  // listing order, each folder's sub-tree right after it.
  void ScanFolder(const VF::Path& folder);
  // The folders and files below `folder` (a library path), newest first in
  // each folder, each folder's sub-tree right after it.
  void CollectEntries(const VF::Path& folder, PathList& folders, PathList& files) const;
  // Takes a registered path out of the lists and the index and closes its
  // folder's gap; the disk is not touched.
  void Unregister(const VF::Path& path);
  VF::Path FreeNarrationPath(const std::string& name) const;
  // Registers a new narration at the head of the top level, tells the host
  // and saves; shared by both forms of CreateNarrationFile.
  void RegisterNewNarration(const VF::Path& path);

  PathList m_files;
  PathList m_folders;
  std::map<VF::Path, int> m_indices;
  CSharpCallback* m_narrationSavedCallback = nullptr;
  CSharpCallback* m_narrationStrSavedCallback = nullptr;
  CSharpCallback* m_narrationVRDeleteCallback = nullptr;
  std::mutex m_mutex;
  std::unique_ptr<LibraryFile> m_file;
};
