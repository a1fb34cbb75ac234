#pragma once
// Where the engine's command socket lies. The setting "ipcAddress" names it
// ("ipc://" and a socket path); empty, the default, means the user's own
// socket "ipc://<runtime folder>/voxmira/Voxmira", in folders that only the
// user may enter. The listener and the dialer resolve it the same way.
#include <string>

namespace Ipc {

struct Address {
  std::string url;         // as nng takes it; empty when refused
  std::string socketPath;  // the file the transport binds
  bool isDefault = false;  // the per-user default, in our own folders
  std::string error;       // why there is no address
};

inline constexpr const char* k_addressSetting = "ipcAddress";
// A Unix socket's path, without its terminator, must fit sun_path.
inline constexpr std::size_t k_maxSocketPath = 107;

// `configured` as above. With `createFolders` the default's folders are made
// (mode 0700); a configured address is taken as it is.
Address ResolveAddress(const std::string& configured, bool createFolders);

// The setting when the configuration is loaded, else the default.
std::string ConfiguredAddress();

}  // namespace Ipc
