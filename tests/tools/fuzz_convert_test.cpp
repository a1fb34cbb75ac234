// Damaged image files through `voxmira convert`, a few hundred per reader
// from a fixed seed: cuts at evenly spaced lengths, changed bytes and header
// fields set to extreme values (fuzz_inputs.py writes them and asks an
// independent decoder what each holds). The conversions run a few at a
// time, each a process of its own.
//
// The rule for each: no crash, no hang (20 s, twice), no sanitizer report; the
// conversion either stores the decoder's voxels (every leaf compared) or
// fails with exit 1 and a last line "voxmira: ..." that names the damaged
// file and says why. A refusal of a file the decoder reads is allowed (the
// reader may be stricter); other voxels than it reads never are, and a
// volume of a file it refuses only when it holds exactly the voxels of the
// undamaged file (damage to a field the pixels do not depend on). Series
// discovery may leave a damaged DICOM file out (one whose series cannot be
// told, or that now reads as another series') with a warning naming it,
// when the rest still makes the series without a gap: another file repeats
// its slice (same Instance Number and Image Position), or it lies at either
// end. The rest must then convert to exactly the intact files' voxels, as
// the decoder reads them without it. A slice left out in the middle leaves
// a gap in the kept slices, so the run must fail there, naming it.
//
// On a failure the variants stay in the folder the report names.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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
  fs::path input;         // the file named on the command line
  std::string damaged;    // the name of the damaged file
  std::string reference;  // "refuse:<undamaged .npy>", "any" or the decoder's voxels (.npy)
  std::string without;    // the voxels without the damaged file (.npy), "slice" (in the middle) or "-"
  std::string what;
};

std::vector<Variant> ReadManifest(const fs::path& file) {
  std::vector<Variant> variants;
  for (const auto& f : FuzzRule::ReadRows(file, 6)) variants.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
  return variants;
}

