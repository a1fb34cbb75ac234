#include "online/filedialogs.h"

#include <cstdio>

#include "platform/filedialog.h"

FileDialogResult ShowFileDialog(const std::string& filter, bool save) {
  Platform::FileDialogRequest request;
  request.title = save ? "Save dialog" : "Open dialog";
  request.filter = filter;
  request.save = save;
  const Platform::FileDialogAnswer answer = Platform::RunFileDialog(request);
  FileDialogResult result;
  result.ok = answer.ok;
  if (answer.ok) result.path = answer.path;
  return result;
}

bool ChooseProjectFile(std::string& path) {
  const FileDialogResult result = ShowFileDialog("Project file (*.json)|*.json|", false);
  if (!result.ok) return false;
  path = result.path;
  std::printf("Opening file: %s\n", path.c_str());
  std::fflush(stdout);
  return true;
}

bool ShowOpenFileDialog(std::string& path) {
  return ChooseProjectFile(path);
}
