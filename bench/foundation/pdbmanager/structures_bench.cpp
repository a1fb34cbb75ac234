// The structure readers against gemmi in the same run (structures_peer.py):
// PDBParser::Parse of Biopython's 2BEG.pdb and of a file of a million atoms
// that gemmi writes from copies of it, against gemmi.read_structure of the
// same files; NextToken over all of 2BEG.cif against gemmi.cif.read of it.
// MMCIFParser::Parse of a million-atom archive-style mmCIF file (2BEG's atoms
// tiled, column-aligned, declaring the PDBx/mmCIF layout) against
// gemmi.read_structure of it, and against the same rows without the
// declaration, which are read value by value.
// gemmi builds its own model (and the CIF document) where ours fills the
// engine's: the ratios say what reading costs here next to a fast reader.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "benchratio.h"
#include "foundation/pdbmanager/cifparser.h"
#include "foundation/pdbmanager/mmcifparser.h"
#include "foundation/pdbmanager/pdbparser.h"
#include "support/dataarchive.h"
#include "support/peerscript.h"
#include "support/testfiles.h"

namespace {

// Prepares five structure files in a temporary directory, times the engine's readers on them, then
// has a Python script time gemmi on the same files and prints the ratios. One shared fixture, made
// on first use, holds the paths, the text of the small CIF file and a flag saying whether
// preparation succeeded. The cases check that flag before timing and the reporter checks it before
// running the peer, so a failed preparation gives skipped cases and no ratios. Medians are looked
// up by benchmark name, which ties the reporter's table to the registrations.
const std::string k_tests = "/usr/share/doc/python-biopython-doc/Tests/PDB/";
constexpr int k_atoms = 1000000;

struct Fixture {
  // Must stay the first member: the paths below are initialised from it, in order of declaration.
  TestSupport::TempDir temp;
  std::filesystem::path pdb = temp / "2BEG.pdb";
  std::filesystem::path cif = temp / "2BEG.cif";
  std::filesystem::path tiled = temp / "tiled.pdb";
  std::filesystem::path tiledCif = temp / "tiled.cif";
  std::filesystem::path tiledPlainCif = temp / "tiled_plain.cif";
  std::string cifText;
  // Stays false on the early return and when a step of the preparation fails.
  bool ready = false;

  Fixture() {
    TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF);
    // About 80 MB for the tiled file: refuse to start without room for it.
    const auto space = std::filesystem::space(temp.Path());
    // The limit is 400 * 1,048,576 = 419,430,400 bytes, well above the tiled file's size because
    // several files are written here.
    if (space.available < (400u << 20)) return;
    // The && chain stops at the first failure, and its order matters: both tiling steps read files
    // that the gzip commands unpack. For those two steps the number the script reports is compared
    // with the atom count instead of being used as a time, so fewer than 1,000,000 leaves the
    // fixture not ready.
    ready = TestSupport::RunCommand("gzip -dc " + TestSupport::ShellQuote(k_tests + "2BEG.pdb.gz") + " > " +
                                    TestSupport::ShellQuote(pdb.string())) == 0 &&
            TestSupport::RunCommand("gzip -dc " + TestSupport::ShellQuote(k_tests + "2BEG.cif.gz") + " > " +
                                    TestSupport::ShellQuote(cif.string())) == 0 &&
            BenchSupport::PeerMilliseconds("foundation/pdbmanager/structures_peer.py",
                                           "tile " + TestSupport::ShellQuote(pdb.string()) + " " +
                                               TestSupport::ShellQuote(tiled.string()) + " " +
                                               std::to_string(k_atoms)) >= k_atoms &&
            BenchSupport::PeerMilliseconds("foundation/pdbmanager/structures_peer.py",
                                           "tilecif " + TestSupport::ShellQuote(cif.string()) + " " +
                                               TestSupport::ShellQuote(tiledCif.string()) + " " +
                                               TestSupport::ShellQuote(tiledPlainCif.string()) + " " +
                                               std::to_string(k_atoms)) >= k_atoms;
    // Read once here, so the tokenizer case times no file access.
    cifText = TestSupport::ReadFileBytes(cif);
  }
};

// The first caller pays for making the files. The cases call this before their loops, so that cost
// stays out of the timings.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void Parse(benchmark::State& state, const std::filesystem::path& path) {
  if (!Shared().ready) {
    state.SkipWithError("the files could not be made");
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) {
    // A new parser for each pass, so nothing carries over from the last one; making and destroying
    // it is timed along with reading the file.
    PDBParser parser;
    if (parser.Parse(path.string()) == nullptr) state.SkipWithError("the parse failed");
  }
}

