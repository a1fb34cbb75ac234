/*
 * Asks an archive to send one study and, on the same network handle, serves the connections over
 * which the archive delivers it. RetrieveDICOM fills the shared RetrieveState, opens the network
 * and requests the association; runMoves and moveSCU then build the request, and SendMoveAndWait
 * alternates between the archive's responses and the incoming sub-association. The resulting
 * condition travels back up to EndAssociation, which releases or aborts. Because identifier,
 * folder, time-out and network handle live in that one state, retrieves must not overlap;
 * DICOMQuery::Load holds a RetrieveGuard for this.
 */
#include "pacs/retrievedicom.h"

#include <cstdio>
#include <cstring>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrlo.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/ofstd/ofstd.h>

#include "pacs/retrievelogger.h"
#include "pacs/retrievestate.h"
#include "pacs/storagescp.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace Pacs {
namespace {

// Largest protocol data unit, in bytes, that the engine tells the archive it will receive.
constexpr long k_maxReceivePDU = 16384;
constexpr int k_acseTimeout = 30;
constexpr int k_movesPerRetrieve = 1;
const char* const k_findSyntax = UID_FINDPatientRootQueryRetrieveInformationModel;
// The proposed context, its lookup in moveSCU and the request's SOP class all use this UID; if
// they differed, the lookup would find no context or the request would not fit it.
const char* const k_moveSyntax = UID_MOVEPatientRootQueryRetrieveInformationModel;

bool DebugLogging() { return RetrieveLogger().isEnabledFor(OFLogger::DEBUG_LOG_LEVEL); }

// A status other than success is only logged: the exchange itself worked, so moveSCU still returns
// a good condition and the association is released. Success and cancellation give no warning.
// `identifiers` may be null.
void LogFinalStatus(const T_DIMSE_C_MoveRSP& response, DcmDataset* identifiers) {
  const Uint16 status = response.DimseStatus;
  const char* text = DU_cmoveStatusString(status);
  if (status == STATUS_Success || status == STATUS_MOVE_Cancel_SubOperationsTerminatedDueToCancelIndication) {
  } else if (status == STATUS_MOVE_Warning_SubOperationsCompleteOneOrMoreFailures) {
    OFLOG_WARN(RetrieveLogger(), "Move response with warning status (" << text << ")");
  } else {
    OFLOG_WARN(RetrieveLogger(), "Move response with error status (" << text << ")");
  }
  if (DebugLogging()) {
    OFString dump;
    OFLOG_INFO(RetrieveLogger(), "Received Final Move Response");
    // The cast is needed because the toolkit's dump takes a non-const reference.
    OFLOG_DEBUG(RetrieveLogger(), DIMSE_dumpMessage(dump, const_cast<T_DIMSE_C_MoveRSP&>(response), DIMSE_INCOMING));
    if (identifiers != nullptr) {
      OFLOG_DEBUG(RetrieveLogger(), "Response Identifiers:" << OFendl << DcmObject::PrintHelper(*identifiers));
    }
  } else {
    OFLOG_INFO(RetrieveLogger(), "Received Final Move Response (" << text << ")");
  }
}

// Sends the C-MOVE request and serves the sub-associations until its final
// response. The toolkit's own wait polls for ever while the archive says
// nothing; this one ends after the time-out of silence with the toolkit's
// no-data condition.
OFCondition SendMoveAndWait(T_ASC_Association* association, T_ASC_PresentationContextID context,
                            T_DIMSE_C_MoveRQ* request, DcmDataset* identifier, T_DIMSE_C_MoveRSP* finalResponse,
                            DcmDataset** statusDetail, DcmDataset** responseIdentifiers) {
  RetrieveState& state = GetRetrieveState();
  T_DIMSE_Message message;
  std::memset(&message, 0, sizeof message);
  message.CommandField = DIMSE_C_MOVE_RQ;
  message.msg.CMoveRQ = *request;
  OFCondition condition =
      DIMSE_sendMessageUsingMemoryData(association, context, &message, nullptr, identifier, nullptr, nullptr);
  if (condition.bad()) return condition;

  MoveContext moveContext{association, context};
  T_ASC_Association* subAssociation = nullptr;
  int responses = 0;
  int idleSeconds = 0;
  // Starting as pending lets the loop run before the first response; it ends with the first status
  // that is not pending or with a bad condition.
  Uint16 status = STATUS_Pending;
  while (condition.good() && DICOM_PENDING_STATUS(status)) {
    // One sub-association is served at a time: a new one is accepted only while none is open. The
    // zero time-out makes this a poll, so the wait happens in the select below.
    if (subAssociation == nullptr && ASC_associationWaiting(state.network, 0)) {
      handleSubOperation(nullptr, state.network, &subAssociation);
      idleSeconds = 0;
      continue;
    }
    // Rebuilt on each pass because the select sets the entries without data to null.
    T_ASC_Association* readable[2] = {association, subAssociation};
    if (!ASC_selectReadableAssociation(readable, subAssociation ? 2 : 1, 1)) {
      // A connection may have arrived during the one-second wait; it is accepted on the next pass
      // and does not count as silence.
      if (subAssociation == nullptr && ASC_associationWaiting(state.network, 0)) continue;
      // A pass without data lasts about a second, so the counter approximates seconds. With a
      // time-out of 30, the thirtieth quiet pass in a row ends the wait; any traffic sets it back
      // to 0.
      if (++idleSeconds >= state.timeoutSeconds) condition = DIMSE_NODATAAVAILABLE;
      continue;
    }
    idleSeconds = 0;
    // Only the sub-association has data. When both are readable, the archive's response is read
    // first and the sub-association gets its turn on a later pass.
    if (readable[0] == nullptr) {
      handleSubOperation(nullptr, state.network, &subAssociation);
      continue;
    }
    T_DIMSE_Message reply;
    T_ASC_PresentationContextID replyContext = 0;
    DcmDataset* detail = nullptr;
    condition = DIMSE_receiveCommand(association, DIMSE_NONBLOCKING, state.timeoutSeconds, &replyContext, &reply,
                                     &detail);
    if (condition.bad()) break;
    // Anything but a move response to this very message ID ends the wait, as the exchange can no
    // longer be matched to the request.
    if (reply.CommandField != DIMSE_C_MOVE_RSP ||
        reply.msg.CMoveRSP.MessageIDBeingRespondedTo != request->MessageID) {
      delete detail;
      condition = OFCondition(OFM_dcmnet, DIMSEC_UNEXPECTEDRESPONSE, OF_error, "DIMSE Unexpected response to the move");
      break;
    }
    *finalResponse = reply.msg.CMoveRSP;
    status = finalResponse->DimseStatus;
    moveCallback(&moveContext, request, ++responses, finalResponse);
    DcmDataset* identifiers = nullptr;
    // The data set must be read even if it is then thrown away, or its bytes would still be queued
    // when the next command is expected.
    if (finalResponse->DataSetType != DIMSE_DATASET_NULL) {
      condition = DIMSE_receiveDataSetInMemory(association, DIMSE_NONBLOCKING, state.timeoutSeconds, &replyContext,
                                               &identifiers, nullptr, nullptr);
    }
    // For the final response the caller takes ownership of both objects, and moveSCU deletes them.
    if (DICOM_PENDING_STATUS(status)) {
      // Data sets of pending responses are ignored.
      delete identifiers;
      delete detail;
    } else {
      *responseIdentifiers = identifiers;
      *statusDetail = detail;
    }
  }
  // A sub-association the archive left open ends with the move.
  if (subAssociation != nullptr) {
    // The abort tells the peer, the drop closes the connection, and the destroy frees the
    // structure and so has to come last.
    ASC_abortAssociation(subAssociation);
    ASC_dropSCPAssociation(subAssociation);
    ASC_destroyAssociation(&subAssociation);
  }
  return condition;
}

// Picks the ending from the result of the move. A time-out lands in the last branch and aborts, so
// no release reply is awaited from a silent archive.
void EndAssociation(T_ASC_Association* association, OFCondition outcome) {
  OFString text;
  auto abort = [&] {
    OFLOG_INFO(RetrieveLogger(), "Aborting Association");
    OFCondition aborted = ASC_abortAssociation(association);
    if (aborted.bad())
      OFLOG_FATAL(RetrieveLogger(), "Association Abort Failed: " << DimseCondition::dump(text, aborted));
  };
  if (outcome == EC_Normal) {
    OFLOG_INFO(RetrieveLogger(), "Releasing Association");
    OFCondition released = ASC_releaseAssociation(association);
    if (released.bad())
      OFLOG_FATAL(RetrieveLogger(), "Association Release Failed:" << OFendl << DimseCondition::dump(text, released));
  } else if (outcome == DUL_PEERREQUESTEDRELEASE) {
    OFLOG_ERROR(RetrieveLogger(), "Protocol Error: Peer requested release (Aborting)");
    abort();
  } else if (outcome == DUL_PEERABORTEDASSOCIATION) {
    // The peer has already ended the association, so there is nothing left to release or abort.
    OFLOG_INFO(RetrieveLogger(), "Peer Aborted Association");
  } else {
    OFLOG_ERROR(RetrieveLogger(), "Move SCU Failed: " << DimseCondition::dump(text, outcome));
    abort();
  }
}

}  // namespace

