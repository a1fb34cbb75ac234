// Molecular structures shown in an experiment, and their parsed copies
// carried inside the project.
#include <exception>
#include <string>
#include <vector>

#include "foundation/pdbmanager/pdbstructure.h"
#include "misc/logging.h"
#include "projectfileio/folderentryname.h"
#include "projectfileio/metarecords.h"
#include "projectfileio/projectmeta.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

const char* const k_transformPrefix = "pdb::";
const char* const k_embeddedPrefix = "embeddedPDBs::";
const char* const k_cacheSuffix = ".bin";
constexpr std::size_t k_transformBytes = 16 * sizeof(float);

// The structure of a cache file; false, with the file and the reason
// reported, when it cannot be read.
bool ReadCacheFile(const VF::Path& file, const std::string& name, PDBStructure& structure) {
  const VF::Path absolute = VF::FileSystem::GetAbsolutePath(file, VF::Location::ProgramData);
  try {
    const VF::FileHandle handle = VF::FileSystem::OpenFile(file, VF::IFile::FILE_READ, VF::Location::ProgramData);
    if (!handle.Valid()) {
      Print(2, "The structure cache file %s cannot be opened; the structure %s keeps its embedded copy.",
            absolute.c_str(), name.c_str());
      return false;
    }
    ReadStructure(handle, structure);
    return true;
  } catch (const std::exception& error) {
    Print(2, "The structure cache file %s cannot be read (%s); the structure %s keeps its embedded copy.",
          absolute.c_str(), error.what(), name.c_str());
    PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
    return false;
  }
}

}  // namespace

bool ProjectMeta::SetPDB(const std::string& experiment, const std::string& name, const glm::mat4& transform) {
  if (!SelectExperiment(experiment)) return false;
  return ProjectIO::StoreRecord(m_dbAccessor, m_dbAccessor.ComposeKey(k_transformPrefix + name), transform);
}

std::vector<std::string> ProjectMeta::GetPDBs(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return {};
  std::vector<std::string> names;
  const std::string prefix = m_dbAccessor.ComposeKey(k_transformPrefix);
  for (ProjectIO::DBIterator it(m_dbAccessor, prefix); it.IsValid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    const std::string key = it.GetKey();
    // A structure cannot be placed without its whole transform.
    if (it.GetValueStream().GetSize() < k_transformBytes) {
      Print(1, "The structure record \"%s\" holds %zu of the %zu bytes of a transform; the structure is not listed.",
            key.c_str(), it.GetValueStream().GetSize(), k_transformBytes);
      continue;
    }
    names.push_back(key.substr(key.find_last_of(':') + 1));
  }
  return names;
}

bool ProjectMeta::DeletePDB(const std::string& experiment, const std::string& name) {
  if (!SelectExperiment(experiment)) return false;
  return m_dbAccessor.Delete(k_transformPrefix + name);
}

void ProjectMeta::EmbedPDBs(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return;
  for (const std::string& name : GetPDBs(experiment)) {
    // The name becomes a file name in a folder that other programs share.
    if (!ProjectIO::IsPlainFolderEntryName(name)) {
      Print(2, "EmbedPDBs: \"%s\" is not a plain structure name; no cache file is read for it and its records stay.",
            name.c_str());
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      continue;
    }
    const VF::Path file(name + k_cacheSuffix);
    if (!VF::FileSystem::IsFile(file, VF::Location::ProgramData)) continue;
    PDBStructure structure;
    if (!ReadCacheFile(file, name, structure)) continue;
    // One write: the earlier embedded copy stays unless this one is stored.
    ProjectIO::StoreRecord(m_dbAccessor, m_dbAccessor.ComposeKey(k_embeddedPrefix + name), structure);
  }
}
