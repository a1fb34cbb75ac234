// Where a surface's record and material list live (archive entry, meshes
// folder file, legacy record), and deleting and renaming surfaces.
#include <exception>
#include <filesystem>
#include <system_error>

#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshmanager.h"
#include "foundation/meshes/meshnames.h"
#include "foundation/meshes/meshrecordfiles.h"
#include "misc/logging.h"
#include "projectfileio/folderentryname.h"
#include "projectfileio/metarecords.h"
#include "vfframework/vfassert.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/zipreader.h"

// The log names this file by a fixed tag, wherever the tree keeps it.
static constexpr const char kSourceTag[] = "meshes/meshmanager_files.cpp";

namespace {

namespace fs = std::filesystem;

// A surface's database keys are one of these prefixes followed by its name, so "a.obj" has its
// record under "meshes::a.obj" and its tags under "meshSpecificTags::a.obj". The strings are part
// of the stored projects: a changed prefix would no longer find the records already written.
const char* const k_recordPrefix = "meshes::";
const char* const k_materialPrefix = "meshMaterials::";
const char* const k_boxPrefix = "meshBoundingBoxes::";
const char* const k_metaPrefix = "meshMeta::";
const char* const k_colourPrefix = "meshColors::";
const char* const k_tagsPrefix = "meshSpecificTags::";
const char* const k_transformPrefix = "meshTransform::";
// The transform of the whole set. Without the "::" and a name it cannot coincide with the key of a
// single surface's transform.
const char* const k_meshSetTransformKey = "meshTransform";

using Box = std::pair<glm::vec3, glm::vec3>;

// A stream of `bytes` read as T; false, with the reason, when it does not.
template <typename T>
bool Decode(const VF::FileHandle& stream, T& value, std::string& problem) {
  // A malformed stream shows itself as an exception, which ends here: callers test the result and
  // pass the reason on. After a false, `value` is not to be used.
  try {
    VFSerialisation::Read(stream, value);
    return true;
  } catch (const std::exception& error) {
    problem = error.what();
    return false;
  }
}

// The archive entry "<experiment>/<file>" of a signed project; an empty
// handle when the archive or the entry is not there.
VF::FileHandle OpenArchiveEntry(const VF::Path& archive, const std::string& experiment, const std::string& file) {
  // Every way of not finding the entry gives the same empty handle, from an unset archive path to
  // a missing entry, so the caller can simply go on to its next source.
  if (archive.empty() || !VF::FileSystem::IsFile(archive, VF::Location::WorkingDir)) return VF::FileHandle();
  const VF::FileHandle handle = VF::FileSystem::OpenFile(archive, VF::IFile::FILE_READ, VF::Location::WorkingDir);
  if (!handle.Valid()) return VF::FileHandle();
  VF::ZipReader reader(handle, "");
  if (!reader.IsValid()) return VF::FileHandle();
  const VF::Path entry = VF::Path(experiment) / file;
  if (!reader.FileExists(entry)) return VF::FileHandle();
  return reader.OpenFile(entry);
}

// The first source that exists decides: the archive entry (signed projects only), then the folder
// file, then the database record. A source that exists but does not decode ends the search with
// false, so that damage is reported and not hidden by an older copy further down. Finding no
// source at all is a success that leaves `value` at its default; a caller that must tell "absent"
// from "read" has to look at the value.
template <typename T>
bool ReadFromSources(const MeshManager& manager, bool isSigned, const VF::Path& file, const std::string& key,
                     T& value, std::string& problem) {
  value = T();
  if (isSigned) {
    // The entry goes by the last part of the path, under the experiment: a file <meshes
    // folder>/exp/a.obj is looked up as exp/a.obj.
    const VF::FileHandle entry =
        OpenArchiveEntry(manager.GetArchivePath(), manager.GetExperiment(), file.filename().string());
    if (entry.Valid()) {
      if (Decode(entry, value, problem)) return true;
      problem = "the archive entry " + manager.GetExperiment() + "/" + file.filename().string() + " of " +
                manager.GetArchivePath().string() + " does not read (" + problem + ")";
      return false;
    }
  }
  // The error code only keeps the test from throwing. A path that cannot be examined counts as no
  // file, and the record is tried.
  std::error_code error;
  if (!file.empty() && fs::is_regular_file(file, error)) {
    const VF::FileHandle handle = VF::FileSystem::OpenFile(file, VF::IFile::FILE_READ, VF::Location::WorkingDir);
    if (handle.Valid() && Decode(handle, value, problem)) return true;
    // `problem` holds a decoding error only if the handle opened; otherwise it may still have the
    // caller's earlier text, hence the separate wording.
    problem = "the file " + file.string() + " does not read (" + (handle.Valid() ? problem : "cannot be opened") + ")";
    return false;
  }
  // The stream below is handed a pointer into this string, so the string must stay alive and
  // unchanged until Decode returns.
  std::string bytes;
  if (!manager.GetDBAccessor().GetRaw(key, bytes)) return true;
  const VF::FileHandle stream(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path());
  if (Decode(stream, value, problem)) return true;
  problem = "the record \"" + key + "\" does not read (" + problem + ")";
  return false;
}

// A failed deletion is logged and not returned, so the callers carry on with the remaining
// records.
void RemoveFile(const VF::Path& file) {
  std::error_code error;
  if (fs::is_regular_file(file, error)) fs::remove(file, error);
  if (error) Print(2, "The mesh file %s could not be deleted (%s).", file.string().c_str(), error.message().c_str());
}

}  // namespace