// Adds one search key to the shared move identifier. It takes a numeric tag, "0010,0020=123", or a
// dictionary keyword, "PatientID=123". The value starts after the first equals sign, so
// "PatientID=A=B" keeps "A=B"; without an equals sign the element stays empty.
void putIdentifierKey(const std::string& key) {
  unsigned int group = 0xffff;
  unsigned int element = 0xffff;
  std::string value;
  const std::size_t equals = key.find('=');
  if (equals != std::string::npos) value = key.substr(equals + 1);
  // "0010,0020=123" converts two hexadecimal numbers, 0x10 and 0x20. "PatientID=123" converts
  // none, so the text before the equals sign is looked up as a keyword.
  if (std::sscanf(key.c_str(), "%x,%x=", &group, &element) != 2) {
    const std::string keyword = key.substr(0, equals);
    // The entry belongs to the global dictionary, so its numbers are copied out before the lock is
    // given back. Both branches must reach the unlock.
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    const DcmDictEntry* entry = dictionary.findEntry(keyword.c_str());
    if (entry != nullptr) {
      group = entry->getGroup();
      element = entry->getElement();
    } else {
      std::printf("bad key format or dictionary name not found in dictionary: %s\n", keyword.c_str());
      group = 0xffff;
      element = 0xffff;
    }
    dcmDataDict.rdunlock();
  }
  DcmTag tag(static_cast<Uint16>(group), static_cast<Uint16>(element));
  if (tag.error() != EC_Normal) std::printf("unknown tag: (%04x,%04x)\n", group, element);
  DcmElement* created = nullptr;
  if (DcmItem::newDicomElement(created, tag).bad() || created == nullptr) {
    std::printf("cannot create element for tag: (%04x,%04x)\n", group, element);
    return;
  }
  if (!value.empty() && created->putString(value.c_str()).bad())
    std::printf("cannot put tag value: (%04x,%04x)=\"%s\"\n", group, element, value.c_str());
  RetrieveState& state = GetRetrieveState();
  if (state.moveIdentifier == nullptr) state.moveIdentifier = new DcmDataset;
  // OFTrue replaces an element with the same tag, so the last value of a repeated key wins. On
  // success the data set owns the element; on failure it is still ours to delete.
  if (state.moveIdentifier->insert(created, OFTrue).bad()) {
    std::printf("cannot insert tag: (%04x,%04x)\n", group, element);
    delete created;
  }
  std::fflush(stdout);
}

