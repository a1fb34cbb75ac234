// DICOM series discovery, the cases where files could be lost or mixed:
// equal Instance Numbers, members without one, files without a Series
// Number, two studies that both have a series 1, and the study listing with
// its selections. (directorydescriptiondicom_test.cpp covers the probe, the
// plain ordering and opening the list.) Fixtures are DICOM files (PS3.10)
// written by pydicom at test time (scripts/dicomseries_fixtures.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "dicomfixtures.h"
#include "foundation/voxels/series/directorydescription.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::TempDir;
using DD = DirectoryDescription;

struct Slice {
  std::string name;
  std::string study;
  std::optional<int> series;
  std::optional<int> instance;
  std::string description;
  bool implicit = false;
};

// Writes the slices with pydicom; other names get a few bytes of text.
void WriteFolder(const TempDir& dir, const std::vector<Slice>& slices, const std::vector<std::string>& others = {}) {
  Json::Value spec(Json::arrayValue);
  for (const Slice& slice : slices) {
    Json::Value entry;
    entry["name"] = slice.name;
    entry["study"] = slice.study;
    if (slice.series) entry["series"] = *slice.series;
    if (slice.instance) entry["instance"] = *slice.instance;
    if (!slice.description.empty()) entry["description"] = slice.description;
    entry["implicit"] = slice.implicit;
    spec.append(entry);
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                      "/dicomseries_fixtures.py") +
                              " " + TestSupport::ShellQuote(dir.Path().string()) + " " +
                              TestSupport::ShellQuote(Json::writeString(writer, spec));
  ASSERT_EQ(TestSupport::RunCommand(command), 0) << command;
  for (const std::string& name : others) {
    TestSupport::WriteFileBytes(dir / name, std::string(200, 'x') + " not a DICOM file");
  }
}

std::vector<std::string> Paths(const TempDir& dir, const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back((dir / name).string());
  return paths;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

struct OrderingCase {
  const char* what;
  std::vector<Slice> slices;
  std::vector<std::string> others;
  std::string reference;
  DD::FileType type;
  std::vector<std::string> list;  // bare names, in list order
};

const std::vector<OrderingCase>& OrderingCases() {
  static const std::vector<OrderingCase> cases = {
      {"equal instance numbers keep every file, ordered by name",
       {{"x2.dcm", "S1", 1, 1}, {"x3.dcm", "S1", 1, 0}, {"x1.dcm", "S1", 1, 1}, {"x4.dcm", "S1", 1, 1}},
       {},
       "x1.dcm",
       DD::DICOM,
       {"x3.dcm", "x1.dcm", "x2.dcm", "x4.dcm"}},
      {"a member without an instance number comes after the numbered ones",
       {{"m1.dcm", "S1", 1, 5}, {"m2.dcm", "S1", 1, {}}, {"m3.dcm", "S1", 1, -3}},
       {},
       "m1.dcm",
       DD::DICOM,
       {"m3.dcm", "m1.dcm", "m2.dcm"}},
      {"a file without a series number does not join series 7",
       {{"n1.dcm", "S1", 7, 1}, {"n2.dcm", "S1", {}, 2}, {"n3.dcm", "S1", 7, 3}},
       {},
       "n3.dcm",
       DD::DICOM,
       {"n1.dcm", "n3.dcm"}},
      {"the same series number in another study stays out",
       {{"p1.dcm", "STUDYA", 1, 2}, {"p2.dcm", "STUDYA", 1, 1}, {"q1.dcm", "STUDYB", 1, 1}, {"q2.dcm", "STUDYB", 1, 3}},
       {},
       "p1.dcm",
       DD::DICOM,
       {"p2.dcm", "p1.dcm"}},
      {"the reference alone in its series",
       {{"only.dcm", "S1", 9, 4}, {"other.dcm", "S1", 8, 1}},
       {"notes.dcm"},
       "only.dcm",
       DD::DICOM,
       {"only.dcm"}},
  };
  return cases;
}

TEST(DicomSeriesDiscovery, InstanceOrderingLosesNoFileAndMixesNoStudy) {
  for (const OrderingCase& c : OrderingCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFolder(dir, c.slices, c.others);
    DD description;
    description.InspectByReferenceFile((dir / c.reference).string());
    EXPECT_EQ(description.GetFileType(), c.type);
    EXPECT_EQ(description.GetFileList(), Paths(dir, c.list));
  }
}

// Two studies in one folder. Study IDs and descriptions are compared as the
// bytes stand in the files: pydicom pads an odd-length text with a space
// ("S10" is stored as "S10 "), so the texts here have even lengths where
// the expected maps spell them out.
class DicomStudyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFolder(m_dir,
                {{"a1.dcm", "S1", 1, 1, "T1 axial"},
                 {"a2.dcm", "S1", 1, 2, "T1 axial"},
                 {"a3.dcm", "S1", 1, 3, "T1 axial"},
                 {"b1.dcm", "S1", 2, 1, "T2"},
                 {"b2.dcm", "S1", 2, 2, "T2", true},
                 {"c1.dcm", "S1", 3, {}, "no numbers"},
                 {"o1.dcm", "S10", 1, 1, "second"},
                 {"o2.dcm", "S10", 5, 1, "fifth series"},
                 {"p1.dcm", "", 4, 1, "no study"}},
                {"notes.dcm"});
  }
  TempDir m_dir;
};

