/*
 * Gives the tests an archive to talk to, in a network namespace that the test process enters first
 * so that the children it starts afterwards inherit it. Archive runs pacs_peer.py as a server and,
 * through the same script, runs separate find and compare commands whose printed output becomes
 * values a test can check. FindResponder instead forks a child that plays a scripted peer with
 * DCMTK calls, for behaviour such as silence. Both kinds of peer report a failed start through a
 * query, so a test asks Running() or Listening() before it connects.
 */
#include "pacsarchive.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include <json/json.h>

#include "configsettings/configmanager.h"

namespace PacsTest {

std::string PeerScript() { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/pacs_peer.py"; }

std::string EnterOwnNetwork() {
  // Runs once per process and keeps its result, a failure included. A second unshare would put the
  // process into yet another namespace, with the loopback down and cut off from servers started in
  // the first.
  static std::string outcome = [] {
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    // Only a handle for the interface requests below; nothing is sent. It must be opened after
    // unshare, because a socket belongs to the namespace it was created in.
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) return std::string("socket: ") + std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string error;
    if (ioctl(probe, SIOCGIFFLAGS, &request) != 0) {
      error = std::string("SIOCGIFFLAGS lo: ") + std::strerror(errno);
    } else {
      // The loopback of a new namespace starts down. Its flags are read first so that IFF_UP is
      // added to them and replaces none.
      request.ifr_flags |= IFF_UP;
      if (ioctl(probe, SIOCSIFFLAGS, &request) != 0) error = std::string("SIOCSIFFLAGS lo: ") + std::strerror(errno);
    }
    close(probe);
    return error;
  }();
  return outcome;
}

std::string StudyUID(int study) { return "1.2.826.0.1.3680043.10.1117." + std::to_string(study); }

// A test that needs another value sets it after this call, as the one with a 2 s time-out does;
// the next fixture's SetUp puts 20 back.
void UseEngineSettings() {
  ConfigManager::m_variables.SetString("aeTitle", k_engineTitle);
  ConfigManager::m_variables.SetString("dicomServerJsonStr", "[]");
  ConfigManager::m_variables.SetInt("dicomTimeoutSeconds", 20);
}

Archive::Archive(bool knowsEngine, bool bench) {
  std::vector<std::string> words = {VOXMIRA_PYTHON, PeerScript(), bench ? "serve-bench" : "serve",
                                    m_folder.Path().string(), k_archiveTitle, k_engineTitle, "1117"};
  if (!knowsEngine) words.push_back("--unknown-engine");
  m_server = std::make_unique<TestSupport::PortServer>(words, TestSupport::PortServer::Ending{std::chrono::seconds(10)},
                                                       std::chrono::seconds(bench ? 600 : 60));
}

DicomServerInfo Archive::Server() const { return {"Test archive", k_archiveTitle, "127.0.0.1", std::to_string(Port())}; }

std::vector<DicomEntry> Archive::Findscu(const DicomEntry& keys) const {
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(PeerScript()) + " find " +
                              std::to_string(Port()) + " " + k_archiveTitle + " FINDSCU " +
                              TestSupport::ShellQuote(keys.name) + " " + TestSupport::ShellQuote(keys.id) + " " +
                              TestSupport::ShellQuote(keys.studyDate) + " " + TestSupport::ShellQuote(keys.modality) +
                              " 2>&1";
  std::vector<DicomEntry> entries;
  if (TestSupport::RunCommand(command, &output) != 0) {
    // A failed command becomes one entry carrying the command's output, so a test comparing
    // entries prints the reason.
    entries.push_back({"findscu failed", output, "", "", "", ""});
    return entries;
  }
  for (const std::string& line : TestSupport::NonEmptyLines(output)) {
    // One JSON object per line. A missing member reads as null, whose asString() is an empty text;
    // a line that is not JSON makes the extraction throw.
    Json::Value value;
    std::istringstream in(line);
    in >> value;
    entries.push_back({value["name"].asString(), value["id"].asString(), value["studyDate"].asString(),
                       value["studyID"].asString(), value["studyDescription"].asString(),
                       value["modality"].asString()});
  }
  return entries;
}

std::map<std::string, std::string> Archive::Compare(const std::filesystem::path& retrieved,
                                                    const std::string& study) const {
  std::string output;
  // The outcome is read from the printed text, not the exit status; callers look first for an
  // entry under the empty name and show its text as the failure.
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(PeerScript()) + " compare " +
                              TestSupport::ShellQuote(Folder().string()) + " " +
                              TestSupport::ShellQuote(retrieved.string()) + " " + study + " " + k_archiveTitle + " 2>&1",
                          &output);
  return TestSupport::ParseVerdicts(output);
}

std::string Archive::Log() const {
  const std::filesystem::path log = Folder() / "dcmqrscp.log";
  return std::filesystem::exists(log) ? TestSupport::ReadFileBytes(log) : std::string();
}

}  // namespace PacsTest

#include <signal.h>
#include <sys/wait.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

