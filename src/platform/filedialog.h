#pragma once
// The system's file dialog on a desktop without the Windows one.
//
// The engine describes a dialog in the Windows terms its callers already
// use (a title and a filter of "description|pattern|" pairs) and hands it to
// a handler that the host installs. Without a handler it runs zenity, found
// on PATH and started without a shell, so neither the filter nor the chosen
// path is ever read as shell syntax.
//
// Whoever answers, the answer counts only when it names an existing regular
// file by a path of at most 2,047 bytes (what a 2,048-byte path buffer
// holds); the process's current directory is the same after the dialog as
// before it. The dialog blocks the calling thread until it is answered.
#include <functional>
#include <string>
#include <vector>

namespace Platform {

struct FileDialogRequest {
  std::string title;
  std::string filter;  // "description|pattern|..." with ";" between patterns
  bool save = false;
};

struct FileDialogAnswer {
  bool ok = false;   // the user confirmed a choice
  std::string path;  // empty unless ok
};

using FileDialogHandler = std::function<FileDialogAnswer(const FileDialogRequest&)>;

// Installs the handler (an empty one goes back to zenity) and returns the
// one it replaces.
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);

// The filter as zenity's --file-filter values ("description | p1 p2"). The
// text is cut to 2,047 bytes first; an empty description ends the list and a
// description without a pattern is dropped.
std::vector<std::string> ZenityFileFilters(const std::string& filter);

// Shows the dialog and returns what the user chose. Cancelling gives no
// answer and logs nothing; a dialog that cannot be shown logs one warning
// "no file dialog available: <reason>"; an answer that is not an existing
// regular file logs one warning naming it.
FileDialogAnswer RunFileDialog(const FileDialogRequest& request);

}  // namespace Platform
