// Damaged skeleton, MouseLight and voltage files through the imports, in
// forked children under the sanitizer build: cut copies and copies with one
// byte changed (NUL and high bytes included). Nothing may crash; every
// refusal is one error line naming the file (and its line), and leaves the
// store byte for byte, the skeleton in memory and the voltage series as
// they were.
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/swcmanager/swcmanager.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "support/settingsscope.h"
#include "support/swcmanagerprobe.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;

namespace {

constexpr int k_cuts = 500;
constexpr int k_flips = 500;
// k_kinds is the number of outcomes, not an outcome: it gives the tally its size, with index 0 for
// accepted and 1 for refused.
enum Kind { k_accepted, k_refused, k_kinds };

std::string SWCText() {
  std::string text = "# a cell\n# OFFSET 1.5 -2 3\n";
  for (int id = 1; id <= 60; ++id) {
    const char sep = id % 9 == 0 ? '\t' : ' ';
    text += std::to_string(id) + sep + std::to_string(id % 4) + sep + std::to_string(id * 0.75) + sep +
            std::to_string(-id) + sep + std::to_string(id % 7) + sep + "0.5" + sep +
            std::to_string(id == 1 ? -1 : id - 1) + (id % 11 == 0 ? "\r\n" : "\n");
  }
  return text;
}

// Ids start at 0 here, so the parent id - 1 makes row 0 the root with -1 without a special case.
// Row 1 reads "1 3 2.500000 99 7.25 1.5 0".
std::string Vaa3DText() {
  std::string text = "#vaa3d\n#n type x y z radius parent\n";
  for (int id = 0; id < 60; ++id)
    text += std::to_string(id) + " 3 " + std::to_string(id * 2.5) + " " + std::to_string(100 - id) + " 7.25 1.5 " +
            std::to_string(id - 1) + "\n";
  return text;
}

// The text opens with a "//" line, which strict JSON does not allow. The same 15 samples serve as
// axon and dendrite, so each sample number occurs twice in the neuron; sample 1 is the root of
// both lists.
std::string MouseLightText() {
  std::string samples;
  for (int n = 1; n <= 15; ++n) {
    samples += std::string(n > 1 ? ",\n" : "") + "{\"sampleNumber\": " + std::to_string(n) +
               ", \"structureIdentifier\": 2, \"x\": " + std::to_string(5900 + n) + ".5, \"y\": 4000, \"z\": " +
               std::to_string(6800 - n) + ", \"radius\": 1, \"parentNumber\": " + std::to_string(n == 1 ? -1 : n - 1) +
               "}";
  }
  return "// a cell\n{\"neurons\": [{\"id\": \"AA1\", \"soma\": {\"x\": 5901, \"y\": 4001, \"z\": 6801},\n\"axon\": [" +
         samples + "],\n\"dendrite\": [" + samples + "]}]}\n";
}

// Eighty values, one a line, rising from -70 in steps of 0.375 to -40.375.
std::string VoltageText() {
  std::string text;
  for (int i = 0; i < 80; ++i) text += std::to_string(-70.0 + i * 0.375) + "\n";
  return text;
}

// Every key and value of the store.
std::map<std::string, std::string> Contents(const ProjectIO::DBAccessor& db) {
  std::map<std::string, std::string> contents;
  std::vector<std::string> keys;
  for (ProjectIO::DBIterator it(db, ""); it.IsValid(); it.Next()) keys.push_back(it.GetKey());
  // contents[key] makes the entry before the read, so a key whose value cannot be read still
  // counts in the comparison, with an empty value.
  for (const std::string& key : keys) db.GetRaw(key, contents[key]);
  return contents;
}

// The one error line of a refusal, which names `file` (and ", line " when
// `withLine`).
std::string RefusalProblem(const TestSupport::LogCapture& log, const std::string& file, bool withLine) {
  // An empty result means the refusal is as it should be; otherwise the text says what is wrong
  // and carries the log. Exactly one error line is asked for, so both a silent refusal and a
  // repeated report are caught.
  if (log.Count("E: ") != 1) return "refused with " + std::to_string(log.Count("E: ")) + " error lines: " + log.Text();
  if (!log.Has(file)) return "the error does not name the file: " + log.Text();
  if (withLine && !log.Has(file + ", line ")) return "the error names no line: " + log.Text();
  return "";
}

// Points the application's home at a temporary folder for the length of each test, so the imports
// do not touch the user's own files. The variable is set in the parent before any child is forked,
// and the children inherit it.
class SWCImportFuzzTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VOXMIRA_HOME_ROOT", (m_home.Path() / "home").c_str(), 1); }
  void TearDown() override { unsetenv("VOXMIRA_HOME_ROOT"); }

