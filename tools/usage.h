#pragma once
// What `voxmira --help` and `voxmira <command> --help` print, from one
// table of the commands and their options, and the refusal of a command
// line that does not make a command.
#include <cstdio>
#include <string>

namespace VoxmiraTool {

// Every command with all its options, and the options of voxmira itself.
void PrintUsage(std::FILE* stream);

// One command's usage; false when `command` is none.
bool PrintCommandUsage(std::FILE* stream, const std::string& command);

// Whether `command` is one of the commands.
bool IsCommand(const std::string& command);

// A malformed `command` line: its usage on standard error, then `reason` as
// the failure line. Returns exit status 2.
int RefuseCommandLine(const std::string& command, const std::string& reason);

}  // namespace VoxmiraTool
