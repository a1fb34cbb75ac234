#pragma once
// The storage side of a retrieve: the archive's sub-associations on the
// retrieve port, their C-ECHO and C-STORE requests, and each received object
// written into the retrieve folder as "<modality>.<SOP Instance UID>".
#include <functional>
#include <string>
#include <vector>


namespace Pacs {

// Test seam (no Part of the retrieve calls it): serves sub-associations on
// the retrieve port without a C-MOVE, writing into `folder`, from the given
// peer addresses to `ownAETitle`, until `subAssociations` have ended or
// nothing has happened for `idleSeconds`. `onListening` runs once the port
// is bound (a test starts its sending tool there). False when the port could
// not be bound or another retrieve runs.
bool ServeStorageSubAssociations(const std::string& folder, const std::string& ownAETitle,
                                 const std::vector<std::string>& peerAddresses, int subAssociations,
                                 int idleSeconds, const std::function<void()>& onListening);

}  // namespace Pacs
