// The structure manager and downloader against peers in the same run:
// PDBManager::Update of a 200,000-atom structure (20 chains of residues of
// ten atoms and nine bonds) against adding the same sphere and tube
// vertices straight to a geometry renderer, with interaction off and on
// (on, the pick objects' poses are computed too); and DownloadFile of a
// 50 MB file from a loopback archive (scripts/structure_archive.py) against
// `curl -s -o` of the same address (transfer only).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "configsettings/configmanager.h"
#include "foundation/pdbmanager/moleculardownloader.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "foundation/pdbmanager/pdbstructure.h"
#include "geometryrenderer/geometryrenderer.h"
#include "online/webservice.h"
#include "projectfileio/dbaccessor.h"
#include "support/childprocess.h"
#include "support/jsontext.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

// Builds one synthetic structure, saves it where the manager loads from, and times the manager's
// vertex making against a plain loop, then times the downloader against curl on one local server.
// Two statics made on first use hold the shared state: the scene (temporary home, structure,
// store) and the archive (served file, running server, configured address). Asking for the archive
// makes the scene first, so the temporary home is set before any download. The benchmarks fetch
// both outside their timed loops, and the reporter pairs results by benchmark name.
constexpr int k_chains = 20;
constexpr int k_residuesPerChain = 1000;
constexpr int k_atomsPerResidue = 10;
// The shift gives 50 * 1,048,576 = 52,428,800 bytes, which fits a 32-bit unsigned.
constexpr std::size_t k_downloadBytes = 50u << 20;

// Fixed arithmetic with no randomness, so each run measures the same 200,000 atoms and 180,000
// bonds. Serials start at 1 and run on across residues and chains.
PDBStructure MakeStructure() {
  PDBStructure structure;
  std::int64_t serial = 1;
  for (int c = 0; c < k_chains; ++c) {
    Chain chain;
    // Twenty chains take the letters A to T; more than 26 would run past Z.
    chain.id = {static_cast<char>('A' + c), ' '};
    for (int r = 0; r < k_residuesPerChain; ++r) {
      Residue residue;
      residue.sequence = r + 1;
      for (int a = 0; a < k_atomsPerResidue; ++a) {
        Atom atom;
        atom.serial = serial++;
        atom.residueSequence = r + 1;
        // Atom a = 4 of residue r = 250 in chain c = 2 lies at x = 6 + 1 = 7, y = 50 * 0.5 = 25
        // and z = (2 + 4) * 0.7 = 4.2. The division r / 100 is an integer one, so z steps once per
        // hundred residues.
        atom.x = static_cast<float>(c * 3 + a % 3);
        atom.y = static_cast<float>(r % 100) * 0.5f;
        atom.z = static_cast<float>(r / 100 + a) * 0.7f;
        atom.chainId = chain.id;
        atom.red = 35 + static_cast<std::uint32_t>(a);
        atom.green = 35;
        atom.blue = 200;
        atom.radiusFactor = 0.85f;
        // Each atom goes into both lists: the residue's supplies the bonds below, the chain's the
        // spheres in BM_DirectVertices.
        residue.atoms.push_back(atom);
        chain.atoms.push_back(atom);
      }
      // Joins neighbours 0-1 up to 8-9; the bound on a + 1 keeps the second index in range, and no
      // bond crosses residues. It runs once the atom list has stopped growing.
      for (int a = 0; a + 1 < k_atomsPerResidue; ++a)
        residue.bonds.emplace_back(residue.atoms[a], residue.atoms[a + 1]);
      chain.residues.push_back(std::move(residue));
    }
    structure.chains.push_back(std::move(chain));
  }
  return structure;
}

struct Scene {
  Scene() {
    setenv("VOXMIRA_HOME_ROOT", (dir.Path() / "home").c_str(), 1);
    structure = MakeStructure();
    VF::FileHandle out = VF::FileSystem::OpenFile("BENCH.bin", VF::IFile::FILE_WRITE, VF::Location::ProgramData);
    WriteStructure(out, structure);
    // Closed before any manager is made, so the file is complete when it is loaded.
    out.Close();
    db.SetPath((dir.Path() / "db").wstring());
    db.Open(true, false);
    db.PutRaw("default::pdb::BENCH", std::string(64, '\0'));
  }
  // Declared first, so it exists before the constructor body uses its path and is removed only
  // after the store inside it is destroyed.
  TestSupport::TempDir dir;
  PDBStructure structure;
  ProjectIO::DBAccessor db;
};

Scene& GetScene() {
  static Scene scene;
  return scene;
}

void Update(benchmark::State& state, bool interaction) {
  Scene& scene = GetScene();
  // Both settings are written on each call because the configuration is shared by the whole
  // process; otherwise the picking case would leave its value behind for whichever case runs next.
  ConfigManager::SetBoolVariable("enablePDBInteraction", interaction);
  ConfigManager::SetBoolVariable("pdbChainColoring", false);
  PDBManager manager(nullptr);
  manager.InjectDB(scene.db);
  // An error set before the loop makes the loop run no iterations, so an empty manager is never
  // timed.
  if (manager.GetStructureCount() != 1) state.SkipWithError("the structure did not load");
  GeometryRenderer renderer(0);
  for (auto _ : state) {
    // Clearing is part of the timed work here and in BM_DirectVertices alike; without it the lists
    // would grow with each iteration.
    renderer.Clear(false);
    manager.Update(&renderer, nullptr);
    benchmark::DoNotOptimize(renderer.GetVertices().data());
  }
  state.SetItemsProcessed(state.iterations() * k_chains * k_residuesPerChain * k_atomsPerResidue);
}