// The parts are joined unchecked. Whoever writes or deletes through this path first makes sure
// that the experiment and the name are plain entry names, since a name with folder parts would
// lead out of the experiment's folder.
VF::Path MeshManager::MeshFilePath(const std::string& name) const {
  return m_meshesFolder / m_experiment / name;
}

VF::Path MeshManager::MaterialFilePath(const std::string& name) const {
  return MeshMaterialFilePath(MeshFilePath(name));
}

// The experiment is tested along with the name because both become parts of the path. The line
// number logged is the same for every caller; `operation` is what tells them apart.
bool MeshManager::CheckFileNames(const char* operation, const std::string& name) const {
  if (ProjectIO::IsPlainFolderEntryName(m_experiment) && ProjectIO::IsPlainFolderEntryName(name)) return true;
  Print(2, "%s: the mesh \"%s\" of experiment \"%s\" is not one plain file name in %s; its records stay.",
        operation, name.c_str(), m_experiment.c_str(), m_meshesFolder.string().c_str());
  PrintFunc("File:%s\nline:%d\n", kSourceTag, __LINE__);
  return false;
}

// Makes the same test as CheckFileNames but logs nothing: the reason goes into `problem` for the
// caller to report. True with a default record means that no source holds this surface.
bool MeshManager::ReadMeshRecord(const std::string& name, MeshFileRecord& record, std::string& problem) const {
  const bool plain = ProjectIO::IsPlainFolderEntryName(m_experiment) && ProjectIO::IsPlainFolderEntryName(name);
  if (!plain) {
    problem = "its name or its experiment's is not one plain file name";
    return false;
  }
  return ReadFromSources(*this, m_isSigned, MeshFilePath(name), Key(k_recordPrefix + name), record, problem);
}

void MeshManager::DeleteMeshKeys(const std::string& name) {
  // With an empty name the keys below would be bare prefixes that belong to no surface.
  if (m_isSigned || name.empty()) return;
  if (!CheckFileNames("DeleteMeshKeys", name)) return;
  // The synchronous operations run right after InjectDB, so the accessor's
  // current experiment is the manager's.
  m_database.Delete(k_recordPrefix + name);
  // The file has to go together with the database record: ReadFromSources falls back from one to
  // the other, so whichever stayed would bring the surface back. The same holds for the material
  // file and its record.
  RemoveFile(MeshFilePath(name));
  for (const char* prefix : {k_boxPrefix, k_metaPrefix, k_colourPrefix, k_tagsPrefix, k_materialPrefix}) {
    m_database.Delete(prefix + name);
  }
  RemoveFile(MaterialFilePath(name));
  m_database.Delete(k_transformPrefix + name);
}