TEST_F(DicomStudyTest, ListsOnlyTheSeriesOfTheReferencesStudy) {
  DD description;
  const std::map<std::uint32_t, std::string> series =
      description.InspectForDicomSeriesByReferenceFile((m_dir / "b2.dcm").string());
  const std::map<std::uint32_t, std::string> expected = {{1, "T1 axial"}, {2, "T2"}, {3, "no numbers"}};
  EXPECT_EQ(series, expected);
  EXPECT_EQ(description.GetFileType(), DD::DICOM);
  // Until a series is chosen the list is the whole listing.
  EXPECT_EQ(Sorted(description.GetFileList()),
            Paths(m_dir, {"a1.dcm", "a2.dcm", "a3.dcm", "b1.dcm", "b2.dcm", "c1.dcm", "notes.dcm", "o1.dcm",
                          "o2.dcm", "p1.dcm"}));

  // Members need no Instance Number of their own on this path.
  description.SelectDicomFilesBySeries(3);
  EXPECT_EQ(description.GetFileList(), Paths(m_dir, {"c1.dcm"}));
  // Series 1 of the other study stays out.
  description.SelectDicomFilesBySeries(1);
  EXPECT_EQ(description.GetFileType(), DD::DICOM);
  EXPECT_EQ(Sorted(description.GetFileList()), Paths(m_dir, {"a1.dcm", "a2.dcm", "a3.dcm"}));
}

TEST_F(DicomStudyTest, TheOtherStudyAndAnEmptyStudyIdAreStudiesOfTheirOwn) {
  DD description;
  std::map<std::uint32_t, std::string> expected = {{1, "second"}, {5, "fifth series"}};
  EXPECT_EQ(description.InspectForDicomSeriesByReferenceFile((m_dir / "o2.dcm").string()), expected);
  expected = {{4, "no study"}};
  EXPECT_EQ(description.InspectForDicomSeriesByReferenceFile((m_dir / "p1.dcm").string()), expected);
  // A second inspection forgets the series of the first.
  description.SelectDicomFilesBySeries(1);
  EXPECT_EQ(description.GetFileType(), DD::Invalid);
}

TEST_F(DicomStudyTest, AReferenceThatCannotNameItsSeriesListsNothing) {
  for (const char* reference : {"c1.dcm", "notes.dcm", "missing.dcm"}) {
    SCOPED_TRACE(reference);
    DD description;
    EXPECT_TRUE(description.InspectForDicomSeriesByReferenceFile((m_dir / reference).string()).empty());
    EXPECT_EQ(description.GetFileType(), DD::Invalid);
    EXPECT_TRUE(description.GetFileList().empty());
    description.SelectDicomFilesBySeries(3);
    EXPECT_EQ(description.GetFileType(), DD::Invalid);
    EXPECT_TRUE(description.GetFileList().empty());
  }
}

TEST(DicomSeriesDiscovery, AReferenceWithoutExtensionListsTheStudyWithEveryName) {
  TempDir dir;
  WriteFolder(dir,
              {{"IM0001", "S1", 1, 1, "scout"}, {"IM0002.ima", "S1", 1, 2, "scout"}, {"IM0003", "S1", 2, 1, "axial"}},
              {"README"});
  DD description;
  const std::map<std::uint32_t, std::string> expected = {{1, "scout "}, {2, "axial "}};
  EXPECT_EQ(description.InspectForDicomSeriesByReferenceFile((dir / "IM0001").string()), expected);
  description.SelectDicomFilesBySeries(1);
  EXPECT_EQ(Sorted(description.GetFileList()), Paths(dir, {"IM0001", "IM0002.ima"}));
}

}  // namespace

