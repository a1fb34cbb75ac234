/*
 * Keeps the registered narrations, learning modules and folders in step with the library folder on
 * disk. m_files and m_folders list what is registered, while m_indices holds the place of a path
 * among the entries of its parent folder. SaveIndex writes m_indices alone, and ReloadLibrary
 * rebuilds both lists from that file, so an entry that has no place is lost at the next reload.
 * The operations that change the library check their paths first and finish by saving the index.
 * SaveIndex, EnsureIndexFile and ReloadLibrary lock m_mutex themselves, so none of them may be
 * called with it held.
 */
#include "datalibraries/narrationlibrary.h"

#include <json/value.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "csharp/csharpcallback.h"
#include "datalibraries/librarycopy.h"
#include "datalibraries/libraryfile.h"
#include "datalibraries/folderindex.h"
#include "datalibraries/libraryjson.h"
#include "datalibraries/librarypaths.h"
#include "misc/logging.h"
#include "narration/narrationfilewriter.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisationraster.h"

namespace {

const char* const k_sourceName = "datalibraries\\narrationlibrary";
const char* const k_indexName = "narrationLibrary.json";
const char* const k_folderName = "narration";
const std::string k_outside = "does not lie inside the library folder \"narration\"";
// Built from k_outside, so it must stay below it: constants of one source file are initialised in
// the order they are written.
const std::string k_notInside = "it " + k_outside;

constexpr VF::Location::Type k_programData = VF::Location::ProgramData;
// The path as given: sources of imports and destinations of exports.
constexpr VF::Location::Type k_asGiven = VF::Location::WorkingDir;

void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

// `line` comes from the caller, so that the trailer points at the check that refused and not at
// this helper.
void Refuse(int line, const char* operation, const VF::Path& subject, const std::string& reason) {
  Print(2, "The narration library does not %s %s: %s", operation, subject.c_str(), reason.c_str());
  Trailer(line);
}

VF::Path LibraryFolder() { return VF::Path(k_folderName); }

VF::Path Absolute(const VF::Path& libraryPath) { return VF::FileSystem::GetAbsolutePath(libraryPath, k_programData); }

// Something inside the library folder, never the folder itself: the only
// paths that operations hand to the disk.
bool IsEntryPath(const VF::Path& path) { return LibraryPaths::IsInsideLibraryFolder(path, k_folderName); }

// Narrations and learning modules are told from folders by their extension
// alone (upper-cased), as the index stores no kind.
// The extension runs from the last '.' of the file name, so ".vxn" alone is
// one too.
std::string ExtensionOf(const VF::Path& path) {
  const std::string name = path.filename().string();
  const std::string::size_type dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool IsLibraryFile(const VF::Path& path) {
  std::string extension = ExtensionOf(path);
  // The lambda takes an unsigned char because std::toupper is undefined for negative values, which
  // the bytes of a non-ASCII name can be as plain char.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return extension == ".VXN" || extension == ".VXA";
}

bool Contains(const PathList& list, const VF::Path& path) {
  return std::find(list.begin(), list.end(), path) != list.end();
}

// Removes one occurrence at most; a path that was listed twice stays listed once. The answer tells
// whether it was listed at all.
bool EraseFirst(PathList& list, const VF::Path& path) {
  const auto found = std::find(list.begin(), list.end(), path);
  if (found == list.end()) return false;
  list.erase(found);
  return true;
}

// The names directly in a library folder as the disk lists them, or
// oldest first by creation time; none for a missing folder.
std::vector<std::string> ListNames(const VF::Path& folder, bool byCreation = false) {
  std::vector<std::string> names;
  VF::FileSystem::GetFileList(Absolute(folder).string() + "/*", names, byCreation);
  return names;
}

// Counts what lies on the disk, registered or not. Places start at 0, so a count taken before an
// entry is created is the next free place: with entries at 0, 1 and 2 it gives 3. Taken
// afterwards, it includes the new entry.
int CountEntries(const VF::Path& folder) { return static_cast<int>(ListNames(folder).size()); }

// Device and inode together identify a folder whatever path led to it; an inode number alone can
// occur again on another device.
struct FolderIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderIdentity&) const = default;
};

