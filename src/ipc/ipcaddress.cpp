/*
 * Turns the configured setting into a socket path and a URL, or into an error text. An empty
 * setting leads to the per-user default, while another value must carry the scheme; both then meet
 * the same length check before the URL is built. Refusals go through one helper that fills in only
 * the error, so url stays empty.
 */
#include "ipc/ipcaddress.h"

#include <filesystem>

#include "configsettings/configmanager.h"
#include "platform/knownfolders.h"

namespace Ipc {

namespace {

constexpr const char* k_scheme = "ipc://";

Address Refused(std::string why) {
  Address address;
  address.error = std::move(why);
  return address;
}

}  // namespace

Address ResolveAddress(const std::string& configured, bool createFolders) {
  Address address;
  if (configured.empty()) {
    std::string reason;
    const std::filesystem::path runtime = Platform::GetRuntimeFolder(&reason);
    if (runtime.empty()) return Refused("there is no private run-time folder for the socket: " + reason);
    const std::filesystem::path folder = runtime / "voxmira";
    if (createFolders && !Platform::EnsurePrivateFolder(folder, &reason)) {
      return Refused("the socket's folder cannot be used: " + reason);
    }
    address.socketPath = (folder / "Voxmira").string();
    address.isDefault = true;
  } else {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (configured.rfind(k_scheme, 0) != 0) {
      return Refused("the address \"" + configured + "\" of \"" + k_addressSetting + "\" does not start with \"" +
                     k_scheme + "\"");
    }
    address.socketPath = configured.substr(std::char_traits<char>::length(k_scheme));
    if (address.socketPath.empty()) return Refused("the address \"" + configured + "\" names no socket path");
  }
  // Counted in bytes: 107 passes, 108 is refused.
  if (address.socketPath.size() > k_maxSocketPath) {
    return Refused("the socket path \"" + address.socketPath + "\" is " + std::to_string(address.socketPath.size()) +
                   " bytes long; a Unix socket's path holds at most " + std::to_string(k_maxSocketPath));
  }
  address.url = k_scheme + address.socketPath;
  return address;
}

std::string ConfiguredAddress() {
  if (!ConfigManager::m_variables.HasString(k_addressSetting)) return {};
  return ConfigManager::GetStringVariable(k_addressSetting);
}

}  // namespace Ipc