// The mmCIF twin of Parse, used for both tiled CIF files, so the two timings differ only by the
// file they are given.
void ParseCIF(benchmark::State& state, const std::filesystem::path& path) {
  if (!Shared().ready) {
    state.SkipWithError("the files could not be made");
    return;
  }
  BenchSupport::StdoutSilenced quiet;
  for (auto _ : state) {
    MMCIFParser parser;
    if (parser.Parse(path.string()) == nullptr) state.SkipWithError("the parse failed");
  }
}

void BM_ParsePDB_2BEG(benchmark::State& state) { Parse(state, Shared().pdb); }
void BM_ParseMMCIF_Million(benchmark::State& state) { ParseCIF(state, Shared().tiledCif); }
void BM_ParseMMCIF_Million_Tokenized(benchmark::State& state) { ParseCIF(state, Shared().tiledPlainCif); }
void BM_ParsePDB_Million(benchmark::State& state) { Parse(state, Shared().tiled); }

void BM_NextToken_2BEG(benchmark::State& state) {
  if (!Shared().ready) {
    state.SkipWithError("the files could not be made");
    return;
  }
  // Runs on across iterations, so it ends at the token count of the file times the iterations; it
  // serves to keep the loop's work observable, not as a reported figure.
  std::size_t tokens = 0;
  for (auto _ : state) {
    // The parser is given a bare pointer into the fixture's string, which lives until exit and is
    // not changed after construction.
    CIFParser parser(Shared().cifText.c_str());
    parser.SetCapture(true);
    // The test comes after the step, so the end token is counted too and even an empty text takes
    // one pass.
    do {
      parser.NextToken();
      if (parser.GetToken().kind == CIFTokenKind::DataBlock) parser.SetDataBlockName("2BEG");
      ++tokens;
    } while (parser.GetToken().kind != CIFTokenKind::EndOfInput);
    benchmark::DoNotOptimize(tokens);
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    // If no case has run, for instance because of a filter, the files are made here.
    Fixture& f = Shared();
    if (!f.ready) return;
    const char* peer = "foundation/pdbmanager/structures_peer.py";
    const double gemmiPDB = BenchSupport::PeerMilliseconds(peer, "pdb " + TestSupport::ShellQuote(f.pdb.string()));
    const double gemmiMillion =
        BenchSupport::PeerMilliseconds(peer, "pdb " + TestSupport::ShellQuote(f.tiled.string()));
    const double gemmiCIF = BenchSupport::PeerMilliseconds(peer, "cif " + TestSupport::ShellQuote(f.cif.string()));
    // The script's "pdb" mode is used for this mmCIF file as well: the mode selects
    // gemmi.read_structure, while "cif" selects gemmi.cif.read.
    const double gemmiMMCIF =
        BenchSupport::PeerMilliseconds(peer, "pdb " + TestSupport::ShellQuote(f.tiledCif.string()));
    std::printf("\n(ms, medians)\n");
    // The second column must match a registered benchmark's name exactly, since the median is
    // looked up by it.
    const struct {
      const char* what;
      const char* name;
      double peer;
    } rows[] = {
        {"PDBParser::Parse 2BEG.pdb vs gemmi.read_structure", "BM_ParsePDB_2BEG", gemmiPDB},
        {"PDBParser::Parse 1M atoms vs gemmi.read_structure", "BM_ParsePDB_Million", gemmiMillion},
        {"NextToken over 2BEG.cif vs gemmi.cif.read", "BM_NextToken_2BEG", gemmiCIF},
        {"MMCIFParser::Parse 1M atoms vs gemmi.read_structure", "BM_ParseMMCIF_Million", gemmiMMCIF},
    };
    for (const auto& row : rows) {
      const double ours = MedianTime(row.name);
      // A row needs both times; this also keeps a zero out of the division. Ours at 300 ms against
      // 200 ms prints 1.50, so above 1 means slower than gemmi.
      if (ours > 0.0 && row.peer > 0.0) {
        std::printf("%s: %.2f vs %.2f, ratio %.2f\n", row.what, ours, row.peer, ours / row.peer);
      }
    }
    // Here both sides are the engine's own: 400 ms at fixed columns against 1,600 ms value by
    // value would print 0.25, so below 1 means the fixed columns pay off.
    const double fixed = MedianTime("BM_ParseMMCIF_Million");
    const double tokenized = MedianTime("BM_ParseMMCIF_Million_Tokenized");
    if (fixed > 0.0 && tokenized > 0.0) {
      std::printf("MMCIFParser::Parse 1M atoms at fixed columns vs value by value: %.2f vs %.2f, ratio %.2f\n", fixed,
                  tokenized, fixed / tokenized);
    }
  }
};

// Ten parses in each of three repetitions for the small file; the million-atom cases do one parse
// per repetition, so their median rests on three parses.
BENCHMARK(BM_ParsePDB_2BEG)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);
BENCHMARK(BM_ParsePDB_Million)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ParseMMCIF_Million)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ParseMMCIF_Million_Tokenized)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_NextToken_2BEG)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) { return BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv); }
