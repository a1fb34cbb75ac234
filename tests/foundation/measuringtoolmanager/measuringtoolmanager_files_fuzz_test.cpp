// Measurement files cut at 1,000 places each (scripts/files_measurements.py
// writes the CSV and JSON fixtures, cuts them and says with its own model
// of the imports what each cut must store), each imported in a child
// process bounded in time and memory: no crash, no sanitizer report, a
// refused file leaves the store byte for byte as it was, and an accepted
// one stores exactly the measurements and anchors the model counts.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "measurementfilestest.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/dbiterator.h"
#include "support/cutimports.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using MeasurementFilesTesting::Files;
using MeasurementFilesTesting::Frame;
using TestSupport::ShellQuote;
using TestSupport::k_asModelled;
using TestSupport::k_mismatch;
using TestSupport::k_noStore;
using TestSupport::StoreListing;

// Counts the keys under "default::" that begin with the prefix, so a trailing "::" matters:
// "angleMeasurements::" leaves out the label positions, while a bare "angleMeasurements" takes in
// "angleMeasurementsLabelPos::" too.
int Count(const ProjectIO::DBAccessor& db, const std::string& prefix) {
  return TestSupport::CountUnder(db, "default::" + prefix);
}

// Reads a count stored as four bytes, lowest byte first: 02 00 00 00 gives 2. A record that is
// absent or of another size gives -1, which no accepted file's count can equal. The top byte is
// widened to unsigned so that shifting it by 24 cannot run into the sign bit of an int.
int RawCount(const ProjectIO::DBAccessor& db, const std::string& key) {
  std::string bytes;
  if (!db.GetRaw("default::" + key, bytes) || bytes.size() != 4) return -1;
  return static_cast<int>(static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8 |
                          static_cast<unsigned char>(bytes[2]) << 16 |
                          static_cast<unsigned int>(static_cast<unsigned char>(bytes[3])) << 24);
}

// One line of the model's expect.txt, with the fields in the order in which the test reads them.
// For a CSV file the angles field is printed but not compared.
struct Case {
  std::string name;
  int measurements;  // -1: refused
  int anchors;
  int angles;
};

// A store of two distances, an angle and a label of each kind, written
// through the manager's own records.
void PutBefore(ProjectIO::DBAccessor& db) {
  // The cuts of a batch share one store, so what the previous import left must go before the same
  // starting records are written again.
  db.DeleteRange("default::");
  // An anchor record is five floats (20 bytes) beginning with the position. An angle record is
  // ten: three points, then the angle in degrees, here 90 between the x and y axes.
  const float anchor[5] = {1, 2, 3, 0, 0};
  const float angle[10] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 90};
  const std::string a(reinterpret_cast<const char*>(anchor), sizeof anchor);
  // The keys read "<measurement>::<anchor>", which makes two distances of two anchors.
  for (const char* key : {"1::1", "1::2", "2::1", "2::2"}) db.PutRaw(std::string("default::distanceMeasurements::") + key, a);
  db.PutRaw("default::angleMeasurements::1", std::string(reinterpret_cast<const char*>(angle), sizeof angle));
  const int two = 2;
  const int one = 1;
  db.PutRaw("default::numberOfMeasurements", std::string(reinterpret_cast<const char*>(&two), 4));
  db.PutRaw("default::numberOfAngles", std::string(reinterpret_cast<const char*>(&one), 4));
  // Label positions are there so that their removal can be seen: an accepted file must clear those
  // of the kinds it replaces, and a CSV import must keep the angle's.
  db.PutRaw("default::measurementsLabelPos::1", std::string(12, '\x01'));
  db.PutRaw("default::angleMeasurementsLabelPos::1", std::string(12, '\x01'));
}

