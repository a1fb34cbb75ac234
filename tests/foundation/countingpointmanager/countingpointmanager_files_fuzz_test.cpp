// Counting-point files cut at 1,000 places each (scripts/files_oracle.py
// writes the CSV, JSON and Vaa3D fixtures, cuts them and says with its own
// model of the imports what each cut must give), each imported in a child
// process bounded in time and memory: no crash, no sanitizer report, a
// refused file leaves the store byte for byte as it was, and an accepted
// one stores exactly the points the model counts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "filesoracle.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "support/cutimports.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::k_asModelled;
using TestSupport::k_mismatch;
using TestSupport::k_noStore;
using TestSupport::ShellQuote;
using TestSupport::StoreListing;

using CountingFilesTesting::Files;

int Count(const ProjectIO::DBAccessor& db) { return TestSupport::CountUnder(db, "default::countingPoints::"); }

struct Case {
  std::string name;
  int expected;  // points stored, -1 for a refusal
};

// In the child: for each case, a store holding points and a session, the
// import, and what it did against the model; the first case that differs
// is named on standard error.
int ImportInChild(const fs::path& folder, const fs::path& cuts, const std::string& kind,
                  const std::vector<Case>& cases) {
  ProjectIO::DBAccessor db;
  db.SetPath(folder);
  if (!db.Open(true, true)) return k_noStore;
  const ProjectIO::CoordinateFrame frame(glm::vec3(0.5f, 1.0f, 2.0f), glm::vec3(64.0f, 32.0f, 16.0f));
  for (const Case& c : cases) {
    db.DeleteRange("default::");
    for (int id = 0; id < 3; ++id) {
      const char record[20] = {static_cast<char>(id), 0, 0, 0x3f, 0, 0, 0, 0x40, 0, 0, 0, 0, 1, 0, 0, 0,
                               static_cast<char>(id)};
      db.PutRaw("default::countingPoints::" + std::to_string(id), std::string(record, 20));
    }
    db.PutRaw("default::proofSession", std::string(108, '\0'));
    const std::string before = StoreListing(db);
    CountingPointManager manager;
    manager.InjectDB(db);
    const fs::path file = cuts / c.name;
    const bool imported = kind == "csv"    ? manager.IngestCSV(file, frame)
                          : kind == "json" ? manager.IngestJSON(file, frame)
                                           : manager.IngestCSVFromVaa3D(file, glm::vec3(200.0f, 100.0f, 50.0f));
    const char* problem = nullptr;
    if (imported != (c.expected >= 0)) {
      problem = imported ? "imported a file the model refuses" : "refused a file the model imports";
    } else if (!imported && StoreListing(db) != before) {
      problem = "changed the store while refusing";
    } else if (imported && Count(db) != c.expected) {
      problem = "stored another number of points";
    }
    if (problem != nullptr) {
      std::fprintf(stderr, "MISMATCH %s (model: %d points): %s\n", c.name.c_str(), c.expected, problem);
      return k_mismatch;
    }
  }
  return k_asModelled;
}

TEST(CountingFilesFuzz, CutFilesImportAsModelledOrLeaveTheStoreAlone) {
  TestSupport::TempDir dir;
  for (const std::string kind : {"csv", "json", "vaa3d"}) {
    SCOPED_TRACE(kind);
    const fs::path fixture = dir / ("fixture." + kind);
    const fs::path cuts = dir / ("cuts-" + kind);
    fs::create_directories(cuts);
    const std::string frame = kind == "vaa3d" ? "200,100,50" : "0.5,1,2,64,32,16,0,1";
    ASSERT_EQ(Files("fixture " + ShellQuote(fixture.string()) + " " + kind + " " + frame + " 11 " +
                    ShellQuote((dir / "expect.json").string())),
              "ok");
    ASSERT_EQ(Files("cuts " + ShellQuote(fixture.string()) + " " + kind + " " + ShellQuote(cuts.string()) + " 1000"),
              "ok");
    std::vector<Case> cases;
    std::ifstream expectations(cuts / "expect.txt");
    Case c;
    while (expectations >> c.name >> c.expected) cases.push_back(c);
    ASSERT_EQ(cases.size(), 1000u);
    const std::size_t accepted =
        static_cast<std::size_t>(std::count_if(cases.begin(), cases.end(), [](const Case& k) { return k.expected >= 0; }));
    // Both roads are taken.
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(accepted, cases.size());
    TestSupport::ImportCutsInChildren(cases, dir.Path(), [&](const fs::path& store, const std::vector<Case>& batch) {
      return ImportInChild(store, cuts, kind, batch);
    });
  }
}

}  // namespace
