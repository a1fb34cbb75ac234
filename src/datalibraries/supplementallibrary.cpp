/*
 * Keeps an in-memory register of the library's files and folders, loads and saves it as a JSON
 * index, and derives from it the flat list of files to show. A scan of the disk fills the register
 * when the index is missing; otherwise the parsed entries do. The places in m_indices are what
 * SaveIndex writes, while the lists by format are derived again from the paths on loading. The
 * active list follows the disk's present content, ordered by those places, so it has to be rebuilt
 * after a change, which SaveAndRefresh does. Folder walks track the identity of open folders so
 * that links cannot make them endless.
 */
#include "datalibraries/supplementallibrary.h"

#include <json/value.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "configsettings/configmanager.h"
#include "datalibraries/libraryfile.h"
#include "datalibraries/folderindex.h"
#include "datalibraries/libraryjson.h"
#include "datalibraries/librarypaths.h"
#include "datalibraries/supplementallibrary_internal.h"
#include "misc/logging.h"

namespace SupplementalInternal {

void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

// The operation is a verb phrase that has to read on into the subject, as in "does not give a
// place to <path>: <reason>".
void Refuse(int line, const char* operation, const VF::Path& subject, const std::string& reason) {
  Print(2, "The supplemental library does not %s %s: %s", operation, subject.c_str(), reason.c_str());
  Trailer(line);
}

void Warn(int line, const std::string& text) {
  Print(1, "%s", text.c_str());
  Trailer(line);
}

VF::Path Absolute(const VF::Path& entryPath) { return VF::FileSystem::GetAbsolutePath(entryPath, k_programData); }

bool IsEntryPath(const VF::Path& path) { return LibraryPaths::IsInsideLibraryFolder(path, k_folderName); }

bool ExistsOnDisk(const VF::Path& entryPath) {
  return VF::FileSystem::IsFile(entryPath, k_programData) || VF::FileSystem::IsDirectory(entryPath, k_programData);
}

std::vector<std::string> ListNames(const VF::Path& folder) {
  std::vector<std::string> names;
  VF::FileSystem::GetFileList(Absolute(folder).string() + "/*", names, false);
  return names;
}

// Counts what lies on the disk, registered or not, and only directly in the folder.
int CountEntries(const VF::Path& folder) { return static_cast<int>(ListNames(folder).size()); }

bool Contains(const PathList& list, const VF::Path& path) {
  return std::find(list.begin(), list.end(), path) != list.end();
}

bool EraseAll(PathList& list, const VF::Path& path) {
  const auto end = std::remove(list.begin(), list.end(), path);
  // Has to be settled before the erase, which invalidates the iterator.
  const bool found = end != list.end();
  list.erase(end, list.end());
  return found;
}

// Device and inode together name a folder whatever path led to it. stat follows links, so a link
// to a folder yields the identity of its target. On failure the identity is left unchanged.
bool IdentityOf(const VF::Path& folder, FolderIdentity& identity) {
  struct stat status {};
  if (::stat(Absolute(folder).c_str(), &status) != 0) return false;
  identity = {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino)};
  return true;
}

namespace {

// The open list holds the folders from the start down to the current one. If "a/loop" links back
// to "a", the link itself is visited but its content is not, because the identity of "a" is still
// open.
void Walk(const VF::Path& folder, std::vector<FolderIdentity>& open,
          const std::function<void(const VF::Path&, bool, int)>& visit) {
  FolderIdentity identity;
  if (!IdentityOf(folder, identity)) return;
  if (std::find(open.begin(), open.end(), identity) != open.end()) return;
  open.push_back(identity);
  int position = 0;
  for (const std::string& name : ListNames(folder)) {
    const VF::Path entry = folder / name;
    const bool isFolder = VF::FileSystem::IsDirectory(entry, k_programData);
    // Visited before its content, and numbered from 0 within its own folder: entries x, sub, y get
    // 0, 1, 2, and the entries inside sub start at 0 again.
    visit(entry, isFolder, position++);
    if (isFolder) Walk(entry, open, visit);
  }
  // Closing the folder lets a second link to it elsewhere in the tree be walked too; only a folder
  // inside itself is cut off.
  open.pop_back();
}

}  // namespace

void WalkFolder(const VF::Path& folder, const std::function<void(const VF::Path&, bool, int)>& visit) {
  std::vector<FolderIdentity> open;
  Walk(folder, open, visit);
}

}  // namespace SupplementalInternal

