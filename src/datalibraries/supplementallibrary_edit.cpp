// The operations that change the supplemental library: adding files (PNG
// slides normalised on the way in), folders and placed files, removing,
// renaming and moving entries, and changing an entry's place.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>

#include "datalibraries/librarycopy.h"
#include "datalibraries/supplementallibrary.h"
#include "datalibraries/supplementallibrary_internal.h"
#include "foundation/voxels/export/saveimage.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/planes/pngreader.h"
#include "misc/logging.h"

using namespace SupplementalInternal;

namespace {

// RenameFile and MoveFilePath cut the first three characters, "it ", and attach the rest to a
// subject of their own, so the text has to keep that opening.
const std::string k_notInside = "it does not lie inside the library folder \"supplemental\"";

// Rows in a raster are padded to a multiple of four bytes. Adding 3 before the integer division
// rounds up: 5 pixels of 3 bytes are 15, (15 + 3) / 4 is 4, and the row takes 16 bytes.
std::size_t RowBytes(int width, int bytesPerVoxel) {
  return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerVoxel) + 3) / 4 * 4;
}

// The PNG writer knows 16-bit grey and grey with alpha but no 16-bit colour
// pictures: those keep their most significant byte, as an 8-bit viewer
// shows them, instead of being written as a grey smear of their first bytes.
Raster WritableSamples(const Raster& picture) {
  const Raster::DataType type = picture.GetDataType();
  // Other sample types go through as they are, so SlideOf can pass in whatever the reader
  // produced.
  if (type != Raster::RGB16 && type != Raster::RGBA16) return picture;
  const int channels = type == Raster::RGB16 ? 3 : 4;
  const glm::ivec3 size = picture.GetSize();
  Raster eight = Raster::ConstructEmpty(type == Raster::RGB16 ? Raster::RGB8 : Raster::RGBA8, size);
  // The two strides are worked out separately because padding does not halve with the sample size:
  // 5 pixels take 30 bytes padded to 32 as RGB16, but 15 padded to 16 as RGB8.
  const std::size_t fromRow = RowBytes(size.x, 2 * channels);
  const std::size_t toRow = RowBytes(size.x, channels);
  const std::size_t samples = static_cast<std::size_t>(size.x) * static_cast<std::size_t>(channels);
  // The slices lie one after the other, so height times depth covers the rows of the whole raster.
  // The padding at the end of a row is not copied.
  for (std::size_t row = 0; row < static_cast<std::size_t>(size.y) * static_cast<std::size_t>(size.z); ++row) {
    const std::uint8_t* from = picture.GetData() + row * fromRow;
    std::uint8_t* to = eight.GetData() + row * toRow;
    for (std::size_t i = 0; i < samples; ++i) {
      std::uint16_t sample = 0;
      // The bytes are copied into a local instead of being read through a 16-bit pointer, which
      // avoids alignment and aliasing trouble. The sample is taken in the machine's own byte
      // order.
      std::memcpy(&sample, from + 2 * i, sizeof sample);
      // The shift keeps the upper byte: 0xABCD becomes 0xAB.
      to[i] = static_cast<std::uint8_t>(sample >> 8);
    }
  }
  return eight;
}

// The slide stored for a PNG source: upright as the source (the reader
// gives the top row first, the writer expects the bottom row first), at
// most k_maxSlideExtent on its longer side. Empty, with `problem` set, when
// the source does not decode.
Raster SlideOf(const VF::Path& source, std::string& problem) {
  PNGReader reader;
  reader.OpenFiles({source.string()});
  const glm::ivec3 size = reader.GetSize();
  if (size.x <= 0 || size.y <= 0) {
    problem = "it does not decode as a PNG image";
    return Raster();
  }
  Raster picture = reader.ReadBlock(glm::ivec3(0, 0, 0), glm::ivec3(size.x, size.y, 1), 0);
  if (!picture.Valid()) {
    problem = "it does not decode as a PNG image";
    return Raster();
  }
  picture = picture.MirrorY();
  const int limit = SupplementalLibrary::k_maxSlideExtent;
  if (size.x > limit || size.y > limit) {
    // Dividing by the longer side gives one factor for both directions, which keeps the
    // proportions. With a limit of 1000, a picture of 4000 x 2 gets the factor 0.25; its height
    // would be cut to 0 and is raised to 1.
    const float scale = static_cast<float>(limit) / static_cast<float>(std::max(size.x, size.y));
    // A sliver keeps one pixel across rather than vanishing.
    const int width = std::max(1, static_cast<int>(static_cast<float>(size.x) * scale));
    const int height = std::max(1, static_cast<int>(static_cast<float>(size.y) * scale));
    picture = picture.Resize(glm::ivec3(width, height, 1), true);
  }
  // The reduction to 8 bits comes last, so mirroring and resizing still work on the full samples.
  return WritableSamples(picture);
}

}  // namespace