// Runs one batch and answers with an exit code. The first cut that departs from the model ends the
// batch, so later cuts of that batch go untried after a mismatch.
int ImportInChild(const fs::path& folder, const fs::path& cuts, bool json, const std::vector<Case>& cases) {
  ProjectIO::DBAccessor db;
  db.SetPath(folder);
  if (!db.Open(true, true)) return k_noStore;
  const ProjectIO::CoordinateFrame frame = Frame().Get();
  for (const Case& c : cases) {
    PutBefore(db);
    // Taken after the reset and before the manager gets the store, so that a change made by a
    // refused import shows up in the comparison.
    const std::string before = StoreListing(db);
    MeasuringToolManager manager;
    manager.InjectDB(db);
    const fs::path file = cuts / c.name;
    const bool imported = json ? manager.IngestJSON(file, frame) : manager.IngestCSV(file, frame);
    const char* problem = nullptr;
    // Whether the file was accepted is settled first. The branches below can then rely on the
    // model's counts being real numbers whenever imported is true, and not the -1 of a refusal.
    if (imported != (c.measurements >= 0)) {
      problem = imported ? "imported a file the model refuses" : "refused a file the model imports";
    } else if (!imported && StoreListing(db) != before) {
      problem = "changed the store while refusing";
    } else if (imported && (RawCount(db, "numberOfMeasurements") != c.measurements ||
                            Count(db, "distanceMeasurements::") != c.anchors ||
                            Count(db, "measurementsLabelPos::") != 0)) {
      problem = "stored other distances";
    } else if (imported && json && (RawCount(db, "numberOfAngles") != c.angles ||
                                    Count(db, "angleMeasurements::") != c.angles ||
                                    Count(db, "angleMeasurementsLabelPos::") != 0)) {
      problem = "stored other angles";
    } else if (imported && !json && (RawCount(db, "numberOfAngles") != 1 || Count(db, "angleMeasurements") != 2)) {
      problem = "touched the angles";
    }
    if (problem != nullptr) {
      std::fprintf(stderr, "MISMATCH %s (model: %d measurements, %d anchors, %d angles): %s\n", c.name.c_str(),
                   c.measurements, c.anchors, c.angles, problem);
      return k_mismatch;
    }
  }
  return k_asModelled;
}

TEST(MeasurementFilesFuzz, CutFilesImportAsModelledOrLeaveTheStoreAlone) {
  TestSupport::TempDir dir;
  for (const std::string kind : {"csv", "json"}) {
    SCOPED_TRACE(kind);
    const fs::path fixture = dir / ("fixture." + kind);
    const fs::path cuts = dir / ("cuts-" + kind);
    fs::create_directories(cuts);
    const fs::path expect = dir / "expect.json";
    const std::string made =
        kind == "csv" ? Files("fixture-csv " + ShellQuote(fixture.string()) + " crlf 21 " + ShellQuote(expect.string()) +
                              " 0.5,1,2 overflow")
                      : Files("fixture-json " + ShellQuote(fixture.string()) + " " + Frame().Text() + " 22 " +
                              ShellQuote(expect.string()));
    ASSERT_EQ(made, "ok");
    ASSERT_EQ(Files("cuts " + ShellQuote(fixture.string()) + " " + kind + " " + ShellQuote(cuts.string()) + " 1000"),
              "ok");
    // Extraction stops at the first line that does not fit, so the check for 1,000 cases also
    // catches a malformed or short listing. File names must hold no spaces.
    std::vector<Case> cases;
    std::ifstream expectations(cuts / "expect.txt");
    Case c;
    while (expectations >> c.name >> c.measurements >> c.anchors >> c.angles) cases.push_back(c);
    ASSERT_EQ(cases.size(), 1000u);
    const auto accepted = std::count_if(cases.begin(), cases.end(), [](const Case& k) { return k.measurements >= 0; });
    // Both roads are taken.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 1000);
    // The lambda works on the store folder and batch it is handed, and takes the cuts folder and
    // the kind from the enclosing loop by reference.
    TestSupport::ImportCutsInChildren(cases, dir.Path(), [&](const fs::path& store, const std::vector<Case>& batch) {
      return ImportInChild(store, cuts, kind == "json", batch);
    });
  }
}

}  // namespace
