// Damaged projects through `voxmira info` and `voxmira render`: a small
// stack is converted, then copies of its project are damaged from a fixed
// seed (fuzz_projects.py): the volume file's header, block table, records
// and length, the metadata archive, its backup, a database folder left
// by a session that did not close and single records of the metadata.
//
// The rule for each: no crash, no hang (20 s, twice), no sanitizer report; info
// either reports the healthy project's values or says the project is not
// valid, with exit 1 and a last line naming the project; render either
// draws the healthy picture or fails the same way. A changed byte inside a
// block's compressed data that still decodes is the one damage the stored
// format cannot show (its blocks carry no check value): there other voxels
// are accepted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_rule.h"
#include "gldriverpreload.h"
#include "hostrun.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;
namespace fs = std::filesystem;

constexpr const char* k_name = "spheres";

struct Variant {
  std::string label;
  std::string damaged;  // a file name, or "_meta" for the database folder
  bool undetectable = false;
  std::string what;
};

std::vector<Variant> ReadManifest(const fs::path& file) {
  std::vector<Variant> variants;
  for (const auto& f : FuzzRule::ReadRows(file, 4)) variants.push_back({f[0], f[1], f[2] == "1", f[3]});
  return variants;
}

// The summary's values without the fields that name where the file is.
Json::Value Values(Json::Value summary) {
  summary.removeMember("volumeFile");
  return summary;
}

// Drawing keeps the leak check on: the GL driver is preloaded into
// `render` (gldriverpreload.h). The setting goes with the command, never
// into this process's environment, which the parallel runs share.
// Software GL rasterises on one thread per core by default; the pictures
// here are small, and several draw at once.
std::vector<std::string> DrawingEnvironment() {
  std::vector<std::string> environment = {"LP_NUM_THREADS=2"};
  const std::string preload = HostTesting::GlDriverPreload();
  if (!preload.empty()) environment.push_back("LD_PRELOAD=" + preload);
  return environment;
}

// The X server refuses a connection now and then while many clients draw at
// once; that says nothing of the input, so such a run is tried again.
HostRun RunCommandOf(const HostFolder& host, const std::vector<std::string>& arguments) {
  if (arguments.front() != "render") return FuzzRule::RunWithinOrAgain(host, arguments);
  HostRun run;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    run = FuzzRule::RunWithinOrAgain(host, arguments, {}, FuzzRule::k_secondsPerDrawingRun, DrawingEnvironment());
    if (run.err.find("voxmira: no display for rendering") == std::string::npos) break;
  }
  return run;
}

