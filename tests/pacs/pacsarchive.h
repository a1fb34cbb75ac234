#pragma once
// What the archive tests share: a network of their own (so the engine's
// fixed retrieve port 1117 and the archive's port never meet another test's),
// DCMTK's dcmqrscp holding the studies that scripts/pacs_peer.py writes, and
// that script's independent checks (findscu's answers, pydicom's reading of
// fetched files).
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pacs/dicomentry.h"
#include "pacs/dicomserverinfo.h"
#include "support/childprocess.h"
#include "support/testfiles.h"

namespace PacsTest {

constexpr const char* k_archiveTitle = "ARCHIVE";
constexpr const char* k_engineTitle = "VOXMIRA";

// Moves the calling process into a new network namespace with its loopback
// up; empty text on success, else the reason. Idempotent.
std::string EnterOwnNetwork();

// "1.2.826.0.1.3680043.10.1117.<n>": the studies of the fixture (1: two
// patients' first, CT and MR; 2: CT only; 3: the second patient's, whose CT
// slice the archive cannot send).
std::string StudyUID(int study);

// The settings every archive test starts from: the engine's AE title, an
// empty server list and a short DIMSE time-out.
void UseEngineSettings();

class Archive {
 public:
  // `knowsEngine` false: the archive accepts only the storage tool's AE
  // title, so the engine is rejected.
  // `bench`: the benchmark's studies (pacs_peer.py serve-bench) instead.
  explicit Archive(bool knowsEngine = true, bool bench = false);
  bool Running() const { return m_server && m_server->Port() != 0; }
  int Port() const { return m_server ? m_server->Port() : 0; }
  const std::filesystem::path& Folder() const { return m_folder.Path(); }
  DicomServerInfo Server() const;
  // The entries DCMTK's findscu gets for these keys, in the archive's order.
  std::vector<DicomEntry> Findscu(const DicomEntry& keys) const;
  // Verdicts of the retrieved folder against the study's objects.
  std::map<std::string, std::string> Compare(const std::filesystem::path& retrieved, const std::string& study) const;
  std::string Log() const;

 private:
  TestSupport::TempDir m_folder;
  std::unique_ptr<TestSupport::PortServer> m_server;
};

std::string PeerScript();

}  // namespace PacsTest

class DcmDataset;

namespace PacsTest {

// A hostile or scripted archive in a forked child: accepts any association
// on `port` (Study Root FIND and Verification, uncompressed), answers each
// C-FIND with one pending response per data set and a final Success, or,
// when `silent`, says nothing for 6 s after a C-FIND and leaves. With
// `moves` it also accepts Patient Root MOVE and answers a C-MOVE with the
// same silence. Killed with the object.
class FindResponder {
 public:
  FindResponder(int port, std::vector<DcmDataset*> answers, bool silent = false, bool moves = false);
  ~FindResponder();
  FindResponder(const FindResponder&) = delete;
  FindResponder& operator=(const FindResponder&) = delete;
  bool Listening() const { return m_listening; }

 private:
  pid_t m_pid = -1;
  bool m_listening = false;
};

// A study-level answer with the six attributes of an entry (empty texts are
// left out).
DcmDataset* StudyAnswer(const DicomEntry& entry);

}  // namespace PacsTest
