#pragma once
// The machine-wide collection of presentations (".vxp") in the folder
// "presentation" of the program-data folder, with its index
// "presentationLibrary.json" beside that folder: every presentation's file
// name, the folder it lies in and a cached thumbnail (a PNG as Base64
// text), and the user's folders, a flat list whose nesting is implied by
// the paths.
//
// Paths: folders are relative to "presentation" (Biology, Biology/Cells;
// empty for the top level), library paths relative to the program-data
// folder (presentation/Biology/Cells.vxp). Components are joined by "/"; an
// index copied from Windows has its "\" turned into "/" on load; path text
// is the file system's bytes, in memory and in the index alike. Every
// folder, library path and title that reaches the disk must stay inside
// "presentation" (librarypaths.h); a refusal is one log line with its
// reason and changes nothing.
//
// Presentations may be stored enciphered with the host's key: the header
// stays plain (bit 15 of its version word set), everything after it is
// XORed with the stream scrambler's keystream. The key is kept in memory
// only and never logged.
//
// The index is read and written through the library-file layer
// (libraryfile.h); presentation files are replaced whole (a temporary file
// and a durable rename), so a failed write leaves the old file.
//
// No lock: callers keep calls on one instance apart.
#include <memory>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "narration/presentationfile.h"
#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/vfpath.h"

class LibraryFile;

class PresentationLibrary {
 public:
  struct PresentationEntry {
    std::string fileName;
    std::string thumbnailString;
    VF::Path parentPath;
  };

  // The current presentation format; an older plain file is converted by
  // the player.
  static constexpr std::uint16_t k_currentFormatVersion = 5;

  // Empty lists and no key; the disk is not touched.
  PresentationLibrary();
  ~PresentationLibrary();
  PresentationLibrary(const PresentationLibrary&) = delete;
  PresentationLibrary& operator=(const PresentationLibrary&) = delete;

  // Rebuilds the lists from the index, first writing one from the top level
  // of the library folder when there is none. A damaged index leaves no
  // entries (the folders as they were) and the file as found.
  void ReloadLibrary();
  // Writes the whole index; refused while the index is damaged.
  void SaveLibrary();

  std::vector<PresentationEntry> GetEntries() const { return m_entries; }
  std::vector<VF::Path> GetFolders() const { return m_folders; }
  bool HasFile(const std::string& fileName) const;
  // True for the top level (the empty path) and for a listed folder.
  bool HasFolder(const VF::Path& folder) const;
  // presentation/<parent>/<name> of the first entry of that name; empty
  // when none.
  VF::Path GetPathFromFilename(const std::string& fileName) const;

  // Creates the folder (and its parents) and lists it once it is there.
  void CreateFolder(const VF::Path& folder);
  // Deletes a listed folder with all it holds, and unlists it, the folders
  // and the entries in it.
  void RemoveFolder(const VF::Path& folder);
  // Renames the folder on disk and in the index (its last component
  // becomes `newName`). Refused when the new folder exists.
  void RenameFolder(const VF::Path& folder, const std::string& newName);
  // Moves a listed folder with its tree below `newParent` (created and
  // listed when needed). Refused into itself, into its own tree, where it
  // already is, and onto an existing folder.
  void ChangeFolderLocation(const VF::Path& folder, const VF::Path& newParent);
  // Moves the first entry of that name into `newParent`. Refused where it
  // already is and onto an existing file.
  void ChangeFileLocation(const std::string& fileName, const VF::Path& newParent);
  // Unlists the first entry of the path's file name and deletes the file.
  void RemoveFile(const VF::Path& libraryPath);
  // Copies the file as stored (enciphered or not) to an absolute path.
  void ExportPresentation(const VF::Path& libraryPath, const VF::Path& destination);

  void SetEncryptionKey(const std::string& key) { m_encryptionKey = key; }
  std::string GetEncryptionKey() const { return m_encryptionKey; }
  // Enciphers a listed presentation in place (replaced whole); false, with
  // one line saying why, when it is not done.
  bool EncryptPresentationFile(const std::string& fileName);
  // The same for an absolute path, without messages.
  bool EncryptPresentationFileByPath(const std::string& path);
  // Takes the stream of a presentation ready to read from position 0,
  // deciphered when the header says so; false when enciphered without a
  // key. `header` is read from the file.
  bool OpenForReading(VF::FileHandle& stream, PresentationFile::PresentationFileHeader& header) const;
  // The cached thumbnail, else the file's preview (deciphered when needed);
  // an empty raster, with one line saying why, when there is none to read.
  Raster GetThumbnailImage(VF::Path libraryPath) const;
  // Replaces the preview stored in a plain presentation; the cached
  // thumbnail stays.
  void SetThumbnailImage(const VF::Path& libraryPath, Raster image);

  // Writes "presentation/<title>.vxp" (format 5, plain, created now) and
  // lists it at the top level. Refused (empty path) for a title that is
  // not a plain file name.
  // @throw std::runtime_error when the file cannot be written.
  VF::Path CreatePresentationFile(const std::string& title, const std::string& author, const std::string& description,
                                  int minBuildNumber, const std::vector<PresentationFile::NarrationProject>& projects,
                                  const std::vector<PresentationFile::SupplementaryFile>& files,
                                  const std::vector<PresentationFile::PresentationItemType>& order,
                                  const std::vector<PresentationFile::Narration>& narrations,
                                  std::vector<LearningModule> learningModules);
  // The listed presentation read whole (deciphered with the key); what was
  // read when it cannot be, with one line saying why.
  PresentationFile GetPresentationFile(const std::string& fileName) const;
  // The file's bytes as stored; an empty handle when not listed.
  VF::FileHandle GetPresentationFileHandle(const std::string& fileName) const;
  // Replaces the listed presentation "<title>.vxp" with `presentation`,
  // always plain.
  // @throw std::runtime_error when the file cannot be written.
  void UpdatePresentationFile(PresentationFile presentation);
  // The supplementary file's format by its extension.
  PresentationFile::SupplementaryFileFormat GetFileFormat(VF::Path path);
  bool DoOldFormatPresentationsExist();

  // Copies a presentation to the top level of the library folder and lists
  // it (with its thumbnail) unless its name is listed. A copy that did not
  // arrive whole is logged and lists nothing.
  void ImportFile(VF::Path file);
  // ImportFile unless the name is listed; true when it was imported.
  bool ImportVXPIfNotImported(VF::Path file);
  // A presentation, or a package (".vxz", ".zip") unpacked beside itself
  // whose presentations are imported and whose projects are registered in
  // the volume library. The answer is the text the host shows.
  std::string ImportPresentation(VF::Path file);
  std::string ImportPresentation(const std::string& file) { return ImportPresentation(VF::Path(file)); }

 private:
  // ImportFile's work: false with the reason when nothing was listed.
  bool Import(const VF::Path& file, std::string& reason);
  std::string BuildIndex() const;

  std::vector<PresentationEntry> m_entries;
  std::vector<VF::Path> m_folders;
  std::string m_encryptionKey;
  std::unique_ptr<LibraryFile> m_file;
};
