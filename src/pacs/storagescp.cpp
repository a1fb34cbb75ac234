/*
 * Serves the storage side of a retrieve one step per call. With no sub-association open,
 * handleSubOperation accepts one, after the caller's address and the called AE title are checked
 * against the shared RetrieveState; with one open, it reads a single DIMSE command and answers an
 * echo or a store. A store collects the object in memory, and the callback writes it to the output
 * folder at the end of the data and sets the response status. The association pointer carries the
 * state between calls: the paths that end a sub-association set it to null, which lets the next
 * one be accepted.
 */
#include "pacs/storagescp.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/ofstd/ofstd.h>

#include "pacs/retrievelogger.h"
#include "pacs/retrievestate.h"

namespace Pacs {
namespace {

// In order of preference; the explicit syntax of the local byte order comes
// before the other one.
const char* const k_transferSyntaxes[] = {
    "1.2.840.10008.1.2.4.91",  "1.2.840.10008.1.2.4.90",  "1.2.840.10008.1.2.4.51",  "1.2.840.10008.1.2.4.50",
    "1.2.840.10008.1.2.4.70",  "1.2.840.10008.1.2.4.81",  "1.2.840.10008.1.2.4.80",  "1.2.840.10008.1.2.5",
    "1.2.840.10008.1.2.4.100", "1.2.840.10008.1.2.4.101", "1.2.840.10008.1.2.4.102", "1.2.840.10008.1.2.4.103",
    "1.2.840.10008.1.2.4.104", "1.2.840.10008.1.2.4.105", "1.2.840.10008.1.2.4.106", "1.2.840.10008.1.2.4.107",
    "1.2.840.10008.1.2.4.108", "1.2.840.10008.1.2.1.99",  nullptr,                   nullptr,
    "1.2.840.10008.1.2"};
// Slots 18 and 19 are the two empty ones above, and FillLocalByteOrder copies the whole table into
// an array of this size, so a new entry means changing this count and, if placed before the empty
// slots, those indices too.
constexpr int k_transferSyntaxCount = 21;

void FillLocalByteOrder(const char* syntaxes[k_transferSyntaxCount]) {
  std::copy(std::begin(k_transferSyntaxes), std::end(k_transferSyntaxes), syntaxes);
  const bool little = gLocalByteOrder == EBO_LittleEndian;
  // On a little-endian host slot 18 becomes explicit little endian and slot 19 explicit big
  // endian; both stay ahead of implicit little endian in slot 20, the last choice.
  syntaxes[18] = little ? UID_LittleEndianExplicitTransferSyntax : UID_BigEndianExplicitTransferSyntax;
  syntaxes[19] = little ? UID_BigEndianExplicitTransferSyntax : UID_LittleEndianExplicitTransferSyntax;
}

// A text from the network shown in one log line: controls become "?".
std::string Printable(const char* text) {
  // A null text shows as empty. The cast below keeps bytes above 127 in the range isprint accepts;
  // a line feed between "AB" and "C" is shown as "AB?C".
  std::string shown = text ? text : "";
  for (char& c : shown)
    if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
  return shown;
}

void DropAndDestroy(T_ASC_Association** association) {
  ASC_dropSCPAssociation(*association);
  ASC_destroyAssociation(association);
  *association = nullptr;
}

// The archive the move went to calls this engine by its own AE title; any
// other peer reaching the port is refused before a context is accepted.
bool RefuseStranger(T_ASC_Association* association) {
  const RetrieveState& state = GetRetrieveState();
  const T_ASC_Parameters* parameters = association->params;
  const std::string address = parameters->DULparams.callingPresentationAddress;
  const std::string called = parameters->DULparams.calledAPTitle;
  T_ASC_RejectParameters rejection = {ASC_RESULT_REJECTEDPERMANENT, ASC_SOURCE_SERVICEUSER,
                                      ASC_REASON_SU_NOREASON};
  // The comparison is of plain text, so the calling address must arrive in the numeric form the
  // list holds; a host name would not match. The address is tested first, so a peer that fails
  // both tests gets the reason for the calling side.
  if (std::find(state.allowedPeerAddresses.begin(), state.allowedPeerAddresses.end(), address) ==
      state.allowedPeerAddresses.end()) {
    OFLOG_ERROR(RetrieveLogger(), "Sub-Association refused: the address " << Printable(address.c_str())
                                                                          << " is not the archive's");
    rejection.reason = ASC_REASON_SU_CALLINGAETITLENOTRECOGNIZED;
  } else if (called != state.ownAETitle) {
    OFLOG_ERROR(RetrieveLogger(), "Sub-Association refused: called AE title \"" << Printable(called.c_str())
                                                                               << "\" is not \"" << state.ownAETitle
                                                                               << "\"");
    rejection.reason = ASC_REASON_SU_CALLEDAETITLENOTRECOGNIZED;
  } else {
    return false;
  }
  ASC_rejectAssociation(association, &rejection);
  return true;
}

}  // namespace

std::string StoredFileName(const char* sopClassUID, const char* sopInstanceUID) {
  // The name is built before the UID is checked; storeSCPCallback makes that check before it uses
  // the name in a path.
  const char* modality = dcmSOPClassUIDToModality(sopClassUID);
  return std::string(modality ? modality : "(null)") + "." + (sopInstanceUID ? sopInstanceUID : "");
}

bool IsSafeInstanceUID(const char* uid) {
  const std::size_t length = uid ? std::strlen(uid) : 0;
  if (length == 0 || length > 64) return false;
  // Without separators a UID cannot name another folder: "1.2/3" is refused. As the modality and a
  // dot precede it, even ".." gives a plain name such as "CT...".
  return std::all_of(uid, uid + length, [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

void handleSubOperation(void*, T_ASC_Network* network, T_ASC_Association** subAssociation) {
  // Accepting and serving are separate calls: a sub-association accepted now has its first command
  // read on a later call. The returned conditions are dropped, as the pointer tells whether one is
  // still open.
  if (network == nullptr) return;
  if (*subAssociation == nullptr) {
    acceptSubAssoc(network, subAssociation);
  } else {
    subOpSCP(subAssociation);
  }
}

OFCondition acceptSubAssoc(T_ASC_Network* network, T_ASC_Association** subAssociation) {
  const char* syntaxes[k_transferSyntaxCount];
  FillLocalByteOrder(syntaxes);
  const char* verification[] = {UID_VerificationSOPClass};
  OFString text;
  // Waits at most timeoutSeconds for the association request. A failure can still leave an
  // allocated association, hence the null test in the clean-up below.
  OFCondition condition = ASC_receiveAssociation(network, subAssociation, ASC_DEFAULTMAXPDU, nullptr, nullptr,
                                                 OFFalse, DUL_NOBLOCK, GetRetrieveState().timeoutSeconds);
  bool refused = false;
  if (condition.good()) {
    OFLOG_INFO(RetrieveLogger(), "Sub-Association Received");
    OFLOG_DEBUG(RetrieveLogger(), "Parameters:" << OFendl
                                                << ASC_dumpParameters(text, (*subAssociation)->params, ASC_ASSOC_RQ));
    refused = RefuseStranger(*subAssociation);
    if (!refused) {
      // For each proposed context the first entry of our list that the peer offers is taken, so
      // the order is ours, not the peer's. Verification and storage classes take a call each; both
      // must come before the acknowledgement, which sends the outcome.
      condition = ASC_acceptContextsWithPreferredTransferSyntaxes((*subAssociation)->params, verification, 1,
                                                                  syntaxes, k_transferSyntaxCount);
    }
    if (!refused && condition.good()) {
      condition = ASC_acceptContextsWithPreferredTransferSyntaxes(
          (*subAssociation)->params, dcmAllStorageSOPClassUIDs, numberOfDcmAllStorageSOPClassUIDs, syntaxes,
          k_transferSyntaxCount);
    }
  }
  if (condition.good() && !refused) {
    condition = ASC_acknowledgeAssociation(*subAssociation);
    if (condition.good()) {
      OFLOG_INFO(RetrieveLogger(),
                 "Sub-Association Acknowledged (Max Send PDV: " << (*subAssociation)->sendPDVLength << ")");
      if (ASC_countAcceptedPresentationContexts((*subAssociation)->params) == 0)
        OFLOG_INFO(RetrieveLogger(), "    (but no valid presentation contexts)");
      OFLOG_DEBUG(RetrieveLogger(), ASC_dumpParameters(text, (*subAssociation)->params, ASC_ASSOC_AC));
    }
  }
  // A refusal leaves the condition good, so it is tested by itself and returned as
  // DUL_ASSOCIATIONREJECTED.
  if (condition.bad() || refused) {
    if (condition.bad()) OFLOG_ERROR(RetrieveLogger(), DimseCondition::dump(text, condition));
    if (*subAssociation != nullptr) DropAndDestroy(subAssociation);
  }
  return refused ? DUL_ASSOCIATIONREJECTED : condition;
}

OFCondition subOpSCP(T_ASC_Association** subAssociation) {
  // A zero wait only polls, so a call with nothing to read returns at once and leaves the
  // sub-association open.
  if (!ASC_dataWaiting(*subAssociation, 0)) return DIMSE_NODATAAVAILABLE;
  T_DIMSE_Message message;
  T_ASC_PresentationContextID context = 0;
  OFCondition condition = DIMSE_receiveCommand(*subAssociation, DIMSE_NONBLOCKING, GetRetrieveState().timeoutSeconds,
                                               &context, &message, nullptr);
  // Release and abort by the peer arrive as conditions of the receive, not as messages, so they
  // skip the switch and are handled below.
  if (condition == EC_Normal) {
    switch (message.CommandField) {
      case DIMSE_C_STORE_RQ:
        condition = storeSCP(*subAssociation, &message, context);
        break;
      case DIMSE_C_ECHO_RQ:
        condition = echoSCP(*subAssociation, &message, context);
        break;
      default: {
        OFString text;
        char field[8];
        std::snprintf(field, sizeof field, "%04x", static_cast<unsigned>(message.CommandField));
        // Setting a bad condition sends an unexpected command down the abort branch below. A
        // C-FIND request, for instance, is logged as 0x0020.
        condition = DIMSE_BADCOMMANDTYPE;
        OFLOG_ERROR(RetrieveLogger(), "Expected C-ECHO or C-STORE request but received DIMSE command 0x" << field);
        OFLOG_DEBUG(RetrieveLogger(), DIMSE_dumpMessage(text, message, DIMSE_INCOMING, nullptr, context));
        break;
      }
    }
  }
  if (condition == DUL_PEERREQUESTEDRELEASE) {
    // The release must be answered while the association still exists. The answer's own condition
    // replaces the release condition, so an orderly end returns as success.
    condition = ASC_acknowledgeRelease(*subAssociation);
    DropAndDestroy(subAssociation);
  } else if (condition == DUL_PEERABORTEDASSOCIATION) {
    DropAndDestroy(subAssociation);
  } else if (condition != EC_Normal) {
    OFString text;
    OFLOG_ERROR(RetrieveLogger(), "DIMSE failure (aborting sub-association): " << DimseCondition::dump(text, condition));
    // Aborted or not, the sub-association is finished: dropping it here lets
    // the next sub-association in instead of a dead one being polled.
    ASC_abortAssociation(*subAssociation);
    DropAndDestroy(subAssociation);
  }
  return condition;
}

OFCondition echoSCP(T_ASC_Association* association, T_DIMSE_Message* message, T_ASC_PresentationContextID context) {
  OFString text;
  if (RetrieveLogger().isEnabledFor(OFLogger::DEBUG_LOG_LEVEL)) {
    OFLOG_INFO(RetrieveLogger(), "Received Echo Request");
    OFLOG_DEBUG(RetrieveLogger(), DIMSE_dumpMessage(text, message->msg.CEchoRQ, DIMSE_INCOMING, nullptr, context));
  } else {
    OFLOG_INFO(RetrieveLogger(), "Received Echo Request (MsgID " << message->msg.CEchoRQ.MessageID << ")");
  }
  OFCondition condition = DIMSE_sendEchoResponse(association, context, &message->msg.CEchoRQ, STATUS_Success, nullptr);
  if (condition.bad()) OFLOG_ERROR(RetrieveLogger(), "Echo SCP Failed: " << DimseCondition::dump(text, condition));
  return condition;
}

void storeSCPCallback(void* callbackData, T_DIMSE_StoreProgress* progress, T_DIMSE_C_StoreRQ* request, char*,
                      DcmDataset** imageDataSet, T_DIMSE_C_StoreRSP* response, DcmDataset** statusDetail) {
  // The marks are printed only at exactly the INFO level: one RECV line per object, with a dot for
  // each progress call between begin and end.
  if (RetrieveProgressLogger().getChainedLogLevel() == OFLogger::INFO_LOG_LEVEL) {
    switch (progress->state) {
      case DIMSE_StoreBegin:
        std::fputs("RECV: ", stdout);
        break;
      case DIMSE_StoreEnd:
        std::fputs("\n", stdout);
        break;
      default:
        std::fputs(".", stdout);
        break;
    }
    std::fflush(stdout);
  }
  // The data set is complete only at the end call; earlier calls just report progress.
  if (progress->state != DIMSE_StoreEnd) return;
  *statusDetail = nullptr;
  if (imageDataSet == nullptr || *imageDataSet == nullptr) return;
  auto* context = static_cast<StoreContext*>(callbackData);

  // The request's instance UID names the file: one that could leave the
  // retrieve folder, or name no file, is refused and nothing is written.
  if (!IsSafeInstanceUID(request->AffectedSOPInstanceUID)) {
    OFLOG_FATAL(RetrieveLogger(), "bad DICOM file: " << Printable(context->fileName.c_str())
                                                     << " (the SOP Instance UID cannot name a file)");
    // The status travels back in the C-STORE response. Returning here leaves writtenPath empty, so
    // storeSCP has nothing to remove.
    response->DimseStatus = STATUS_STORE_Error_DataSetDoesNotMatchSOPClass;
    return;
  }

  OFString combined;
  OFStandard::combineDirAndFilename(combined, GetRetrieveState().outputFolder.c_str(), context->fileName.c_str(),
                                    OFTrue);
  const std::string path = combined.c_str();
  if (OFStandard::fileExists(path.c_str()))
    OFLOG_WARN(RetrieveLogger(), "DICOM file already exists, overwriting: " << path);
  // Saving in the syntax the object arrived in avoids a conversion, so compressed pixel data stays
  // compressed as received.
  const E_TransferSyntax syntax = (*imageDataSet)->getOriginalXfer();
  OFCondition written = context->fileFormat->saveFile(path.c_str(), syntax, EET_UndefinedLength, EGL_recalcGL,
                                                      EPD_withoutPadding, 0, 0, EWM_fileformat);
  if (written.bad()) {
    OFLOG_ERROR(RetrieveLogger(), "cannot write DICOM file: " << path);
    response->DimseStatus = STATUS_STORE_Refused_OutOfResources;
    ::unlink(path.c_str());
  } else {
    context->writtenPath = path;
  }

  // Skipped after a failed write, whose status must stand. The data set's own class and instance
  // UIDs have to equal the request's; a missing or empty one is answered as not understood.
  if (response->DimseStatus == STATUS_Success) {
    OFString sopClass;
    OFString sopInstance;
    if ((*imageDataSet)->findAndGetOFString(DCM_SOPClassUID, sopClass).bad() || sopClass.empty() ||
        (*imageDataSet)->findAndGetOFString(DCM_SOPInstanceUID, sopInstance).bad() || sopInstance.empty()) {
      OFLOG_FATAL(RetrieveLogger(), "bad DICOM file: " << context->fileName);
      response->DimseStatus = STATUS_STORE_Error_CannotUnderstand;
    } else if (sopClass != request->AffectedSOPClassUID || sopInstance != request->AffectedSOPInstanceUID) {
      response->DimseStatus = STATUS_STORE_Error_DataSetDoesNotMatchSOPClass;
    }
  }
}

OFCondition storeSCP(T_ASC_Association* association, T_DIMSE_Message* message, T_ASC_PresentationContextID context) {
  T_DIMSE_C_StoreRQ* request = &message->msg.CStoreRQ;
  StoreContext store;
  store.fileName = StoredFileName(request->AffectedSOPClassUID, request->AffectedSOPInstanceUID);
  OFString text;
  if (RetrieveLogger().isEnabledFor(OFLogger::DEBUG_LOG_LEVEL)) {
    OFLOG_INFO(RetrieveLogger(), "Received Store Request");
    OFLOG_DEBUG(RetrieveLogger(), DIMSE_dumpMessage(text, *request, DIMSE_INCOMING, nullptr, context));
  } else {
    const char* modality = dcmSOPClassUIDToModality(request->AffectedSOPClassUID, "OT");
    OFLOG_INFO(RetrieveLogger(), "Received Store Request (MsgID " << request->MessageID << ", " << modality << ")");
  }
  DcmFileFormat fileFormat;
  if (association != nullptr && association->params != nullptr)
    fileFormat.getMetaInfo()->putAndInsertString(DCM_SourceApplicationEntityTitle,
                                                 association->params->DULparams.callingAPTitle);
  store.fileFormat = &fileFormat;
  store.association = association;
  DcmDataset* data = fileFormat.getDataset();
  // With no file name passed, the object is gathered in data, which belongs to fileFormat; that is
  // why the callback can save it through store.fileFormat. Both locals must live until this call
  // returns.
  OFCondition condition = DIMSE_storeProvider(association, context, request, nullptr, OFTrue, &data, storeSCPCallback,
                                              &store, DIMSE_NONBLOCKING, GetRetrieveState().timeoutSeconds);
  // A failure status set by the callback does not by itself make the condition bad; this branch is
  // for a failed exchange, for example a connection lost after the file was written.
  if (condition.bad()) {
    OFLOG_ERROR(RetrieveLogger(), "Store SCP Failed: " << DimseCondition::dump(text, condition));
    // What this receive wrote, if anything, in the retrieve folder.
    if (!store.writtenPath.empty()) ::unlink(store.writtenPath.c_str());
  }
  return condition;
}

}  // namespace Pacs