  // Runs `import` on each damaged copy of `original` in a store of its own
  // per child, which holds a skeleton to keep.
  void StoreImports(const std::string& original,
                    const std::function<bool(SWCManager&, const fs::path&)>& import) {
    // The copies are made before the fork, so each child finds its inputs by index in its own copy
    // of the vector.
    const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(original, k_cuts, k_flips, 163);
    const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(
        {.inputs = inputs.size(), .cuts = k_cuts, .batch = 250, .kinds = k_kinds},
        [&](std::size_t first, std::size_t count) {
          // The order of these locals matters: they are destroyed in reverse, so the manager goes
          // before the store it was given, and the store before its folder.
          TestSupport::TempDir dir;
          ProjectIO::DBAccessor db;
          db.SetPath((dir / "store").wstring());
          if (!db.Open(true, true)) return 1;
          SWCManager manager;
          manager.InjectDB(db);
          // Without a stored skeleton, a refusal that wiped the store would still compare equal to
          // an empty one.
          TestSupport::WriteFileBytes(dir / "earlier.swc", "1 1 0 0 0 1 -1\n2 1 1 1 1 1 1\n");
          const ProjectIO::CoordinateFrame frame;
          if (!manager.IngestSWCs({dir / "earlier.swc"}, "p", frame)) return 1;
          return TestSupport::CheckBatch(first, count, k_kinds, [&](std::size_t i, std::vector<int>& tally) {
            const fs::path file = dir / ("input" + std::to_string(i) + ".swc");
            TestSupport::WriteFileBytes(file, inputs[i]);
            // Taken anew for each input, because an accepted import changes the store and the next
            // refusal has to leave that newer state alone.
            const std::map<std::string, std::string> before = Contents(db);
            // Begins after the snapshot, so the log covers this import alone.
            TestSupport::LogCapture log;
            const bool ok = import(manager, file);
            tally[ok ? k_accepted : k_refused] += 1;
            // An accepted copy is only counted: damage can leave a readable file, and what was
            // stored from it is not compared here.
            if (ok) return std::string();
            if (Contents(db) != before) return std::string("a refused import changed the store");
            return RefusalProblem(log, file.string(), true);
          });
        });
    EXPECT_EQ(outcome.failures, 0);
    // Both outcomes must occur. If every copy were accepted, the checks on refusals would not have
    // run at all; if every copy were refused, the text might be unreadable even before the damage.
    EXPECT_GT(outcome.tally[k_accepted], 0);
    EXPECT_GT(outcome.tally[k_refused], 0);
  }

  TestSupport::TempDir m_home;
};

}  // namespace

TEST_F(SWCImportFuzzTest, DamagedSWCFilesAreStoredWholeOrNotAtAll) {
  StoreImports(SWCText(), [](SWCManager& manager, const fs::path& file) {
    return manager.IngestSWCs({file}, "p", ProjectIO::CoordinateFrame());
  });
}

TEST_F(SWCImportFuzzTest, DamagedVaa3DFilesAreStoredWholeOrNotAtAll) {
  StoreImports(Vaa3DText(), [](SWCManager& manager, const fs::path& file) {
    // The volume is chosen to hold the whole text: x runs from 0 to 147.5, y from 41 to 100, and z
    // stays at 7.25.
    return manager.IngestSWCFromVaa3D(file, glm::vec3(200.0f, 100.0f, 50.0f), "p");
  });
}

