// The next engine process of the library test: loads the volume library of
// the home folder it is given (its environment) as the engine does at
// start-up, then prints every entry ("listed") and the entry found by the
// path of its argument ("found"), one a line:
//
//   <listed|found> TAB name TAB path TAB creation date TAB data type TAB local|remote
//
//   volumelibrary_child PATH
#include <cstdio>
#include <string>

#include "datalibraries/volumelibrary.h"

namespace {

void Say(const char* what, const VolumeLibrary::LibraryEntry& entry) {
  std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", what, entry.name.c_str(), entry.path.c_str(), entry.creationDate.c_str(),
              entry.dataType.c_str(), entry.local ? "local" : "remote");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: volumelibrary_child PATH\n");
    return 2;
  }
  VolumeLibrary library;
  library.ReloadLibrary();
  for (const VolumeLibrary::LibraryEntry& entry : library.GetLibraryEntries()) Say("listed", entry);
  const VolumeLibrary::LibraryEntry found = library.GetEntryFromPath(argv[1]);
  if (found.name.empty()) {
    std::fprintf(stderr, "no entry has the path %s (index %s)\n", argv[1], library.GetFilePath().c_str());
    return 1;
  }
  Say("found", found);
  return 0;
}
