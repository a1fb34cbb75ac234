/*
 * Mounts the archive with the engine's log muted and, only if that fails, walks the candidate
 * places to tell an archive that is there but would not open from one that is nowhere.
 */
#include "resourcemounting.h"

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <string>
#include <vector>

#include "consolelog.h"
#include "misc/logging.h"
#include "vfframework/vffilesystem/resourcearchive.h"

namespace VoxmiraTool {
namespace {

void Silent(const char*, va_list) {}

}  // namespace

bool MountResources() {
  const VF::Path executableFolder = VF::GetExecutableFolder();
  // The engine's own line on failure names the packer of a build tree; the
  // user's line says where the archive was looked for instead.
  const LogSinkFunc sink = LoggingFunc;
  LoggingFunc = &Silent;
  const bool mounted = VF::MountResourceArchive(executableFolder);
  // The sink is shared beyond this function, so it goes back before either return; otherwise later
  // log lines would vanish in Silent.
  LoggingFunc = sink;
  if (mounted) return true;

  std::vector<std::filesystem::path> looked;
  std::string places;
  std::string present;
  for (const VF::Path& candidate : VF::ResourceArchiveCandidates(executableFolder)) {
    std::error_code error;
    const std::filesystem::path where = std::filesystem::absolute(candidate, error).lexically_normal();
    // Compared in normal form, so "/opt/bin/../share" and "/opt/share" are named once; symbolic
    // links are not resolved.
    if (std::find(looked.begin(), looked.end(), where) != looked.end()) continue;
    looked.push_back(where);
    places += (places.empty() ? "" : ", ") + where.string();
    // The first existing file is kept and decides the message below; with the error code, a place
    // that cannot be queried counts as absent instead of throwing.
    if (present.empty() && std::filesystem::is_regular_file(where, error)) present = where.string();
  }
  if (!present.empty()) {
    ReportFailure("the resource archive " + present +
                  " cannot be opened: it is damaged or was packed with another archive key");
  } else {
    ReportFailure("the resource archive data.vf is missing: it is in none of " + places +
                  " (cmake --install puts it in <prefix>/share/voxmira)");
  }
  return false;
}

}  // namespace VoxmiraTool
