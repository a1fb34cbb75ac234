#include "datalibraries/presentationlibrary.h"

#include <json/value.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <utility>

#include "datalibraries/librarycopy.h"
#include "datalibraries/libraryfile.h"
#include "datalibraries/libraryjson.h"
#include "datalibraries/librarypaths.h"
#include "datalibraries/presentationlibrary_internal.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace PresentationLibraryInternal {

const char* const k_sourceName = "datalibraries\\presentationlibrary";
const char* const k_folderName = "presentation";

void Trailer(int line) { PrintFunc("File:%s\nline:%d\n", k_sourceName, line); }

void Refuse(int line, const char* operation, const std::string& subject, const std::string& reason) {
  Print(2, "The presentation library does not %s %s: %s", operation, subject.c_str(), reason.c_str());
  Trailer(line);
}

VF::Path Absolute(const VF::Path& libraryPath) { return VF::FileSystem::GetAbsolutePath(libraryPath, k_programData); }

bool IsFolder(const VF::Path& folder) {
  return LibraryPaths::IsInsideLibraryFolder(VF::Path(k_folderName) / folder, k_folderName);
}

bool IsFolderOrTop(const VF::Path& folder) { return folder.empty() || IsFolder(folder); }

bool IsLibraryPath(const VF::Path& path) { return LibraryPaths::IsInsideLibraryFolder(path, k_folderName); }

bool LiesIn(const VF::Path& path, const VF::Path& folder) {
  const std::string text = path.string();
  const std::string prefix = folder.string();
  return text.starts_with(prefix) &&
         (text.size() == prefix.size() || text[prefix.size()] == '/' || text[prefix.size()] == '\\');
}

}  // namespace PresentationLibraryInternal

using namespace PresentationLibraryInternal;