// Offers this machine's own byte order first, then the other, then implicit little endian, DICOM's
// default syntax. `id` must be odd, as the standard demands of presentation context IDs.
void proposeQueryContext(T_ASC_Parameters* parameters, T_ASC_PresentationContextID id, const char* abstractSyntax) {
  const bool little = gLocalByteOrder == EBO_LittleEndian;
  const char* syntaxes[] = {little ? UID_LittleEndianExplicitTransferSyntax : UID_BigEndianExplicitTransferSyntax,
                            little ? UID_BigEndianExplicitTransferSyntax : UID_LittleEndianExplicitTransferSyntax,
                            UID_LittleEndianImplicitTransferSyntax};
  ASC_addPresentationContext(parameters, id, abstractSyntax, syntaxes, 3);
}

// Stops at the first move that fails and returns its condition, from which EndAssociation chooses
// between release and abort.
OFCondition runMoves(T_ASC_Association* association) {
  OFCondition condition = EC_Normal;
  for (int move = 0; condition.good() && move < k_movesPerRetrieve; ++move) condition = moveSCU(association);
  return condition;
}

// Called for each matching response, the final one included, so that one is logged here and again
// by LogFinalStatus.
void moveCallback(void*, T_DIMSE_C_MoveRQ*, int responseCount, T_DIMSE_C_MoveRSP* response) {
  if (DebugLogging()) {
    OFString dump;
    OFLOG_INFO(RetrieveLogger(), "Received Move Response " << responseCount);
    OFLOG_DEBUG(RetrieveLogger(), DIMSE_dumpMessage(dump, *response, DIMSE_INCOMING));
  } else {
    OFLOG_INFO(RetrieveLogger(), "Received Move Response " << responseCount << " ("
                                                           << DU_cmoveStatusString(response->DimseStatus) << ")");
  }
}