TEST_F(SWCImportFuzzTest, DamagedMouseLightFilesKeepTheSkeleton) {
  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(MouseLightText(), k_cuts, k_flips, 164);
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(
      {.inputs = inputs.size(), .cuts = k_cuts, .batch = 250, .kinds = k_kinds},
      [&](std::size_t first, std::size_t count) {
        TestSupport::TempDir dir;
        // No store is injected, since this import concerns the skeleton in memory. It starts empty
        // and then holds whatever the last accepted copy brought.
        SWCManager manager;
        SWCManagerProbe probe(manager);
        return TestSupport::CheckBatch(first, count, k_kinds, [&](std::size_t i, std::vector<int>& tally) {
          const fs::path file = dir / ("input" + std::to_string(i) + ".json");
          TestSupport::WriteFileBytes(file, inputs[i]);
          const std::size_t vertices = probe.Graph().vertices.size();
          const std::size_t edges = probe.Graph().edges.size();
          // A copy, not a reference, so it still shows the old neighbours after the import.
          const auto adjacency = probe.Adjacency();
          TestSupport::LogCapture log;
          const bool ok = manager.ImportDragAndDroppedMouseLightJSON(file.string());
          tally[ok ? k_accepted : k_refused] += 1;
          if (ok) return std::string();
          if (probe.Graph().vertices.size() != vertices || probe.Graph().edges.size() != edges ||
              probe.Adjacency() != adjacency)
            return std::string("a refused file changed the skeleton");
          // Errors about JSON name the file and need not name a line, hence false.
          return RefusalProblem(log, file.string(), false);
        });
      });
  EXPECT_EQ(outcome.failures, 0);
  EXPECT_GT(outcome.tally[k_accepted], 0);
  EXPECT_GT(outcome.tally[k_refused], 0);
}

TEST_F(SWCImportFuzzTest, DamagedVoltageFilesKeepTheSeries) {
  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(VoltageText(), k_cuts, k_flips, 165);
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(
      {.inputs = inputs.size(), .cuts = k_cuts, .batch = 250, .kinds = k_kinds},
      [&](std::size_t first, std::size_t count) {
        TestSupport::TempDir dir;
        TestSupport::SettingsScope settings;
        // Set before the manager is made; the import takes its folder from this setting.
        settings.SetString("voltagesFolder", (dir / "voltages").string());
        fs::create_directories(dir / "voltages");
        // An undamaged step that every import reads along with the damaged one, so any error has
        // to come from 5.txt.
        TestSupport::WriteFileBytes(dir / "voltages" / "0.txt", VoltageText());
        SWCManager manager;
        SWCManagerProbe probe(manager);
        return TestSupport::CheckBatch(first, count, k_kinds, [&](std::size_t i, std::vector<int>& tally) {
          // The same name for every input, so the folder holds one damaged file at a time and
          // earlier copies cannot cause a later refusal.
          const fs::path file = dir / "voltages" / "5.txt";
          TestSupport::WriteFileBytes(file, inputs[i]);
          // The series is copied together with its range, because a refusal must leave all three
          // as they were.
          const auto series = probe.Voltages();
          const float low = probe.MinVoltage();
          const float high = probe.MaxVoltage();
          TestSupport::LogCapture log;
          manager.ImportVoltageData();
          // The outcome is read from the log: no error line means the folder was accepted.
          const bool ok = log.Count("E: ") == 0;
          tally[ok ? k_accepted : k_refused] += 1;
          if (ok) return std::string();
          if (probe.Voltages() != series || probe.MinVoltage() != low || probe.MaxVoltage() != high)
            return std::string("a refused folder changed the series");
          return RefusalProblem(log, file.string(), true);
        });
      });
  EXPECT_EQ(outcome.failures, 0);
  EXPECT_GT(outcome.tally[k_accepted], 0);
  EXPECT_GT(outcome.tally[k_refused], 0);
}