void FuzzProjects(const std::string& damage, int count, int seed) {
  HostFolder host;
  FuzzRule::KeptFolder kept("voxmira-fuzz-projects-" + damage);
  const fs::path source = host / "source";
  fs::create_directories(source);
  std::string written;
  TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/render_fixture.py") +
                              " write " + TestSupport::ShellQuote(source.string()) + " 2>&1",
                          &written);
  ASSERT_EQ(written.rfind("ok", 0), 0u) << written;
  const fs::path healthy = kept.Path() / "healthy";
  fs::create_directories(healthy);
  const HostRun convert = host.Run({"convert", (source / "spheres.tif").string(), healthy.string(), "--name", k_name});
  ASSERT_EQ(convert.status, 0) << convert.err;
  const fs::path healthyVxg = healthy / k_name / (std::string(k_name) + ".vxg");
  // The backup that a session which changed the metadata leaves beside the
  // archive (no command of the host changes it): a copy of the archive.
  fs::copy_file(healthy / k_name / (std::string(k_name) + ".vxm"), healthy / k_name / (std::string(k_name) + ".bak"));
  const HostRun info = host.Run({"info", healthyVxg.string()});
  ASSERT_EQ(info.status, 0) << info.err;
  const Json::Value expected = Values(HostTesting::ParseJson(info.out));
  const fs::path healthyPicture = kept.Path() / "healthy.png";
  const HostRun render = RunCommandOf(host, {"render", healthyVxg.string(), healthyPicture.string()});
  ASSERT_EQ(render.status, 0) << render.err;
  const std::string picture = TestSupport::ReadFileBytes(healthyPicture);

  const fs::path variants = kept.Path() / "variants";
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(
                std::string(VOXMIRA_PYTHON) + " " +
                    TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/fuzz_projects.py") + " make " +
                    TestSupport::ShellQuote((healthy / k_name).string()) + " " +
                    TestSupport::ShellQuote(variants.string()) + " " + damage + " " + std::to_string(count) + " " +
                    std::to_string(seed) + " 2>&1",
                &output),
            0)
      << output;
  const std::vector<Variant> list = ReadManifest(variants / "manifest.tsv");
  ASSERT_EQ(static_cast<int>(list.size()), count) << output;

  // The variants run four at once, each thread with a host folder (and so
  // a database folder) of its own; a variant's two runs stay in order.
  FuzzRule::Findings findings;
  std::mutex findingsLock;
  std::atomic<int> refused{0};
  std::atomic<int> valid{0};
  FuzzRule::ForEachInParallel(list.size(), [&](std::size_t index, const HostFolder& runner) {
    const Variant& v = list[index];
    const fs::path databases = runner / "home" / ".local/share/Voxmira";
    const fs::path leftover = databases / ("." + std::string(k_name) + "_meta");
    const fs::path project = variants / v.label / k_name;
    const fs::path vxg = project / (std::string(k_name) + ".vxg");
    const std::string label = v.label + " (" + v.what + ")";
    auto add = [&](const std::string& cause, const std::string& command, const std::string& detail) {
      const std::lock_guard<std::mutex> hold(findingsLock);
      findings.Add(cause, label, command, detail);
    };
    // The project is named by its volume file; the damaged file may be
    // named instead.
    const std::vector<std::string> names = {vxg.string(), v.damaged == "_meta" ? leftover.string() : v.damaged};
    for (const bool drawing : {false, true}) {
      std::error_code error;
      fs::remove_all(leftover, error);
      fs::remove_all(fs::path(leftover.string() + ".damaged"), error);
      if (v.damaged == "_meta") {
        fs::create_directories(databases);
        fs::copy(variants / v.label / "leftover", leftover, fs::copy_options::recursive);
      }
      const fs::path png = variants / v.label / "picture.png";
      const std::vector<std::string> arguments =
          drawing ? std::vector<std::string>{"render", vxg.string(), png.string()}
                  : std::vector<std::string>{"info", vxg.string()};
      const HostRun run = RunCommandOf(runner, arguments);
      const std::string command = FuzzRule::CommandLine(arguments);
      if (const std::string broken = FuzzRule::RunBroke(run); !broken.empty()) {
        add(std::string(drawing ? "render: " : "info: ") + broken, command, run.err);
        continue;
      }
      if (run.status == 1) {
        ++refused;
        const std::string problem = FuzzRule::FailureLineProblem(run, names);
        if (!problem.empty()) add(std::string(drawing ? "render: " : "info: ") + problem, command, run.err);
        if (!drawing) {
          const std::string status = HostTesting::ParseJson(run.out)["status"].asString();
          if (status == "PS_VALID" || status.empty()) {
            add("info: exit 1 with status \"" + status + "\"", command, run.out);
          }
        }
        continue;
      }
      ++valid;
      if (v.undetectable) continue;
      if (!drawing) {
        const Json::Value got = Values(HostTesting::ParseJson(run.out));
        if (got != expected) add("info: valid with other values", command, run.out);
      } else if (TestSupport::ReadFileBytes(png) != picture) {
        add("render: drew another picture", command, run.out + run.err);
      }
    }
    std::error_code error;
    fs::remove_all(leftover, error);
  });
  std::printf("%s: %d projects, %d runs refused, %d runs valid\n", damage.c_str(), count, refused.load(), valid.load());
  kept.KeepWhen(!findings.Empty());
  EXPECT_TRUE(findings.Empty()) << findings.Report(kept.Path());
}

TEST(FuzzProjects, DamagedVolumeHeaders) { FuzzProjects("header", 60, 2201); }
TEST(FuzzProjects, DamagedBlockTables) { FuzzProjects("table", 50, 2202); }
TEST(FuzzProjects, DamagedBlockRecords) { FuzzProjects("records", 60, 2203); }
TEST(FuzzProjects, CutVolumeFiles) { FuzzProjects("cuts", 50, 2204); }
TEST(FuzzProjects, DamagedMetadata) { FuzzProjects("metadata", 60, 2205); }
TEST(FuzzProjects, DamagedMetadataRecords) { FuzzProjects("fields", 150, 2206); }

}  // namespace
