// Bad CSV files through the loader, each batch in a forked child (under
// AddressSanitizer in the sanitizer build): cut and byte-flipped copies of
// a good file, random bytes, stray quotes, non-UTF-8 header names, a very
// wide table and one very long line. Whatever the file, the loader stores
// the table and its count together or nothing at all, and what it stored
// reads back.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/multivariatedata/multivariatedata.h"
#include "foundation/multivariatedata/mvdloader.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbtestdatabase.h"
#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "support/messageboxrecorder.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

constexpr int k_cuts = 1000;
constexpr int k_flips = 300;

std::string GoodFile() {
  std::string text = "mask id,x,y,z,kind,weight\r\n";
  for (int i = 0; i < 60; ++i)
    text += std::to_string(i) + "," + std::to_string(i * 0.5) + ",-" + std::to_string(i) + ",+." + std::to_string(i) +
            ",k" + std::to_string(i % 7) + "," + std::to_string(i * 1000) + "\r\n";
  return text;
}

std::vector<std::string> Inputs(std::size_t& cuts) {
  std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(GoodFile(), k_cuts, k_flips, 164);
  cuts = k_cuts;
  std::mt19937 random(99);
  for (int i = 0; i < 30; ++i) {
    std::string bytes(1 + random() % 600, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    inputs.push_back(bytes);
  }
  inputs.push_back("\"a,\"b\",c\n\"1,2\",\"3\n\"\",\",\"\n4,\"5\",6");
  inputs.push_back("\xff\xfe,caf\xe9,\xc3(\n1,2,3\n\x80,\x81,\x82");
  std::string wide = "a";
  for (int i = 1; i < 100000; ++i) wide += "," + std::to_string(i);
  inputs.push_back(wide + "\n" + wide);
  inputs.push_back("a,b,c\n" + std::string(10 << 20, '7') + ",1,2\n1,2,3");
  inputs.push_back("a,b,c\n1,2,x\n" + std::string(10 << 20, 'x') + "\n4,5");
  return inputs;
}

// What a load left: "" when sound; counts 0 stored, 1 refused, 2 threw.
std::string CheckOne(ProjectIO::DBAccessor& db, const fs::path& folder, std::size_t i, const std::string& bytes,
                     std::vector<int>& tally) {
  const std::string stem = "in" + std::to_string(i);
  const fs::path file = folder / (stem + ".csv");
  TestSupport::WriteFileBytes(file, bytes);
  db.GetExperimentName() = "f" + std::to_string(i);
  const std::string tableKey = db.ComposeKey("multivariateData::" + stem);
  const std::string countKey = db.ComposeKey("mvdCount");
  int outcome = 0;
  try {
    outcome = MVD::Loader::IngestFromCSV(db, file, true) ? 0 : 1;
  } catch (const std::logic_error&) {
    outcome = 2;
  }
  ++tally[static_cast<std::size_t>(outcome)];
  std::string table;
  std::string count;
  const bool hasTable = db.GetRaw(tableKey, table);
  const bool hasCount = db.GetRaw(countKey, count);
  fs::remove(file);
  if (outcome != 0) return hasTable || hasCount ? "a refused or failed load stored something" : "";
  if (!hasTable || !hasCount || count.size() != 4) return "a load that succeeded stored no table or count";
  std::int32_t rows = 0;
  std::memcpy(&rows, count.data(), 4);
  TestSupport::LogCapture log;
  const MultivariateTable read = MultivariateData::LoadFromDB(db, stem);
  if (log.Has("is damaged")) return "the stored table does not read back: " + log.Text();
  if (rows < 0) return "a negative row count";
  for (const auto& column : read.GetColumns())
    if (column->GetValueCount() > static_cast<std::size_t>(rows)) return "a column holds more values than rows";
  return "";
}

TEST(MultivariateDataFuzzTest, BadFilesStoreTheWholeTableOrNothing) {
  std::size_t cuts = 0;
  const std::vector<std::string> inputs = Inputs(cuts);
  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.cuts = cuts;
  plan.batch = 100;
  plan.kinds = 3;
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first,
                                                                                        std::size_t count) {
    TestSupport::MessageBoxRecorder boxes;
    TestDatabase db;
    TestSupport::TempDir folder;
    return TestSupport::CheckBatch(first, count, plan.kinds, [&](std::size_t i, std::vector<int>& tally) {
      return CheckOne(db.Accessor(), folder.Path(), i, inputs[i], tally);
    });
  });
  EXPECT_EQ(outcome.failures, 0);
  // Every kind of ending was reached: most cut copies store a table, the
  // shortest are refused, and a long numeral throws.
  ASSERT_EQ(outcome.tally.size(), 3u);
  EXPECT_GT(outcome.tally[0], 900);
  EXPECT_GT(outcome.tally[1], 0);
  EXPECT_GT(outcome.tally[2], 0);
}

}  // namespace
