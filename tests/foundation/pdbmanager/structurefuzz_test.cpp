// Damaged structure files: each real PDB file of Biopython's and PyMOL's
// packages cut at evenly spaced points and with seeded byte flips, a line of
// 50 MB without a line end and numbers beyond the float range give a
// structure or the malformed-record notification, never a crash; the CIF
// tokenizer over Biopython's .cif files cut and flipped likewise gives
// tokens or one of its three errors with a line of the text, and never reads
// past the zero byte that ends its input (the input lies in a buffer of
// exactly that size, so AddressSanitizer sees a read past it). Each batch
// runs in a child bounded in time and memory. The mmCIF reader over two of
// those files, mapped from disk, gives a structure or its one notification
// ending in the line where it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/pdbmanager/cifparser.h"
#include "foundation/pdbmanager/mmcifparser.h"
#include "foundation/pdbmanager/pdbparser.h"
#include "support/dataarchive.h"
#include "support/fuzzbatches.h"
#include "support/messageboxrecorder.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_cuts = 1000;
constexpr int k_flips = 500;
// The .cif files hold three times the PDB files' bytes: fewer cuts keep the
// test's time near the PDB files' while every flip is still tried.
constexpr int k_cifCuts = 250;
const std::string k_biopython = "/usr/share/doc/python-biopython-doc/Tests/PDB/";
const std::string k_pymol = "/usr/share/pymol/";

std::string Unpacked(const std::string& source) {
  const bool gzipped = source.size() > 3 && source.compare(source.size() - 3, 3, ".gz") == 0;
  std::string bytes;
  EXPECT_EQ(TestSupport::RunCommand((gzipped ? "gzip -dc " : "cat ") + TestSupport::ShellQuote(source), &bytes), 0)
      << source;
  return bytes;
}

// Input i of a file's damaged copies, made when it is checked: the first
// `cuts` are prefixes of 0 to cuts - 1 cuts-ths of it, the rest have one
// byte changed to any other value at a place drawn from the seed and i. All
// 1,500 copies of a file of a megabyte held at once would be what the
// children's memory bound sees.
std::string DamagedCopy(const std::string& original, std::size_t i, unsigned seed, int cuts = k_cuts) {
  if (i < static_cast<std::size_t>(cuts)) return original.substr(0, original.size() * i / cuts);
  std::mt19937 random(seed * 7919u + static_cast<unsigned>(i));
  std::string bytes = original;
  const std::size_t at = random() % bytes.size();
  bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ (1 + random() % 255));
  return bytes;
}

enum PDBKind { k_structure, k_malformed, k_empty, k_pdbKinds };

// The reader's answer to one file: what is wrong with it, empty when it is
// a structure or null with exactly one of the reader's refusals.
std::string CheckPDB(const fs::path& path, std::vector<int>& tally) {
  TestSupport::MessageBoxRecorder boxes;
  PDBParser parser;
  const PDBStructure* structure = parser.Parse(path.string());
  if (structure != nullptr) {
    if (!boxes.Texts().empty()) return "a structure and a notification: " + boxes.Texts()[0];
    tally[k_structure] += 1;
    return {};
  }
  if (boxes.Texts().size() != 1) return "null with " + std::to_string(boxes.Texts().size()) + " notifications";
  const std::string& text = boxes.Texts()[0];
  const std::string start = "Error parsing \"" + path.string() + "\".";
  if (text.compare(0, start.size(), start) != 0) return "notification " + text;
  if (text.find("record is malformed on line ") != std::string::npos) {
    tally[k_malformed] += 1;
  } else if (text == start + " File size is 0.\n") {
    tally[k_empty] += 1;
  } else {
    return "notification " + text;
  }
  return {};
}