// Runs its checks before anything is written, then stores the file, and registers it only once the
// store has succeeded, so a refusal leaves the lists and indices as they were. The prefix is put
// straight in front of the file name and must bring its own separator: "talks/" with "a.png" gives
// supplemental/talks/a.png, while "talks" would give supplemental/talksa.png.
void SupplementalLibrary::AddFile(const VF::Path& source, const std::string& prefix) {
  const VF::Path entry = LibraryFolder() / (prefix + source.filename().string());
  if (!IsEntryPath(entry) || source.filename().empty()) {
    Refuse(__LINE__, "add", source, "its place " + entry.string() + " does not lie inside the library folder");
    return;
  }
  // With an error code the query answers false for a path it cannot look at, instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(source, error)) {
    Refuse(__LINE__, "add", source, "it is not a file that can be read");
    return;
  }
  // A prefix names an existing sub-folder; a missing one would appear on
  // disk without a place in the library.
  if (!VF::FileSystem::IsDirectory(entry.parent_path(), k_programData) && entry.parent_path() != LibraryFolder()) {
    Refuse(__LINE__, "add", source, "its folder " + entry.parent_path().string() + " is not in the library");
    return;
  }
  if (VF::FileSystem::IsDirectory(entry, k_programData)) {
    Refuse(__LINE__, "add", source, "a folder " + entry.string() + " stands in its place");
    return;
  }
  const SupplementalFileFormat format = GetFileFormat(source);
  // Taken before the file is written, so the new file is not counted. Places start at 0: with
  // three entries at the top, a new one there gets place 3, behind the others.
  const int count = CountEntries(LibraryFolder());
  if (format == PNG) {
    std::string problem;
    // The slide is decoded completely before the destination is touched, so a source that does not
    // decode leaves nothing in the library.
    const Raster slide = SlideOf(source, problem);
    if (!slide.Valid()) {
      Refuse(__LINE__, "add", source, problem);
      return;
    }
    std::string failure;
    // The write has to be synchronous: the callback fills a local variable by reference, and that
    // variable is tested right after the call. An empty reason means success.
    WritePngFile(slide, entry.string(), k_programData, /*async=*/false,
                 [&failure](const std::string& path, const std::string& reason) {
                   if (!reason.empty()) failure = "the slide could not be written to " + path + ": " + reason;
                 });
    if (!failure.empty()) {
      Refuse(__LINE__, "add", source, failure);
      return;
    }
  } else {
    const std::string reason = LibraryCopy::CopyChecked(source, k_asGiven, entry, k_programData);
    if (!reason.empty()) {
      Refuse(__LINE__, "add", source, reason);
      return;
    }
  }
  RegisterFile(entry);
  m_indices[entry] = count;
  SaveAndRefresh();
}

// Takes an absolute path, unlike the other operations, which take entry paths that begin with the
// library folder's name. The entry path is found by making the folder relative to the parent of
// the library folder: /data/supplemental/talks seen from /data is supplemental/talks.
void SupplementalLibrary::AddFolder(const VF::Path& folder) {
  const VF::Path base = Absolute(LibraryFolder()).parent_path();
  VF::Path normal = folder.lexically_normal();
  // A path with a trailing separator has an empty file name; its parent is the same folder without
  // the separator. Otherwise "talks/" and "talks" would become different keys in m_indices.
  if (!normal.has_filename()) normal = normal.parent_path();
  const VF::Path entry = normal.lexically_relative(base);
  if (!folder.is_absolute() || !IsEntryPath(entry)) {
    Refuse(__LINE__, "create the folder", folder,
           "it does not lie below the library folder " + Absolute(LibraryFolder()).string());
    return;
  }
  if (ExistsOnDisk(entry)) {
    Refuse(__LINE__, "create the folder", folder, "it exists already");
    return;
  }
  // Counted in the folder that will hold the new one, before it is created, so the count is the
  // first place after the existing entries.
  const int count = CountEntries(entry.parent_path());
  std::string failure = "the disk did not create it";
  try {
    VF::FileSystem::MkDir(normal);
  } catch (const std::exception& error) {
    failure += std::string(": ") + error.what();
  }
  // The disk decides whether the creation worked, not the absence of an exception. What an
  // exception said only adds detail to the refusal.
  if (!VF::FileSystem::IsDirectory(entry, k_programData)) {
    Refuse(__LINE__, "create the folder", folder, failure);
    return;
  }
  m_indices[entry] = count;
  m_folders.push_back(entry);
  SaveIndex();
}

