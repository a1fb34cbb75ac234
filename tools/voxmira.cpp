// voxmira: the command-line host of the engine.
#include <cstdio>
#include <cstring>
#include <string>

#include "misc/buildversion.h"

namespace {

void PrintUsage() {
  std::printf(
      "usage: voxmira [--version | --build-info | --help]\n"
      "  --version     print the engine version\n"
      "  --build-info  print version, commit, compiler and build type\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--build-info") == 0) {
    std::printf("Voxmira engine\n%s", GetEngineBuildInfo().c_str());
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", GetEngineVersion());
    return 0;
  }
  if (std::strcmp(argv[1], "--help") == 0) {
    PrintUsage();
    return 0;
  }
  std::fprintf(stderr, "voxmira: unknown option '%s'\n", argv[1]);
  PrintUsage();
  return 2;
}