namespace {

const char* const k_indexName = "presentationLibrary.json";
const char* const k_version = "2.0";
const std::string k_notFolder = "it is not a folder inside the library folder \"presentation\"";

// The version text as a number; false for text that is not one whole
// number (the index is then not one of this library's).
bool ParseVersion(const std::string& text, float& version) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
  try {
    std::size_t used = 0;
    version = std::stof(text, &used);
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

VF::Path PathFromIndex(std::string text) {
  // An index copied from Windows joins its components with "\".
  std::replace(text.begin(), text.end(), '\\', '/');
  return VF::Path(text);
}

struct IndexState {
  std::vector<PresentationLibrary::PresentationEntry> entries;
  std::vector<VF::Path> folders;
};

bool ParseIndex(const std::string& text, IndexState& state, std::string& problem) {
  Json::Value root;
  if (!LibraryJson::Parse(text, root, problem)) return false;
  if (!root.isObject()) {
    problem = "the root: not an object";
    return false;
  }
  LibraryJson::MemberReader reader;
  std::string versionText;
  float version = 0.0f;
  if (!reader.ReadString(root, "Version", versionText) && reader.Ok()) reader.Fail("Version", "present");
  if (reader.Ok() && !ParseVersion(versionText, version)) reader.Fail("Version", "a number");
  const bool withFolders = version > 1.0f;

  const Json::Value& presentations = root["Presentations"];
  reader.Enter("Presentations");
  if (reader.Ok() && !presentations.isNull() && !presentations.isArray()) reader.FailHere("an array");
  for (Json::ArrayIndex position = 0; reader.Ok() && presentations.isArray() && position < presentations.size();
       ++position) {
    const Json::Value& object = presentations[position];
    reader.Enter(std::to_string(position));
    if (!object.isObject()) {
      reader.FailHere("an object");
    } else {
      PresentationLibrary::PresentationEntry entry;
      reader.ReadString(object, "FileName", entry.fileName);
      reader.ReadString(object, "Thumbnail", entry.thumbnailString);
      std::string parent;
      if (withFolders) reader.ReadString(object, "ParentPath", parent);
      entry.parentPath = PathFromIndex(parent);
      if (reader.Ok() && !LibraryPaths::IsPlainName(entry.fileName)) reader.Fail("FileName", "a plain file name");
      if (reader.Ok() && !IsFolderOrTop(entry.parentPath))
        reader.Fail("ParentPath", "a folder inside the library folder \"presentation\"");
      if (reader.Ok()) state.entries.push_back(std::move(entry));
    }
    reader.Leave();
  }
  reader.Leave();

  const Json::Value& folders = root["Folders"];
  reader.Enter("Folders");
  if (withFolders && reader.Ok() && !folders.isNull() && !folders.isArray()) reader.FailHere("an array");
  for (Json::ArrayIndex position = 0; withFolders && reader.Ok() && folders.isArray() && position < folders.size();
       ++position) {
    std::string folder;
    if (!reader.AsString(folders[position], std::to_string(position), folder)) break;
    const VF::Path path = PathFromIndex(folder);
    if (!IsFolder(path)) {
      reader.Fail(std::to_string(position), "a folder inside the library folder \"presentation\"");
      break;
    }
    state.folders.push_back(path);
  }
  reader.Leave();
  problem = reader.Problem();
  return reader.Ok();
}

}  // namespace

PresentationLibrary::PresentationLibrary()
    : m_file(std::make_unique<LibraryFile>(VF::FileSystem::GetAbsolutePath(k_indexName, k_programData),
                                           "presentation library")) {}

PresentationLibrary::~PresentationLibrary() = default;

void PresentationLibrary::ReloadLibrary() {
  m_entries.clear();
  if (!VF::FileSystem::IsFile(k_indexName, k_programData)) {
    // A first start: the presentations at the top level of the folder.
    Json::Value root(Json::objectValue);
    root["Presentations"] = Json::Value(Json::nullValue);
    root["Version"] = k_version;
    std::vector<std::string> names;
    VF::FileSystem::GetFileList(Absolute(VF::Path(k_folderName)).string() + "/*", names);
    for (const std::string& name : names) {
      const VF::Path path = VF::Path(k_folderName) / name;
      // A folder is not a presentation; its content is not searched.
      if (VF::FileSystem::IsDirectory(path, k_programData)) continue;
      Json::Value object(Json::objectValue);
      object["FileName"] = name;
      const std::string thumbnail = CachedThumbnailOf(GetThumbnailImage(path));
      if (!thumbnail.empty()) object["Thumbnail"] = thumbnail;
      root["Presentations"].append(std::move(object));
    }
    // What was found damaged is gone: there is nothing left to protect.
    if (m_file->IsDamaged()) m_file->MarkLoaded();
    m_file->Write(LibraryJson::Write(root));
  }
  std::string bytes, problem;
  const LibraryFile::ReadResult read = m_file->Read(bytes, problem);
  // Writing it failed (already reported): nothing to load.
  if (read == LibraryFile::ReadResult::Missing) return;
  IndexState state;
  if (read == LibraryFile::ReadResult::Damaged || !ParseIndex(bytes, state, problem)) {
    m_file->MarkDamaged(problem);
    return;
  }
  m_file->MarkLoaded();
  m_entries = std::move(state.entries);
  m_folders = std::move(state.folders);
}

std::string PresentationLibrary::BuildIndex() const {
  Json::Value root(Json::objectValue);
  Json::Value& folders = root["Folders"] = Json::Value(Json::arrayValue);
  for (const VF::Path& folder : m_folders) folders.append(folder.string());
  Json::Value& presentations = root["Presentations"] = Json::Value(Json::arrayValue);
  for (const PresentationEntry& entry : m_entries) {
    Json::Value object(Json::objectValue);
    object["FileName"] = entry.fileName;
    object["Thumbnail"] = entry.thumbnailString;
    object["ParentPath"] = entry.parentPath.string();
    presentations.append(std::move(object));
  }
  root["Version"] = k_version;
  return LibraryJson::Write(root);
}

void PresentationLibrary::SaveLibrary() { m_file->Write(BuildIndex()); }

bool PresentationLibrary::HasFile(const std::string& fileName) const {
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [&](const PresentationEntry& entry) { return entry.fileName == fileName; });
}

