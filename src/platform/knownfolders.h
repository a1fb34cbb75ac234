#pragma once
// The Linux places that stand for the Windows known folders under which the
// engine keeps per-user and machine files.
//
// Without VOXMIRA_HOME_ROOT (XDG base-directory and user-dirs conventions;
// a variable counts only when it holds an absolute path):
//   Profile         $HOME (else the password database's home folder)
//   RoamingAppData  $XDG_CONFIG_HOME, else ~/.config: settings that follow the user
//   LocalAppData    $XDG_DATA_HOME, else ~/.local/share: the user's data on this machine
//   ProgramData     $XDG_STATE_HOME, else ~/.local/state. Windows shares this
//                   folder among the machine's users; Linux has no place that
//                   every user may write, and the engine writes here in normal
//                   use, so it stays per user, apart from the two above
//   ProgramFiles    /opt, where add-on programs are installed
//   Documents, Pictures, Videos, Music
//                   $XDG_DOCUMENTS_DIR (..._PICTURES_, _VIDEOS_, _MUSIC_), else
//                   the same key in user-dirs.dirs of the config folder, else
//                   ~/Documents, ~/Pictures, ~/Videos, ~/Music
//   Temp            $TMPDIR, else /tmp
//
// With VOXMIRA_HOME_ROOT=R (made absolute against the working directory), no
// other variable and no file is consulted and every folder lies under R:
// R, R/.config, R/.local/share, R/.local/state, R/opt, R/Documents,
// R/Pictures, R/Videos, R/Music, R/tmp. Tests and portable installs use it.
//
// Nothing is created: unlike on Windows, a folder may not exist yet (a new
// account, a fresh R), so whoever writes below one creates the missing
// folders on the way, as the XDG rules expect.
#include <filesystem>
#include <string>

namespace Platform {

enum class KnownFolder {
  Profile,
  RoamingAppData,
  LocalAppData,
  ProgramData,
  ProgramFiles,
  Documents,
  Pictures,
  Videos,
  Music,
  Temp,
};

constexpr const char* k_homeRootVariable = "VOXMIRA_HOME_ROOT";

// An absolute path, or an empty path when the folder cannot be determined
// (no usable home folder), which callers treat as a known folder that
// cannot be found.
std::filesystem::path GetKnownFolderPath(KnownFolder folder);

// The user's private folder for sockets and other run-time files, which
// other users must not reach: $XDG_RUNTIME_DIR when it is an absolute path
// to a directory of the user's own with mode 0700 (the session manager
// makes it so); otherwise "voxmira-<uid>" under Temp, created with mode 0700
// and refused when something else is there (another user's folder, a file,
// a symbolic link). With VOXMIRA_HOME_ROOT=R it is R/run, created 0700.
// The missing folders on the way are created. An empty path, with the
// reason in `reason`, when no such folder can be had.
std::filesystem::path GetRuntimeFolder(std::string* reason);

// Makes `folder` (its parent must exist) a directory of the user's own with
// mode 0700, creating it when missing. False, with the reason, when
// something that is not the user's own directory is there; a symbolic link
// is refused even when it points to one.
bool EnsurePrivateFolder(const std::filesystem::path& folder, std::string* reason);

}  // namespace Platform
