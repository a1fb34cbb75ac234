#include "foundation/voxels/autoannotation/organsegmentation/ctscanorgansegmenter.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "misc/logging.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/resourcearchive.h"

extern char** environ;

namespace {

std::mutex& ScriptLock() {
  static std::mutex lock;
  return lock;
}

std::string& ScriptOverride() {
  static std::string path;
  return path;
}

std::string Decimal(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

}  // namespace

void CTScanOrganSegmenter::SetScriptPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(ScriptLock());
  ScriptOverride() = path;
}

std::string CTScanOrganSegmenter::GetScriptPath() {
  {
    std::lock_guard<std::mutex> lock(ScriptLock());
    if (!ScriptOverride().empty()) return ScriptOverride();
  }
  const VF::Path relative = VF::Path(k_scriptFolder) / k_scriptName;
  // Beside the resource archive: the build tree's root for a build, the
  // share folder for an installation.
  const VF::Path executableFolder = VF::GetExecutableFolder();
  if (!executableFolder.empty()) {
    for (const VF::Path& base : {executableFolder.parent_path(), executableFolder.parent_path() / "share" / "voxmira"}) {
      std::error_code error;
      if (std::filesystem::is_regular_file(base / relative, error)) return (base / relative).string();
    }
  }
  return VF::FileSystem::GetAbsolutePath(relative, VF::Location::InstallationDir).string();
}

std::vector<std::string> CTScanOrganSegmenter::BuildArguments(const std::string& script, const glm::mat4& affine,
                                                              const glm::vec4& biasScale,
                                                              const std::string& pythonHome) {
  std::vector<std::string> arguments{script};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      arguments.push_back("--a" + std::to_string(column) + std::to_string(row));
      arguments.push_back(Decimal(affine[column][row]));
    }
  }
  const char* const names[4] = {"--bias", "--scale", "--bitsPerPixel", "--vxgBias"};
  for (int i = 0; i < 4; ++i) {
    arguments.emplace_back(names[i]);
    arguments.push_back(Decimal(biasScale[i]));
  }
  arguments.emplace_back("--pyLocation");
  arguments.push_back(pythonHome);
  return arguments;
}

int CTScanOrganSegmenter::RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                     std::string& problem) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int started = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (started != 0) {
    problem = program + " could not be started: " + std::strerror(started);
    return -1;
  }
  int status = 0;
  pid_t waited = 0;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    problem = std::string("waiting for ") + program + " failed: " + std::strerror(errno);
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  problem = program + " was ended by signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return -1;
}

bool CTScanOrganSegmenter::CreateTotalSegmentatorMask(const std::filesystem::path& projectFile,
                                                      const glm::mat4& affine, const glm::vec4& biasScale) {
  const std::string script = GetScriptPath();
  const std::vector<std::string> arguments = BuildArguments(script, affine, biasScale, k_pythonHome);
  Print(4, "Voxmira is now working to segment the image volume of %s. Voxmira is still running!",
        projectFile.string().c_str());
  std::string problem;
  const int status = RunProgram(k_interpreter, arguments, problem);
  if (status == 0) {
    Print(4, "The organ segmentation of %s has finished.", projectFile.string().c_str());
    return true;
  }
  if (problem.empty()) problem = script + " exited with status " + std::to_string(status);
  Print(2, "Inference failed for %s: %s", projectFile.string().c_str(), problem.c_str());
  return false;
}
