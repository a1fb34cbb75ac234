#pragma once
// Whether the server app knows a build newer than the running one, and
// which installer file belongs to it; and the question whether to install
// it. Creating the checker starts the first check; the host polls
// IsUpdateAvailable, asks through AskShouldUpdate and fetches and starts the
// installer itself.
//
// Thread-safety: the answers arrive on workers of the web service, which
// write the state and the installer name; any thread reads them. The state
// is atomic and publishes the name: the name is stored before the state
// becomes AVAILABLE. The callbacks share that state with the checker, so
// an answer that arrives after the checker is gone touches nothing freed.
#include <cstdint>
#include <memory>
#include <string>

#include "misc/vfexport.h"

class VOXMIRA_API VersionChecker {
 public:
  enum UpdateState : std::int32_t {
    // No answer yet, or the installer name was missing.
    PENDING = 0,
    // The answer had no usable "version".
    NO_VERSION = 1,
    UP_TO_DATE = 2,
    // A newer build exists and its installer name is known.
    AVAILABLE = 3,
  };

  static constexpr const char* k_questionText =
      "A new version of Voxmira is available. Would you like to install it now?";
  static constexpr const char* k_questionCaption = "Update Available";
  // The name under which the choice not to ask again is remembered: the
  // same for every version, so that choice silences all later ones.
  static constexpr const char* k_questionValueName = "VoxmiraUpdate0";

  // Reads the build identifier ("local": a developer build, never updated)
  // and starts the first check.
  explicit VersionChecker(const std::string& build);
  ~VersionChecker();
  VersionChecker(const VersionChecker&) = delete;
  VersionChecker& operator=(const VersionChecker&) = delete;

  // Queues the version request and returns at once; the state keeps its
  // value until an answer changes it.
  void CheckForUpdate();
  // The state (UpdateState) of the last check.
  std::int32_t IsUpdateAvailable() const;
  std::string GetUpdateInstallerName() const;
  // The build identifier as a number; 2147483647 for a local build.
  std::int32_t GetBuildNumber() const { return m_buildNumber; }
  bool IsLocalBuild() const { return m_isLocalBuild; }
  // Asks whether to install the new version: 6 (yes) or 7 (no), or 1 at
  // once when the user chose earlier not to be asked again. Blocks while
  // the question is open.
  std::int32_t AskShouldUpdate();

  struct Shared;

 private:
  std::int32_t m_buildNumber = 0;
  bool m_isLocalBuild = false;
  std::shared_ptr<Shared> m_shared;
};