void BM_Update(benchmark::State& state) { Update(state, false); }
void BM_UpdateWithPicking(benchmark::State& state) { Update(state, true); }

// The vertices Update makes, added straight: each bond's two ends as one
// tube, then each chain's atoms as spheres.
void BM_DirectVertices(benchmark::State& state) {
  const PDBStructure& structure = GetScene().structure;
  GeometryRenderer renderer(0);
  // Written out here rather than read from the manager, so a change to its radii has to be
  // repeated by hand. An atom's sphere gets 1.0 * 0.85 * 0.3 = 0.255, a tube end 0.1.
  const float e = 1.0f, atomScale = 0.3f, bondRadius = 0.1f;
  for (auto _ : state) {
    renderer.Clear(false);
    for (const Chain& chain : structure.chains) {
      for (const Residue& residue : chain.residues)
        for (const Bond& bond : residue.bonds) {
          renderer.AddVertex(glm::vec3(bond.second.x, bond.second.y, bond.second.z), e * bondRadius,
                             glm::ivec3(bond.second.red, bond.second.green, bond.second.blue));
          renderer.AddVertex(glm::vec3(bond.first.x, bond.first.y, bond.first.z), e * bondRadius,
                             glm::ivec3(bond.first.red, bond.first.green, bond.first.blue));
          // Closed once per bond, so two vertices make one tube: 360,000 tube vertices a frame,
          // beside 200,000 for the spheres, which are closed once per chain of 10,000.
          renderer.EndSpheresAndTubes();
        }
      for (const Atom& atom : chain.atoms)
        renderer.AddVertex(glm::vec3(atom.x, atom.y, atom.z), e * atom.radiusFactor * atomScale,
                           glm::ivec3(atom.red, atom.green, atom.blue));
      renderer.EndSpheres();
    }
    renderer.MarkPersistent();
    benchmark::DoNotOptimize(renderer.GetVertices().data());
  }
  state.SetItemsProcessed(state.iterations() * k_chains * k_residuesPerChain * k_atomsPerResidue);
}

struct Archive {
  Archive() {
    source = dir.Path() / "big.bin";
    TestSupport::WriteFileBytes(source, TestSupport::PseudoRandomBytes(k_downloadBytes, 7));
    Json::Value scenario;
    scenario["BIGF.pdb"]["file"] = source.string();
    TestSupport::WriteFileBytes(dir.Path() / "scenario.json", TestSupport::CompactJson(scenario));
    server = std::make_unique<TestSupport::PortServer>(
        std::vector<std::string>{VOXMIRA_PYTHON,
                                 std::string(VOXMIRA_SOURCE_DIR) + "/tests/foundation/pdbmanager/scripts/"
                                                                   "structure_archive.py",
                                 (dir.Path() / "scenario.json").string(), (dir.Path() / "record.jsonl").string(),
                                 "600"},
        TestSupport::PortServer::Ending{.grace = std::chrono::seconds(5), .endSignal = SIGKILL});
    // The server's address is known only once it is running, so this setting has to follow its
    // start.
    ConfigManager::SetStringVariable("structureArchiveAddress", server->Address() + "/download/");
    WebUtils::Service::GetInstance().Init(1, WebUtils::ConnectionSettings());
  }
  TestSupport::TempDir dir;
  fs::path source;
  // Declared last, so the server is stopped before the directory holding the file it serves is
  // removed.
  std::unique_ptr<TestSupport::PortServer> server;
};

Archive& GetArchive() {
  // Called for its effect alone. It also completes the scene's static first, so at exit the
  // archive is destroyed before the scene.
  GetScene();
  static Archive archive;
  return archive;
}

void BM_DownloadFile(benchmark::State& state) {
  // Needed only to have the server up and the address set before the downloader is used.
  Archive& archive = GetArchive();
  BenchSupport::StdoutSilenced quiet;
  MolecularDownloader downloader;
  for (auto _ : state) {
    if (downloader.DownloadFile("BIGF.pdb") != 200) state.SkipWithError("the download failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_downloadBytes));
  (void)archive;
}

void BM_CurlDownload(benchmark::State& state) {
  Archive& archive = GetArchive();
  const std::string command = "curl -s -o " + TestSupport::ShellQuote((archive.dir.Path() / "curl.out").string()) +
                              " " + TestSupport::ShellQuote(archive.server->Address() + "/download/BIGF.pdb");
  // Each iteration starts a new curl process, and that start counts in its time.
  for (auto _ : state) {
    if (TestSupport::RunCommand(command) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_downloadBytes));
}

BENCHMARK(BM_Update)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_UpdateWithPicking)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_DirectVertices)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();
// Two downloads per repetition, set by hand. Real time matters here, as the waiting and curl's own
// work are not this process's CPU time.
BENCHMARK(BM_DownloadFile)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(2)->UseRealTime();
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(2)->UseRealTime();

class Reporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    // These strings must stay equal to the names of the functions registered above.
    PrintPairRatios({{"BM_Update", "BM_DirectVertices"},
                     {"BM_UpdateWithPicking", "BM_DirectVertices"},
                     {"BM_DownloadFile", "BM_CurlDownload"}},
                    20, 17);
  }
};

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<Reporter>(argc, argv); }