// Registers a file that already lies in the library folder; nothing is copied or converted.
void SupplementalLibrary::AddPath(const VF::Path& path) {
  if (!IsEntryPath(path)) {
    Refuse(__LINE__, "register", path, k_notInside);
    return;
  }
  if (!VF::FileSystem::IsFile(path, k_programData)) {
    Refuse(__LINE__, "register", path, "it is not a file in the library folder");
    return;
  }
  RegisterFile(path);
  // The file is on disk already and part of the count, hence the subtraction: as the fourth entry
  // at the top it gets place 3.
  m_indices[path] = CountEntries(LibraryFolder()) - 1;
  SaveAndRefresh();
}

// Appends to both lists without clearing them. A folder comes before the folders inside it, and
// the starting folder itself is not reported, so callers treat that one separately.
void SupplementalLibrary::CollectEntries(const VF::Path& folder, PathList& folders, PathList& files) const {
  WalkFolder(folder, [&](const VF::Path& entry, bool isFolder, int) { (isFolder ? folders : files).push_back(entry); });
}

// Closes the gap among the siblings, drops the entry and whatever lies below it from the lists and
// indices, and deletes from the disk last, because both the sibling listing and the folder walk
// read the disk.
void SupplementalLibrary::RemoveFile(const VF::Path& path) {
  if (!IsEntryPath(path)) {
    Refuse(__LINE__, "remove", path, k_notInside);
    return;
  }
  const auto found = m_indices.find(path);
  if (found == m_indices.end()) {
    Refuse(__LINE__, "remove", path, "it is not registered in the library");
    return;
  }
  const VF::Path parent = path.parent_path();
  const std::string name = path.filename().string();
  const std::vector<std::string> siblings = ListNames(parent);
  // Copied out because erasing the element invalidates the iterator.
  const int place = found->second;
  m_indices.erase(found);
  for (const std::string& sibling : siblings) {
    if (sibling == name) continue;
    // A sibling without a stored place gets one here, with the value 0.
    int& index = m_indices[parent / sibling];
    // Removing place 1 from 0, 1, 2, 3 turns 2 and 3 into 1 and 2, so the places stay without a
    // gap.
    if (index > place) --index;
  }
  if (VF::FileSystem::IsDirectory(path, k_programData)) {
    EraseAll(m_folders, path);
    PathList folders, files;
    CollectEntries(path, folders, files);
    for (const VF::Path& below : folders) {
      EraseAll(m_folders, below);
      m_indices.erase(below);
    }
    for (const VF::Path& below : files) {
      EraseAll(m_files[GetFileFormat(below)], below);
      EraseAll(m_activeFiles, below);
      m_indices.erase(below);
    }
  } else {
    EraseAll(m_files[GetFileFormat(path)], path);
    // The directory test also fails for an entry that has vanished from the disk, so a registered
    // folder may arrive in this branch.
    EraseAll(m_folders, path);
    EraseAll(m_activeFiles, path);
  }
  VF::FileSystem::Delete(path, k_programData);
  SaveAndRefresh();
}