// A slice that cannot be read is left out of the list, but never in
// silence: the description names it and why, and tells whether it is a
// slice of the series (its walk reached the reference's series, or the kept
// Instance Numbers skip where it would stand). A file that is no DICOM at
// all is passed over without a word.
TEST(DicomSeriesLeftOutFiles, DamagedSlicesAreNamedWithTheirReason) {
  const DICOMFixtures::Folder fixtures("dicom_fixtures.py", "damaged");
  ASSERT_TRUE(fixtures.Ready());
  struct Case {
    const char* folder;
    const char* cut;
    const char* reason;
    bool inSeries;
  };
  const Case cases[] = {
      {"pixels_middle", "s3.dcm", "pixel data is cut short", true},
      {"header_middle", "s3.dcm", "the file ends before its pixel data", true},
      {"header_last", "s5.dcm", "the file ends before its pixel data", false},
      {"start_middle", "s3.dcm", "not a DICOM file: it is 60 bytes long", true},
      {"start_last", "s5.dcm", "not a DICOM file: it is 60 bytes long", false},
      // A slice of another size never sizes the volume: an end slice is
      // left out, the reference or a middle slice stops the conversion.
      {"size_first", "s1.dcm", "its Columns x Rows 10 x 11, 1 samples per pixel", true},
      {"size_middle", "s3.dcm", "its Columns x Rows 10 x 11", true},
      {"size_last", "s5.dcm", "differ from the other slices' (Columns x Rows 10 x 12", false},
      {"stored_last", "s5.dcm", "Bits Stored 17 does not fit in Bits Allocated 16", true},
      {"highbit_middle", "s3.dcm", "High Bit 16 lies outside Bits Allocated 16", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    DD description;
    description.InspectByReferenceFile(fixtures.Path(std::string(c.folder) + "/s1.dcm"));
    ASSERT_EQ(description.GetFileType(), DD::DICOM);
    const std::vector<std::string> files = description.GetFileList();
    EXPECT_EQ(files.size(), 4u);
    for (const std::string& file : files) EXPECT_NE(fs::path(file).filename().string(), c.cut);
    const auto& leftOut = description.GetLeftOutFiles();
    const auto named = [&leftOut](const std::string& name) {
      return std::find_if(leftOut.begin(), leftOut.end(), [&name](const DD::LeftOutFile& file) {
        return fs::path(file.path).filename().string() == name;
      });
    };
    const auto cut = named(c.cut);
    ASSERT_NE(cut, leftOut.end());
    EXPECT_NE(cut->reason.find(c.reason), std::string::npos) << cut->reason;
    EXPECT_EQ(cut->inSeries, c.inSeries);
    // A stray file of another kind is named too, and never taken for a slice
    // where the series has no gap.
    const auto stray = named("notes.dcm");
    EXPECT_EQ(leftOut.size(), stray == leftOut.end() ? 1u : 2u);
    if (stray != leftOut.end()) {
      EXPECT_NE(stray->reason.find("not a DICOM file: it is 17 bytes long"), std::string::npos) << stray->reason;
      EXPECT_EQ(stray->inSeries, c.inSeries);
    }
  }
}

// The reference itself refused: the reason is this thread's noted one, for
// the host's failure line.
TEST(DicomSeriesLeftOutFiles, ARefusedReferenceNotesWhy) {
  const DICOMFixtures::Folder fixtures("dicom_fixtures.py", "damaged");
  ASSERT_TRUE(fixtures.Ready());
  ReaderRefusal::Clear();
  DD description;
  description.InspectByReferenceFile(fixtures.Path("header_middle/s3.dcm"));
  EXPECT_EQ(description.GetFileType(), DD::Invalid);
  EXPECT_NE(ReaderRefusal::Reason().find("the file ends before its pixel data"), std::string::npos)
      << ReaderRefusal::Reason();
  ReaderRefusal::Clear();
  description.InspectByReferenceFile(fixtures.Path("header_last/notes.dcm"));
  EXPECT_EQ(description.GetFileType(), DD::Invalid);
  EXPECT_EQ(ReaderRefusal::Reason(), "");
}
