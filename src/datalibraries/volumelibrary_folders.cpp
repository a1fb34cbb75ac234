#include <algorithm>

#include "datalibraries/volumelibrary.h"

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

void VolumeLibrary::RemoveFolderFromList(const std::string& name, bool synced) {
  std::vector<std::string>& list = List(synced);
  const std::string inside = name + "\\";
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::string& path) { return path == name || StartsWith(path, inside); }),
             list.end());
}

void VolumeLibrary::RemoveEntriesShownIn(const std::string& name, bool synced) {
  const std::string inside = name + "\\";
  for (auto entry = m_entries.begin(); entry != m_entries.end();) {
    const std::string& shown = entry->second.displayPath;
    if (shown != name && !StartsWith(shown, inside)) {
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
  const std::string inside = oldName + "\\";
  for (std::string& path : List(synced)) {
    if (path == oldName || StartsWith(path, inside)) path = newName + path.substr(oldName.size());
  }
  for (auto& [name, entry] : m_entries) {
    if (entry.displayPath == oldName || StartsWith(entry.displayPath, inside))
      entry.displayPath = newName + entry.displayPath.substr(oldName.size());
  }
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