// Visits every entry below `folder` (a library path), each folder's
// sub-tree right after the folder, with its position in its folder's list.
// A folder that is already open on the way down (a link back up the tree)
// is visited but not entered again, so that the walk ends.
template <typename Visit>
void WalkFolder(const VF::Path& folder, bool newestFirst, std::vector<FolderIdentity>& open, const Visit& visit) {
  // stat follows links, so a link to a folder yields the identity of its target, which is what
  // lets the loop check below recognise it. A folder that cannot be examined is passed over
  // without a log line.
  struct stat status {};
  if (::stat(Absolute(folder).c_str(), &status) != 0) return;
  const FolderIdentity identity{status.st_dev, status.st_ino};
  if (std::find(open.begin(), open.end(), identity) != open.end()) return;
  // `open` holds only the folders between the start and the current one, since each is popped when
  // its walk ends. Two links side by side to the same folder are therefore both walked; only a
  // link to a folder still open is stopped.
  open.push_back(identity);
  std::vector<std::string> names = ListNames(folder, newestFirst);
  // Listing by creation time gives the oldest first, so the order is turned round.
  if (newestFirst) std::reverse(names.begin(), names.end());
  int position = 0;
  for (const std::string& name : names) {
    const VF::Path entry = folder / name;
    const bool isFolder = VF::FileSystem::IsDirectory(entry, k_programData);
    // The position counts files and folders together and starts again at 0 in each folder.
    visit(entry, isFolder, position++);
    if (isFolder) WalkFolder(entry, newestFirst, open, visit);
  }
  open.pop_back();
}

bool ParseIndex(const std::string& text, std::vector<std::pair<VF::Path, int>>& entries, std::string& problem) {
  return FolderIndex::Parse(text, k_folderName, entries, problem);
}

}  // namespace

NarrationLibrary::NarrationLibrary()
    : m_file(std::make_unique<LibraryFile>(VF::FileSystem::GetAbsolutePath(k_indexName, k_programData),
                                           "narration library")) {}

// Defined here, where LibraryFile is a complete type: a std::unique_ptr cannot delete an
// incomplete one.
NarrationLibrary::~NarrationLibrary() = default;

void NarrationLibrary::EnsureIndexFile() {
  bool created = false;
  {
    // The lock ends with the inner block because SaveIndex takes the same mutex, and locking a
    // std::mutex twice in one thread is undefined. `created` carries the decision to save out of
    // the block.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!VF::FileSystem::IsFile(k_indexName, k_programData)) {
      // What was found damaged is gone: there is nothing left to protect.
      if (m_file->IsDamaged()) m_file->MarkLoaded();
      // A placeholder that puts the file in place; the scanned entries are written over it by
      // SaveIndex once the lock is released.
      m_file->Write("{}");
      m_files.clear();
      ScanFolder(LibraryFolder());
      created = true;
    }
  }
  if (created) SaveIndex();
}

void NarrationLibrary::ReloadLibrary() {
  // Called before the lock is taken, since it locks m_mutex itself.
  EnsureIndexFile();
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string bytes, problem;
  const LibraryFile::ReadResult read = m_file->Read(bytes, problem);
  // Creating it failed (already reported): the scan's lists stand.
  if (read == LibraryFile::ReadResult::Missing) return;
  // Entries are parsed into a local list first, so an index that cannot be read or parsed leaves
  // the lists in memory as they were.
  std::vector<std::pair<VF::Path, int>> entries;
  if (read == LibraryFile::ReadResult::Damaged || !ParseIndex(bytes, entries, problem)) {
    m_file->MarkDamaged(problem);
    return;
  }
  m_file->MarkLoaded();
  m_folders.clear();
  m_files.clear();
  // Places held from before stay; the file's overwrite them.
  for (auto& [path, index] : entries) {
    // The place is stored before the path is moved into its list; the other way round the map
    // would be keyed by a moved-from path.
    m_indices[path] = index;
    (IsLibraryFile(path) ? m_files : m_folders).push_back(std::move(path));
  }
}

