#pragma once
// The engine's own open and save dialogs, over the platform's file dialog
// (platform/filedialog.h: a host's handler, else zenity). They block the
// calling thread while the dialog is open and never hand the path to a
// shell. Only an existing regular file counts as a choice, for a save
// dialog too.
#include <string>

struct FileDialogResult {
  std::string path;  // empty unless ok
  bool ok = false;   // the user confirmed a choice
};

// `filter`: "description|pattern|" pairs, ";" between the patterns of one
// pair. Titled "Save dialog" when `save`, else "Open dialog".
FileDialogResult ShowFileDialog(const std::string& filter, bool save);

// Asks for a project description file ("Project file (*.json)"). On a
// choice stores it in `path`, writes "Opening file: <path>" on standard
// output and returns true; otherwise leaves `path` alone and returns false.
bool ChooseProjectFile(std::string& path);

// The open-file dialog that the main menu shows to relocate a project whose
// stored path no longer exists; the same dialog as ChooseProjectFile.
bool ShowOpenFileDialog(std::string& path);
