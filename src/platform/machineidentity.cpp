#include "platform/machineidentity.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace Platform {

namespace {

// A NetBIOS name holds at most 15 characters.
constexpr std::size_t k_computerNameLength = 15;
constexpr int k_hardwareAddressLength = 6;

bool IsUsableLink(const ifaddrs& entry, const sockaddr_ll& link) {
  if ((entry.ifa_flags & IFF_LOOPBACK) != 0 || link.sll_hatype == ARPHRD_LOOPBACK) return false;
  if (link.sll_halen != k_hardwareAddressLength) return false;
  for (int i = 0; i < k_hardwareAddressLength; ++i) {
    if (link.sll_addr[i] != 0) return true;
  }
  return false;
}

}  // namespace

AdapterAddress GetFirstAdapterAddress() {
  AdapterAddress result;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    result.error = errno != 0 ? errno : EIO;
    return result;
  }
  // The list comes in the kernel's order, which is the index order today;
  // the index is compared all the same, as that is the order promised.
  const sockaddr_ll* first = nullptr;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    if (!IsUsableLink(*entry, *link)) continue;
    if (first == nullptr || link->sll_ifindex < first->sll_ifindex) first = link;
  }
  if (first != nullptr) {
    char text[18] = {};
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", first->sll_addr[0], first->sll_addr[1],
                  first->sll_addr[2], first->sll_addr[3], first->sll_addr[4], first->sll_addr[5]);
    result.text = text;
  }
  freeifaddrs(list);
  return result;
}

std::string GetComputerName() {
  char buffer[HOST_NAME_MAX + 2] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
  std::string name;
  for (const char* c = buffer; *c != '\0' && *c != '.' && name.size() < k_computerNameLength; ++c) {
    name += (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 'a' + 'A') : *c;
  }
  return name;
}

}  // namespace Platform
