#include "pacs/queryimpl.h"

#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>

#include "configsettings/configmanager.h"
#include "pacs/retrievestate.h"

namespace {

// An absent element, or one the toolkit cannot give as text (a sequence),
// leaves the field empty; the other responses are still read.
std::string WholeValue(DcmDataset& data, const DcmTagKey& tag) {
  OFString value;
  if (data.findAndGetOFStringArray(tag, value).bad()) return std::string();
  return std::string(value.c_str(), value.length());
}

}  // namespace

void QueryImpl(DicomServerInfo server, DcmDataset identifier, std::vector<DicomEntry>* result) {
  OFList<OFString> syntaxes;
  syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
  syntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
  syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);

  // Converted as a signed number and used modulo 65536; a text that is not a
  // number throws before anything touches the network.
  const Uint16 port = static_cast<Uint16>(std::stoi(server.port));

  DcmSCU scu;
  scu.setAETitle(ConfigManager::GetStringVariable("aeTitle").c_str());
  scu.setPeerAETitle(server.aeTitle.c_str());
  scu.setPeerHostName(server.host.c_str());
  scu.setPeerPort(port);
  scu.setACSETimeout(30);
  // An archive that stops answering ends the query after the time-out
  // instead of holding the caller for ever.
  scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  scu.setDIMSETimeout(static_cast<Uint32>(Pacs::DimseTimeoutSeconds()));
  scu.addPresentationContext(UID_FINDStudyRootQueryRetrieveInformationModel, syntaxes);
  scu.addPresentationContext(UID_MOVEStudyRootQueryRetrieveInformationModel, syntaxes);
  scu.addPresentationContext(UID_MOVEPatientRootQueryRetrieveInformationModel, syntaxes);
  scu.addPresentationContext(UID_VerificationSOPClass, syntaxes);

  OFCondition condition = scu.initNetwork();
  if (condition.bad()) {
    DCMNET_ERROR("Unable to set up the network: " << condition.text());
    return;
  }
  condition = scu.negotiateAssociation();
  if (condition.bad()) DCMNET_ERROR("Unable to negotiate association: " << condition.text());
  condition = scu.sendECHORequest(0);
  if (condition.bad()) DCMNET_ERROR("Could not process C-ECHO with the server: " << condition.text());

  T_ASC_PresentationContextID context = 0;
  for (const char* syntax : {UID_LittleEndianExplicitTransferSyntax, UID_BigEndianExplicitTransferSyntax,
                             UID_LittleEndianImplicitTransferSyntax}) {
    context = scu.findPresentationContextID(UID_FINDStudyRootQueryRetrieveInformationModel, syntax);
    if (context != 0) break;
  }
  if (context == 0) DCMNET_ERROR("There is no uncompressed presentation context for Study Root FIND");

  OFList<QRResponse*> responses;
  DcmDataset request(identifier);
  OFCondition status = scu.sendFINDRequest(context, &request, &responses);
  if (status.good()) DCMNET_INFO("There are " << responses.size() << " studies available");
  if (status.good()) {
    for (QRResponse* response : responses) {
      if (response->m_dataset == nullptr) continue;
      DcmDataset& data = *response->m_dataset;
      DicomEntry entry;
      entry.studyID = WholeValue(data, DCM_StudyInstanceUID);
      entry.name = WholeValue(data, DCM_PatientName);
      entry.id = WholeValue(data, DCM_PatientID);
      entry.studyDate = WholeValue(data, DCM_StudyDate);
      entry.studyDescription = WholeValue(data, DCM_StudyDescription);
      entry.modality = WholeValue(data, DCM_ModalitiesInStudy);
      DCMNET_INFO(entry.name);
      result->push_back(std::move(entry));
    }
  } else {
    DCMNET_ERROR("Unable to retrieve all studies: " << status.text());
  }

  for (QRResponse* response : responses) delete response;
  // An archive that stopped answering would not answer a release either:
  // it is aborted instead of holding the caller for the ACSE time-out.
  scu.closeAssociation(status == DIMSE_NODATAAVAILABLE ? DCMSCU_ABORT_ASSOCIATION : DCMSCU_RELEASE_ASSOCIATION);
  scu.freeNetwork();
}
