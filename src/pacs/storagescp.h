#pragma once
// The sub-association service routines of a retrieve (see storageservice.h),
// in the toolkit's terms. All run on the retrieve's thread, inside the wait
// for the move's responses; one sub-association and one message at a time.
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>


class DcmFileFormat;

namespace Pacs {

struct StoreContext {
  std::string fileName;                  // "<modality>.<SOP Instance UID>" of the request
  DcmFileFormat* fileFormat = nullptr;   // receives the object
  T_ASC_Association* association = nullptr;
  std::string writtenPath;               // set once the callback wrote a file
};

// The sub-operation callback of the move: accepts a sub-association when none
// is open, else serves its next message.
void handleSubOperation(void* unused, T_ASC_Network* network, T_ASC_Association** subAssociation);
OFCondition acceptSubAssoc(T_ASC_Network* network, T_ASC_Association** subAssociation);
// Clears the pointer when it destroys the sub-association.
OFCondition subOpSCP(T_ASC_Association** subAssociation);
OFCondition echoSCP(T_ASC_Association* association, T_DIMSE_Message* message, T_ASC_PresentationContextID context);
OFCondition storeSCP(T_ASC_Association* association, T_DIMSE_Message* message, T_ASC_PresentationContextID context);
void storeSCPCallback(void* callbackData, T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ* request,
                      char* imageFileName, DcmDataset** imageDataSet, T_DIMSE_C_StoreRSP* response,
                      DcmDataset** statusDetail);

// "CT.1.2.3": the modality abbreviation of the SOP class ("(null)" when the
// toolkit knows none) and the instance UID.
std::string StoredFileName(const char* sopClassUID, const char* sopInstanceUID);
// Whether a UID may name a file in the retrieve folder: 1 to 64 characters,
// digits and dots only.
bool IsSafeInstanceUID(const char* uid);

}  // namespace Pacs