using namespace SupplementalInternal;

namespace {

const char* const k_activeVariable = "activeSupplementalDirectory";

bool ParseIndex(const std::string& text, std::vector<std::pair<VF::Path, int>>& entries, std::string& problem) {
  return FolderIndex::Parse(text, k_folderName, entries, problem);
}

}  // namespace

SupplementalLibrary::SupplementalLibrary()
    : m_file(std::make_unique<LibraryFile>(VF::FileSystem::GetAbsolutePath(k_indexName, k_programData),
                                           "supplemental library")) {}

SupplementalLibrary::~SupplementalLibrary() = default;

// Only the text after the last dot counts and the disk is not asked: "a.b.png" is PNG,
// "photo.jpeg" is Unknown because its extension has five characters after counting the dot, and
// "notes." is Unknown with an extension of just the dot.
SupplementalLibrary::SupplementalFileFormat SupplementalLibrary::GetFileFormat(const VF::Path& path) {
  const std::string name = path.filename().string();
  std::string extension;
  if (name != "." && name != "..") {
    const std::string::size_type dot = name.rfind('.');
    if (dot != std::string::npos) extension = name.substr(dot);
  }
  if (extension.empty()) return FOLDER;
  if (extension.size() != 4) return Unknown;
  // The unsigned char parameter matters: toupper is undefined for negative values, which bytes of
  // non-ASCII names can be where char is signed.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (extension == ".PNG") return PNG;
  if (extension == ".VXC") return VXC;
  if (extension == ".MP4") return MP4;
  return Unknown;
}

void SupplementalLibrary::EnsureIndexFile() {
  bool created = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!VF::FileSystem::IsFile(k_indexName, k_programData)) {
      // What was found damaged is gone: there is nothing left to protect.
      if (m_file->IsDamaged()) m_file->MarkLoaded();
      m_file->Write("{}");
      m_files.clear();
      ScanFolder(LibraryFolder());
      created = true;
    }
  }
  // Saved only after the block has released the lock, since SaveIndex takes the same non-recursive
  // mutex and would otherwise deadlock.
  if (created) SaveIndex();
}

void SupplementalLibrary::ReloadLibrary() {
  // Called before the lock below for the same reason: it locks the mutex itself.
  EnsureIndexFile();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string bytes, problem;
    const LibraryFile::ReadResult read = m_file->Read(bytes, problem);
    // Creating it failed (already reported): the scan's lists stand.
    if (read == LibraryFile::ReadResult::Missing) return;
    // Parsed into a local list, so a problem found halfway through the text leaves the registered
    // files and places alone.
    std::vector<std::pair<VF::Path, int>> entries;
    // Unreadable counts as damaged too: the layer keeps it and a copy.
    if (read == LibraryFile::ReadResult::Damaged || !ParseIndex(bytes, entries, problem)) {
      m_file->MarkDamaged(problem);
      return;
    }
    m_file->MarkLoaded();
    m_folders.clear();
    m_files.clear();
    // Places held from before stay; the file's overwrite them.
    for (auto& [path, index] : entries) {
      // The path has to be used as the key before it is moved into one of the lists below.
      m_indices[path] = index;
      if (GetFileFormat(path) == FOLDER) {
        m_folders.push_back(std::move(path));
      } else {
        m_files[GetFileFormat(path)].push_back(std::move(path));
      }
    }
  }
  // Reached only after a successful read, with the mutex released; the missing and damaged cases
  // keep the active list they had.
  SetActiveFilesList(VF::Path(ConfigManager::GetStringVariable(k_activeVariable)));
}

void SupplementalLibrary::ScanFolder(const VF::Path& folder) {
  WalkFolder(folder, [this](const VF::Path& entry, bool isFolder, int position) {
    m_indices[entry] = position;
    // Here the disk decides what is a folder; the name's format only selects the list for files.
    if (isFolder) {
      m_folders.push_back(entry);
    } else {
      m_files[GetFileFormat(entry)].push_back(entry);
    }
  });
}

void SupplementalLibrary::SaveIndex() {
  std::lock_guard<std::mutex> lock(m_mutex);
  Json::Value root;
  // The map is walked in path order, so the order of the array says nothing about display; only
  // each "index" value does.
  for (const auto& [path, index] : m_indices) {
    Json::Value entry(Json::objectValue);
    entry["index"] = index;
    entry["path"] = path.string();
    root.append(std::move(entry));
  }
  // A refused or failed write has logged its one line; memory keeps the
  // change, and the next save writes it.
  m_file->Write(LibraryJson::Write(root));
}

