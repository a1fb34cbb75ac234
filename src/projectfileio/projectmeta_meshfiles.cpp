// The project's meshes folder: its ".meshz" archive, and the move of the
// geometry that older projects kept in the database into its files.
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "datalibraries/volumelibrary.h"
#include "foundation/meshes/meshfilerecord.h"
#include "foundation/meshes/meshrecordfiles.h"
#include "misc/logging.h"
#include "projectfileio/folderentryname.h"
#include "projectfileio/metadataarchive.h"
#include "projectfileio/metarecords.h"
#include "projectfileio/projectmeta.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/zipwriter.h"

namespace {

namespace fs = std::filesystem;

const char* const k_recordPrefix = "meshes::";
const char* const k_materialPrefix = "meshMaterials::";
// More words per vertex than position, normal and colour: the vertices
// carry texture coordinates, and the mesh may have materials.
constexpr int k_untexturedStride = 5;

// The file entries that the archive of the folder must hold: every regular
// file of every experiment folder.
std::size_t MeshFileCount(const VF::Path& meshes) {
  std::size_t count = 0;
  std::error_code error;
  // The error_code overloads keep an unreadable folder from throwing: the walk just ends and the
  // count so far is returned. Only files directly inside an experiment folder count, so folders
  // with 3 and 2 files plus one loose file beside them give 5.
  for (fs::directory_iterator folder(meshes, error), end; !error && folder != end; folder.increment(error)) {
    std::error_code kind;
    if (!folder->is_directory(kind)) continue;
    std::error_code inner;
    for (fs::directory_iterator file(folder->path(), inner); !inner && file != end; file.increment(inner)) {
      std::error_code fileKind;
      if (file->is_regular_file(fileKind)) ++count;
    }
  }
  return count;
}

void ReportZipFailure(const VF::Path& archive, const char* reason) {
  Print(2, "The meshes archive %s could not be written (%s); an earlier archive stays.", archive.string().c_str(),
        reason);
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
}

}  // namespace

bool ProjectMeta::ZipMeshes() {
  std::error_code error;
  // Without a meshes folder there is nothing to archive, and false comes back without a message.
  if (m_meshPath.empty() || !fs::is_directory(m_meshPath, error)) return false;
  const VF::Path archive = MeshesArchivePath(m_meshPath);
  // The volume path from which the archive writer finds this folder again.
  const VF::Path volume = VF::Path(archive).replace_extension(".vxg");
  // The suffix is appended to the full name, as in "a.meshz.writing", so the temporary file lies
  // beside the archive and the later rename stays within one folder.
  const VF::Path temporary = VF::Path(archive) += ".writing";

  bool complete = false;
  {
    // The outer block ends the handle's life before the archive is read back and renamed.
    VF::FileHandle file = VF::FileSystem::OpenFile(temporary, VF::IFile::FILE_WRITE, VF::Location::WorkingDir);
    if (!file.Valid()) {
      ReportZipFailure(archive, "its temporary file cannot be created");
      return false;
    }
    {
      // The writer has a block of its own so that it is gone before the file it writes to is
      // flushed and closed.
      VF::ZipWriter writer(file, "");
      VolumeLibrary::AddMeshesToZipFile(writer, volume, false, {}, nullptr);
      complete = writer.Finish();
    }
    // Flush stands left of && so that it runs even when Finish has failed.
    complete = file.Flush() && complete;
    file.Close();
  }
  const char* reason = nullptr;
  if (!complete) {
    reason = "a write failed";
  } else if (!ProjectIO::ArchiveReadsBack(temporary, MeshFileCount(m_meshPath))) {
    reason = "it does not read back with every mesh file";
  } else {
    // The rename replaces an earlier archive only now, after all checks, so a failure before this
    // point leaves that archive untouched.
    fs::rename(temporary, archive, error);
    if (error) reason = "it cannot be put in place";
  }
  if (reason != nullptr) {
    ReportZipFailure(archive, reason);
    // The outcome of the removal is ignored, as the failure has already been reported.
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

void ProjectMeta::MoveMeshesToNewLocation() {
  for (const std::string& experiment : m_dbAccessor.GetDirectories()) {
    // ComposeKey, Delete and the material lookup below all depend on this selection, so it must
    // come first for each experiment.
    m_dbAccessor.SetExperiment(experiment);
    // Key order, as stored; full keys, so that exactly the record moved is
    // deleted.
    std::vector<std::pair<std::string, MeshFileRecord>> records;
    const std::string prefix = m_dbAccessor.ComposeKey(k_recordPrefix);
    // All records are read before any is moved, so nothing is deleted under a live iterator. The
    // geometry of one whole experiment is held in memory meanwhile.
    for (ProjectIO::DBIterator it(m_dbAccessor, prefix); it.IsValid(); it.Next()) {
      if (it.IsValueEmpty()) continue;
      MeshFileRecord record;
      try {
        VFSerialisation::Read(it.GetValueStream(), record);
      } catch (const std::exception& problem) {
        Print(2, "The mesh record \"%s\" cannot be read (%s); it stays in the database.", it.GetKey().c_str(),
              problem.what());
        continue;
      }
      records.emplace_back(it.GetKey(), std::move(record));
    }

    for (const auto& [key, record] : records) {
      const std::string name = key.substr(key.find_last_of(':') + 1);
      Print(0, "Moving %s", name.c_str());
      // A record without geometry has nothing to move and stays, along with its materials.
      if (!record.HasGeometry()) continue;
      // Both names become parts of a path, so each must be a plain folder entry; otherwise a
      // stored name could lead out of the meshes folder.
      if (m_meshPath.empty() || !ProjectIO::IsPlainFolderEntryName(experiment) ||
          !ProjectIO::IsPlainFolderEntryName(name)) {
        Print(2, "The mesh \"%s\" of experiment \"%s\" cannot become a file of the meshes folder %s; its record stays.",
              name.c_str(), experiment.c_str(), m_meshPath.string().c_str());
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
        continue;
      }
      const VF::Path file = m_meshPath / experiment / name;
      // The file is written first and the record deleted only on success, so the geometry is never
      // missing from both places. A record left behind is tried again on the next run.
      if (!WriteMeshRecordFile(file, record)) {
        Print(2, "The mesh %s stays in the database: its file %s could not be written.", name.c_str(),
              file.string().c_str());
        continue;
      }
      // The key from the iterator starts with the experiment and a two-character separator, which
      // are cut off here: for an experiment named "E1" that is 2 + 2 = 4 characters.
      m_dbAccessor.Delete(key.substr(experiment.size() + 2));

      // A stride of 5 ends here with its geometry already moved; 6 or more goes on to the
      // materials.
      if (record.stride <= k_untexturedStride) continue;
      const MeshMaterialList materials = ProjectIO::ReadRecordOr<MeshMaterialList>(
          m_dbAccessor, m_dbAccessor.ComposeKey(k_materialPrefix + name), MeshMaterialList());
      if (materials.IsEmpty()) continue;
      const VF::Path materialFile = MeshMaterialFilePath(file);
      // Materials follow the same order as geometry, file first and record second. If this fails,
      // only the material record stays, and the mesh file already written is kept.
      if (WriteMeshMaterialFile(materialFile, materials)) {
        m_dbAccessor.Delete(k_materialPrefix + name);
      } else {
        Print(2, "The materials of mesh %s stay in the database: %s could not be written.", name.c_str(),
              materialFile.string().c_str());
      }
    }
  }
  // Compaction runs once, after the deletions of all experiments, and also when nothing was moved.
  m_dbAccessor.Compact();
}