void MeshManager::DeleteAllMeshes() {
  if (m_isSigned) return;
  // remove_all below takes everything under the path, so the experiment must be exactly one folder
  // name before the path is built.
  if (!ProjectIO::IsPlainFolderEntryName(m_experiment)) {
    Print(2, "DeleteAllMeshes: the experiment \"%s\" is not one plain folder name in %s; its meshes stay.",
          m_experiment.c_str(), m_meshesFolder.string().c_str());
    PrintFunc("File:%s\nline:%d\n", kSourceTag, __LINE__);
    return;
  }
  std::error_code error;
  const VF::Path folder = m_meshesFolder / m_experiment;
  // With no meshes folder set, the path would be just the experiment's name, relative to the
  // working directory, and an unrelated folder there could be removed.
  if (!m_meshesFolder.empty() && fs::is_directory(folder, error)) fs::remove_all(folder, error);
  // Only logged: the database records are deleted all the same.
  if (error) {
    Print(2, "DeleteAllMeshes: the folder %s could not be removed (%s).", folder.string().c_str(),
          error.message().c_str());
  }
  for (const char* prefix : {k_metaPrefix, k_tagsPrefix, k_colourPrefix, k_boxPrefix, k_recordPrefix,
                             k_materialPrefix}) {
    m_database.DeleteAllWithPrefix(prefix);
  }
}

// A rename is a copy followed by a deletion. Everything of the old name is read first, then
// written under the new one, and DeleteMeshKeys runs last, so a failure on the way leaves the old
// surface whole.
void MeshManager::RenameMesh(const std::string& oldName, const std::string& newName) {
  if (m_isSigned) {
    NotificationMessage("Cannot rename surfaces in a signed project");
    return;
  }
  if (!CheckFileNames("RenameMesh", oldName) || !CheckFileNames("RenameMesh", newName)) return;
  const std::string problemOfNew = MeshNameProblem(m_experiment, newName);
  if (!problemOfNew.empty()) {
    Print(2, "RenameMesh: the mesh %s keeps its name: the new name \"%s\" is refused, %s.", oldName.c_str(),
          newName.c_str(), problemOfNew.c_str());
    return;
  }
  // Renaming onto itself would end by deleting what it just wrote.
  if (oldName == newName) return;

  MeshFileRecord record;
  std::string problem;
  // Signed projects have already returned, so the archive is skipped. What is read here is written
  // back as a folder file, which means that a surface still kept as a database record becomes a
  // file when renamed.
  if (!ReadFromSources(*this, false, MeshFilePath(oldName), Key(k_recordPrefix + oldName), record, problem)) {
    Print(2, "RenameMesh: the mesh %s keeps its name: %s.", oldName.c_str(), problem.c_str());
    return;
  }
  const glm::ivec2 meta = ProjectIO::ReadRecordOr<glm::ivec2>(m_database, Key(k_metaPrefix + oldName), {0, 0});
  const auto tags = ProjectIO::ReadRecordOr<std::vector<std::string>>(m_database, Key(k_tagsPrefix + oldName), {});
  MeshMaterialList materials;
  if (!ReadFromSources(*this, false, MaterialFilePath(oldName), Key(k_materialPrefix + oldName), materials,
                       problem)) {
    Print(2, "RenameMesh: the mesh %s keeps its name: %s.", oldName.c_str(), problem.c_str());
    return;
  }
  const glm::mat4 transform =
      ProjectIO::ReadRecordOr<glm::mat4>(m_database, Key(k_transformPrefix + oldName), glm::mat4(1.0f));
  const glm::vec3 colour = ProjectIO::ReadRecordOr<glm::vec3>(m_database, Key(k_colourPrefix + oldName), glm::vec3(0));
  const Box box = ProjectIO::ReadRecordOr<Box>(m_database, Key(k_boxPrefix + oldName), Box());

  // The old name goes only once everything of the new one is in place.
  if (!WriteMeshRecordFile(MeshFilePath(newName), record)) {
    Print(2, "RenameMesh: the mesh %s keeps its name: its file as %s could not be written.", oldName.c_str(),
          newName.c_str());
    return;
  }
  bool stored = ProjectIO::StoreRecord(m_database, Key(k_metaPrefix + newName), meta);
  // The store stands left of `&& stored` so that it runs even after an earlier one failed; the
  // other order would skip the remaining records.
  stored = ProjectIO::StoreRecord(m_database, Key(k_tagsPrefix + newName), tags) && stored;
  stored = ProjectIO::StoreRecord(m_database, Key(k_boxPrefix + newName), box) && stored;
  if (!materials.IsEmpty()) stored = WriteMeshMaterialFile(MaterialFilePath(newName), materials) && stored;
  // The identity, and the zero colour below, are the fallbacks used when reading, so leaving them
  // out reads back the same.
  if (transform != glm::mat4(1.0f)) {
    stored = ProjectIO::StoreRecord(m_database, Key(k_transformPrefix + newName), transform) && stored;
  }
  if (colour != glm::vec3(0.0f))
    stored = ProjectIO::StoreRecord(m_database, Key(k_colourPrefix + newName), colour) && stored;
  // The records already written under the new name stay.
  if (!stored) {
    Print(2, "RenameMesh: not every record of %s could be written as %s; the mesh keeps its old name too.",
          oldName.c_str(), newName.c_str());
    return;
  }
  DeleteMeshKeys(oldName);
}

