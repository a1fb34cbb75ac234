#pragma once
// How this machine names itself towards services that tell machines apart:
// the hardware address of its first network adapter and its short computer
// name (the form a NetBIOS name takes).
#include <string>

namespace Platform {

struct AdapterAddress {
  // "%02X:%02X:%02X:%02X:%02X:%02X"; empty when there is none or the
  // system could not be asked.
  std::string text;
  // errno of the failed question (ENOMEM: no memory for the list); 0 when
  // the system answered, even without an adapter.
  int error = 0;
};

// The first interface in index order that is not loopback and carries a
// six-byte hardware address other than all zeros.
AdapterAddress GetFirstAdapterAddress();

// The host name up to its first dot, upper-cased (ASCII letters) and cut to
// 15 bytes; empty when the system gives none.
std::string GetComputerName();

}  // namespace Platform
