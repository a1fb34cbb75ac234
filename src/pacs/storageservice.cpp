/*
 * Runs the storage side alone: it fills the shared state under a RetrieveGuard, opens the port,
 * then hands each event to handleSubOperation until enough sub-associations have ended or the peer
 * falls silent. The guard comes first because the state must not change under a running retrieve,
 * and the network is closed before the guard lets go.
 */
#include "pacs/storageservice.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/ofstd/ofstd.h>

#include "pacs/dicomlogbridge.h"
#include "pacs/retrievelogger.h"
#include "pacs/retrievestate.h"
#include "pacs/storagescp.h"

namespace Pacs {

namespace {
constexpr int k_retrievePort = 1117;
}

bool ServeStorageSubAssociations(const std::string& folder, const std::string& ownAETitle,
                                 const std::vector<std::string>& peerAddresses, int subAssociations,
                                 int idleSeconds, const std::function<void()>& onListening) {
  InstallDicomLogBridge();
  RetrieveGuard guard;
  if (!guard.Acquired()) return false;
  RetrieveState& state = GetRetrieveState();
  state.outputFolder = folder;
  state.ownAETitle = ownAETitle;
  state.allowedPeerAddresses = peerAddresses;
  state.timeoutSeconds = DimseTimeoutSeconds();
  // With reverse lookup off the calling address stays numeric, as the comparison with
  // allowedPeerAddresses needs.
  dcmDisableGethostbyaddr.set(OFTrue);
  OFStandard::initializeNetwork();
  OFCondition condition = ASC_initializeNetwork(NET_ACCEPTOR, k_retrievePort, 30, &state.network);
  if (condition.bad()) {
    OFString text;
    OFLOG_FATAL(RetrieveLogger(), "cannot create network: " << DimseCondition::dump(text, condition));
    state.network = nullptr;
    OFStandard::shutdownNetwork();
    return false;
  }
  if (onListening) onListening();
  T_ASC_Association* subAssociation = nullptr;
  int ended = 0;
  int idle = 0;
  while (ended < subAssociations && idle < idleSeconds) {
    // Each wait lasts up to one second, so idle counts quiet seconds in a row: with idleSeconds 5,
    // five empty waits end the loop, and one event starts the count again.
    const bool waiting = subAssociation == nullptr ? ASC_associationWaiting(state.network, 1)
                                                   : ASC_dataWaiting(subAssociation, 1);
    if (!waiting) {
      ++idle;
      continue;
    }
    idle = 0;
    handleSubOperation(nullptr, state.network, &subAssociation);
    // A refused or failed acceptance ends a sub-association as well.
    if (subAssociation == nullptr) ++ended;
  }
  // Only an idle end leaves a sub-association open here.
  if (subAssociation != nullptr) {
    ASC_abortAssociation(subAssociation);
    ASC_dropSCPAssociation(subAssociation);
    ASC_destroyAssociation(&subAssociation);
  }
  ASC_dropNetwork(&state.network);
  state.network = nullptr;
  OFStandard::shutdownNetwork();
  return true;
}

}  // namespace Pacs