bool MeshManager::StoreMeshTransform(const glm::mat4& transform, const std::string& name) {
  const std::string key = Key(k_transformPrefix + name);
  if (key.empty() || m_isSigned) return false;
  return ProjectIO::StoreRecord(m_database, key, transform);
}

bool MeshManager::StoreMeshSetTransform(const glm::mat4& transform) {
  if (m_isSigned) return false;
  // Loading hands the set the transform it just read: writing it back would
  // make every opening, and the read-only commands, rewrite the project.
  // The bytes are compared, not decoded: a damaged record is replaced.
  const std::string key = Key(k_meshSetTransformKey);
  std::string stored;
  const bool present = m_database.GetRaw(key, stored);
  // With no record, the identity counts as already stored: identity returns true without a write,
  // a translation is written. With a record, only equal bytes skip the write, so going back to the
  // identity does replace a stored translation.
  if (present ? stored == ProjectIO::EncodeRecord(transform) : transform == glm::mat4(1.0f)) return true;
  return ProjectIO::StoreRecord(m_database, key, transform);
}

std::vector<std::string> MeshManager::GetMeshSpecificTags(const std::string& name) const {
  const std::string key = Key(k_tagsPrefix + name);
  if (key.empty()) return {};
  return ProjectIO::ReadRecordOr<std::vector<std::string>>(m_database, key, {});
}

// Copies the material list of `source` to every target. True also covers the case of nothing to
// copy.
bool MeshManager::StoreMeshMaterials(const std::string& source, const std::vector<std::string>& targets) {
  if (m_isSigned || m_closing.load()) return false;
  if (!CheckFileNames("StoreMeshMaterials", source)) return false;
  // All targets are checked before anything is written, so one refused name leaves every target
  // untouched.
  for (const std::string& target : targets) {
    const std::string problem = MeshNameProblem(m_experiment, target);
    if (!CheckFileNames("StoreMeshMaterials", target)) return false;
    if (!problem.empty()) {
      Print(2, "StoreMeshMaterials: the materials of %s are not copied: the name \"%s\" is refused, %s.",
            source.c_str(), target.c_str(), problem.c_str());
      return false;
    }
  }
  const VF::Path file = MaterialFilePath(source);
  std::error_code error;
  const bool fromFile = fs::is_regular_file(file, error);
  const std::string key = Key(k_materialPrefix + source);
  // The key matters only without a file, because ReadFromSources never gets to the database when
  // the file exists.
  if (!fromFile && key.empty()) return false;
  MeshMaterialList list;
  std::string problem;
  if (!ReadFromSources(*this, false, file, key, list, problem)) {
    Print(2, "StoreMeshMaterials: the materials of %s are not copied: %s.", source.c_str(), problem.c_str());
    return false;
  }
  // An older record without a texture (or none at all) has nothing to copy;
  // a file is copied as it is.
  if (!fromFile && list.IsEmpty()) return true;
  // Tested again because closing may have begun during the read. Once the loop starts, it runs
  // through all targets.
  if (m_closing.load()) return false;
  bool written = true;
  // The write comes before `&& written`, so one failed target does not keep the others from their
  // copy; the result is still false.
  for (const std::string& target : targets) written = WriteMeshMaterialFile(MaterialFilePath(target), list) && written;
  return written;
}