// Gives each entry the position at which the disk lists it. With a file and then a folder in the
// library folder these get 0 and 1, and the first entry inside that folder gets 0 again.
// EnsureIndexFile calls this with the mutex held, so it must not save.
void NarrationLibrary::ScanFolder(const VF::Path& folder) {
  std::vector<FolderIdentity> open;
  WalkFolder(folder, false, open, [this](const VF::Path& entry, bool isFolder, int position) {
    m_indices[entry] = position;
    (isFolder ? m_folders : m_files).push_back(entry);
  });
}

// Reads the disk and not the registered lists, so it has to run while the folder still lies at
// `folder`: before a rename or a deletion.
void NarrationLibrary::CollectEntries(const VF::Path& folder, PathList& folders, PathList& files) const {
  std::vector<FolderIdentity> open;
  WalkFolder(folder, true, open, [&](const VF::Path& entry, bool isFolder, int) {
    (isFolder ? folders : files).push_back(entry);
  });
}

void NarrationLibrary::SaveIndex() {
  // Callers must not hold the mutex.
  std::lock_guard<std::mutex> lock(m_mutex);
  Json::Value root;
  for (const auto& [path, index] : m_indices) {
    Json::Value entry(Json::objectValue);
    // One element reads, for example, {"index": 2, "path": "narration/a.vxn"}. The kind is not
    // stored; ReloadLibrary tells it from the extension.
    entry["index"] = index;
    entry["path"] = path.string();
    root.append(std::move(entry));
  }
  // A refused or failed write has logged its one line; memory keeps the
  // change, and the next save writes it.
  m_file->Write(LibraryJson::Write(root));
}

std::vector<std::string> NarrationLibrary::GetFileNames() const {
  std::vector<std::string> names;
  names.reserve(m_files.size());
  for (const VF::Path& path : m_files) names.push_back(path.stem().string());
  return names;
}

int NarrationLibrary::GetIndexByPath(const VF::Path& path) {
  // A path outside the library would make the index unloadable.
  if (!LibraryPaths::IsInsideLibraryFolder(path, k_folderName, true)) {
    Refuse(__LINE__, "give a place to", path, k_notInside);
    return 0;
  }
  // Asking also registers: an unknown path is entered with place 0 and goes into the index file at
  // the next save. That is why the path is checked even though this looks like a plain query.
  return m_indices[path];
}

// `fileName` includes the extension and is compared without the folder. When two folders hold the
// same name, the one earlier in m_files is found; an empty path means none.
VF::Path NarrationLibrary::GetPathFromFilename(const std::string& fileName) const {
  const VF::Path wanted(fileName);
  for (const VF::Path& path : m_files)
    if (path.filename() == wanted) return path;
  return VF::Path();
}

bool NarrationLibrary::HasFile(const std::string& fileName) const { return !GetPathFromFilename(fileName).empty(); }

// The folder is ignored here too, so "narration/x/a.vxn" already takes the name "a.vxn" for the
// whole library.
bool NarrationLibrary::HasCollision(const std::string& fileName) const {
  return std::any_of(m_files.begin(), m_files.end(),
                     [&](const VF::Path& path) { return path.filename().string() == fileName; });
}

std::uint16_t NarrationLibrary::GetNarrationFormatVersion(const VF::Path& path) {
  if (!IsEntryPath(path)) {
    Refuse(__LINE__, "check the format of", path, k_notInside);
    return k_unknownFormatVersion;
  }
  // Looked up first: opening a missing path would create its folders.
  if (!VF::FileSystem::IsFile(path, k_programData)) return k_unknownFormatVersion;
  const VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, k_programData);
  // A file too short to hold even the smallest header is answered as unknown at once, without the
  // log line that a failed read produces.
  if (!file.Valid() || file.GetSize() < VFSerialisation::Codec<NarrationFile::NarrationFileHeader>::k_minEncodedSize)
    return k_unknownFormatVersion;
  try {
    NarrationFile::NarrationFileHeader header;
    // Only the header is decoded, so the check does not have to read the recording.
    VFSerialisation::Read(file, header);
    return header.formatVersion;
  } catch (const std::exception& error) {
    Print(2, "The format version of the narration %s is not checked: its header cannot be read: %s",
          path.filename().c_str(), error.what());
    Trailer(__LINE__);
    return k_unknownFormatVersion;
  }
}

