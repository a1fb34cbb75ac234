// Damaged image files through `voxmira convert`, a few hundred per reader
// from a fixed seed: cuts at evenly spaced lengths, changed bytes and header
// fields set to extreme values (fuzz_inputs.py writes them and asks an
// independent decoder what each holds).
//
// The rule for each: no crash, no hang (20 s), no sanitizer report; the
// conversion either stores the decoder's voxels (every leaf compared) or
// fails with exit 1 and a last line "voxmira: ..." that names the damaged
// file and says why. A refusal of a file the decoder reads is allowed (the
// reader may be stricter); a volume of a file the decoder refuses, or other
// voxels than it reads, never is.
//
// On a failure the variants stay in the folder the report names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_rule.h"
#include "hostrun.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;
namespace fs = std::filesystem;

struct Variant {
  std::string name;
  fs::path input;       // the file named on the command line
  std::string damaged;  // the name of the damaged file
  std::string reference;  // "refuse", "any" or the decoder's voxels (.npy)
  std::string what;
};

std::vector<Variant> ReadManifest(const fs::path& file) {
  std::vector<Variant> variants;
  for (const auto& f : FuzzRule::ReadRows(file, 5)) variants.push_back({f[0], f[1], f[2], f[3], f[4]});
  return variants;
}

// Writes `count` variants of `kind` and converts each.
void FuzzReader(const std::string& kind, int count, int seed) {
  HostFolder host;
  FuzzRule::KeptFolder kept("voxmira-fuzz-" + kind);
  const fs::path variants = kept.Path() / "variants";
  std::string output;
  const int made = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " +
          TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/fuzz_inputs.py") + " make " + kind + " " +
          TestSupport::ShellQuote(variants.string()) + " " + std::to_string(count) + " " + std::to_string(seed) +
          " 2>&1",
      &output);
  ASSERT_EQ(made, 0) << output;
  const std::vector<Variant> list = ReadManifest(variants / "manifest.tsv");
  ASSERT_EQ(static_cast<int>(list.size()), count) << output;

  FuzzRule::Findings findings;
  // Converted variants whose leaves are compared in one run of the checker.
  std::vector<std::pair<const Variant*, std::string>> converted;
  int refusedReadable = 0;
  for (const Variant& v : list) {
    const fs::path project = kept.Path() / "projects" / v.name;
    const std::vector<std::string> arguments = {"convert", v.input.string(), project.string(), "--name", "p"};
    const HostRun run = host.RunWithin(FuzzRule::k_secondsPerRun, arguments);
    const std::string label = v.name + " (" + v.what + ")";
    const std::string command = FuzzRule::CommandLine(arguments);
    if (const std::string broken = FuzzRule::RunBroke(run); !broken.empty()) {
      findings.Add(broken, label, command, run.err);
      continue;
    }
    if (run.status == 0) {
      if (v.reference == "refuse") {
        findings.Add("converted a file the decoder refuses", label, command, run.out);
      } else if (v.reference != "any") {
        converted.emplace_back(&v, (project / "p" / "p.vxg").string());
      }
      continue;
    }
    const std::string problem = FuzzRule::FailureLineProblem(run, {v.damaged});
    if (!problem.empty()) {
      findings.Add(problem, label, command, run.err);
    } else if (v.reference != "refuse") {
      ++refusedReadable;
    }
  }

  if (!converted.empty()) {
    const fs::path listing = kept.Path() / "check.txt";
    std::string pairs;
    for (const auto& [v, vxg] : converted) pairs += vxg + " " + v->reference + "\n";
    TestSupport::WriteFileBytes(listing, pairs);
    std::string verdicts;
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/fuzz_inputs.py") +
                                " check " + TestSupport::ShellQuote(listing.string()) + " 2>&1",
                            &verdicts);
    const std::vector<std::string> lines = TestSupport::NonEmptyLines(verdicts);
    ASSERT_EQ(lines.size(), converted.size()) << verdicts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("ok", 0) == 0) continue;
      const Variant& v = *converted[i].first;
      findings.Add("converted to other voxels than the decoder reads", v.name + " (" + v.what + ")",
                   FuzzRule::CommandLine({"convert", v.input.string(), "..."}), lines[i]);
    }
  }

  std::printf("%s: %d variants, %zu converted and checked, %d refused although the decoder reads them\n",
              kind.c_str(), count, converted.size(), refusedReadable);
  kept.KeepWhen(!findings.Empty());
  EXPECT_TRUE(findings.Empty()) << findings.Report(kept.Path());
}

// Counts per reader; several fixtures per reader share them.
TEST(FuzzConvert, DamagedTiffStacks) { FuzzReader("tiff", 300, 1101); }
TEST(FuzzConvert, DamagedPngSeries) { FuzzReader("png", 300, 1102); }
TEST(FuzzConvert, DamagedJpegSeries) { FuzzReader("jpeg", 300, 1103); }
TEST(FuzzConvert, DamagedBmpSeries) { FuzzReader("bmp", 300, 1104); }
TEST(FuzzConvert, DamagedNiftiFiles) { FuzzReader("nifti", 300, 1105); }
TEST(FuzzConvert, DamagedDicomSeries) { FuzzReader("dicom", 300, 1106); }

}  // namespace
