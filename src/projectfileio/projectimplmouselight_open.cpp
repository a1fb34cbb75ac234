// Opening a MouseLight block tree from its description file: nothing on
// disk is touched unless the description is a JSON object naming a plain
// block file name and the root block imports; the metadata database beside
// the tree is opened, or restored from "<N>.vxm" (or "<N>.bak"), and a
// restore counts only when the database then opens without being created.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "misc/logging.h"
#include "projectfileio/metadataarchive.h"
#include "projectfileio/metadatafolder.h"
#include "projectfileio/projectimplmouselight.h"
#include "projectfileio/projectio.h"
#include "projectfileio/reportcheck.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace ProjectIO {

namespace {

namespace fs = std::filesystem;

// Descriptions are a few hundred bytes; anything far larger is no description.
constexpr std::uintmax_t k_longestDescription = 16u << 20;

void OpenTreeDatabase(ProjectImplMouselight& impl) {
  const VF::Path database(impl.GetDBAccessor().GetPath());
  const VF::Path archive = impl.GetMetaArchivePath();
  const VF::Path backup = MetadataBackupPath(archive);
  std::error_code error;
  if (fs::is_directory(database, error) && impl.InitDB(DatabaseFirstOpenOptions())) {
    // The folder is newer than the archive, which becomes the backup.
    if (fs::exists(archive, error)) fs::rename(archive, backup, error);
    return;
  }
  if (!CanOpenArchive(archive) && fs::exists(backup, error)) fs::rename(backup, archive, error);
  if (CanOpenArchive(archive)) {
    if (RestoreMetadataArchive(archive, database, impl.GetTreeFolder()) &&
        impl.InitDB(DatabaseFirstOpenOptions())) {
      VF::FileSystem::Delete(archive, VF::Location::WorkingDir);
      return;
    }
    // An archive that did not restore stays for whoever can mend it; an
    // empty database stands in and closing drops it.
    VX_REPORT_UNLESS(false, "impl->InitDB(options)",
                     "The metadata archive %s does not restore; it is kept, and the project opens without its "
                     "metadata.",
                     archive.string().c_str());
    impl.KeepArchiveAsItIs();
    VF::FileSystem::Delete(database, VF::Location::WorkingDir);
  }
  const bool opened = impl.InitDB(DatabaseAfterRestoreOptions());
  VX_REPORT_UNLESS(opened, "impl->InitDB(options)", "Can not open DB in %s", database.string().c_str());
}

}  // namespace

std::shared_ptr<ProjectImplMouselight> OpenMouselightTree(const VF::Path& descriptionFile) {
  auto impl = std::make_shared<ProjectImplMouselight>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  Print(0, "Reading projectFile: %s", descriptionFile.string().c_str());
  std::error_code error;
  if (!fs::is_regular_file(descriptionFile, error)) {
    Print(2, "Missing file: %s", descriptionFile.string().c_str());
    return impl;
  }
  std::string problem;
  MouselightDescription description;
  if (fs::file_size(descriptionFile, error) > k_longestDescription) {
    problem = "it is larger than a description can be";
  } else {
    std::ifstream in(descriptionFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) {
      problem = "it cannot be read";
    } else {
      ParseMouselightDescription(text.str(), description, problem);
    }
  }
  if (problem.empty()) impl->Bind(descriptionFile, description, problem);
  if (!problem.empty()) {
    Print(2, "%s is no project and no block tree description: %s.", descriptionFile.string().c_str(),
          problem.c_str());
    return impl;
  }
  // Another description of the same name beside the tree shares its
  // database folder: while that folder is open (here or in another
  // process), restoring the archive into it would overwrite a live
  // database, and closing would delete it.
  const VF::Path database(impl->GetDBAccessor().GetPath());
  if (IsDatabaseFolderHeld(database)) {
    Print(2,
          "%s cannot be opened: its metadata database %s is open in this or "
          "another process.",
          descriptionFile.string().c_str(), database.string().c_str());
    return impl;
  }
  OpenTreeDatabase(*impl);
  impl->SetExperiment(impl->GetCurrentExperiment());
  impl->GetDBAccessor().PutValue<glm::vec3>("voxelSize", description.voxelSize);
  impl->CreateIndex();
  return impl;
}

}  // namespace ProjectIO
