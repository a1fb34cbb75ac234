#pragma once
// The requester side of a retrieve: one association with the archive, one
// C-MOVE of a study to this engine's AE title, and its tear-down. The
// objects arrive on `retrievePort` and are written by the storage service
// (storagescp.h) while the move waits. The outcome goes to the log only.
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

namespace Pacs {

struct MoveContext {
  T_ASC_Association* association = nullptr;
  T_ASC_PresentationContextID context = 0;
};

void RetrieveDICOM(const std::string& peerHost, unsigned peerPort, const std::string& peerTitle, unsigned retrievePort,
                   const std::string& ownTitle, const std::string& patientID, const std::string& studyInstanceUID);

// "gggg,eeee=value", "Keyword=value" or "Keyword" into the move identifier.
void putIdentifierKey(const std::string& key);
void proposeQueryContext(T_ASC_Parameters* parameters, T_ASC_PresentationContextID id, const char* abstractSyntax);
OFCondition runMoves(T_ASC_Association* association);
OFCondition moveSCU(T_ASC_Association* association);
void moveCallback(void* callbackData, T_DIMSE_C_MoveRQ* request, int responseCount, T_DIMSE_C_MoveRSP* response);

}  // namespace Pacs