bool PresentationLibrary::HasFolder(const VF::Path& folder) const {
  return folder.empty() || std::find(m_folders.begin(), m_folders.end(), folder) != m_folders.end();
}

VF::Path PresentationLibrary::GetPathFromFilename(const std::string& fileName) const {
  for (const PresentationEntry& entry : m_entries)
    if (entry.fileName == fileName) return VF::Path(k_folderName) / entry.parentPath / fileName;
  return VF::Path();
}

void PresentationLibrary::CreateFolder(const VF::Path& folder) {
  if (!IsFolder(folder)) {
    Refuse(__LINE__, "create the folder", folder.string(), k_notFolder);
    return;
  }
  const VF::Path absolute = Absolute(VF::Path(k_folderName) / folder);
  std::error_code error;
  std::filesystem::create_directories(absolute, error);
  if (!std::filesystem::is_directory(absolute)) {
    Refuse(__LINE__, "create the folder", folder.string(),
           absolute.string() + " cannot be made: " + (error ? error.message() : std::string("a file is in the way")));
    return;
  }
  m_folders.push_back(folder);
  SaveLibrary();
}

void PresentationLibrary::RemoveFolder(const VF::Path& folder) {
  const auto found = std::find(m_folders.begin(), m_folders.end(), folder);
  if (found == m_folders.end()) return;
  if (!IsFolder(folder)) {
    Refuse(__LINE__, "remove the folder", folder.string(), k_notFolder);
    return;
  }
  m_folders.erase(found);
  VF::FileSystem::Delete(VF::Path(k_folderName) / folder, k_programData);
  std::erase_if(m_folders, [&](const VF::Path& listed) { return LiesIn(listed, folder); });
  std::erase_if(m_entries, [&](const PresentationEntry& entry) { return LiesIn(entry.parentPath, folder); });
  SaveLibrary();
}

namespace {

// Every listed folder and entry folder in `from`'s tree moves below `to`.
void MoveTree(std::vector<VF::Path>& folders, std::vector<PresentationLibrary::PresentationEntry>& entries,
              const VF::Path& from, const VF::Path& to) {
  const std::size_t length = from.string().size();
  auto move = [&](VF::Path& path) {
    if (LiesIn(path, from)) path = VF::Path(to.string() + path.string().substr(length));
  };
  for (VF::Path& folder : folders) move(folder);
  for (PresentationLibrary::PresentationEntry& entry : entries) move(entry.parentPath);
}

bool ExistsOnDisk(const VF::Path& libraryPath) {
  return VF::FileSystem::IsFile(libraryPath, k_programData) || VF::FileSystem::IsDirectory(libraryPath, k_programData);
}

}  // namespace

void PresentationLibrary::RenameFolder(const VF::Path& folder, const std::string& newName) {
  if (!IsFolder(folder) || !LibraryPaths::IsPlainName(newName)) {
    Refuse(__LINE__, "rename the folder", folder.string(),
           "it or its new name " + newName + " is not a folder inside the library folder \"presentation\"");
    return;
  }
  const VF::Path renamed = folder.parent_path() / newName;
  const VF::Path from = VF::Path(k_folderName) / folder;
  const VF::Path to = VF::Path(k_folderName) / renamed;
  if (renamed == folder || ExistsOnDisk(to) || HasFolder(renamed)) {
    Refuse(__LINE__, "rename the folder", folder.string(), "the folder " + renamed.string() + " exists");
    return;
  }
  // The files follow their folder, so that they are found under its new
  // name; a folder that is only listed is renamed in the index alone.
  if (VF::FileSystem::IsDirectory(from, k_programData) && !VF::FileSystem::Rename(from, to, k_programData)) {
    Refuse(__LINE__, "rename the folder", folder.string(), "the disk refused to rename it to " + renamed.string());
    return;
  }
  MoveTree(m_folders, m_entries, folder, renamed);
  SaveLibrary();
}