OFCondition moveSCU(T_ASC_Association* association) {
  RetrieveState& state = GetRetrieveState();
  // SendMoveAndWait accepts only responses that carry this number back.
  const DIC_US messageID = association->nextMsgID++;
  DcmDataset identifier;
  // Taking element 0 out of the copy until none is left moves ownership into `identifier` and
  // leaves the shared identifier as it was for a further move.
  if (state.moveIdentifier != nullptr) {
    DcmDataset copy(*state.moveIdentifier);
    while (DcmElement* element = copy.remove(static_cast<unsigned long>(0))) identifier.insert(element, OFTrue);
  }
  const T_ASC_PresentationContextID context = ASC_findAcceptedPresentationContextID(association, k_moveSyntax);
  // Also the way out when the archive accepted no context at all: RetrieveDICOM only logs that
  // case and still starts the move.
  if (context == 0) return DIMSE_NOVALIDPRESENTATIONCONTEXTID;

  T_DIMSE_C_MoveRQ request;
  std::memset(&request, 0, sizeof request);
  request.MessageID = messageID;
  OFStandard::strlcpy(request.AffectedSOPClassUID, k_moveSyntax, sizeof request.AffectedSOPClassUID);
  request.Priority = DIMSE_PRIORITY_MEDIUM;
  request.DataSetType = DIMSE_DATASET_PRESENT;
  // The engine names itself as destination. The archive looks this title up in its own
  // configuration to find the host and port to connect to, so an unregistered title makes the move
  // fail.
  const char* callingTitle = association->params->DULparams.callingAPTitle;
  OFStandard::strlcpy(request.MoveDestination, callingTitle, sizeof request.MoveDestination);

  OFString text;
  if (DebugLogging()) {
    OFLOG_INFO(RetrieveLogger(), "Sending Move Request");
    OFLOG_DEBUG(RetrieveLogger(), DIMSE_dumpMessage(text, request, DIMSE_OUTGOING, nullptr, context));
  } else {
    OFLOG_INFO(RetrieveLogger(), "Sending Move Request (MsgID " << messageID << ")");
  }
  OFLOG_INFO(RetrieveLogger(), "Request Identifiers:" << OFendl << DcmObject::PrintHelper(identifier));

  T_DIMSE_C_MoveRSP response;
  std::memset(&response, 0, sizeof response);
  DcmDataset* statusDetail = nullptr;
  DcmDataset* responseIdentifiers = nullptr;
  OFCondition condition =
      SendMoveAndWait(association, context, &request, &identifier, &response, &statusDetail, &responseIdentifiers);
  // A good condition means that a final response arrived, not that images did; its status tells
  // the two apart.
  if (condition == EC_Normal) {
    LogFinalStatus(response, responseIdentifiers);
  } else {
    OFLOG_ERROR(RetrieveLogger(), "Move Request Failed: " << DimseCondition::dump(text, condition));
  }
  // Both pointers are still null if the wait ended before a final response.
  if (statusDetail != nullptr) {
    OFLOG_DEBUG(RetrieveLogger(), "Status Detail:" << OFendl << DcmObject::PrintHelper(*statusDetail));
    delete statusDetail;
  }
  delete responseIdentifiers;
  return condition;
}