std::string Script() { return TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/fuzz_inputs.py"); }

const std::string k_refused = "refuse:";

bool Refused(const Variant& v) { return v.reference.rfind(k_refused, 0) == 0; }

// What a run that exits 0 must have stored, or why it must not have
// exited 0 (the reason starts with "!").
std::string ExpectedVolume(const Variant& v, const HostRun& run) {
  const std::vector<std::string> leftOut = FuzzRule::LeftOutFiles(run);
  bool damagedLeftOut = false;
  for (const std::string& name : leftOut) {
    if (name != v.damaged) return "!left out a healthy file: " + name;
    damagedLeftOut = true;
  }
  if (!damagedLeftOut) {
    // What the decoder refuses may still be read right: only the voxels of
    // the undamaged series will do then.
    return Refused(v) ? v.reference.substr(k_refused.size()) : v.reference;
  }
  if (v.without == "slice") return "!left out a slice inside the series and converted the rest across the gap";
  if (v.without == "-") return "!left out the damaged file where it may not be left out";
  return v.without;
}

// Writes `count` variants of `kind` and converts each.
void FuzzReader(const std::string& kind, int count, int seed) {
  FuzzRule::KeptFolder kept("voxmira-fuzz-" + kind);
  const fs::path variants = kept.Path() / "variants";
  std::string output;
  const int made = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + Script() + " make " + kind + " " +
                                               TestSupport::ShellQuote(variants.string()) + " " +
                                               std::to_string(count) + " " + std::to_string(seed) + " 2>&1",
                                           &output);
  ASSERT_EQ(made, 0) << output;
  const std::vector<Variant> list = ReadManifest(variants / "manifest.tsv");
  ASSERT_EQ(static_cast<int>(list.size()), count) << output;

  std::vector<HostRun> runs(list.size());
  std::vector<std::vector<std::string>> commands(list.size());
  // Each run its own parent folder inside this one.
  FuzzRule::ForEachInParallel(list.size(), [&](std::size_t i, const HostFolder& host) {
    const fs::path parent = kept.Path() / "projects" / list[i].name;
    fs::create_directories(parent);
    commands[i] = {"convert", list[i].input.string(), parent.string(), "--name", "p"};
    runs[i] = FuzzRule::RunWithinOrAgain(host, commands[i], [&] { fs::remove_all(parent / "p"); });
  });

  FuzzRule::Findings findings;
  // Converted variants whose leaves are compared in one run of the checker,
  // each with the voxels it must hold.
  std::vector<std::pair<const Variant*, std::string>> converted;
  std::string pairs;
  int refusedReadable = 0;
  int leftOut = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Variant& v = list[i];
    const HostRun& run = runs[i];
    const std::string label = v.name + " (" + v.what + ")";
    const std::string command = FuzzRule::CommandLine(commands[i]);
    if (const std::string broken = FuzzRule::RunBroke(run); !broken.empty()) {
      findings.Add(broken, label, command, run.err);
      continue;
    }
    if (run.status == 0) {
      const std::string expected = ExpectedVolume(v, run);
      if (expected.rfind('!', 0) == 0) {
        findings.Add(expected.substr(1), label, command, run.err + run.out);
      } else if (expected != "any") {
        leftOut += expected == v.without ? 1 : 0;
        converted.emplace_back(&v, expected);
        pairs += (kept.Path() / "projects" / v.name / "p" / "p.vxg").string() + " " + expected + "\n";
      }
      continue;
    }
    const std::string problem = FuzzRule::FailureLineProblem(run, {v.damaged});
    if (!problem.empty()) {
      findings.Add(problem, label, command, run.err);
    } else if (!Refused(v)) {
      ++refusedReadable;
    }
  }

  if (!converted.empty()) {
    const fs::path listing = kept.Path() / "check.txt";
    TestSupport::WriteFileBytes(listing, pairs);
    std::string verdicts;
    TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + Script() + " check " +
                                TestSupport::ShellQuote(listing.string()) + " 2>&1",
                            &verdicts);
    const std::vector<std::string> lines = TestSupport::NonEmptyLines(verdicts);
    ASSERT_EQ(lines.size(), converted.size()) << verdicts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("ok", 0) == 0) continue;
      const Variant& v = *converted[i].first;
      findings.Add(Refused(v) ? "converted a file the decoder refuses to other voxels than the undamaged file's"
                              : "converted to other voxels than the decoder reads",
                   v.name + " (" + v.what + ")",
                   FuzzRule::CommandLine({"convert", v.input.string(), "..."}), lines[i]);
    }
  }

  std::printf(
      "%s: %d variants, %zu converted and checked (%d with the damaged file left out), %d refused although the "
      "decoder reads them\n",
      kind.c_str(), count, converted.size(), leftOut, refusedReadable);
  kept.KeepWhen(!findings.Empty());
  EXPECT_TRUE(findings.Empty()) << findings.Report(kept.Path());
}

// Counts per reader; several fixtures per reader share them.
TEST(FuzzConvert, DamagedTiffStacks) { FuzzReader("tiff", 240, 1101); }
TEST(FuzzConvert, DamagedPngSeries) { FuzzReader("png", 240, 1102); }
TEST(FuzzConvert, DamagedJpegSeries) { FuzzReader("jpeg", 240, 1103); }
TEST(FuzzConvert, DamagedBmpSeries) { FuzzReader("bmp", 240, 1104); }
TEST(FuzzConvert, DamagedNiftiFiles) { FuzzReader("nifti", 240, 1105); }
TEST(FuzzConvert, DamagedDicomSeries) { FuzzReader("dicom", 240, 1106); }
TEST(FuzzConvert, DamagedCziFiles) { FuzzReader("czi", 240, 1107); }
TEST(FuzzConvert, DamagedLifFiles) { FuzzReader("lif", 240, 1108); }
TEST(FuzzConvert, DamagedZarrStores) { FuzzReader("zarr", 240, 1109); }
TEST(FuzzConvert, DamagedImarisFiles) { FuzzReader("imaris", 240, 1107); }
TEST(FuzzConvert, DamagedTcfFiles) { FuzzReader("tcf", 240, 1108); }

}  // namespace
