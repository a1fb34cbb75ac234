/*
 * Holds the process-wide state of a retrieve, the flag that admits one holder at a time, and
 * helpers for its peer addresses and time-out.
 */
#include "pacs/retrievestate.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "configsettings/configmanager.h"

namespace Pacs {
namespace {
std::atomic<bool> g_retrieveRunning{false};
}

RetrieveState& GetRetrieveState() {
  static RetrieveState state;
  return state;
}

// exchange returns the previous value, so of two guards the second sees true, is not acquired, and
// its destructor leaves the first one's flag set.
RetrieveGuard::RetrieveGuard() : m_acquired(!g_retrieveRunning.exchange(true)) {}

RetrieveGuard::~RetrieveGuard() {
  if (m_acquired) g_retrieveRunning.store(false);
}

std::vector<std::string> ResolveHostAddresses(const std::string& host) {
  std::vector<std::string> addresses;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    char text[NI_MAXHOST];
    // An address that cannot be turned into numeric text is skipped; the others are still
    // returned.
    if (getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
  }
  freeaddrinfo(found);
  return addresses;
}

int DimseTimeoutSeconds() { return std::max(1, ConfigManager::GetIntVariable("dicomTimeoutSeconds")); }

}  // namespace Pacs