void PresentationLibrary::ChangeFolderLocation(const VF::Path& folder, const VF::Path& newParent) {
  if (std::find(m_folders.begin(), m_folders.end(), folder) == m_folders.end()) return;
  if (!IsFolder(folder) || !IsFolderOrTop(newParent)) {
    Refuse(__LINE__, "move the folder", folder.string(), "it or " + newParent.string() + " " + k_notFolder.substr(3));
    return;
  }
  const VF::Path moved = newParent / folder.filename();
  const VF::Path from = VF::Path(k_folderName) / folder;
  const VF::Path to = VF::Path(k_folderName) / moved;
  std::string reason;
  if (moved == folder) {
    reason = "it is already there";
  } else if (LiesIn(newParent, folder)) {
    reason = "it cannot be moved into its own tree";
  } else if (ExistsOnDisk(to)) {
    reason = "the move would replace " + moved.string();
  }
  if (!reason.empty()) {
    Refuse(__LINE__, "move the folder", folder.string(), reason);
    return;
  }
  if (!HasFolder(newParent)) {
    CreateFolder(newParent);
    if (!HasFolder(newParent)) return;
  }
  if (VF::FileSystem::IsDirectory(from, k_programData) && !VF::FileSystem::Rename(from, to, k_programData)) {
    Refuse(__LINE__, "move the folder", folder.string(), "the disk refused to move it to " + moved.string());
    return;
  }
  MoveTree(m_folders, m_entries, folder, moved);
  SaveLibrary();
}

void PresentationLibrary::ChangeFileLocation(const std::string& fileName, const VF::Path& newParent) {
  const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const PresentationEntry& listed) { return listed.fileName == fileName; });
  if (entry == m_entries.end()) return;
  if (!IsFolderOrTop(newParent)) {
    Refuse(__LINE__, "move", fileName, "its new folder " + newParent.string() + " " + k_notFolder.substr(3));
    return;
  }
  const VF::Path from = VF::Path(k_folderName) / entry->parentPath / fileName;
  const VF::Path to = VF::Path(k_folderName) / newParent / fileName;
  std::string reason;
  if (newParent == entry->parentPath) {
    reason = "it is already there";
  } else if (ExistsOnDisk(to)) {
    reason = "the move would replace " + to.string();
  }
  if (!reason.empty()) {
    Refuse(__LINE__, "move", fileName, reason);
    return;
  }
  const std::size_t position = static_cast<std::size_t>(entry - m_entries.begin());
  if (!HasFolder(newParent)) {
    CreateFolder(newParent);
    if (!HasFolder(newParent)) return;
  }
  if (VF::FileSystem::IsFile(from, k_programData) && !VF::FileSystem::Rename(from, to, k_programData)) {
    Refuse(__LINE__, "move", fileName, "the disk refused to move it to " + to.string());
    return;
  }
  m_entries[position].parentPath = newParent;
  SaveLibrary();
}

void PresentationLibrary::RemoveFile(const VF::Path& libraryPath) {
  if (!IsLibraryPath(libraryPath)) {
    Refuse(__LINE__, "remove", libraryPath.string(), "it does not lie inside the library folder \"presentation\"");
    return;
  }
  const VF::Path name = libraryPath.filename();
  const auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const PresentationEntry& listed) { return VF::Path(listed.fileName) == name; });
  if (entry != m_entries.end()) m_entries.erase(entry);
  VF::FileSystem::Delete(libraryPath, k_programData);
  SaveLibrary();
}

void PresentationLibrary::ExportPresentation(const VF::Path& libraryPath, const VF::Path& destination) {
  if (!IsLibraryPath(libraryPath)) {
    Refuse(__LINE__, "export", libraryPath.string(), "it does not lie inside the library folder \"presentation\"");
    return;
  }
  if (!VF::FileSystem::IsFile(libraryPath, k_programData)) {
    Refuse(__LINE__, "export", libraryPath.string(), "it is not a file of the library");
    return;
  }
  const std::string reason = LibraryCopy::CopyChecked(libraryPath, k_programData, destination, VF::Location::WorkingDir);
  if (!reason.empty()) Refuse(__LINE__, "export", libraryPath.string(), reason);
}