bool NarrationLibrary::DoOldFormatNarrationsExist() {
  for (const VF::Path& path : m_files) {
    // Learning modules (".vxa") do not match and are not opened. The search stops at the first old
    // narration, so the headers of the files after it are not read.
    if (ExtensionOf(path) == ".vxn" && GetNarrationFormatVersion(path) < k_currentFormatVersion) return true;
  }
  return false;
}

Raster NarrationLibrary::GetThumbnailImage(const VF::Path& path) const {
  if (!IsEntryPath(path)) {
    Refuse(__LINE__, "read the thumbnail of", path, k_notInside);
    return Raster();
  }
  if (!VF::FileSystem::IsFile(path, k_programData)) return Raster();
  const VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, k_programData);
  if (!file.Valid()) return Raster();
  Raster thumbnail;
  try {
    NarrationFile narration;
    VFSerialisation::Read(file, narration);
    // A narration without a preview is no error: the empty raster is returned and nothing is
    // logged.
    if (narration.preview.Valid() && narration.preview.GetSize() > 0) {
      // The image starts at the beginning of the preview, wherever the stream stands after the
      // narration was read.
      narration.preview.Seek(0);
      VFSerialisation::Read(narration.preview, thumbnail);
    }
  } catch (const std::exception& error) {
    const std::string text = "Ignoring the thumbnail for narration scene \"" + path.filename().string() +
                             "\" because its file is corrupt: " + error.what();
    Print(2, "%s", text.c_str());
    Trailer(__LINE__);
    // A new raster and not `thumbnail`, which the failed read may have filled in part.
    return Raster();
  }
  return thumbnail;
}

