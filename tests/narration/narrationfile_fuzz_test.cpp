// Damaged copies of a version-5 narration with seek entries and of a
// version-5 presentation holding it: cut copies and byte flips (the length
// and count fields among them), each batch read in a forked child bounded
// in time and memory (under AddressSanitizer in the sanitizer build). Each
// copy is either refused with one line or reads as a well-formed record:
// written again and read back, it gives the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "narration/narrationfile.h"
#include "narration/presentationfile.h"
#include "recordtesthelpers.h"
#include "support/fuzzbatches.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using namespace RecordTest;

// Flips inside the fields that carry sizes: the first 64 bytes and the
// first bytes of each index entry are where the counts and lengths lie.
std::vector<std::string> LengthMutations(const std::string& original, const std::vector<std::size_t>& fields,
                                         int perField) {
  std::vector<std::string> inputs;
  for (const std::size_t at : fields) {
    for (int k = 0; k < perField; ++k) {
      std::string bytes = original;
      const std::size_t byte = at + static_cast<std::size_t>(k % 8);
      if (byte >= bytes.size()) continue;
      bytes[byte] = static_cast<char>(static_cast<unsigned char>(bytes[byte]) ^ (1u << (k % 8)) ^ (k / 8));
      inputs.push_back(std::move(bytes));
    }
  }
  return inputs;
}

template <class Record>
std::string CheckOne(const std::string& input, std::vector<int>& tally) {
  try {
    Record record;
    if constexpr (std::is_same_v<Record, NarrationFile>) {
      record.Read(MemoryOf(input));
      VF::FileHandle once = Growable();
      record.Write(once);
      Record again;
      again.Read(MemoryOf(Content(once)));
      VF::FileHandle twice = Growable();
      again.Write(twice);
      if (Content(once) != Content(twice)) return "a read copy writes other bytes the second time";
    } else {
      PresentationFile::Read(MemoryOf(input), record);
      VF::FileHandle once = Growable();
      PresentationFile::Write(once, record);
      Record again;
      PresentationFile::Read(MemoryOf(Content(once)), again);
      VF::FileHandle twice = Growable();
      PresentationFile::Write(twice, again);
      if (Content(once) != Content(twice)) return "a read copy writes other bytes the second time";
    }
    ++tally[0];
  } catch (const std::runtime_error& error) {
    const std::string what = error.what();
    if (what.empty() || what.find('\n') != std::string::npos) return "refusal not one line: " + what;
    ++tally[1];
  }
  return {};
}

template <class Record>
void RunDamaged(const std::string& original, const std::vector<std::size_t>& fields) {
  std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(original, 200, 1000, 1234);
  const std::vector<std::string> lengths = LengthMutations(original, fields, 1000 / static_cast<int>(fields.size()));
  inputs.insert(inputs.end(), lengths.begin(), lengths.end());
  ASSERT_GE(inputs.size(), 2000u);
  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.cuts = 200;
  plan.batch = 250;
  plan.kinds = 2;
  plan.failedBatchLimit = 2;
  const TestSupport::BatchOutcome outcome =
      TestSupport::RunBatchesInChildren(plan, [&](std::size_t first, std::size_t count) {
        return TestSupport::CheckBatch(first, count, plan.kinds,
                                       [&](std::size_t i, std::vector<int>& tally) { return CheckOne<Record>(inputs[i], tally); });
      });
  EXPECT_EQ(outcome.failures, 0);
  // Both outcomes occur: the damage reaches fields that matter and ones
  // that do not.
  if (outcome.failures == 0) {
    EXPECT_GT(outcome.tally[0], 0);
    EXPECT_GT(outcome.tally[1], 0);
  }
}

std::string OracleFile(const std::string& script, const std::string& arguments, const fs::path& out) {
  int status = 0;
  const std::string dump =
      RunOracle(script, "write " + TestSupport::ShellQuote(out.string()) + " " + arguments, &status);
  EXPECT_EQ(status, 0) << dump;
  return TestSupport::ReadFileBytes(out);
}

TEST(NarrationFileFuzz, DamagedNarrationsAreRefusedInOneLineOrReadWhole) {
  TestSupport::TempDir dir;
  const std::string original = OracleFile("narration_file.py", "5 2", dir / "n.vxn");
  NarrationFile narration;
  narration.Read(MemoryOf(original));
  NarrationFile prefix = narration;
  prefix.header.formatVersion = 2;
  VF::FileHandle head = Growable();
  prefix.Write(head);
  // The header's counts and lengths, the index count and each entry's
  // offset and stroke counts.
  std::vector<std::size_t> fields = {6, 10, 18, head.GetSize() - 8, head.GetSize()};
  std::size_t at = head.GetSize() + 4;
  for (const auto& [time, entry] : narration.narrationIndex) {
    at += 8 + StateBytes(entry.state).size();
    fields.push_back(at);      // offset
    fields.push_back(at + 8);  // stroke count
    at += 12;
    for (const auto& stroke : entry.drawingNodes) {
      fields.push_back(at);
      at += 4 + 50 * stroke.size();
    }
  }
  RunDamaged<NarrationFile>(original, fields);
}

TEST(NarrationFileFuzz, DamagedPresentationsAreRefusedInOneLineOrReadWhole) {
  TestSupport::TempDir dir;
  const std::string original = OracleFile("presentation_file.py", "5 --seek 2 --modules 1", dir / "p.vxp");
  RunDamaged<PresentationFile>(original, {0, 6, 10, 40, 80, 120, 200, 300});
}

}  // namespace