// Carries the entry's place over to the new path and leaves the siblings' places alone.
// MoveFilePath relies on that: it finds the old place under the new path.
void SupplementalLibrary::RenameFile(const VF::Path& oldPath, const VF::Path& newPath) {
  if (!IsEntryPath(oldPath) || !IsEntryPath(newPath)) {
    Refuse(__LINE__, "rename", oldPath, "it or its new path " + newPath.string() + " " + k_notInside.substr(3));
    return;
  }
  if (m_indices.count(oldPath) == 0) {
    Refuse(__LINE__, "rename", oldPath, "it is not registered in the library");
    return;
  }
  // Both are asked because an entry can be registered without being on disk, or lie on disk
  // without being registered.
  if (ExistsOnDisk(newPath) || m_indices.count(newPath) != 0) {
    Refuse(__LINE__, "rename", oldPath, "the rename would replace " + newPath.string());
    return;
  }
  const bool isFolder = VF::FileSystem::IsDirectory(oldPath, k_programData);
  // Collected while the folder still has its old name; after the rename the old path can no longer
  // be walked.
  PathList folders, files;
  if (isFolder) CollectEntries(oldPath, folders, files);
  // The disk first: an entry whose rename failed keeps its old path.
  if (!VF::FileSystem::Rename(oldPath, newPath, k_programData)) {
    Refuse(__LINE__, "rename", oldPath, "the disk refused to rename it to " + newPath.string());
    return;
  }
  // An entry without a place stays without one. The index is read before the erase, which
  // invalidates the iterator.
  auto moveIndex = [this](const VF::Path& from, const VF::Path& to) {
    const auto found = m_indices.find(from);
    if (found == m_indices.end()) return;
    const int index = found->second;
    m_indices.erase(found);
    m_indices[to] = index;
  };
  if (isFolder) {
    const std::string oldText = oldPath.string();
    auto moved = [&](const VF::Path& below) {
      // Swaps the leading part only: renaming supplemental/a to supplemental/b keeps the rest
      // "/x.png" and gives supplemental/b/x.png.
      return VF::Path(newPath.string() + below.string().substr(oldText.size()));
    };
    for (const VF::Path& folder : folders) {
      const VF::Path target = moved(folder);
      moveIndex(folder, target);
      EraseAll(m_folders, folder);
      m_folders.push_back(target);
    }
    for (const VF::Path& file : files) {
      const VF::Path target = moved(file);
      moveIndex(file, target);
      PathList& list = m_files[GetFileFormat(file)];
      EraseAll(list, file);
      list.push_back(target);
    }
    moveIndex(oldPath, newPath);
    EraseAll(m_folders, oldPath);
    m_folders.push_back(newPath);
  } else {
    // The list is the old name's format: a rename never moves an entry
    // between the format lists.
    PathList& list = m_files[GetFileFormat(oldPath)];
    EraseAll(list, oldPath);
    list.push_back(newPath);
    moveIndex(oldPath, newPath);
  }
  SaveAndRefresh();
}

// Second half of a move, called after RenameFile has brought the entry to newPath. The first loop
// closes the gap in the old folder and the second opens one in the new folder. When both are the
// same folder, newIndex therefore counts with the entry taken out: moving a from a, b, c to place
// 2 first makes b 0 and c 1.
void SupplementalLibrary::MoveFilePath(const VF::Path& oldPath, const VF::Path& newPath, int newIndex) {
  if (!IsEntryPath(oldPath) || !IsEntryPath(newPath)) {
    Refuse(__LINE__, "move", oldPath, "it or its new path " + newPath.string() + " " + k_notInside.substr(3));
    return;
  }
  const auto found = m_indices.find(newPath);
  if (found == m_indices.end()) {
    Refuse(__LINE__, "move", oldPath,
           "its new path " + newPath.string() + " is not registered in the library (it is renamed there first)");
    return;
  }
  const int oldIndex = found->second;
  const VF::Path oldParent = oldPath.parent_path();
  const std::string oldName = oldPath.filename().string();
  for (const std::string& sibling : ListNames(oldParent)) {
    if (sibling == oldName) continue;
    int& index = m_indices[oldParent / sibling];
    // Within one folder the renamed entry can turn up here too; its place equals oldIndex, so it
    // is not shifted.
    if (index > oldIndex) --index;
  }
  const VF::Path newParent = newPath.parent_path();
  for (const std::string& sibling : ListNames(newParent)) {
    const VF::Path entry = newParent / sibling;
    if (entry == newPath) continue;
    int& index = m_indices[entry];
    // With places 0 and 1 taken and newIndex 1, the entry at 1 moves to 2 and leaves 1 free.
    if (index >= newIndex) ++index;
  }
  m_indices[newPath] = newIndex;
  SaveAndRefresh();
}

// Moves an entry within its own folder. The caller supplies oldIndex, which has to be the entry's
// present place, since it decides which siblings shift.
void SupplementalLibrary::UpdateIndex(int newIndex, int oldIndex, const VF::Path& path) {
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
    // Moving from 3 to 1 pushes the entries at 1 and 2 up to 2 and 3; moving from 1 to 3 pulls
    // those at 2 and 3 down to 1 and 2. Entries outside that range keep their places.
    if (oldIndex > index && index >= newIndex) {
      ++index;
    } else if (oldIndex < index && index <= newIndex) {
      --index;
    }
  }
  SaveAndRefresh();
}
