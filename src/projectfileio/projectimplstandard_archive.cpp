#include "projectfileio/metadataarchive.h"
#include "projectfileio/projectimplstandard.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace ProjectIO {

// The metadata of a signed volume travels inside the volume file, so the
// database of a signed project is dropped with whatever was changed while it
// was open; every other project zips its database into the archive, and the
// database folder goes only once the archive reads back whole.
void ProjectImplStandard::ArchiveMetadata() {
  if (!m_dbAccessor.IsOpen()) return;
  m_dbAccessor.Close();
  const VF::Path databaseFolder(m_dbAccessor.GetPath());
  if (m_firstHeader.IsSigned()) {
    if (VF::FileSystem::IsDirectory(databaseFolder, VF::Location::WorkingDir)) {
      VF::FileSystem::Delete(databaseFolder, VF::Location::WorkingDir);
    }
    return;
  }
  m_file.Close();
  if (WriteMetadataArchive(databaseFolder, m_metaArchivePath)) {
    VF::FileSystem::Delete(databaseFolder, VF::Location::WorkingDir);
  }
}

}  // namespace ProjectIO
