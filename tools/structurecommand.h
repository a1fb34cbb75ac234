#pragma once
// voxmira structure load FILE | download ID [--project P.vxg]: a molecular
// structure brought onto the machine and, with a project, embedded in it.
#include <string>
#include <vector>

namespace VoxmiraTool {

// Arguments after "structure". load parses a local ".pdb", ".ent", ".brk"
// or ".cif" file, download fetches an archive identifier from the address
// of the "structureArchiveAddress" setting; either writes the structure's
// cache file, and with --project lists the structure in the project's
// current experiment and embeds it there. One line on standard output per
// step done; a failure is the last line of standard error, with its
// reason, and the status is 1. 2 for a malformed command.
int RunStructure(const std::vector<std::string>& arguments);

}  // namespace VoxmiraTool
