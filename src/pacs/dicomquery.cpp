/*
 * Keeps the user's archives as JSON text in one configuration variable and turns a search or a
 * retrieve into calls to the network code. Query builds the search keys for QueryImpl, and the
 * Study Instance UID of an entry it returns is what Load expects. Load claims the retrieve,
 * empties the target folder and only then calls RetrieveDICOM; that order keeps two retrieves out
 * of one folder.
 */
#include "pacs/dicomquery.h"

#include <json/json.h>

#include <filesystem>
#include <limits>
#include <stdexcept>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include "configsettings/configmanager.h"
#include "misc/classicjson.h"
#include "misc/logging.h"
#include "pacs/dicomlogbridge.h"
#include "pacs/queryimpl.h"
#include "pacs/retrievedicom.h"
#include "pacs/retrievestate.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

const char* const k_sourceName = "pacs\\dicomquery";
const char* const k_serversVariable = "dicomServerJsonStr";
// Local port on which the engine listens during a retrieve; the archive needs it on record for the
// engine's AE title.
constexpr unsigned k_retrievePort = 1117;

// A missing member reads as null, passes and later becomes an empty string. An array or object in
// a field is refused because asString would throw on it. A numeric port 104 is accepted and yields
// "104".
bool IsServerObject(const Json::Value& value) {
  if (!value.isObject()) return false;
  for (const char* member : {"name", "aeTitle", "host", "port"}) {
    const Json::Value& field = value[member];
    if (field.isArray() || field.isObject()) return false;
  }
  return true;
}

// As the standard unsigned conversion, with the 32-bit bound the port text
// must keep on every platform.
unsigned long PortNumber(const std::string& text) {
  const unsigned long number = std::stoul(text);
  // Where unsigned long has 64 bits, stoul accepts 4294967296; this check then throws what a
  // 32-bit stoul would throw itself.
  if (number > std::numeric_limits<std::uint32_t>::max()) throw std::out_of_range("stoul argument out of range");
  return number;
}

}  // namespace

std::vector<DicomServerInfo> DICOMQuery::LoadServers() {
  const std::string text = ConfigManager::GetStringVariable(k_serversVariable);
  Json::Value root;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  std::string errors;
  try {
    // The outcome is ignored: what the reader built is used.
    ClassicJson::Parse(builder, text, &root, &errors);
  } catch (const std::exception& error) {
    Print(1, "The stored DICOM server list (%s) cannot be read: %s", k_serversVariable, error.what());
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
    return {};
  }
  std::vector<DicomServerInfo> servers;
  if (!root.isArray() && !root.isObject()) return servers;
  int skipped = 0;
  // A root object is walked by its member values, so {"a":{"name":"X"}} gives one server just as
  // [{"name":"X"}] does.
  for (const Json::Value& element : root) {
    if (!IsServerObject(element)) {
      ++skipped;
      continue;
    }
    servers.push_back(DicomServerInfo{element["name"].asString(), element["aeTitle"].asString(),
                                      element["host"].asString(), element["port"].asString()});
  }
  if (skipped > 0) {
    Print(1, "The stored DICOM server list (%s) has %d entries that are not servers; they are skipped.",
          k_serversVariable, skipped);
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
  }
  return servers;
}

void DICOMQuery::SaveServers(std::vector<DicomServerInfo> servers) {
  // The first append turns this null value into an array. An empty list is written as null, which
  // LoadServers reads back as no servers.
  Json::Value root;
  for (const DicomServerInfo& server : servers) {
    Json::Value entry;
    entry["name"] = server.name;
    entry["aeTitle"] = server.aeTitle;
    entry["host"] = server.host;
    entry["port"] = server.port;
    root.append(entry);
  }
  Json::StyledWriter writer;
  // Stores, saves the configuration, then calls the host's change callback.
  ConfigManager::SetStringVariable(k_serversVariable, writer.write(root));
}

std::vector<DicomEntry> DICOMQuery::Query(DicomServerInfo server, const DicomEntry& keys) {
  Pacs::InstallDicomLogBridge();
  DcmDataset identifier;
  identifier.putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
  // An empty key matches every study and asks the archive to return the attribute; the same holds
  // for template fields left empty.
  identifier.putAndInsertString(DCM_StudyInstanceUID, "");
  identifier.putAndInsertString(DCM_PatientName, keys.name.c_str());
  identifier.putAndInsertString(DCM_PatientID, keys.id.c_str());
  identifier.putAndInsertString(DCM_StudyDate, keys.studyDate.c_str());
  identifier.putAndInsertString(DCM_StudyID, "");
  identifier.putAndInsertString(DCM_StudyDescription, "");
  identifier.putAndInsertString(DCM_ModalitiesInStudy, keys.modality.c_str());
  std::vector<DicomEntry> studies;
  try {
    // A port text "abc" throws invalid_argument, a too large number out_of_range, both logic
    // errors. Network failures are logged inside and leave the list empty.
    QueryImpl(server, identifier, &studies);
  } catch (const std::logic_error&) {
    Print(1, "Could not query the DICOM server \"%s\" (%s): the port \"%s\" is not a port number.",
          server.name.c_str(), server.host.c_str(), server.port.c_str());
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
    studies.clear();
  }
  return studies;
}

void DICOMQuery::Load(DicomServerInfo server, const std::string& patientID, const std::string& studyID) {
  Pacs::InstallDicomLogBridge();
  // Held until the function returns, and taken before the folder is touched: a second call would
  // otherwise delete files still being received.
  Pacs::RetrieveGuard guard;
  if (!guard.Acquired()) {
    Print(1, "Could not load study %s from %s: another retrieve is running.", studyID.c_str(), server.host.c_str());
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
    return;
  }
  const VF::Path folderName("TempDCM");
  const VF::Path folder = VF::FileSystem::GetAbsolutePath(folderName, VF::Location::LocalAppData);
  try {
    VF::FileSystem::Delete(folderName, VF::Location::LocalAppData);
    // The parent may be absent on a first run, and RetrieveDICOM gives up when the folder itself
    // does not exist.
    std::filesystem::create_directories(std::filesystem::path(VF::FileSystem::GetNativePathString(folder)).parent_path());
    VF::FileSystem::MkDir(folder);
  } catch (const std::exception& error) {
    Print(2, "Could not empty the retrieve folder %s: %s", VF::FileSystem::GetNativePathString(folder).c_str(),
          error.what());
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
    return;
  }
  try {
    const std::string ownTitle = ConfigManager::GetStringVariable("aeTitle");
    // Text such as "abc" throws here, when the folder is already empty. RetrieveDICOM logs its
    // network errors itself and returns normally.
    const unsigned port = static_cast<unsigned>(PortNumber(server.port));
    Pacs::RetrieveDICOM(server.host, port, server.aeTitle, k_retrievePort, ownTitle, patientID, studyID);
  } catch (const std::exception&) {
    Print(1, "Could not load study %s from %s.", studyID.c_str(), server.host.c_str());
    PrintFunc("File:%s\nline:%d\n", k_sourceName, __LINE__);
  }
}
