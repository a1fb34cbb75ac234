#include "misc/logging.h"
#include "projectfileio/metadataarchive.h"
#include "projectfileio/projectimplstandard.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace ProjectIO {

void ProjectImplStandard::RewriteArchiveOnClosing() {
  if (m_archiveRestored) BackUpRestoredArchive(m_metaArchivePath);
  m_archiveRestored = false;
}

// The metadata of a signed volume travels inside the volume file, so the
// database of a signed project is dropped with whatever was changed while it
// was open; every other project zips its database into the archive, and the
// database folder goes only once the archive reads back whole.
void ProjectImplStandard::ArchiveMetadata() {
  // A mesh import or export still running writes through this database.
  ReleaseMeshIO();
  if (!m_dbAccessor.IsOpen()) return;
  m_dbAccessor.Close();
  const VF::Path databaseFolder(m_dbAccessor.GetPath());
  const bool customKey = (m_firstHeader.version & IO_SIGNED_CUSTOM_KEY) != 0;
  if (customKey && m_status.load() != PS_VALID) {
    // Opened without its key, or with a wrong one: what the database holds
    // is not the project's metadata, and the archive keeps its content.
    if (VF::FileSystem::IsDirectory(databaseFolder, VF::Location::WorkingDir)) {
      VF::FileSystem::Delete(databaseFolder, VF::Location::WorkingDir);
    }
    return;
  }
  if (m_firstHeader.IsSigned() && !customKey) {
    if (VF::FileSystem::IsDirectory(databaseFolder, VF::Location::WorkingDir)) {
      VF::FileSystem::Delete(databaseFolder, VF::Location::WorkingDir);
    }
    return;
  }
  if (m_keepArchive) {
    // A damaged archive may still be mended by hand: it is worth more than
    // the empty database that stood in for it. Opening said so already.
    Print(0, "The metadata archive %s is left as it was; the database that stood in for it is dropped.",
          m_metaArchivePath.string().c_str());
    if (VF::FileSystem::IsDirectory(databaseFolder, VF::Location::WorkingDir)) {
      VF::FileSystem::Delete(databaseFolder, VF::Location::WorkingDir);
    }
    return;
  }
  if (m_archiveRestored && !m_dbAccessor.HasChanged()) {
    // The archive holds every record already: rewriting it would change
    // its bytes for nothing.
    DropDatabaseFolder(databaseFolder);
    return;
  }
  m_file.Close();
  if (m_archiveRestored) BackUpRestoredArchive(m_metaArchivePath);
  if (WriteMetadataArchive(databaseFolder, m_metaArchivePath, customKey ? m_projectKey : std::string())) {
    if (customKey) {
      // The backup must not keep the metadata in the clear beside an
      // encrypted project, nor be descrambled into garbage when an opening
      // falls back to it.
      VF::FileSystem::Copy(m_metaArchivePath, VF::Location::WorkingDir, MetadataBackupPath(m_metaArchivePath),
                           VF::Location::WorkingDir);
    }
    DropDatabaseFolder(databaseFolder);
  }
}

}  // namespace ProjectIO