TEST(StructureFuzzTest, CutAndFlippedPDBFilesGiveAStructureOrTheNotification) {
  ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
  const std::vector<std::string> files = {
      k_biopython + "1A8O.pdb.gz",        k_biopython + "1LCD.pdb.gz",      k_biopython + "2XHE.pdb.gz",
      k_biopython + "7DDO.pdb.gz",        k_biopython + "2BEG.pdb.gz",      k_biopython + "a_structure.pdb.gz",
      k_biopython + "disordered.pdb",     k_biopython + "occupancy.pdb",    k_biopython + "ions.pdb",
      k_pymol + "data/tut/1hpv.pdb",      k_pymol + "data/demo/1tii.pdb",   k_pymol + "test/dat/3al1.pdb",
      k_pymol + "test/dat/tiny.pdb",      k_pymol + "test/dat/names.pdb",   k_pymol + "test/dat/odd01.pdb",
      k_pymol + "test/dat/odd02.pdb",
  };
  TestSupport::TempDir dir;
  std::vector<int> total(k_pdbKinds, 0);
  int emptyCuts = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f]);
    const std::string original = Unpacked(files[f]);
    ASSERT_FALSE(original.empty());
    for (int i = 0; i < k_cuts; ++i) emptyCuts += original.size() * i / k_cuts == 0 ? 1 : 0;
    const unsigned seed = 1790 + static_cast<unsigned>(f);
    TestSupport::BatchPlan plan;
    plan.inputs = k_cuts + k_flips;
    plan.cuts = k_cuts;
    plan.batch = 250;
    plan.kinds = k_pdbKinds;
    plan.failedBatchLimit = 2;
    plan.parallel = 4;
    const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first,
                                                                                          std::size_t count) {
      // The batches run side by side: each writes its copies to a file of its own.
      const fs::path path = dir / ("damaged-" + std::to_string(first) + ".pdb");
      return TestSupport::CheckBatch(first, count, k_pdbKinds, [&](std::size_t i, std::vector<int>& tally) {
        TestSupport::WriteFileBytes(path, DamagedCopy(original, i, seed));
        return CheckPDB(path, tally);
      });
    });
    EXPECT_EQ(outcome.failures, 0);
    for (std::size_t k = 0; k < total.size(); ++k) total[k] += outcome.tally[k];
  }
  // The damage reached both answers, and every empty cut was refused as
  // empty.
  EXPECT_GT(total[k_structure], 0);
  EXPECT_GT(total[k_malformed], 0);
  EXPECT_EQ(total[k_empty], emptyCuts);
}

TEST(StructureFuzzTest, HugeLinesAndNumbersBeyondTheFloatRange) {
  ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
  const std::string head = "ATOM      1  N   ALA A   1    ";
  struct Case {
    const char* what;
    std::string bytes;
    bool structure;
  };
  const std::vector<Case> cases = {
      {"50 MB of digits without a line end", head + std::string(50u << 20, '1'), true},
      {"50 MB of letters without a line end", head + std::string(50u << 20, 'x'), false},
      {"x beyond the float range", head + "   1e+39   2.000   3.000\n", false},
      {"y below the float range", head + "   1.000 -9e+999   3.000\n", false},
      {"z too small for a float", head + "   1.000   2.000 1e-9999\n", false},
      {"the largest floats", head + " 3.4e+38 -3.4e38   0.000\n", true},
  };
  TestSupport::TempDir dir;
  TestSupport::BatchPlan plan;
  plan.inputs = cases.size();
  plan.batch = 1;
  plan.kinds = k_pdbKinds;
  const fs::path path = dir / "huge.pdb";
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first,
                                                                                        std::size_t count) {
    return TestSupport::CheckBatch(first, count, k_pdbKinds, [&](std::size_t i, std::vector<int>& tally) {
      TestSupport::WriteFileBytes(path, cases[i].bytes);
      const int before = tally[k_structure];
      std::string problem = CheckPDB(path, tally);
      if (problem.empty() && (tally[k_structure] > before) != cases[i].structure) {
        problem = std::string(cases[i].what) + (cases[i].structure ? ": no structure" : ": a structure");
      }
      return problem;
    });
  });
  EXPECT_EQ(outcome.failures, 0);
}

enum CIFKind { k_tokens, k_tokenError, k_cifKinds };

// Tokens through NextToken, then through the fast skip (stopping at data
// names for odd inputs): what is wrong.
std::string CheckCIF(const std::string& bytes, std::size_t input, std::vector<int>& tally) {
  // Exactly the text and its zero byte: a read past it is outside the block.
  std::unique_ptr<char[]> text(new char[bytes.size() + 1]);
  std::memcpy(text.get(), bytes.data(), bytes.size());
  text[bytes.size()] = '\0';
  const int lines = static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n') +
                                     std::count(bytes.begin(), bytes.end(), '\r')) + 1;
  const char* messages[] = {"unterminated string near line ", "string outside of data block near line ",
                            "incomplete multiline data value near line "};
  for (int pass = 0; pass < 2; ++pass) {
    CIFParser parser(text.get());
    parser.SetCapture(pass == 0);
    try {
      std::size_t steps = 0;
      do {
        if (pass == 0) {
          parser.NextToken();
        } else {
          parser.SkipToNextKeyword(input % 2 == 1);
        }
        if (parser.GetToken().kind == CIFTokenKind::DataBlock) {
          parser.SetDataBlockName(std::string(parser.GetToken().begin, parser.GetToken().end));
        }
        if (parser.GetBytesConsumed() > bytes.size()) return "the cursor passed the end";
        if (++steps > bytes.size() + 2) return "no end of input";
      } while (parser.GetToken().kind != CIFTokenKind::EndOfInput);
      tally[k_tokens] += 1;
    } catch (const std::runtime_error& error) {
      const std::string what = error.what();
      bool known = false;
      for (const char* message : messages) {
        const std::size_t length = std::strlen(message);
        if (what.compare(0, length, message) != 0) continue;
        const int line = std::stoi(what.substr(length));
        if (line < 1 || line > lines) return "line " + std::to_string(line) + " of " + std::to_string(lines);
        known = true;
      }
      if (!known) return "error " + what;
      tally[k_tokenError] += 1;
    }
  }
  return {};
}