void NarrationLibrary::SetThumbnailImage(const VF::Path& path, Raster image) {
  if (!IsEntryPath(path)) {
    Refuse(__LINE__, "replace the thumbnail of", path, k_notInside);
    return;
  }
  if (!VF::FileSystem::IsFile(path, k_programData)) return;
  NarrationFile narration;
  {
    // This handle goes out of scope with the inner block, before WriteFile replaces the same file.
    const VF::FileHandle file = VF::FileSystem::OpenFile(path, VF::IFile::FILE_READ, k_programData);
    if (!file.Valid()) return;
    try {
      VFSerialisation::Read(file, narration);
    } catch (const std::exception& error) {
      // Unlike GetThumbnailImage, which can do without the image, this stops with an exception:
      // writing back a narration that was read only in part would lose the rest of it. Nothing has
      // been written at this point.
      throw std::runtime_error("The thumbnail of the narration " + Absolute(path).string() +
                               " is not replaced: the file cannot be read: " + error.what());
    }
  }
  // The new image is serialised into a memory stream that takes the place of the old preview; the
  // other members go back as they were read.
  VF::FileHandle preview(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
  VFSerialisation::Write(preview, image);
  narration.preview = preview;
  // Replaced whole: a failed write leaves the earlier file as it was.
  NarrationFileWriter::WriteFile(std::move(narration), path.string());
}

void NarrationLibrary::NarrationDeletedFromVR() {
  if (m_narrationVRDeleteCallback != nullptr) m_narrationVRDeleteCallback->PerformVoidCallback();
}

VF::Path NarrationLibrary::FreeNarrationPath(const std::string& name) const {
  // A file lying in the folder unregistered is taken too: it is the user's,
  // and a new recording must not replace it.
  auto taken = [this](const std::string& candidate) {
    const VF::Path path = LibraryFolder() / (candidate + ".vxn");
    return HasCollision(candidate + ".vxn") || VF::FileSystem::IsFile(path, k_programData) ||
           VF::FileSystem::IsDirectory(path, k_programData);
  };
  std::string candidate = name;
  // The number is added to the original name and not to the last candidate: when "Take" and
  // "Take2" are taken, the next try is "Take3", not "Take23".
  for (int counter = 2; taken(candidate); ++counter) candidate = name + std::to_string(counter);
  return LibraryFolder() / (candidate + ".vxn");
}

// The file must already be on the disk, because the count below is meant to include it.
void NarrationLibrary::RegisterNewNarration(const VF::Path& path) {
  m_files.push_back(path);
  const int count = CountEntries(LibraryFolder());
  m_indices[path] = count;
  // Moves the new narration to the front. With two older entries at 0 and 1 the count is 3, one
  // past the last place, so both lie in the range that shifts and become 1 and 2 while the new one
  // gets 0. UpdateIndex also saves, so the reload that follows reads an index containing the path.
  UpdateIndex(0, count, path);
  ReloadLibrary();
  // If that save failed, the reload filled the lists from an index that lacks the new path, so it
  // is added again.
  if (!Contains(m_files, path)) m_files.push_back(path);
  if (m_narrationStrSavedCallback != nullptr)
    m_narrationStrSavedCallback->PerformVoidCallbackStringArg(path.string());
}

// `name` is both input and result: it receives the name really used, which differs when the wanted
// one was taken. It is set only after the file is written, so an exception from the writer leaves
// it unchanged.
VF::Path NarrationLibrary::CreateNarrationFile(int minBuildNumber, std::string& name, VF::FileHandle recording,
                                               int durationSeconds, std::vector<std::string> projectNames,
                                               std::vector<std::string> supplementaryFilePaths,
                                               VF::FileHandle preview, VF::FileHandle audioTrack,
                                               std::map<double, NarrationFile::NarrationIndexEntry> seekIndex,
                                               std::map<double, Raster> seekThumbnails) {
  // Both forms are checked because the extension can hide a bad name: an empty name would become
  // ".vxn" and "." would become "..vxn", and both of these pass as plain names.
  if (!LibraryPaths::IsPlainName(name) || !LibraryPaths::IsPlainName(name + ".vxn")) {
    Refuse(__LINE__, "create the narration", VF::Path(name), "the name is not a plain file name");
    return VF::Path();
  }
  const VF::Path path = FreeNarrationPath(name);
  const std::string used = path.stem().string();
  NarrationFileWriter::WriteFile(minBuildNumber, used, std::move(recording), durationSeconds, std::move(projectNames),
                                 std::move(supplementaryFilePaths), std::move(preview), std::move(audioTrack),
                                 std::move(seekIndex), std::move(seekThumbnails));
  RegisterNewNarration(path);
  name = used;
  SaveIndex();
  return path;
}

// `name` is not changed here; the caller learns of an added number from the returned path alone.
VF::Path NarrationLibrary::CreateNarrationFile(NarrationFile narration, const std::string& name) {
  if (!LibraryPaths::IsPlainName(name) || !LibraryPaths::IsPlainName(name + ".vxn")) {
    Refuse(__LINE__, "create the narration", VF::Path(name), "the name is not a plain file name");
    return VF::Path();
  }
  const VF::Path path = FreeNarrationPath(name);
  NarrationFileWriter::WriteFile(std::move(narration), path.string());
  RegisterNewNarration(path);
  SaveIndex();
  return path;
}

void NarrationLibrary::UpdateNarrationFile(NarrationFile narration, const std::string& name) {
  const std::string fileName = name + ".vxn";
  const auto found = std::find_if(m_files.begin(), m_files.end(), [&](const VF::Path& path) {
    return path.filename().string() == fileName;
  });
  if (found == m_files.end()) {
    Refuse(__LINE__, "update the narration", VF::Path(name), "no narration of that name is registered");
    return;
  }
  // A copy, because Unregister erases from m_files, which invalidates `found` and any reference
  // into the list.
  const VF::Path path = *found;
  // The new content replaces the old file first: a write that fails leaves
  // the narration and its place as they were.
  NarrationFileWriter::WriteFile(std::move(narration), path.string());
  if (m_indices.count(path) != 0) {
    // Closes the gap that the old place leaves among the siblings. Unregister does not delete
    // anything on the disk, so the content just written stays.
    Unregister(path);
  } else {
    EraseFirst(m_files, path);
  }
  // m_files no longer holds the path here, so its size is the place after the remaining files:
  // with three files registered before, the updated one gets 2.
  m_indices[path] = static_cast<int>(m_files.size());
  m_files.push_back(path);
  SaveIndex();
}

// Only registers the path: nothing is copied, and whether the file exists is not asked.
void NarrationLibrary::AddLearningModuleFile(const VF::Path& path) {
  if (!IsEntryPath(path)) {
    Refuse(__LINE__, "register the learning module", path, k_notInside);
    return;
  }
  m_files.push_back(path);
  m_indices[path] = CountEntries(LibraryFolder());
  SaveIndex();
}

void NarrationLibrary::ImportFile(const VF::Path& source, const std::string& prefix) {
  // The source's folders are dropped: "/media/a.vxa" with the prefix "p_" becomes
  // "narration/p_a.vxa". The check that follows looks at the joined path, so a prefix that leads
  // out of the folder is refused as well.
  const VF::Path destination = LibraryFolder() / (prefix + source.filename().string());
  if (!IsEntryPath(destination)) {
    Refuse(__LINE__, "import", source, "its destination " + destination.string() + " " + k_outside);
    return;
  }
  std::error_code error;
  // The overload with an error code answers false for a source that cannot be examined, where the
  // other one would throw.
  if (!std::filesystem::is_regular_file(source, error)) {
    Refuse(__LINE__, "import", source, "it is not a file that can be read");
    return;
  }
  // Counted before the copy, so that the new file gets the next free place; afterwards the count
  // would be one higher.
  const int count = CountEntries(LibraryFolder());
  // An empty reason means that the copy succeeded.
  const std::string reason = LibraryCopy::CopyChecked(source, k_asGiven, destination, k_programData);
  if (!reason.empty()) {
    Refuse(__LINE__, "import", source, reason);
    return;
  }
  m_files.push_back(destination);
  m_indices[destination] = count;
  SaveIndex();
}

// Leaves the lists and the index alone, so nothing is saved. A folder can be exported as well as a
// file.
void NarrationLibrary::ExportNarration(const VF::Path& path, const VF::Path& destination) {
  if (!IsEntryPath(path)) {
    Refuse(__LINE__, "export", path, k_notInside);
    return;
  }
  if (!VF::FileSystem::IsFile(path, k_programData) && !VF::FileSystem::IsDirectory(path, k_programData)) {
    Refuse(__LINE__, "export", path, "it is not in the library folder");
    return;
  }
  const std::string reason = LibraryCopy::CopyChecked(path, k_programData, destination, k_asGiven);
  if (!reason.empty()) Refuse(__LINE__, "export", path, reason);
}

void NarrationLibrary::CreateFolder(const VF::Path& folder) {
  // The parent of the library folder, so that the relative path starts with "narration" as library
  // paths must.
  const VF::Path base = Absolute(LibraryFolder()).parent_path();
  VF::Path normal = folder.lexically_normal();
  // A trailing separator survives normalising and leaves an empty file name: ".../narration/new/"
  // is cut to ".../narration/new", which gives "narration/new" below.
  if (!normal.has_filename()) normal = normal.parent_path();
  const VF::Path relative = normal.lexically_relative(base);
  // A folder elsewhere gives a relative path that is empty or starts with "..", and IsEntryPath
  // refuses both.
  if (!folder.is_absolute() || !IsEntryPath(relative)) {
    Refuse(__LINE__, "create the folder", folder,
           "it does not lie below the library folder " + Absolute(LibraryFolder()).string());
    return;
  }
  // Counted in the folder's own parent and before it is created, so it is the next free place
  // there.
  const int count = CountEntries(relative.parent_path());
  try {
    VF::FileSystem::MkDir(normal);
  } catch (const std::exception& error) {
    Refuse(__LINE__, "create the folder", folder, error.what());
    return;
  }
  m_indices[relative] = count;
  m_folders.push_back(relative);
  SaveIndex();
}

// Takes an entry out of memory only. It must run while the entry is still on the disk, since the
// siblings, the kind and the contents of a folder are all read from there. Saving is left to the
// caller.
void NarrationLibrary::Unregister(const VF::Path& path) {
  const VF::Path parent = path.parent_path();
  const std::string name = path.filename().string();
  const std::vector<std::string> siblings = ListNames(parent);
  const auto found = m_indices.find(path);
  const int place = found != m_indices.end() ? found->second : 0;
  if (found != m_indices.end()) m_indices.erase(found);
  for (const std::string& sibling : siblings) {
    if (sibling == name) continue;
    int& index = m_indices[parent / sibling];
    // Closes the gap: when place 1 of 0 to 3 goes, 2 and 3 become 1 and 2. A sibling without a
    // place is entered with 0 by the lookup above.
    if (index > place) --index;
  }
  if (VF::FileSystem::IsDirectory(path, k_programData)) {
    m_folders.erase(std::remove(m_folders.begin(), m_folders.end(), path), m_folders.end());
    // Whatever lies below a folder goes with it, or the index would keep paths that no longer
    // exist.
    PathList folders, files;
    CollectEntries(path, folders, files);
    for (const VF::Path& below : folders) {
      EraseFirst(m_folders, below);
      m_indices.erase(below);
    }
    for (const VF::Path& below : files) {
      EraseFirst(m_files, below);
      m_indices.erase(below);
    }
  } else {
    EraseFirst(m_files, path);
  }
}

bool NarrationLibrary::RemoveFile(const VF::Path& path) {
  if (!IsEntryPath(path)) {
    Refuse(__LINE__, "remove", path, k_notInside);
    return false;
  }
  // An entry without a place is not deleted: the answer is false and the disk is left alone.
  if (m_indices.count(path) == 0) return false;
  // Before the deletion, because Unregister still has to look at the entry on the disk.
  Unregister(path);
  VF::FileSystem::Delete(path, k_programData);
  SaveIndex();
  return true;
}

void NarrationLibrary::RenameFile(const VF::Path& oldPath, const VF::Path& newPath) {
  if (!IsEntryPath(oldPath) || !IsEntryPath(newPath)) {
    Refuse(__LINE__, "rename", oldPath, "it or its new path " + newPath.string() + " " + k_outside);
    return;
  }
  if (VF::FileSystem::IsFile(newPath, k_programData) || VF::FileSystem::IsDirectory(newPath, k_programData) ||
      Contains(m_files, newPath) || Contains(m_folders, newPath)) {
    Refuse(__LINE__, "rename", oldPath, "the rename would replace " + newPath.string());
    return;
  }
  const bool isFolder = VF::FileSystem::IsDirectory(oldPath, k_programData);
  PathList folders, files;
  // Collected under the old path now; after the rename there is nothing left there to walk.
  if (isFolder) CollectEntries(oldPath, folders, files);
  // The disk first: an entry whose rename failed keeps its old path.
  if (!VF::FileSystem::Rename(oldPath, newPath, k_programData)) {
    Refuse(__LINE__, "rename", oldPath, "the disk refused to rename it to " + newPath.string());
    return;
  }
  // Carries a place over to the new path unchanged and tells whether there was one. The number is
  // copied before the erase, which invalidates `found`.
  auto moveIndex = [this](const VF::Path& from, const VF::Path& to) {
    const auto found = m_indices.find(from);
    if (found == m_indices.end()) return false;
    const int index = found->second;
    m_indices.erase(found);
    m_indices[to] = index;
    return true;
  };
  if (isFolder) {
    const std::string oldText = oldPath.string();
    // Swaps the front of the path: with "narration/a" renamed to "narration/b",
    // "narration/a/x.vxn" keeps its tail "/x.vxn" and becomes "narration/b/x.vxn".
    auto moved = [&](const VF::Path& below) { return VF::Path(newPath.string() + below.string().substr(oldText.size())); };
    for (const VF::Path& folder : folders) {
      const VF::Path target = moved(folder);
      moveIndex(folder, target);
      if (EraseFirst(m_folders, folder)) m_folders.push_back(target);
    }
    for (const VF::Path& file : files) {
      const VF::Path target = moved(file);
      moveIndex(file, target);
      EraseFirst(m_files, file);
      m_files.push_back(target);
    }
    // A folder without a place takes the place every unknown path has.
    if (!moveIndex(oldPath, newPath)) m_indices[newPath] = 0;
    EraseFirst(m_folders, oldPath);
    m_folders.push_back(newPath);
  } else {
    EraseFirst(m_files, oldPath);
    m_files.push_back(newPath);
    moveIndex(oldPath, newPath);
  }
  SaveIndex();
}

// The second half of a move: RenameFile has already moved the entry on the disk, in the lists and
// in the map, and this settles the places in both folders. That is why the new path must have a
// place already.
void NarrationLibrary::MoveFilePath(const VF::Path& oldPath, const VF::Path& newPath, int newIndex) {
  if (!IsEntryPath(oldPath) || !IsEntryPath(newPath)) {
    Refuse(__LINE__, "move", oldPath, "it or its new path " + newPath.string() + " " + k_outside);
    return;
  }
  const auto found = m_indices.find(newPath);
  if (found == m_indices.end()) {
    Refuse(__LINE__, "move", oldPath,
           "its new path " + newPath.string() + " has no place in the library yet (it is renamed there first)");
    return;
  }
  // RenameFile carried the number over, so this is still the place the entry had in its old
  // folder.
  const int oldIndex = found->second;
  const VF::Path oldParent = oldPath.parent_path();
  const std::string oldName = oldPath.filename().string();
  for (const std::string& sibling : ListNames(oldParent)) {
    if (sibling == oldName) continue;
    int& index = m_indices[oldParent / sibling];
    // Closes the gap in the old folder: with place 1 gone, 2 and 3 become 1 and 2.
    if (index > oldIndex) --index;
  }
  const VF::Path newParent = newPath.parent_path();
  for (const std::string& sibling : ListNames(newParent)) {
    const auto place = m_indices.find(newParent / sibling);
    if (place == m_indices.end() || place->first == newPath) continue;
    // Makes room in the new folder: for newIndex 1 the entries at 1 and 2 move to 2 and 3.
    // Siblings without a place are passed over here and not entered.
    if (place->second >= newIndex) ++place->second;
  }
  m_indices[newPath] = newIndex;
  SaveIndex();
}

// `oldIndex` is taken from the caller and not compared with the map, whose value is overwritten.
// When both are equal nothing is stored or saved.
void NarrationLibrary::UpdateIndex(int newIndex, int oldIndex, const VF::Path& path) {
  if (newIndex == oldIndex) return;
  if (!IsEntryPath(path)) {
    Refuse(__LINE__, "reorder", path, k_notInside);
    return;
  }
  m_indices[path] = newIndex;
  const VF::Path parent = path.parent_path();
  for (const std::string& sibling : ListNames(parent)) {
    const VF::Path entry = parent / sibling;
    if (entry == path) continue;
    int& index = m_indices[entry];
    // Towards the front: from 3 to 1, the siblings at 1 and 2 move up to 2 and 3. The old place
    // itself is left out of the range, as the moved entry held it.
    if (newIndex <= index && index < oldIndex) {
      ++index;
    } else if (oldIndex < index && index <= newIndex) {
      // Towards the end: from 1 to 3, the siblings at 2 and 3 move down to 1 and 2.
      --index;
    }
  }
  SaveIndex();
}
