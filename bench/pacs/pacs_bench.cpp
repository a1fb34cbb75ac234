// The archive operations against DCMTK's own tools on the same archive in
// the same run, in a network namespace of the run's own: a C-FIND that
// returns 1,000 studies against findscu (a scripted archive: dcmqrscp holds
// at most 500 studies per AE title), and the C-MOVE of a 200-slice CT study
// from dcmqrscp against movescu receiving on its own storage port. Each figure is
// the median of five runs; the ratio is the engine's time over the peer's.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "pacs/dicomquery.h"
#include "pacsarchive.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

// Runs work once on the calling thread and returns its wall time in seconds. The steady clock
// never runs backwards, so a change to the system time cannot distort a figure.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  // An empty string means success; other text is the reason for failure. This step comes first
  // because the ports used below are fixed numbers, such as 11112 and 1117.
  const std::string network = PacsTest::EnterOwnNetwork();
  if (!network.empty()) {
    std::fprintf(stderr, "pacs_bench: %s\n", network.c_str());
    return 1;
  }
  // Declared ahead of the archive and the responder, so it is destroyed after both and the folder
  // outlasts them.
  TestSupport::TempDir home;
  setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
  PacsTest::UseEngineSettings();
  ConfigManager::m_variables.SetInt("dicomTimeoutSeconds", 60);
  PacsTest::Archive archive(true, true);
  if (!archive.Running()) {
    std::fprintf(stderr, "pacs_bench: the archive did not start\n%s\n", archive.Log().c_str());
    return 1;
  }
  const DicomServerInfo server = archive.Server();
  const std::string port = std::to_string(archive.Port());
  // A thousand answers that differ in patient name and study UID (Bench^0 with a UID ending in .0,
  // up to Bench^999) but share the patient ID B001, which both queries ask for.
  std::vector<DcmDataset*> answers;
  for (int i = 0; i < 1000; ++i)
    answers.push_back(PacsTest::StudyAnswer({"Bench^" + std::to_string(i), "B001", "20230101",
                                             "1.2.826.0.1.3680043.10.1117.5." + std::to_string(i), "Study", "CT"}));
  PacsTest::FindResponder responder(11112, answers);
  if (!responder.Listening()) {
    std::fprintf(stderr, "pacs_bench: the scripted archive did not start\n");
    return 1;
  }
  // Title and port must match the responder above and the literals in the findscu command, or the
  // two sides would query different archives.
  const DicomServerInfo finder{"Scripted", "SCRIPTED", "127.0.0.1", "11112"};
  constexpr int k_runs = 5;
  std::vector<double> engineFind, peerFind, engineMove, peerMove;
  std::size_t found = 0;
  for (int run = 0; run < k_runs; ++run) {
    BenchSupport::StdoutSilenced quiet;
    // Engine and peer take turns within each run, so a slow spell of the machine tends to fall on
    // both medians.
    engineFind.push_back(Seconds([&] { found = DICOMQuery::Query(finder, {"", "B001", "", "", "", ""}).size(); }));
    TestSupport::TempDir work;
    // With -X findscu writes its answers as files into the current folder, so the command first
    // changes to a temporary folder that goes at the end of the run.
    const std::string findscu = "cd " + TestSupport::ShellQuote(work.Path().string()) +
                                " && findscu -S -X -aet FINDSCU -aec SCRIPTED" +
                                " -k QueryRetrieveLevel=STUDY -k StudyInstanceUID -k PatientName -k PatientID=B001"
                                " -k StudyDate -k StudyID -k StudyDescription -k ModalitiesInStudy 127.0.0.1 11112"
                                " >/dev/null 2>&1";
    peerFind.push_back(Seconds([&] { TestSupport::RunCommand(findscu); }));
  }
  const std::string big = PacsTest::StudyUID(2000);
  const std::filesystem::path fetched =
      VF::FileSystem::GetAbsolutePath(VF::Path("TempDCM"), VF::Location::LocalAppData);
  std::size_t moved = 0;
  for (int run = 0; run < k_runs; ++run) {
    BenchSupport::StdoutSilenced quiet;
    engineMove.push_back(Seconds([&] { DICOMQuery::Load(server, "B002", big); }));
    // Counted after the clock has stopped. The total is still 200 on the fifth run only if the
    // earlier loads left no extra entries in the folder.
    moved = std::distance(std::filesystem::directory_iterator(fetched), std::filesystem::directory_iterator());
    TestSupport::TempDir out;
    // The destination (-aem) is the caller's own title, so the archive sends the slices back to
    // movescu itself, which receives them on port 1117.
    const std::string movescu = std::string("movescu -aet ") + PacsTest::k_engineTitle + " -aec " +
                                PacsTest::k_archiveTitle + " -aem " + PacsTest::k_engineTitle +
                                " --port 1117 -od " + TestSupport::ShellQuote(out.Path().string()) +
                                " -k QueryRetrieveLevel=STUDY -k PatientID=B002 -k StudyInstanceUID=" + big +
                                " 127.0.0.1 " + port + " >/dev/null 2>&1";
    peerMove.push_back(Seconds([&] { TestSupport::RunCommand(movescu); }));
  }
  // An engine median of 0.5 s over a peer median of 1.0 s gives 0.50.
  const double findRatio = BenchSupport::Median(engineFind) / BenchSupport::Median(peerFind);
  const double moveRatio = BenchSupport::Median(engineMove) / BenchSupport::Median(peerMove);
  std::fprintf(stderr, "C-FIND of %zu studies: engine %.3f s, findscu %.3f s, ratio %.2f\n", found,
               BenchSupport::Median(engineFind), BenchSupport::Median(peerFind), findRatio);
  std::fprintf(stderr, "C-MOVE of %zu CT slices: engine %.3f s, movescu %.3f s, ratio %.2f\n", moved,
               BenchSupport::Median(engineMove), BenchSupport::Median(peerMove), moveRatio);
  // The exit code depends on the two counts alone, each from its last run; a poor ratio does not
  // fail the program.
  return found == 1000 && moved == 200 ? 0 : 1;
}
