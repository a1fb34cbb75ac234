#pragma once
// The engine's log as a command-line user sees it: warnings go to standard
// error, one whole line at a time; information lines are dropped, since a
// conversion logs several per level and would drown the progress display;
// the engine's source-location trailers ("File:...", "line:...") are
// dropped, since they mean nothing to a user.
//
// Error lines and the text of notification and error boxes are held until
// the command ends: a failed command's last line must be its own reason,
// and what the engine reported on the way to it mostly says the same in
// other words. What is held is lost if the process dies before it ends.
#include <string>

namespace VoxmiraTool {

// Replaces the engine's main log sink and routes the text of the engine's
// boxes through the console as well. Call once, before any engine work.
void InstallConsoleLog();

// From now on every line the engine logs (the information and debugging
// lines that the terminal drops too) is also appended to the file at
// `path`, whose folders are made when missing; a file grown past a few
// megabytes is first renamed with ".old" added. False, with the reason,
// when the file cannot be opened: the console goes on without it.
bool KeepLogFile(const std::string& path, std::string& reason);

// The command has failed for `reason` (the text after "voxmira: "). The
// line is written by FinishConsole, as the last of standard error.
void ReportFailure(const std::string& reason);

// The text (after "E: ") of the last held error line that holds `part`;
// empty when there is none. For a command whose failure is what the engine
// reported on another thread.
std::string LastHeldError(const std::string& part);

// The text (after "Notification: " or "Error: ") of the last held box that
// holds `part`; empty when there is none. For a command whose failure the
// engine told in a box, which a failed command's output leaves out.
std::string LastHeldNotice(const std::string& part);

// Writes what was held and the failure lines, in that order: held error
// lines that only repeat a failure's reason, and the boxes of a failed
// command (whose readers note the same reason for its line), are left out.
// Also runs at exit; a second call writes only what came since.
void FinishConsole();

}  // namespace VoxmiraTool