namespace PacsTest {
namespace {

void ServeFinds(T_ASC_Network* network, const std::vector<DcmDataset*>& answers, bool silent, bool moves) {
  const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_BigEndianExplicitTransferSyntax,
                            UID_LittleEndianImplicitTransferSyntax};
  // MOVE stands last so that a count of 2 leaves it out: without `moves`, an engine proposing only
  // MOVE gets no acceptable context.
  const char* classes[] = {UID_FINDStudyRootQueryRetrieveInformationModel, UID_VerificationSOPClass,
                           UID_MOVEPatientRootQueryRetrieveInformationModel};
  for (;;) {
    T_ASC_Association* association = nullptr;
    if (ASC_receiveAssociation(network, &association, ASC_DEFAULTMAXPDU).bad()) {
      if (association) ASC_destroyAssociation(&association);
      continue;
    }
    ASC_acceptContextsWithPreferredTransferSyntaxes(association->params, classes, moves ? 3 : 2, syntaxes, 3);
    ASC_acknowledgeAssociation(association);
    for (;;) {
      T_DIMSE_Message message;
      T_ASC_PresentationContextID context = 0;
      OFCondition condition = DIMSE_receiveCommand(association, DIMSE_BLOCKING, 0, &context, &message, nullptr);
      if (condition.bad()) {
        // A release request arrives as a bad condition and has to be confirmed for the peer to end
        // in order; after an abort or a lost connection there is nobody to answer.
        if (condition == DUL_PEERREQUESTEDRELEASE) ASC_acknowledgeRelease(association);
        break;
      }
      if (message.CommandField == DIMSE_C_ECHO_RQ) {
        DIMSE_sendEchoResponse(association, context, &message.msg.CEchoRQ, STATUS_Success, nullptr);
        continue;
      }
      // Never answered, whatever `silent` says. With the test's time-out of 2 s, the engine has
      // given up well before the 6 s are over.
      if (message.CommandField == DIMSE_C_MOVE_RQ) {
        sleep(6);
        _exit(0);
      }
      if (message.CommandField != DIMSE_C_FIND_RQ) break;
      DcmDataset* query = nullptr;
      // The query's data set follows its command on the connection and must be read off before the
      // next command can be. Its content is dropped: any query gets the same answers.
      DIMSE_receiveDataSetInMemory(association, DIMSE_BLOCKING, 0, &context, &query, nullptr, nullptr);
      delete query;
      // Silent for three times the test's time-out, then gone: the engine's
      // wait must have ended long before.
      if (silent) {
        sleep(6);
        _exit(0);
      }
      T_DIMSE_C_FindRQ& request = message.msg.CFindRQ;
      T_DIMSE_C_FindRSP response{};
      response.MessageIDBeingRespondedTo = request.MessageID;
      OFStandard::strlcpy(response.AffectedSOPClassUID, request.AffectedSOPClassUID,
                          sizeof response.AffectedSOPClassUID);
      response.opts = O_FIND_AFFECTEDSOPCLASSUID;
      // Two answers make three responses: two pending with a data set, then the final Success
      // without one. With no answers only the Success goes out.
      for (DcmDataset* answer : answers) {
        response.DimseStatus = STATUS_Pending;
        response.DataSetType = DIMSE_DATASET_PRESENT;
        DIMSE_sendFindResponse(association, context, &request, &response, answer, nullptr);
      }
      response.DimseStatus = STATUS_Success;
      response.DataSetType = DIMSE_DATASET_NULL;
      DIMSE_sendFindResponse(association, context, &request, &response, nullptr, nullptr);
    }
    ASC_dropSCPAssociation(association);
    ASC_destroyAssociation(&association);
  }
}

}  // namespace

FindResponder::FindResponder(int port, std::vector<DcmDataset*> answers, bool silent, bool moves) {
  int ready[2];
  if (pipe(ready) != 0) return;
  m_pid = fork();
  if (m_pid == 0) {
    close(ready[0]);
    T_ASC_Network* network = nullptr;
    const bool bound = ASC_initializeNetwork(NET_ACCEPTOR, port, 30, &network).good();
    const char byte = bound ? 1 : 0;
    (void)!write(ready[1], &byte, 1);
    close(ready[1]);
    if (bound) ServeFinds(network, answers, silent, moves);
    _exit(0);
  }
  // With the parent's writing end closed, a child that dies before reporting makes the read return
  // 0 instead of blocking for good. Otherwise the read waits until the child has tried to bind, so
  // the port can be used once the constructor returns.
  close(ready[1]);
  char byte = 0;
  m_listening = m_pid > 0 && read(ready[0], &byte, 1) == 1 && byte == 1;
  close(ready[0]);
  // The fork gave the child its own copies, so the parent's can go at once.
  for (DcmDataset* answer : answers) delete answer;
}

FindResponder::~FindResponder() {
  // The pid is -1 if no child was started, and kill(-1) would signal every process it may reach.
  // Waiting after the kill leaves no zombie.
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
}

DcmDataset* StudyAnswer(const DicomEntry& entry) {
  auto* data = new DcmDataset;
  data->putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
  // `studyID` is sent as the Study Instance UID, not as the Study ID attribute. The pairs point
  // into `entry`, which outlives this loop.
  const std::pair<DcmTagKey, const std::string*> fields[] = {
      {DCM_StudyInstanceUID, &entry.studyID}, {DCM_PatientName, &entry.name},
      {DCM_PatientID, &entry.id},             {DCM_StudyDate, &entry.studyDate},
      {DCM_StudyDescription, &entry.studyDescription}, {DCM_ModalitiesInStudy, &entry.modality}};
  for (const auto& [tag, text] : fields)
    if (!text->empty()) data->putAndInsertString(tag, text->c_str());
  return data;
}

}  // namespace PacsTest
