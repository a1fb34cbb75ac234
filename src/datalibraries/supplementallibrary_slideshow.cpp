// Slide-show archives: a library folder written as one stored ZIP with an
// "indices.json" that carries every entry's place, and such an archive
// unpacked into a new library folder.
#include <json/value.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "datalibraries/librarycopy.h"
#include "datalibraries/libraryjson.h"
#include "datalibraries/librarypaths.h"
#include "datalibraries/supplementallibrary.h"
#include "datalibraries/supplementallibrary_internal.h"
#include "misc/logging.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vffilesystem/zipreader.h"
#include "vfframework/vffilesystem/zipwriter.h"

using namespace SupplementalInternal;

namespace {

// An archive index is a list of names and places; anything larger is not
// one.
constexpr std::uintmax_t k_maxArchiveIndexBytes = 64ull << 20;

// The entry must lie below the folder. The extra character is the separator:
// supplemental/talks/a.png in supplemental/talks gives "a.png".
std::string RelativeText(const VF::Path& entry, const VF::Path& folder) {
  return entry.string().substr(folder.string().size() + 1);
}

// The path of an archive index element below the new folder, or empty when
// it would name something outside it.
VF::Path InnerPath(std::string text) {
  // An archive made on Windows joins its components with "\".
  std::replace(text.begin(), text.end(), '\\', '/');
  const VF::Path path(text);
  // On Windows "C:x" and "\x" do not count as absolute although they leave the folder, so the root
  // name and root directory are asked for separately.
  if (text.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) return VF::Path();
  // Refuses paths with a detour, such as "a/../b" or "a/./b", rather than tidying them up.
  if (path.lexically_normal() != path) return VF::Path();
  // Still needed after the comparison above: "../x" is already in normal form and passes it. A
  // trailing separator, as in "talks/", shows up as an empty last part and is refused too.
  for (const VF::Path& part : path)
    if (part == ".." || part == "." || part.empty()) return VF::Path();
  return path;
}

}  // namespace

// A folder becomes one archive with the extension appended to the destination, while a single file
// is copied to exactly the destination given. The archive is built under a temporary name and
// renamed at the end.
void SupplementalLibrary::ExportSlideShow(const VF::Path& folder, const VF::Path& destination) {
  if (!IsEntryPath(folder)) {
    Refuse(__LINE__, "export", folder, "it does not lie inside the library folder \"supplemental\"");
    return;
  }
  if (!VF::FileSystem::IsDirectory(folder, k_programData)) {
    if (!VF::FileSystem::IsFile(folder, k_programData)) {
      Refuse(__LINE__, "export", folder, "it is not in the library folder");
      return;
    }
    // A single file leaves as itself.
    const std::string reason = LibraryCopy::CopyChecked(folder, k_programData, destination, k_asGiven);
    if (!reason.empty()) Refuse(__LINE__, "export", folder, reason);
    return;
  }
  // The archive's own index travels under this name at the top.
  if (ExistsOnDisk(folder / k_archiveIndexName)) {
    Refuse(__LINE__, "export", folder,
           std::string("it holds a file \"") + k_archiveIndexName + "\", the name of the archive's index");
    return;
  }
  PathList folders, files;
  CollectEntries(folder, folders, files);

  Json::Value index;
  for (const PathList* list : {&files, &folders}) {
    for (const VF::Path& entry : *list) {
      Json::Value element(Json::objectValue);
      // An entry without a stored place is exported with 0, and the lookup adds that 0 to
      // m_indices.
      element["index"] = m_indices[entry];
      // Paths are relative to the exported folder, so ImportSlideShow can put them under a folder
      // of another name.
      element["path"] = RelativeText(entry, folder);
      index.append(std::move(element));
    }
  }
  const std::string indexText = LibraryJson::Write(index);

  // Written beside the destination first: a failed export leaves no
  // archive, and an earlier archive of that name whole.
  const VF::Path archive(destination.string() + k_archiveExtension);
  const VF::Path partial(archive.string() + ".tmp");
  bool failed = false;
  {
    // The handle and the writer live in an inner scope, so both are destroyed before the file is
    // renamed or removed; Windows can refuse either while a file is open. The writer is declared
    // second and therefore goes first, while its handle still exists.
    VF::FileHandle zipfile = VF::FileSystem::OpenFile(partial, VF::IFile::FILE_WRITE, k_asGiven);
    VXASSERT(zipfile.Valid(), "Can not create zip file!");
    if (!zipfile.Valid()) {
      Refuse(__LINE__, "export", folder, "the archive " + archive.string() + " cannot be created");
      std::error_code error;
      std::filesystem::remove(partial, error);
      return;
    }
    VF::ZipWriter writer(zipfile, "");
    // The trailing slash marks a folder in a ZIP. Folders get entries of their own so that empty
    // ones survive the trip.
    for (const VF::Path& entry : folders) writer.AddDirectory((RelativeText(entry, folder) + "/").c_str());
    for (const VF::Path& entry : files) {
      VF::FileHandle file = VF::FileSystem::OpenFile(entry, VF::IFile::FILE_READ, k_programData);
      VXASSERT(file.Valid(), "Can not create zip file!.");
      if (!file.Valid()) {
        Refuse(__LINE__, "export", folder, "its file " + entry.string() + " cannot be read");
        // Leaves the loop but not the scope: the archive is still finished, and the flag makes
        // sure that it is removed afterwards.
        failed = true;
        break;
      }
      writer.AddFile(RelativeText(entry, folder), file, 0);
    }
    // The index is handed over from memory, so no index file is ever written into the library
    // folder during an export.
    VF::FileHandle indexFile(std::make_shared<VF::MemoryFileAppenable>(), VF::Path());
    indexFile.Write(indexText.data(), indexText.size());
    // Writing leaves the position at the end of the text; the writer has to read it from the
    // start.
    indexFile.Seek(0);
    writer.AddFile(std::string(k_archiveIndexName), indexFile, 0);
    // Finish stands first so that it runs even after a failure; the flag merely avoids a second
    // refusal for the same export.
    if (!writer.Finish() && !failed) {
      Refuse(__LINE__, "export", folder, "the archive " + archive.string() + " could not be written whole");
      failed = true;
    }
  }
  std::error_code error;
  if (!failed) {
    std::filesystem::rename(partial, archive, error);
    if (error) {
      Refuse(__LINE__, "export", folder, "the archive " + archive.string() + " cannot be put in place: " + error.message());
      failed = true;
    }
  }
  // Covers an unreadable file, an unfinished archive and a failed rename; in each case the archive
  // still has its temporary name.
  if (failed) std::filesystem::remove(partial, error);
}

