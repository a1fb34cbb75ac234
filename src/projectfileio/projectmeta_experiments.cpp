// Experiments of a project: registering, selecting, copying and deleting
// them with their meshes folders, and the experiment-scoped DVID fields.
#include <exception>

#include "misc/logging.h"
#include "projectfileio/folderentryname.h"
#include "projectfileio/projectmeta.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// SetDVIDFields and the three getters share these keys. Changing one would leave the values in
// existing projects unread.
const char* const k_dvidServerKey = "dvid_server";
const char* const k_dvidUuidKey = "dvid_uuid";
const char* const k_dvidDataTypeNameKey = "dvid_datatypename";

// An experiment's meshes live in the meshes folder's entry named after it.
// Only a bound project has a meshes folder: an unbound one would resolve the
// entry against the working folder, which belongs to nobody's project.
bool HasMeshesFolder(const VF::Path& meshPath) { return meshPath.is_absolute() && !meshPath.filename().empty(); }

// Guards names that are about to be appended to the meshes path, where a name such as ".." would
// lead to the parent folder. It has to run before the first change, since its message says that
// nothing was changed.
bool CheckFolderEntryName(const std::string& name, const char* operation) {
  if (ProjectIO::IsPlainFolderEntryName(name)) return true;
  Print(2, "%s: \"%s\" is not a plain experiment name; nothing was changed.", operation, name.c_str());
  PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
  return false;
}

}  // namespace

bool ProjectMeta::DeleteExperiment(const std::string& name) {
  if (!CheckFolderEntryName(name, "DeleteExperiment")) return false;
  // Without a bound meshes folder only the records are deleted. The answer of this method comes
  // from the database step alone.
  if (HasMeshesFolder(m_meshPath)) VF::FileSystem::Delete(m_meshPath / name, VF::Location::WorkingDir);
  // The current experiment stays as it was, also when it is this one.
  return m_dbAccessor.DeleteDirectory(name);
}

void ProjectMeta::AddExperiment(const std::string& name) { m_dbAccessor.AddDirectory(name); }

void ProjectMeta::SetExperiment(const std::string& name) { m_dbAccessor.SetExperiment(name); }

// Copies the records under one prefix and leaves the meshes folder alone, unlike CopyExperiment.
// Both experiments are passed by name, so none is selected here.
bool ProjectMeta::CopyAnnotations(const std::string& prefix, const std::string& sourceExperiment,
                                  const std::string& targetExperiment) {
  return m_dbAccessor.CopyPrefixBetweenExperiments(prefix, sourceExperiment, targetExperiment);
}

bool ProjectMeta::CopyExperiment(const std::string& sourceExperiment, const std::string& targetExperiment) {
  // The source is checked first, and a bad source name ends the test, so one call reports at most
  // one name.
  if (!CheckFolderEntryName(sourceExperiment, "CopyExperiment") ||
      !CheckFolderEntryName(targetExperiment, "CopyExperiment")) {
    return false;
  }
  const VF::Path source = m_meshPath / sourceExperiment;
  // An experiment without meshes is no failure: the folder copy is skipped and the records are
  // still copied. Equal names skip it too, as the entry would be copied onto itself.
  if (HasMeshesFolder(m_meshPath) && sourceExperiment != targetExperiment &&
      (VF::FileSystem::IsFile(source, VF::Location::WorkingDir) ||
       VF::FileSystem::IsDirectory(source, VF::Location::WorkingDir))) {
    try {
      // Meshes go before records, so that a failed copy returns before the target receives any
      // record. Mesh files copied up to then stay.
      VF::FileSystem::Copy(source, VF::Location::WorkingDir, m_meshPath / targetExperiment, VF::Location::WorkingDir);
    } catch (const std::exception& error) {
      Print(2, "The meshes of experiment %s could not be copied to %s: %s", sourceExperiment.c_str(),
            targetExperiment.c_str(), error.what());
      PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);
      return false;
    }
  }
  // The "::" closes the name, so copying "exp1" takes keys starting with "exp1::" and not those of
  // "exp10".
  return m_dbAccessor.CopyPrefix(sourceExperiment + "::", targetExperiment + "::");
}

std::string ProjectMeta::GetCurrentExperiment() { return m_dbAccessor.LoadCurrentExperiment(); }

// Takes effect for later imports and exports, which hand the frame to their managers; nothing
// already stored is converted here.
void ProjectMeta::SetCoordinateFrame(ProjectIO::CoordinateFrame frame) { m_coordinateFrame = frame; }

bool ProjectMeta::SetDVIDFields(const std::string& experiment, const std::string& server, const std::string& uuid,
                                const std::string& dataTypeName) {
  // The three values are stored for the selected experiment, so a failed selection has to stop
  // before the first of them.
  if (!SelectExperiment(experiment)) return false;
  m_dbAccessor.PutExperimentValue(k_dvidServerKey, server);
  m_dbAccessor.PutExperimentValue(k_dvidUuidKey, uuid);
  m_dbAccessor.PutExperimentValue(k_dvidDataTypeNameKey, dataTypeName);
  return true;
}

std::string ProjectMeta::GetDVIDServer(const std::string& experiment) {
  // A failed selection answers the same empty string that is passed below as the fallback, so a
  // caller can't tell the two apart. The other two getters behave alike.
  if (!SelectExperiment(experiment)) return std::string();
  return m_dbAccessor.GetExperimentValue(k_dvidServerKey, std::string());
}

std::string ProjectMeta::GetDVIDUUID(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return std::string();
  return m_dbAccessor.GetExperimentValue(k_dvidUuidKey, std::string());
}

std::string ProjectMeta::GetDVIDDataTypeName(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return std::string();
  return m_dbAccessor.GetExperimentValue(k_dvidDataTypeNameKey, std::string());
}
