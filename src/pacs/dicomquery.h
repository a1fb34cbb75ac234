#pragma once
// The user's DICOM archives: the stored list, the search for studies
// (C-FIND, Study Root, STUDY level) and the retrieve of one study (C-MOVE
// to this engine's AE title) into the folder "TempDCM" of the per-user
// application data. Everything runs on the caller's thread and returns when
// the network exchange is over; failures reach the log, never the caller as
// an exception.
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "pacs/dicomentry.h"
#include "pacs/dicomserverinfo.h"

class VOXMIRA_API DICOMQuery {
 public:
  // The list stored in "dicomServerJsonStr"; empty when that is empty or
  // not JSON. Elements that are not server objects are skipped.
  static std::vector<DicomServerInfo> LoadServers();
  // Replaces the stored list, saves the configuration and notifies the host.
  static void SaveServers(std::vector<DicomServerInfo> servers);
  // The studies of `server` matching the template's name, patient ID, date
  // and modality keys, in the server's order.
  static std::vector<DicomEntry> Query(DicomServerInfo server, const DicomEntry& keys);
  // Empties "TempDCM" and moves the study (`studyID` is its Study Instance
  // UID, as a `DicomEntry` holds it) of the patient into it.
  static void Load(DicomServerInfo server, const std::string& patientID, const std::string& studyID);
};