TEST(StructureFuzzTest, CutAndFlippedCIFFilesGiveTokensOrAnError) {
  const std::vector<std::string> files = {
      "1A7G.cif.gz", "1A8O.cif.gz", "1AS5.cif.gz", "1LCD.cif.gz", "1MOM_min.cif", "1SSU_mod.cif",
      "2BEG.cif.gz", "2OFG.cif.gz", "2XHE.cif.gz", "3JQH.cif.gz", "4CUP.cif.gz",  "4Q9R_min.cif",
      "4ZHL.cif.gz", "6WQA.cif.gz", "7CFN.cif.gz", "7CFN_aligned.cif.gz", "a_structure.cif.gz",
  };
  std::vector<int> total(k_cifKinds, 0);
  for (std::size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f]);
    const std::string original = Unpacked(k_biopython + files[f]);
    ASSERT_FALSE(original.empty());
    const unsigned seed = 1400 + static_cast<unsigned>(f);
    TestSupport::BatchPlan plan;
    plan.inputs = k_cifCuts + k_flips;
    plan.cuts = k_cifCuts;
    plan.batch = 125;
    plan.kinds = k_cifKinds;
    plan.failedBatchLimit = 2;
    plan.parallel = 4;
    const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first,
                                                                                          std::size_t count) {
      return TestSupport::CheckBatch(first, count, k_cifKinds, [&](std::size_t i, std::vector<int>& tally) {
        return CheckCIF(DamagedCopy(original, i, seed, k_cifCuts), i, tally);
      });
    });
    EXPECT_EQ(outcome.failures, 0);
    for (std::size_t k = 0; k < total.size(); ++k) total[k] += outcome.tally[k];
  }
  EXPECT_GT(total[k_tokens], 0);
  EXPECT_GT(total[k_tokenError], 0);
}

enum MMCIFKind { k_cifStructure, k_cifRefusal, k_mmcifKinds };

// Whether a refusal says where: " near line N." or the file step that
// failed.
bool SaysWhere(const std::string& reason) {
  const std::size_t near = reason.rfind(" near line ");
  if (near == std::string::npos) return reason.find("opening file for reading: ") != std::string::npos;
  std::size_t at = near + 11;
  const std::size_t digits = at;
  while (at < reason.size() && reason[at] >= '0' && reason[at] <= '9') ++at;
  return at > digits && reason.substr(at) == ".\n";
}

std::string CheckMMCIF(const fs::path& path, std::vector<int>& tally) {
  TestSupport::MessageBoxRecorder boxes;
  MMCIFParser parser;
  const PDBStructure* structure = parser.Parse(path.string());
  if (structure != nullptr) {
    if (!boxes.Texts().empty()) return "a structure and a notification: " + boxes.Texts()[0];
    tally[k_cifStructure] += 1;
    return {};
  }
  if (boxes.Texts().size() != 1) return "null with " + std::to_string(boxes.Texts().size()) + " notifications";
  const std::string& text = boxes.Texts()[0];
  const std::string start = "Error parsing \"" + path.string() + "\".\n";
  if (text.compare(0, start.size(), start) != 0 || !SaysWhere(text)) return "notification " + text;
  tally[k_cifRefusal] += 1;
  return {};
}

TEST(StructureFuzzTest, CutAndFlippedMMCIFFilesGiveAStructureOrTheNotificationWithItsLine) {
  ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
  const std::vector<std::string> files = {"1A8O.cif.gz", "2BEG.cif.gz"};
  TestSupport::TempDir dir;
  std::vector<int> total(k_mmcifKinds, 0);
  for (std::size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f]);
    const std::string original = Unpacked(k_biopython + files[f]);
    ASSERT_FALSE(original.empty());
    const unsigned seed = 2600 + static_cast<unsigned>(f);
    TestSupport::BatchPlan plan;
    plan.inputs = k_cuts + k_flips;
    plan.cuts = k_cuts;
    plan.batch = 250;
    plan.kinds = k_mmcifKinds;
    plan.failedBatchLimit = 2;
    plan.parallel = 4;
    const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first,
                                                                                          std::size_t count) {
      const fs::path path = dir / ("damaged-" + std::to_string(first) + ".cif");
      return TestSupport::CheckBatch(first, count, k_mmcifKinds, [&](std::size_t i, std::vector<int>& tally) {
        TestSupport::WriteFileBytes(path, DamagedCopy(original, i, seed));
        return CheckMMCIF(path, tally);
      });
    });
    EXPECT_EQ(outcome.failures, 0);
    for (std::size_t k = 0; k < total.size(); ++k) total[k] += outcome.tally[k];
  }
  EXPECT_GT(total[k_cifStructure], 0);
  EXPECT_GT(total[k_cifRefusal], 0);
}

}  // namespace
