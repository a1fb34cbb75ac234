// Damaged sources of stored surfaces, written by the Python fixture: every
// source cut at up to 1,000 evenly spaced points (each byte of the shorter
// ones), and records and material lists whose fields lie. The damaged
// surface is missing, or drawn without its texture, with one line naming
// it; every other surface loads. The loads run in a forked child with a
// time limit, whose peak resident size is bounded: no lying size may be
// allocated. The child opens its own context (Xvfb): the parent holds none.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/meshes/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "meshtasksfixture.h"
#include "projectfileio/dbaccessor.h"
#include "support/childprocess.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using MeshTasks::Fixture;

constexpr int k_cuts = 1000;
// The child's limits: far above what the loads need (about 25 s on an
// idle machine, 220 s under a load of 50 on 15 cores), within the ASan
// run's 600 s per test; and far below what one allocation of a lying size
// (2^31 bytes) would take.
constexpr unsigned k_seconds = 540;
constexpr long k_maxResidentKiB = 1536 * 1024;

// What one opening left, against what it should have: empty when it holds.
struct Expected {
  std::vector<std::string> loaded;
  std::vector<std::string> missing;
  std::vector<std::string> untextured;  // loaded, drawn without a texture
  std::vector<std::string> textured;
  std::vector<std::string> tagless;     // loaded without tags
  std::vector<std::string> named;       // one line names each ("<name>")
  std::vector<std::string> lines;       // texts that occur exactly once
};

std::string Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + " ";
  return text;
}

std::string Load(const fs::path& folder, bool isSigned, const Expected& expected) {
  TestSupport::LogCapture log;
  std::string problems;
  {
    ProjectIO::DBAccessor database;
    database.SetPath(folder / "db");
    if (!database.Open(false, false)) return "the store of " + folder.string() + " does not open\n";
    MeshManager manager;
    manager.InjectDB(database, folder / "brain_meshes", isSigned);
    auto set = std::make_shared<MeshSet>(nullptr, false);
    manager.LoadMeshTransforms(set.get());
    manager.LoadMeshes(set.get());
    for (int frame = 0; frame < 100000 && !set->GetPendingMeshNames().empty(); ++frame) {
      manager.Update();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!set->GetPendingMeshNames().empty()) problems += "the loads never ended; ";
    std::vector<std::string> loaded;
    for (const auto& mesh : set->GetMeshes()) loaded.push_back(mesh->GetName());
    if (Sorted(loaded) != Sorted(expected.loaded)) problems += "loaded " + Sorted(loaded) + "; ";
    if (Sorted(set->GetMissingMeshNames()) != Sorted(expected.missing)) {
      problems += "missing " + Sorted(set->GetMissingMeshNames()) + "; ";
    }
    for (const std::string& name : expected.untextured) {
      const auto mesh = set->GetMeshByName(name);
      if (mesh && mesh->HasMaterials()) problems += name + " keeps its texture; ";
    }
    for (const std::string& name : expected.textured) {
      const auto mesh = set->GetMeshByName(name);
      if (mesh && !mesh->HasMaterials()) problems += name + " lost its texture; ";
    }
    for (const std::string& name : expected.tagless) {
      const auto mesh = set->GetMeshByName(name);
      if (mesh && !mesh->GetTagRecords().empty()) problems += name + " has tags; ";
    }
    database.Close();
  }
  for (const std::string& name : expected.named) {
    const std::size_t count = log.Count("\"" + name + "\"");
    if (count != 1) problems += std::to_string(count) + " lines name \"" + name + "\"; ";
  }
  for (const std::string& text : expected.lines) {
    const std::size_t count = log.Count(text);
    if (count != 1) problems += std::to_string(count) + " lines say " + text + "; ";
  }
  return problems.empty() ? problems : folder.string() + ": " + problems + "\n" + log.Text() + "\n";
}

