#pragma once
// What one retrieve shares with the storage service that receives its
// objects: the folder they go to, the network the sub-associations arrive
// on, who may open them, and the move identifier. One retrieve runs at a
// time in the process: `RetrieveGuard` refuses a second one while the first
// runs, so the state is only touched by the thread of the running retrieve.
#include <atomic>
#include <string>
#include <vector>

class DcmDataset;
struct T_ASC_Network;

namespace Pacs {

struct RetrieveState {
  // Absolute path of the retrieve folder; "." until a retrieve sets it.
  std::string outputFolder = ".";
  // The C-MOVE identifier's elements, created on first use and kept for the
  // process's life; each retrieve replaces the elements it puts.
  DcmDataset* moveIdentifier = nullptr;
  // Requester and acceptor on the retrieve port while a retrieve runs.
  T_ASC_Network* network = nullptr;
  // A sub-association is served only from one of these addresses (the
  // archive the move went to) and only when it calls `ownAETitle`.
  std::vector<std::string> allowedPeerAddresses;
  std::string ownAETitle;
  // Seconds a DIMSE wait may last before the move or the receive ends.
  int timeoutSeconds = 60;
};

RetrieveState& GetRetrieveState();

// Held for the length of one retrieve (or one run of the storage service).
class RetrieveGuard {
 public:
  RetrieveGuard();
  ~RetrieveGuard();
  RetrieveGuard(const RetrieveGuard&) = delete;
  RetrieveGuard& operator=(const RetrieveGuard&) = delete;
  // False when another retrieve held the state already.
  bool Acquired() const { return m_acquired; }

 private:
  bool m_acquired;
};

// The numeric IPv4 and IPv6 addresses of a host name (or the address
// itself); empty when it does not resolve.
std::vector<std::string> ResolveHostAddresses(const std::string& host);

// The DIMSE time-out setting ("dicomTimeoutSeconds"), at least one second.
int DimseTimeoutSeconds();

}  // namespace Pacs
