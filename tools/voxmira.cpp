// voxmira: the command-line host of the engine.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "consolelog.h"
#include "convertcommand.h"
#include "infocommand.h"
#include "rendercommand.h"
#include "misc/buildversion.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vffilesystem/resourcearchive.h"

namespace {

// Mounts the resource archive as the engine does at start-up and shows the
// build information packed into it.
int ReportResources() {
  if (!VF::MountResourceArchive(VF::GetExecutableFolder())) {
    std::fprintf(stderr, "voxmira: Missing data.vf. Did you run 'buildDataWithArchive'?\n");
    return 1;
  }
  const VF::ZipReaderPtr archive = VF::FileSystem::GetState().archives.back();
  VF::FileHandle info = VF::FileSystem::OpenFile("buildInfo.txt", VF::IFile::FILE_READ, VF::Location::Resources);
  std::printf("resources: %s (%zu entries)\n", archive->GetFilePath().c_str(), archive->GetEntryCount());
  if (info.Valid()) std::printf("%s", info.ReadAll().c_str());
  return 0;
}

void PrintUsage() {
  std::printf(
      "usage: voxmira [--version | --build-info | --help]\n"
      "       voxmira convert <image file> <parent folder> [--name N] [--ram-limit MiB]\n"
      "       voxmira info <project .vxg>\n"
      "       voxmira render <project .vxg> <png>\n"
      "  --version     print the engine version\n"
      "  --build-info  print version, commit, compiler and build type, and the\n"
      "                build information in the mounted resource archive\n"
      "  convert       convert the image series that the file belongs to into the\n"
      "                project <parent folder>/<N>/<N>.vxg (N: the file's name\n"
      "                without extension); --ram-limit caps the memory it uses\n"
      "  info          print a project's summary as one JSON object\n"
      "  render        draw the project's volume from a fixed camera into a PNG\n"
      "                (needs a display: run under xvfb-run without one)\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--build-info") == 0) {
    std::printf("Voxmira engine\n%s", GetEngineBuildInfo().c_str());
    return ReportResources();
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", GetEngineVersion());
    return 0;
  }
  const std::string command = argv[1];
  if (command == "convert" || command == "info" || command == "render") {
    VoxmiraTool::InstallConsoleLog();
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    if (command == "render") return VoxmiraTool::RunRender(arguments);
    return command == "convert" ? VoxmiraTool::RunConvert(arguments) : VoxmiraTool::RunInfo(arguments);
  }
  if (std::strcmp(argv[1], "--help") == 0) {
    PrintUsage();
    return 0;
  }
  std::fprintf(stderr, "voxmira: unknown option '%s'\n", argv[1]);
  PrintUsage();
  return 2;
}