// Runs `job` in the bounded child; its problems come back on its standard
// error.
void RunBounded(const fs::path& errFile, const std::function<std::string()>& job) {
  const TestSupport::ForkRun run = TestSupport::RunForked(
      [&job] {
        std::string error;
        if (TestSupport::GlContext::Get(&error) == nullptr) {
          std::fprintf(stderr, "no GL context: %s\n", error.c_str());
          return 2;
        }
        const std::string problems = job();
        std::fprintf(stderr, "%s", problems.c_str());
        return problems.empty() ? 0 : 1;
      },
      k_seconds, errFile);
  const std::string err = TestSupport::ReadFileBytes(errFile);
  ASSERT_TRUE(run.forked);
  EXPECT_TRUE(run.exited && run.code == 0) << run.Describe() << "\n" << err.substr(0, 20000);
  EXPECT_LT(run.maxResidentKiB, k_maxResidentKiB) << run.Describe();
  ::testing::Test::RecordProperty("maxResidentKiB", std::to_string(run.maxResidentKiB));
}

TEST(MeshTasksCutsTest, EverySourceCutAtAThousandPointsLosesOnlyItsOwnSurface) {
  TestSupport::TempDir dir;
  std::string output;
  ASSERT_EQ(Fixture("cuts " + TestSupport::ShellQuote((dir.Path() / "cuts").string()) + " " +
                        std::to_string(k_cuts),
                    &output),
            "ok")
      << output;
  RunBounded(dir.Path() / "child.err", [&dir] {
    std::string problems;
    Expected plain;
    plain.loaded = {"good", "tex", "mtl"};
    plain.missing = {"legacy", "file"};
    plain.untextured = {"tex", "mtl"};
    plain.tagless = {"good"};
    plain.named = {"legacy", "file", "tex", "mtl"};
    plain.lines = {"meshSpecificTags::good"};
    Expected signedProject;
    signedProject.loaded = {"arctex", "good"};
    signedProject.missing = {"arc"};
    signedProject.untextured = {"arctex"};
    signedProject.named = {"arc", "arctex"};
    for (int i = 0; i < k_cuts && problems.size() < 20000; ++i) {
      const fs::path folder = dir.Path() / "cuts" / std::to_string(i);
      problems += Load(folder, false, plain);
      problems += Load(folder / "signed", true, signedProject);
    }
    return problems;
  });
}

TEST(MeshTasksCutsTest, RecordsAndMaterialsWithLyingFieldsLoseOnlyTheirOwnSurfaceOrTexture) {
  TestSupport::TempDir dir;
  const std::vector<std::string> records = {"stride3", "stride8",  "width3",   "sizemore", "sizeless",
                                            "garbage", "huge",     "badindex", "negative", "blockbeyond"};
  const std::vector<std::string> materials = {"sizes",   "zerosize", "texels",   "short",   "lz4size",
                                              "lz4garbage", "noheader", "colours", "block", "negative"};
  Expected expected;
  std::string spec = R"({"surfaces": [{"name": "good", "kind": "cube"},)"
                     R"( {"name": "painted", "kind": "textured", "material": "file:rgba8"},)"
                     R"( {"name": "paintedold", "kind": "textured", "material": "legacy:rgba8"})";
  expected.loaded = {"good", "painted", "paintedold"};
  expected.textured = {"painted", "paintedold"};
  for (const std::string& kind : records) {
    spec += R"(, {"name": "r_)" + kind + R"(", "kind": ")" + kind + R"("})";
    expected.missing.push_back("r_" + kind);
    expected.named.push_back("r_" + kind);
  }
  for (const std::string& kind : materials) {
    for (const char* at : {"file", "legacy"}) {
      const std::string name = std::string(at) + "_" + kind;
      spec += R"(, {"name": ")" + name + R"(", "kind": "textured", "material": ")" + at + ":" + kind + R"("})";
      expected.loaded.push_back(name);
      expected.untextured.push_back(name);
      expected.named.push_back(name);
    }
  }
  spec += "]}";
  TestSupport::WriteFileBytes(dir.Path() / "spec.json", spec);
  ASSERT_EQ(Fixture("build " + TestSupport::ShellQuote(dir.Path().string()) + " " +
                    TestSupport::ShellQuote((dir.Path() / "spec.json").string())),
            "ok");
  RunBounded(dir.Path() / "child.err", [&dir, &expected] { return Load(dir.Path(), false, expected); });
}

}  // namespace
