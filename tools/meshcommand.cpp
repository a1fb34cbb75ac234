#include "meshcommand.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include "configsettings/configmanager.h"
#include "consolelog.h"
#include "projectopening.h"
#include "resourcemounting.h"
#include "usage.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace VoxmiraTool {
namespace {

int Import(ProjectIO::Project& project, const std::vector<std::string>& files) {
  const std::string experiment = project.GetCurrentExperiment();
  std::vector<std::string> failed;
  for (const std::string& file : files) {
    if (!project.ImportMeshOBJsSync(experiment, {VF::Path(file)})) {
      failed.push_back(file);
      continue;
    }
    const std::string name = std::filesystem::path(file).filename().string();
    const auto sizes = project.GetMeshNamesAndSizes(experiment);
    const auto found = sizes.find(name);
    if (found == sizes.end()) {
      std::printf("imported %s\n", name.c_str());
    } else {
      std::printf("imported %s: %d vertices, %d triangles\n", name.c_str(), found->second.first,
                  found->second.second);
    }
    std::fflush(stdout);
  }
  if (failed.empty()) return 0;
  std::string reason = failed.size() == 1 ? "the surface file " : "the surface files ";
  for (std::size_t i = 0; i < failed.size(); ++i) reason += (i == 0 ? "" : ", ") + failed[i];
  reason += failed.size() == 1 ? " was not imported" : " were not imported";
  ReportFailure(reason);
  return 1;
}

int List(ProjectIO::Project& project) {
  for (const auto& [name, counts] : project.GetMeshNamesAndSizes(project.GetCurrentExperiment())) {
    std::printf("%s\t%d vertices\t%d triangles\n", name.c_str(), counts.first, counts.second);
  }
  return 0;
}

}  // namespace

int RunMesh(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) {
    return RefuseCommandLine("mesh", "mesh takes a project file and \"import FILE...\" or \"list\"");
  }
  const std::string& action = arguments[1];
  if (action == "import" && arguments.size() < 3) {
    return RefuseCommandLine("mesh", "mesh ... import takes at least one surface file");
  }
  if (action == "list" && arguments.size() != 2) {
    return RefuseCommandLine("mesh", "mesh ... list takes no further argument");
  }
  if (action != "import" && action != "list") {
    return RefuseCommandLine("mesh", "unknown mesh action '" + action + "' (import or list)");
  }
  // The surfaces' managers read their settings: the shipped defaults, held
  // in memory only, as `render` holds its own (the user's config file is
  // left alone).
  if (!MountResources()) return 1;
  ConfigManager::m_variables.Load(
      VF::FileSystem::OpenFile("DefaultVarConfig.xml", VF::IFile::FILE_READ, VF::Location::Resources));
  OpenedProject opened = OpenProjectFile(arguments[0]);
  if (opened.status == ProjectIO::PS_INVALID) {
    ReportFailure(opened.error);
    return 1;
  }
  const int status = action == "list" ? List(opened.project)
                                      : Import(opened.project, {arguments.begin() + 2, arguments.end()});
  opened.project.Close();
  return status;
}

}  // namespace VoxmiraTool
