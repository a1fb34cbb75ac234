#pragma once
// The engine's log as a command-line user sees it: warnings and errors go
// to standard error, one whole line at a time; information lines are
// dropped, since a conversion logs several per level and would drown the
// progress display.
namespace VoxmiraTool {

// Replaces the engine's main log sink and sends the text of the engine's
// boxes (assertion reports, notifications) to standard error as well. Call
// once, before any engine work.
void InstallConsoleLog();

}  // namespace VoxmiraTool
