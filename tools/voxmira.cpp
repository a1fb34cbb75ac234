// voxmira: the command-line host of the engine.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "consolelog.h"
#include "convertcommand.h"
#include "infocommand.h"
#include "meshcommand.h"
#include "rendercommand.h"
#include "resourcemounting.h"
#include "structurecommand.h"
#include "usage.h"
#include "viewcommand.h"
#include "misc/buildversion.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/resourcearchive.h"

namespace {

// Mounts the resource archive as the engine does at start-up and shows the
// build information packed into it.
int ReportResources() {
  // Has to come first: back() below is undefined on an empty list of archives.
  if (!VoxmiraTool::MountResources()) return 1;
  const VF::ZipReaderPtr archive = VF::FileSystem::GetState().archives.back();
  VF::FileHandle info = VF::FileSystem::OpenFile("buildInfo.txt", VF::IFile::FILE_READ, VF::Location::Resources);
  std::printf("resources: %s (%zu entries)\n", archive->GetFilePath().c_str(), archive->GetEntryCount());
  // An archive without this entry is no failure: its path and entry count are printed and the
  // status stays 0.
  if (info.Valid()) std::printf("%s", info.ReadAll().c_str());
  return 0;
}

// The bare word "help" is left out, so that it can still be an argument, such as a surface's name;
// Run accepts it as the first word alone.
bool IsHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

// Expects a name that IsCommand accepted. Whatever matches no branch runs info, so a command new
// to the table needs its own line here.
int RunCommand(const std::string& command, const std::vector<std::string>& arguments) {
  // Asked for anywhere in the line, help is all that is done.
  for (const std::string& argument : arguments) {
    if (IsHelp(argument)) {
      VoxmiraTool::PrintCommandUsage(stdout, command);
      return 0;
    }
  }
  if (command == "render") return VoxmiraTool::RunRender(arguments);
  if (command == "convert") return VoxmiraTool::RunConvert(arguments);
  if (command == "view") return VoxmiraTool::RunView(arguments);
  if (command == "mesh") return VoxmiraTool::RunMesh(arguments);
  if (command == "structure") return VoxmiraTool::RunStructure(arguments);
  return VoxmiraTool::RunInfo(arguments);
}

int Run(int argc, char** argv) {
  // Keeps argv[1] below from being read when no argument was given.
  if (argc < 2) {
    VoxmiraTool::PrintUsage(stdout);
    return 0;
  }
  const std::string first = argv[1];
  // "help mesh" prints the usage of mesh; "help" with an unknown name falls through to the full
  // text, also with status 0. "--help mesh" prints the full text too, as the second word is looked
  // at after "help" alone.
  if (IsHelp(first) || first == "help") {
    // "voxmira help <command>" as git has it.
    if (first == "help" && argc > 2 && VoxmiraTool::PrintCommandUsage(stdout, argv[2])) return 0;
    VoxmiraTool::PrintUsage(stdout);
    return 0;
  }
  if (first == "--build-info") {
    std::printf("Voxmira engine\n%s", GetEngineBuildInfo().c_str());
    // The engine's part is already printed by now, so a failed mount still leaves it on standard
    // output, with status 1.
    return ReportResources();
  }
  if (first == "--version") {
    std::printf("%s\n", GetEngineVersion());
    return 0;
  }
  // With argc at 2 both ends of the range are equal and the command gets an empty list.
  if (VoxmiraTool::IsCommand(first)) return RunCommand(first, std::vector<std::string>(argv + 2, argv + argc));
  // rfind from position 0 tests the start alone: "-x" is reported as an option, "x-y" as a
  // command.
  const char* kind = first.rfind("-", 0) == 0 ? "option" : "command";
  VoxmiraTool::ReportFailure(std::string("unknown ") + kind + " '" + first + "' (voxmira --help lists the commands)");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  VoxmiraTool::InstallConsoleLog();
  // Run hands its status back instead of exiting, so each of its returns passes through
  // FinishConsole.
  const int status = Run(argc, argv);
  VoxmiraTool::FinishConsole();
  return status;
}