void SupplementalLibrary::SetActiveFilesList(const VF::Path& directory) {
  // Works on a copy because SaveAndRefresh passes m_activeDirectory itself, which is assigned
  // further down.
  VF::Path active = directory;
  if (!active.empty() && !IsEntryPath(LibraryFolder() / active)) {
    Warn(__LINE__, "The active supplemental directory \"" + directory.string() +
                       "\" does not lie inside the library folder \"supplemental\"; the library folder is used");
    active.clear();
  }
  // CollectActiveFiles only appends, so the old list has to go first.
  m_activeFiles.clear();
  m_activeDirectory = active;
  CollectActiveFiles(active.empty() ? LibraryFolder() : LibraryFolder() / active);
  // The configuration's setter saves and tells its listener by itself; a
  // reload that finds the value unchanged must not rewrite config.xml (a
  // data-only engine may not have loaded the user's configuration yet).
  if (ConfigManager::GetStringVariable(k_activeVariable) != active.string())
    ConfigManager::SetStringVariable(k_activeVariable, active.string());
  // Set on every call, even when directory and files came out the same.
  m_isActiveDirectoryDirty = true;
}

void SupplementalLibrary::CollectActiveFiles(const VF::Path& folder) {
  std::vector<FolderIdentity> open;
  // A std::function, so that the lambda can call itself by name for sub-folders.
  std::function<void(const VF::Path&)> collect = [&](const VF::Path& current) {
    FolderIdentity identity;
    if (!IdentityOf(current, identity)) return;
    if (std::find(open.begin(), open.end(), identity) != open.end()) return;
    open.push_back(identity);
    // Of entries sharing one place only the last listed is shown.
    std::map<int, VF::Path> byIndex;
    for (const std::string& name : ListNames(current)) {
      const VF::Path entry = current / name;
      // Looking up an entry that has no place yet enters it with 0, and the next SaveIndex writes
      // it.
      byIndex[m_indices[entry]] = entry;
    }
    // The map yields ascending places. With b.png at 2, sub at 5 and a.png at 7, the list gets
    // b.png, then the files of sub, then a.png; gaps do not matter.
    for (const auto& [index, entry] : byIndex) {
      if (GetFileFormat(entry) == FOLDER) {
        collect(entry);
      } else {
        m_activeFiles.push_back(entry);
      }
    }
    open.pop_back();
  };
  collect(folder);
}

int SupplementalLibrary::GetIndexByPath(const VF::Path& path) {
  // A path outside the library would make the index unloadable.
  if (!LibraryPaths::IsInsideLibraryFolder(path, k_folderName, true)) {
    Refuse(__LINE__, "give a place to", path, "it does not lie inside the library folder \"supplemental\"");
    // Zero is also a valid place, so a caller cannot tell a refusal from the result alone.
    return 0;
  }
  return m_indices[path];
}

// The extension's case does not affect which list is searched, but the comparison is exact:
// "A.PNG" does not find "A.png". A name with a folder part matches nothing, since only file names
// are compared.
std::string SupplementalLibrary::GetPath(const std::string& fileName) {
  const VF::Path wanted(fileName);
  for (const VF::Path& path : m_files[GetFileFormat(wanted)])
    if (path.filename() == wanted) return path.string();
  return std::string();
}

// For "sub/Slide.PNG" the stem "Slide" is sought among the PNG files, so "supplemental/Slide.png"
// counts as a match; the stem's own letter case still has to agree.
bool SupplementalLibrary::HasFile(const std::string& fileName) {
  const VF::Path wanted = VF::Path(fileName).filename().stem();
  for (const VF::Path& path : m_files[GetFileFormat(VF::Path(fileName))])
    if (path.filename().stem() == wanted) return true;
  return false;
}

// Touches only the list; giving the path a place in m_indices is left to the caller.
void SupplementalLibrary::RegisterFile(const VF::Path& path) {
  PathList& list = m_files[GetFileFormat(path)];
  if (!Contains(list, path)) list.push_back(path);
}

// Places that the refresh enters for unlisted files come after this save, so they reach the index
// with the next one.
void SupplementalLibrary::SaveAndRefresh() {
  SaveIndex();
  SetActiveFilesList(m_activeDirectory);
}
