#include <algorithm>

#include "datalibraries/volumelibrary.h"

namespace {

// A folder path lies in `folder` when it is that folder or inside it (it
// begins with the folder and a backslash); an entry is shown in a folder
// when its display path lies in it.
bool LiesIn(const std::string& path, const std::string& folder) {
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '\\');
}

}  // namespace

void VolumeLibrary::RemoveFolderFromList(const std::string& name, bool synced) {
  std::vector<std::string>& list = List(synced);
  list.erase(std::remove_if(list.begin(), list.end(), [&](const std::string& path) { return LiesIn(path, name); }),
             list.end());
}

void VolumeLibrary::RemoveEntriesShownIn(const std::string& name, bool synced) {
  for (auto entry = m_entries.begin(); entry != m_entries.end();) {
    if (!LiesIn(entry->second.displayPath, name)) {
      ++entry;
    } else if (!synced && entry->second.mandatory) {
      entry->second.displayPath.clear();
      ++entry;
    } else {
      // Its hash record stays: a presentation may still name the project.
      entry = m_entries.erase(entry);
    }
  }
}

void VolumeLibrary::RenameFolder(const std::string& oldName, const std::string& newName, bool synced) {
  auto rename = [&](std::string& path) {
    if (LiesIn(path, oldName)) path = newName + path.substr(oldName.size());
  };
  for (std::string& path : List(synced)) rename(path);
  for (auto& [name, entry] : m_entries) rename(entry.displayPath);
}

void VolumeLibrary::DeleteFolder(const std::string& name, bool deleteContents, bool synced, bool save) {
  Apply([name, deleteContents, synced](VolumeLibrary& library) {
    library.RemoveFolderFromList(name, synced);
    if (deleteContents) library.RemoveEntriesShownIn(name, synced);
  });
  if (save) SaveLibrary();
}

void VolumeLibrary::AddFolder(const std::string& name, bool synced, bool save) {
  // Adding a listed folder moves it to the end and drops its listed
  // subfolders; the entries shown in them stay.
  Apply([name, synced](VolumeLibrary& library) {
    library.RemoveFolderFromList(name, synced);
    library.List(synced).push_back(name);
  });
  AddMandatoryProjects();
  if (save) SaveLibrary();
}

void VolumeLibrary::UpdateFolder(const std::string& oldName, const std::string& newName, bool synced) {
  const std::vector<std::string>& list = List(synced);
  if (std::find(list.begin(), list.end(), newName) != list.end()) return;
  // An unlisted old name appends nothing; its listed subfolders and the
  // entries shown in it are still renamed.
  Apply([oldName, newName, synced](VolumeLibrary& library) { library.RenameFolder(oldName, newName, synced); });
  SaveLibrary();
}

std::vector<std::string> VolumeLibrary::GetFolders(bool synced) const { return synced ? m_syncedFolders : m_folders; }
