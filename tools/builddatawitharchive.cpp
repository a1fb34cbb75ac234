// buildDataWithArchive: packs resource folders into the resource archive
// "data.vf" with the engine's own ZIP writer, so the engine reads exactly
// what it expects: every folder entry before the files in it, names and
// data scrambled with the archive key.
//
//   buildDataWithArchive OUTPUT ROOT [ROOT...]
//
// The roots are merged; a relative path present in two roots is an error.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "vfframework/vffilesystem/filehandle.h"
#include "vfframework/vffilesystem/nativefile.h"
#include "vfframework/vffilesystem/resourcearchive.h"
#include "vfframework/vffilesystem/zipwriter.h"

namespace fs = std::filesystem;

namespace {

bool IsHidden(const fs::path& relative) {
  for (const fs::path& element : relative) {
    if (!element.empty() && element.string()[0] == '.') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: buildDataWithArchive OUTPUT ROOT [ROOT...]\n");
    return 2;
  }
  const fs::path output = argv[1];

  // Archive name -> file on disk; folders as archive names ending in "/".
  std::map<std::string, fs::path> files;
  std::set<std::string> folders;
  for (int i = 2; i < argc; ++i) {
    const fs::path root = argv[i];
    std::error_code error;
    if (!fs::is_directory(root, error)) {
      std::fprintf(stderr, "buildDataWithArchive: %s is not a folder\n", root.c_str());
      return 1;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
      const fs::path relative = entry.path().lexically_relative(root);
      if (IsHidden(relative)) continue;
      const std::string name = relative.generic_string();
      if (entry.is_directory()) {
        folders.insert(name + "/");
      } else if (entry.is_regular_file()) {
        if (!files.emplace(name, entry.path()).second) {
          std::fprintf(stderr, "buildDataWithArchive: %s is in two roots\n", name.c_str());
          return 1;
        }
      }
    }
  }

  const fs::path partial = output.string() + ".partial";
  bool good = true;
  {
    VF::FileHandle out(new VF::NativeFile(partial, VF::IFile::FILE_WRITE), partial);
    if (!out.Valid()) {
      std::fprintf(stderr, "buildDataWithArchive: cannot write %s\n", partial.c_str());
      return 1;
    }
    const std::string key = VF::GetResourceArchiveKey();
    VF::ZipWriter writer(out, key.c_str());
    // A folder's entry must come before anything inside it: the reader
    // builds its tree in archive order. std::set orders "a/" before "a/b/".
    for (const std::string& folder : folders) writer.AddDirectory(folder.c_str(), /*scramble=*/true);
    for (const auto& [name, path] : files) {
      VF::FileHandle in(new VF::NativeFile(path, VF::IFile::FILE_READ), path);
      if (!in.Valid()) {
        std::fprintf(stderr, "buildDataWithArchive: cannot read %s\n", path.c_str());
        return 1;
      }
      writer.AddFile(name, in, /*method=*/8, /*scramble=*/true);
    }
    good = writer.Finish();
  }
  std::error_code error;
  if (!good) {
    fs::remove(partial, error);
    std::fprintf(stderr, "buildDataWithArchive: writing %s failed\n", output.c_str());
    return 1;
  }
  // Replace the old archive in one step, so a failed build never leaves a
  // half-written data.vf where the engine looks for it.
  fs::rename(partial, output, error);
  if (error) {
    std::fprintf(stderr, "buildDataWithArchive: %s\n", error.message().c_str());
    return 1;
  }
  std::printf("data.vf: %zu folders, %zu files -> %s\n", folders.size(), files.size(), output.c_str());
  return 0;
}
