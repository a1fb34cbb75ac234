#include "structurecommand.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <locale>
#include <optional>

#include <glm/mat4x4.hpp>

#include "configsettings/configmanager.h"
#include "foundation/pdbmanager/moleculardownloader.h"
#include "online/webservice.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "consolelog.h"
#include "projectopening.h"
#include "resourcemounting.h"
#include "usage.h"

namespace VoxmiraTool {
namespace {

struct StructureRequest {
  bool download = false;
  std::string source;  // the file or the identifier
  std::optional<std::string> project;
};

bool ReadRequest(const std::vector<std::string>& arguments, StructureRequest& request, std::string& reason) {
  if (arguments.size() < 2 || (arguments[0] != "load" && arguments[0] != "download")) {
    reason = "structure takes \"load FILE\" or \"download ID\"";
    return false;
  }
  request.download = arguments[0] == "download";
  request.source = arguments[1];
  for (std::size_t at = 2; at < arguments.size(); ++at) {
    if (arguments[at] != "--project") {
      reason = "unknown option '" + arguments[at] + "'";
      return false;
    }
    if (at + 1 >= arguments.size() || request.project.has_value()) {
      reason = "--project takes one project file, once";
      return false;
    }
    request.project = arguments[++at];
  }
  return true;
}

// The web service as the application starts it: its authorities and the
// bound of a reply kept in memory from the settings.
void StartWebService() {
  WebUtils::ConnectionSettings settings;
  settings.m_caFile = ConfigManager::GetStringVariable("httpsCaFile");
  const int limitMiB = ConfigManager::GetIntVariable("httpMemoryBodyLimitMiB");
  if (limitMiB > 0) settings.m_memoryBodyLimit = static_cast<std::uint64_t>(limitMiB) << 20;
  WebUtils::Service::GetInstance().Init(3, settings);
}

// The name the cache file, and so the project, gives the structure: the
// file's stem in upper case, as the loader writes it.
std::string StructureName(const std::string& stem) {
  std::string name = stem;
  const std::locale locale;
  for (char& c : name) c = std::toupper(c, locale);
  return name;
}

// What the engine said about the failure: its notification naming `part`,
// else its error line naming it, else `fallback`.
std::string EngineReason(const std::string& part, const std::string& fallback) {
  std::string reason = LastHeldNotice(part);
  if (reason.empty()) reason = LastHeldError(part);
  return reason.empty() ? fallback : reason;
}

int Bring(const StructureRequest& request, std::string& name) {
  MolecularDownloader downloader;
  if (request.download) {
    StartWebService();
    if (!downloader.DownloadPDB(request.source)) {
      ReportFailure("the structure " + request.source + " was not downloaded: " +
                    EngineReason(request.source, "the download failed"));
      return 1;
    }
    name = StructureName(request.source);
  } else {
    std::error_code error;
    if (!std::filesystem::is_regular_file(request.source, error)) {
      ReportFailure("the structure file " + request.source + " is not a readable file");
      return 1;
    }
    const std::filesystem::path file(request.source);
    const std::string extension = file.extension().string();
    if (extension != ".pdb" && extension != ".ent" && extension != ".brk" && extension != ".cif") {
      ReportFailure("the structure file " + request.source +
                    " is not read: only .pdb, .ent, .brk and .cif files (so written) are");
      return 1;
    }
    if (!downloader.LoadPDB(request.source)) {
      ReportFailure("the structure file " + request.source + " was not loaded: " +
                    EngineReason(file.filename().string(), "it does not parse as a structure"));
      return 1;
    }
    name = StructureName(file.stem().string());
  }
  const std::string cache =
      VF::FileSystem::GetAbsolutePath(name + ".bin", VF::Location::ProgramData).string();
  std::printf("structure %s cached in %s\n", name.c_str(), cache.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int RunStructure(const std::vector<std::string>& arguments) {
  StructureRequest request;
  if (std::string reason; !ReadRequest(arguments, request, reason)) return RefuseCommandLine("structure", reason);
  // The readers complete bonds from the residue dictionary in the archive.
  if (!MountResources()) return 1;
  ConfigManager::LoadConfig();

  // The project is opened first: a project that cannot take the structure
  // is said before anything is fetched.
  OpenedProject opened;
  if (request.project.has_value()) {
    opened = OpenProjectFile(*request.project);
    if (opened.status == ProjectIO::PS_INVALID) {
      ReportFailure(opened.error);
      return 1;
    }
  }
  std::string name;
  int status = Bring(request, name);
  if (status == 0 && request.project.has_value()) {
    const std::string experiment = opened.project.GetCurrentExperiment();
    if (!opened.project.SetPDB(experiment, name, glm::mat4(1.0f))) {
      ReportFailure("the structure " + name + " could not be listed in " + *request.project);
      status = 1;
    } else {
      opened.project.EmbedPDBs(experiment);
      std::printf("structure %s embedded in %s\n", name.c_str(), request.project->c_str());
    }
  }
  if (request.project.has_value()) opened.project.Close();
  return status;
}

}  // namespace VoxmiraTool
