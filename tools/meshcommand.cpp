/*
 * Checks the whole mesh command before touching anything, then mounts the resources, loads the
 * default settings, opens the project and hands it to one function per action. Each of these works
 * on the project's current experiment and returns the exit status, leaving it to RunMesh to close
 * the project. Import and export gather the names that failed and report them in one line at the
 * end, so one bad surface does not hide the results of the others.
 */
#include "meshcommand.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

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
    // One file per call, so that each gets its own result and a failure does not stop the files
    // after it.
    if (!project.ImportMeshOBJsSync(experiment, {VF::Path(file)})) {
      failed.push_back(file);
      continue;
    }
    // The counts are looked up under the file name without its folder, /data/a.obj as a.obj. A
    // surface not found under that name still counts as imported; its line just lacks the counts.
    const std::string name = std::filesystem::path(file).filename().string();
    const auto sizes = project.GetMeshNamesAndSizes(experiment);
    const auto found = sizes.find(name);
    if (found == sizes.end()) {
      std::printf("imported %s\n", name.c_str());
    } else {
      std::printf("imported %s: %d vertices, %d triangles\n", name.c_str(), found->second.first,
                  found->second.second);
    }
    // Flushed after each file, so that a reader on a pipe sees the results while a long import is
    // still running.
    std::fflush(stdout);
  }
  if (failed.empty()) return 0;
  std::string reason = failed.size() == 1 ? "the surface file " : "the surface files ";
  // Failures of a.obj and b.obj read "the surface files a.obj, b.obj were not imported".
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

// The surfaces as OBJ files in `folder`, through the project's export as a
// host runs it: started, then polled until its percentage reads 100.
int Export(ProjectIO::Project& project, const std::vector<std::string>& names, const std::string& folder) {
  std::error_code error;
  // With the error code a failed query gives false instead of throwing. A path that names a plain
  // file is refused here too.
  if (!std::filesystem::is_directory(folder, error)) {
    ReportFailure("the export folder " + folder + " does not exist");
    return 1;
  }
  const std::string experiment = project.GetCurrentExperiment();
  // Used only for the counts in the printed lines; a name that is not stored is not refused here.
  const auto stored = project.GetMeshNamesAndSizes(experiment);
  std::string nameList, pathList;
  std::vector<std::filesystem::path> written;
  for (const std::string& name : names) {
    // The export puts ".obj" in place of the name's extension; a name
    // without one gets it added here, so that every file is an OBJ.
    std::filesystem::path path = std::filesystem::path(folder) / name;
    if (!path.has_extension()) path += ".obj";
    // Names and paths travel as two lists separated by CRLF, and the n-th path belongs to the n-th
    // name, so both must grow together.
    nameList += (nameList.empty() ? "" : "\r\n") + name;
    pathList += (pathList.empty() ? "" : "\r\n") + path.string();
    // The file to look for afterwards: "skull.stl" is passed on as skull.stl but expected as
    // skull.obj, while "skull" is skull.obj in both.
    written.push_back(std::filesystem::path(path).replace_extension(".obj"));
  }
  // A file of the same name from before is not taken for this export's.
  const auto started = std::filesystem::file_time_type::clock::now();
  if (!project.ExportMeshOBJs(experiment, nameList, pathList)) {
    ReportFailure("the project has no experiment " + experiment + " to export from");
    return 1;
  }
  while (project.GetMeshIOPercentage() < 100.0f) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::vector<std::string> failed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Success is judged per surface by its file on disk. If the time cannot be read,
    // last_write_time returns the smallest time value, which lies before the start, so the surface
    // counts as failed.
    if (!std::filesystem::is_regular_file(written[i], error) ||
        std::filesystem::last_write_time(written[i], error) < started) {
      failed.push_back(names[i]);
      continue;
    }
    const auto found = stored.find(names[i]);
    if (found == stored.end()) {
      std::printf("exported %s to %s\n", names[i].c_str(), written[i].string().c_str());
    } else {
      std::printf("exported %s to %s: %d vertices, %d triangles\n", names[i].c_str(), written[i].string().c_str(),
                  found->second.first, found->second.second);
    }
  }
  std::fflush(stdout);
  if (failed.empty()) return 0;
  std::string reason = failed.size() == 1 ? "the surface " : "the surfaces ";
  for (std::size_t i = 0; i < failed.size(); ++i) reason += (i == 0 ? "" : ", ") + failed[i];
  reason += failed.size() == 1 ? " was not exported" : " were not exported";
  ReportFailure(reason);
  return 1;
}

}  // namespace

int RunMesh(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) {
    return RefuseCommandLine("mesh",
                             "mesh takes a project file and \"import FILE...\", \"list\" or "
                             "\"export NAME... --to FOLDER\"");
  }
  const std::string& action = arguments[1];
  if (action == "import" && arguments.size() < 3) {
    return RefuseCommandLine("mesh", "mesh ... import takes at least one surface file");
  }
  if (action == "list" && arguments.size() != 2) {
    return RefuseCommandLine("mesh", "mesh ... list takes no further argument");
  }
  // The shortest valid form is "p.vxg export a --to out", five arguments with --to second to last.
  if (action == "export" && (arguments.size() < 5 || arguments[arguments.size() - 2] != "--to")) {
    return RefuseCommandLine("mesh", "mesh ... export takes at least one surface name and --to FOLDER");
  }
  if (action != "import" && action != "list" && action != "export") {
    return RefuseCommandLine("mesh", "unknown mesh action '" + action + "' (import, list or export)");
  }
  // The surfaces' managers read their settings: the shipped defaults, held
  // in memory only, as `render` holds its own (the user's config file is
  // left alone).
  if (!MountResources()) return 1;
  // Needs the resources mounted above, as the file is opened from the Resources location.
  ConfigManager::m_variables.Load(
      VF::FileSystem::OpenFile("DefaultVarConfig.xml", VF::IFile::FILE_READ, VF::Location::Resources));
  OpenedProject opened = OpenProjectFile(arguments[0]);
  // Only a project that could not be opened stops here; one with another status, such as an
  // interrupted conversion, goes on to its action.
  if (opened.status == ProjectIO::PS_INVALID) {
    ReportFailure(opened.error);
    return 1;
  }
  int status = 0;
  if (action == "list") {
    status = List(opened.project);
  } else if (action == "export") {
    // The names lie between the first two arguments and the last two: "p.vxg export a b --to out"
    // gives a and b.
    status = Export(opened.project, {arguments.begin() + 2, arguments.end() - 2}, arguments.back());
  } else if (opened.project.IsSigned()) {
    // A signed project's surfaces are its signed archive's: nothing may be
    // added to them.
    ReportFailure("the project " + arguments[0] + " is signed: surfaces cannot be imported into it");
    status = 1;
  } else {
    status = Import(opened.project, {arguments.begin() + 2, arguments.end()});
  }
  // Every action ends here, a refused import included, so the opened project is closed whatever
  // the status.
  opened.project.Close();
  return status;
}

}  // namespace VoxmiraTool