// Failures are logged and the function returns normally. The shared state must be filled before
// the network opens, since connections are served from inside the move.
void RetrieveDICOM(const std::string& peerHost, unsigned peerPort, const std::string& peerTitle, unsigned retrievePort,
                   const std::string& ownTitle, const std::string& patientID, const std::string& studyInstanceUID) {
  RetrieveState& state = GetRetrieveState();
  char peerAddress[128];
  const int length = std::snprintf(peerAddress, sizeof peerAddress, "%s:%d", peerHost.c_str(), static_cast<int>(peerPort));
  // snprintf returns the length the whole text needs, so 128 or more means it was cut. With ":104"
  // a host of 123 characters fits (127) and one of 124 is refused.
  if (length < 0 || length >= static_cast<int>(sizeof peerAddress)) {
    OFLOG_FATAL(RetrieveLogger(), "the archive's address \"" << peerHost << ":" << peerPort
                                                             << "\" is longer than 127 characters");
    return;
  }
  // Paired with shutdownNetwork at the end; the return above comes before it, and the branches
  // below all run on to the shutdown.
  OFStandard::initializeNetwork();
  // A study is moved at STUDY level by its Study Instance UID: an archive
  // refuses an identifier without a level, and Study ID matches nothing.
  putIdentifierKey("QueryRetrieveLevel=STUDY");
  putIdentifierKey("PatientID=" + patientID);
  putIdentifierKey("StudyInstanceUID=" + studyInstanceUID);
  state.outputFolder =
      VF::FileSystem::GetNativePathString(VF::FileSystem::GetAbsolutePath(VF::Path("TempDCM"), VF::Location::LocalAppData));
  state.ownAETitle = ownTitle;
  // Resolved before the port opens, so that the list is ready when the first connection comes in.
  state.allowedPeerAddresses = ResolveHostAddresses(peerHost);
  state.timeoutSeconds = DimseTimeoutSeconds();
  // Sub-associations are told apart by the numeric address they come from.
  dcmDisableGethostbyaddr.set(OFTrue);

  OFLOG_DEBUG(RetrieveLogger(), "$dcmtk: movescu v3.6.3 2018-02-05 $");
  if (!dcmDataDict.isDictionaryLoaded())
    OFLOG_WARN(RetrieveLogger(), "no data dictionary loaded, check environment variable: " << DCM_DICT_ENVIRONMENT_VARIABLE);

  OFString text;
  if (!OFStandard::dirExists(state.outputFolder.c_str())) {
    OFLOG_FATAL(RetrieveLogger(), "specified output directory does not exist");
  } else if (!OFStandard::isWriteable(state.outputFolder.c_str())) {
    OFLOG_FATAL(RetrieveLogger(), "specified output directory is not writeable");
  } else {
    // One handle both requests the association and listens on `retrievePort`, which therefore has
    // to be free on this machine.
    OFCondition condition = ASC_initializeNetwork(NET_ACCEPTORREQUESTOR, static_cast<int>(retrievePort), k_acseTimeout,
                                                  &state.network);
    if (condition.bad()) {
      OFLOG_FATAL(RetrieveLogger(), "cannot create network: " << DimseCondition::dump(text, condition));
      state.network = nullptr;
    } else {
      T_ASC_Parameters* parameters = nullptr;
      condition = ASC_createAssociationParameters(&parameters, k_maxReceivePDU);
      if (condition.bad()) {
        OFLOG_FATAL(RetrieveLogger(), DimseCondition::dump(text, condition));
      } else {
        ASC_setAPTitles(parameters, ownTitle.c_str(), peerTitle.c_str(), nullptr);
        ASC_setPresentationAddresses(parameters, "localhost", peerAddress);
        proposeQueryContext(parameters, 1, k_findSyntax);
        proposeQueryContext(parameters, 3, k_moveSyntax);
        OFLOG_DEBUG(RetrieveLogger(), "Request Parameters:" << OFendl
                                                            << ASC_dumpParameters(text, parameters, ASC_ASSOC_RQ));
        OFLOG_INFO(RetrieveLogger(), "Requesting Association");
        T_ASC_Association* association = nullptr;
        condition = ASC_requestAssociation(state.network, parameters, &association);
        if (condition.bad()) {
          // Only a rejection carries a reason from the archive; other failures have just the
          // toolkit's condition text.
          if (condition == DUL_ASSOCIATIONREJECTED) {
            T_ASC_RejectParameters rejection;
            ASC_getRejectParameters(parameters, &rejection);
            OFLOG_FATAL(RetrieveLogger(), "Association Rejected:" << OFendl
                                                                  << ASC_printRejectParameters(text, &rejection));
          } else {
            OFLOG_FATAL(RetrieveLogger(), "Association Request Failed:" << OFendl
                                                                        << DimseCondition::dump(text, condition));
          }
        } else {
          OFLOG_DEBUG(RetrieveLogger(), "Association Parameters Negotiated:"
                                            << OFendl << ASC_dumpParameters(text, parameters, ASC_ASSOC_AC));
          if (ASC_countAcceptedPresentationContexts(parameters) == 0)
            OFLOG_FATAL(RetrieveLogger(), "No Acceptable Presentation Contexts");
          OFLOG_INFO(RetrieveLogger(), "Association Accepted (Max Send PDV: " << association->sendPDVLength << ")");
          // The argument is evaluated first: the whole move runs, and then its result decides how
          // the association ends.
          EndAssociation(association, runMoves(association));
        }
        // The association owns the parameters once it exists.
        if (association != nullptr) {
          condition = ASC_destroyAssociation(&association);
          if (condition.bad()) OFLOG_FATAL(RetrieveLogger(), DimseCondition::dump(text, condition));
        } else {
          ASC_destroyAssociationParameters(&parameters);
        }
      }
      // Comes after the association is destroyed, because that association runs on this network;
      // it also stops the listening.
      condition = ASC_dropNetwork(&state.network);
      if (condition.bad()) OFLOG_FATAL(RetrieveLogger(), DimseCondition::dump(text, condition));
      state.network = nullptr;
    }
  }
  OFStandard::shutdownNetwork();
}

}  // namespace Pacs