// Unpacks into a folder named after the archive, so Talk.vxSlides becomes supplemental/Talk, then
// registers what the archive's index lists. The result starts with the new folder, followed by the
// entries registered from the index; it is empty after a refusal. A missing or unusable index is
// no refusal: the folder is then registered alone.
PathList SupplementalLibrary::ImportSlideShow(const VF::Path& archive) {
  const std::string name = archive.stem().string();
  const VF::Path folder = LibraryFolder() / name;
  if (!LibraryPaths::IsPlainName(name) || !IsEntryPath(folder)) {
    Refuse(__LINE__, "import", archive, "its name does not make a folder name");
    return {};
  }
  // The index is asked as well as the disk, because a folder that has gone from the disk can still
  // hold a place.
  if (ExistsOnDisk(folder) || m_indices.count(folder) != 0) {
    Refuse(__LINE__, "import", archive, "the library already has " + folder.string());
    return {};
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(archive, error)) {
    Refuse(__LINE__, "import", archive, "it is not a file that can be read");
    return {};
  }
  {
    const VF::FileHandle file = VF::FileSystem::OpenFile(archive, VF::IFile::FILE_READ, k_asGiven);
    if (!file.Valid()) {
      Refuse(__LINE__, "import", archive, "it cannot be opened");
      return {};
    }
    VF::ZipReader reader(file, "");
    if (!reader.IsValid() || reader.GetEntryCount() == 0) {
      Refuse(__LINE__, "import", archive, "it is not a slide-show archive that can be read");
      return {};
    }
    // What was really extracted is judged from the disk further down, by the count for the whole
    // folder and by an existence test for each listed entry.
    reader.UnzipTo(Absolute(folder));
  }
  const VF::Path indexPath = folder / k_archiveIndexName;
  const VF::Path absoluteIndex = Absolute(indexPath);
  // Remembered here because the index file is deleted before the warnings are chosen.
  const bool hasIndex = std::filesystem::is_regular_file(absoluteIndex, error);
  std::string indexText;
  if (hasIndex) {
    const std::uintmax_t size = std::filesystem::file_size(absoluteIndex, error);
    // The size is tested before the text is read, so an oversized index is not loaded into memory.
    // The limit of 64 << 20 is 67108864 bytes, and a file of exactly that size is still accepted.
    if (!error && size <= k_maxArchiveIndexBytes) {
      std::ifstream stream(absoluteIndex, std::ios::binary);
      indexText.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    } else {
      Warn(__LINE__, "The index of the slide-show archive " + archive.string() + " is larger than an index can be; " +
                         "only " + folder.string() + " is registered");
    }
  }
  // The index belongs to the archive, not to the slides. It goes before the count below, so an
  // archive holding nothing else counts as empty.
  VF::FileSystem::Delete(indexPath, k_programData);
  // Nothing arrived (every entry was refused or failed): there is nothing
  // to register, and the empty folder goes.
  if (!VF::FileSystem::IsDirectory(folder, k_programData) || CountEntries(folder) == 0) {
    VF::FileSystem::Delete(folder, k_programData);
    Refuse(__LINE__, "import", archive, "no entry of it could be extracted");
    return {};
  }

  PathList result{folder};
  Json::Value root;
  std::string problem;
  // The branches leave root either null or a list. An oversized index, already warned about, left
  // the text empty: parsing is skipped, and the null root passes the last test without a second
  // warning.
  if (!hasIndex) {
    Warn(__LINE__, "The slide-show archive " + archive.string() + " holds no \"indices.json\"; only " +
                       folder.string() + " is registered");
  } else if (!indexText.empty() && !LibraryJson::Parse(indexText, root, problem)) {
    Warn(__LINE__, "The index of the slide-show archive " + archive.string() + " does not parse: " + problem +
                       "; only " + folder.string() + " is registered");
    // Drops whatever the failed parse may have left, so the loop below cannot register from it.
    root = Json::Value();
  } else if (!root.isArray() && !root.isNull()) {
    Warn(__LINE__, "The index of the slide-show archive " + archive.string() + " is not a list; only " +
                       folder.string() + " is registered");
    root = Json::Value();
  }
  // Bad elements are skipped one by one and do not stop the import. Extracted files that the index
  // does not list are not registered here.
  if (root.isArray()) {
    for (Json::ArrayIndex position = 0; position < root.size(); ++position) {
      const Json::Value& element = root[position];
      const std::string where = "Element " + std::to_string(position) + " of the index of the slide-show archive " +
                                archive.string();
      if (!element.isObject()) {
        Warn(__LINE__, where + " is not an object; it is skipped");
        continue;
      }
      // Looking up a missing key in a constant object yields null instead of adding the key. A
      // missing place is thus accepted and becomes 0 below, while 2.5 or "3" is refused.
      const Json::Value& index = element["index"];
      const Json::Value& path = element["path"];
      if (!index.isNull() && !index.isInt()) {
        Warn(__LINE__, where + ": \"index\" is not a whole number in range; it is skipped");
        continue;
      }
      // The type is tested first because asString would also turn a number into text.
      if (!path.isString()) {
        Warn(__LINE__, where + ": \"path\" is not text; it is skipped");
        continue;
      }
      const VF::Path inner = InnerPath(path.asString());
      if (inner.empty()) {
        Warn(__LINE__, where + ": \"path\" " + path.asString() + " does not lie inside the archive; it is skipped");
        continue;
      }
      const VF::Path entry = folder / inner;
      if (!ExistsOnDisk(entry)) {
        Warn(__LINE__, where + ": " + inner.string() + " was not extracted; it is skipped");
        continue;
      }
      m_indices[entry] = index.isNull() ? 0 : index.asInt();
      if (GetFileFormat(entry) == FOLDER) {
        // A folder listed twice stays once in m_folders, and the later element decides its place.
        if (!Contains(m_folders, entry)) m_folders.push_back(entry);
      } else {
        RegisterFile(entry);
      }
      result.push_back(entry);
    }
  }
  // The archive's paths start below this folder, so its index cannot name the folder itself; it is
  // registered here.
  m_folders.push_back(folder);
  // The new folder is on disk and counted already: as the fifth entry at the top it gets place 4.
  m_indices[folder] = CountEntries(LibraryFolder()) - 1;
  SaveIndex();
  return result;
}
