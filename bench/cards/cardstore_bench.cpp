// The card store at a large user's size: BM_GetProjectCards of one project
// among 10,000 cards of 100 projects (each card with a 4 KiB picture and a
// 512-byte thumbnail text), against card_store_peer.py walking the same
// prefix of a copy of the same database with plyvel and decoding every
// value with struct, in the same run.
//
// The home (VOXMIRA_HOME_ROOT) lies in a temporary folder that goes with the
// program. No window, no OpenGL, no Core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "benchratio.h"
#include "cards/cardmanager.h"
#include "support/peerscript.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/filesystem.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_projects = 100;
constexpr int k_cardsPerProject = 100;
constexpr const char* k_listed = "project 050";

std::string ProjectName(int p) {
  char name[32];
  std::snprintf(name, sizeof name, "project %03d", p);
  return name;
}

struct Setup {
  Setup() {
    setenv("VOXMIRA_HOME_ROOT", home.Path().c_str(), 1);
    database = VF::FileSystem::GetAbsolutePath(VF::Path("cards"), VF::Location::LocalAppData);
    cards = std::make_unique<CardManager>();
    const std::string picture = TestSupport::PseudoRandomBytes(4096, 7);
    const std::string thumbnail = picture.substr(0, 512);
    for (int p = 0; p < k_projects; ++p) {
      for (int c = 0; c < k_cardsPerProject; ++c) {
        CardRecord card;
        card.m_projectName = ProjectName(p);
        card.m_title = "20240102030405";
        card.m_description = "No Description";
        card.m_shaderSettings = "{\n\t\"renders\" : []\n}";
        card.m_imageDataFull = picture;
        card.m_imageDataThumbnail = thumbnail;
        card.m_currentFrame = c;
        card.m_hasPose = true;
        char id[40];
        std::snprintf(id, sizeof id, "%08x%024d", p * 7919 + c, c);
        if (!cards->SaveCardToDB(card.m_projectName, id, card)) {
          problem = "the card database refused a card";
          return;
        }
      }
    }
  }

  TestSupport::TempDir home;
  fs::path database;
  std::unique_ptr<CardManager> cards;
  std::string problem;
};

Setup& Ready() {
  static Setup setup;
  return setup;
}

void BM_GetProjectCards(benchmark::State& state) {
  if (!Ready().problem.empty()) {
    state.SkipWithError(Ready().problem.c_str());
    return;
  }
  for (auto _ : state) {
    const ProjectCards listed = Ready().cards->GetProjectCards(k_listed);
    if (listed.size() != static_cast<std::size_t>(k_cardsPerProject)) {
      state.SkipWithError("the project's cards did not all list");
      break;
    }
    benchmark::DoNotOptimize(listed);
  }
}

class RatioReporter : public BenchSupport::RealTimeReporter {
 public:
  void PrintRatios() const {
    if (!Ready().problem.empty()) return;
    std::printf("\n%d cards of %d projects, one project of %d listed (ms, medians)\n", k_projects * k_cardsPerProject,
                k_projects, k_cardsPerProject);
    const double list = MedianTime("BM_GetProjectCards");
    if (list <= 0.0) return;
    const double peer = BenchSupport::PeerMilliseconds(
        "cards/card_store_peer.py", "list " + TestSupport::ShellQuote(Ready().database.string()) + " " +
                                        TestSupport::ShellQuote(k_listed) + " 31 " +
                                        std::to_string(k_cardsPerProject));
    if (peer > 0.0)
      std::printf("GetProjectCards %.3f, plyvel prefix walk with struct %.3f, ratio %.3g\n", list, peer, list / peer);
  }
};

BENCHMARK(BM_GetProjectCards)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const int result = BenchSupport::RunAndPrintRatios<RatioReporter>(argc, argv);
  Ready().cards.reset();
  return result;
}
