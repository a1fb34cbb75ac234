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
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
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
  // Damage and layout, as dicomseries_fixtures.py takes them.
  double z = 0.0;
  int rows = 0;
  int bits = 0;
  std::string cut;
  bool unknownSyntax = false;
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
    entry["z"] = slice.z;
    if (slice.rows != 0) entry["rows"] = slice.rows;
    if (slice.bits != 0) entry["bits"] = slice.bits;
    if (!slice.cut.empty()) entry["cut"] = slice.cut;
    if (slice.unknownSyntax) entry["syntax"] = true;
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
      // A file whose walk stopped before its series could be told stops
      // the conversion only where the series skips a slice; past its end
      // it is left out with a word. A file whose prefix is cut off (60
      // bytes of a zero preamble) still stops it.
      {"header_last", "s5.dcm", "the file ends before its pixel data; its series cannot be told", false},
      {"start_middle", "s3.dcm", "not a DICOM file: it is 60 bytes long", true},
      {"start_last", "s5.dcm", "not a DICOM file: it is 60 bytes long", true},
      // A slice of another size never sizes the volume, nor is it left out
      // of it.
      {"size_first", "s1.dcm", "its Columns x Rows 10 x 11, 1 samples per pixel", true},
      {"size_middle", "s3.dcm", "its Columns x Rows 10 x 11", true},
      {"size_last", "s5.dcm", "differ from the other slices' (Columns x Rows 10 x 12", true},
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
    // A stray text file is named too, and never taken for a slice where
    // the series has no gap.
    const auto stray = named("notes.dcm");
    EXPECT_EQ(leftOut.size(), stray == leftOut.end() ? 1u : 2u);
    if (stray != leftOut.end()) {
      EXPECT_NE(stray->reason.find("not a DICOM file: it is 17 bytes long"), std::string::npos) << stray->reason;
      EXPECT_FALSE(stray->inSeries);
    }
  }
}

namespace {

struct LeftOutCase {
  const char* what;
  std::vector<Slice> slices;
  const char* reference;
  std::vector<std::string> list;  // bare names, in list order
  // Bare name, whether it stops the conversion, a part of its reason.
  std::vector<std::tuple<std::string, bool, std::string>> leftOut;
};

Slice Placed(const std::string& name, int instance, double z) {
  Slice slice{name, "S1", 3, instance};
  slice.z = z;
  return slice;
}

Slice With(Slice slice, const std::function<void(Slice&)>& change) {
  change(slice);
  return slice;
}

std::vector<Slice> FiveSlices() {
  std::vector<Slice> slices;
  for (int i = 1; i <= 5; ++i) slices.push_back(Placed("s" + std::to_string(i) + ".dcm", i, 2.0 * i));
  return slices;
}

std::vector<Slice> Plus(std::vector<Slice> slices, const std::vector<Slice>& more) {
  slices.insert(slices.end(), more.begin(), more.end());
  return slices;
}

const std::vector<std::string> k_all = {"s1.dcm", "s2.dcm", "s3.dcm", "s4.dcm", "s5.dcm"};

const std::vector<LeftOutCase>& LeftOutCases() {
  const auto cutPixels = [](Slice& s) { s.cut = "pixels"; };
  const auto cutPosition = [](Slice& s) { s.cut = "position"; };
  const auto taller = [](Slice& s) { s.rows = 5; };
  static const std::vector<LeftOutCase> cases = {
      {"a damaged copy of the reference is left out; the readable slice is kept",
       Plus(FiveSlices(), {With(Placed("s3_copy.dcm", 3, 6.0), cutPixels)}),
       "s3.dcm",
       k_all,
       {{"s3_copy.dcm", false,
         "pixel data is cut short: it holds 22 bytes, the image needs 24; it repeats slice 3, which s3.dcm holds "
         "readable"}}},
      {"a damaged copy of an end slice",
       Plus(FiveSlices(), {With(Placed("a_copy.dcm", 5, 10.0), cutPixels)}),
       "s1.dcm",
       k_all,
       {{"a_copy.dcm", false, "it repeats slice 5, which s5.dcm holds readable"}}},
      {"a copy of another size is left out as well",
       Plus(FiveSlices(), {With(Placed("s1_copy.dcm", 1, 2.0), taller)}),
       "s2.dcm",
       k_all,
       {{"s1_copy.dcm", false, "Columns x Rows 4 x 5, 1 samples per pixel"}}},
      {"a walk that stopped before the Image Position cannot tell a copy",
       Plus(FiveSlices(), {With(Placed("s3_copy.dcm", 3, 6.0), cutPosition)}),
       "s1.dcm",
       k_all,
       {{"s3_copy.dcm", true, "ends"}}},
      {"the same Instance Number at another place is no copy",
       Plus(FiveSlices(), {With(Placed("s3_other.dcm", 3, 7.0), cutPixels)}),
       "s1.dcm",
       k_all,
       {{"s3_other.dcm", true, "pixel data is cut short"}}},
      // A file whose series cannot be told is no more this series' than any
      // other's: past the end of a series without a gap it is left out with
      // a word.
      {"a file past the end whose transfer syntax no reader knows is left out with a word",
       Plus({FiveSlices()[0], FiveSlices()[1], FiveSlices()[2], FiveSlices()[3]},
            {With(Placed("s5.dcm", 5, 10.0), [](Slice& s) { s.unknownSyntax = true; })}),
       "s1.dcm",
       {"s1.dcm", "s2.dcm", "s3.dcm", "s4.dcm"},
       {{"s5.dcm", false, "transfer syntax 1.2.3.4.5.6.7.8.9.1; its series cannot be told"}}},
      // Two acquisitions of one series number, two files each: the given
      // file's layout is kept and the others are left out, one word each.
      {"a tie of two layouts keeps the given file's",
       {Placed("a1.dcm", 1, 2.0), Placed("a2.dcm", 2, 4.0), With(Placed("b1.dcm", 1, 2.0), taller),
        With(Placed("b2.dcm", 2, 4.0), taller)},
       "a2.dcm",
       {"a1.dcm", "a2.dcm"},
       {{"b1.dcm", false, "Columns x Rows 4 x 5, 1 samples per pixel, Bits Allocated 16, Bits Stored 16, "
                          "unsigned differ from the given file's (Columns x Rows 4 x 3"},
        {"b2.dcm", false, "differ from the given file's (Columns x Rows 4 x 3"}}},
      {"the other side of the tie",
       {Placed("a1.dcm", 1, 2.0), Placed("a2.dcm", 2, 4.0), With(Placed("b1.dcm", 1, 2.0), taller),
        With(Placed("b2.dcm", 2, 4.0), taller)},
       "b1.dcm",
       {"b1.dcm", "b2.dcm"},
       {{"a1.dcm", false, "differ from the given file's (Columns x Rows 4 x 5"},
        {"a2.dcm", false, "Columns x Rows 4 x 3"}}},
      {"a slice of a third, rarer layout beside a tie stops the conversion",
       {Placed("a1.dcm", 1, 2.0), Placed("a2.dcm", 2, 4.0), With(Placed("b1.dcm", 1, 2.0), taller),
        With(Placed("b2.dcm", 2, 4.0), taller), With(Placed("c3.dcm", 3, 6.0), [](Slice& s) { s.rows = 7; })},
       "a1.dcm",
       {"a1.dcm", "a2.dcm"},
       {{"b1.dcm", false, "Columns x Rows 4 x 5"},
        {"b2.dcm", false, "Columns x Rows 4 x 5"},
        {"c3.dcm", true, "Columns x Rows 4 x 7"}}},
      {"a tie by Bits Stored alone",
       {Placed("a1.dcm", 1, 2.0), With(Placed("b1.dcm", 1, 2.0), [](Slice& s) { s.bits = 12; })},
       "b1.dcm",
       {"b1.dcm"},
       {{"a1.dcm", false, "Bits Stored 16, unsigned differ from the given file's (Columns x Rows 4 x 3, 1 samples "
                          "per pixel, Bits Allocated 16, Bits Stored 12"}}},
      // Listed with "*", the folder's directory file is no slice, however
      // little of it can be read.
      {"a DICOMDIR beside slices without extension",
       {Placed("IM1", 1, 2.0), Placed("IM2", 2, 4.0),
        With(Placed("DICOMDIR", 3, 6.0), [](Slice& s) { s.unknownSyntax = true; })},
       "IM1",
       {"IM1", "IM2"},
       {{"DICOMDIR", false, "transfer syntax 1.2.3.4.5.6.7.8.9.1"}}},
      {"a reference of the rarer layout stops the conversion",
       {Placed("a1.dcm", 1, 2.0), Placed("a2.dcm", 2, 4.0), With(Placed("b3.dcm", 3, 6.0), taller)},
       "b3.dcm",
       {"a1.dcm", "a2.dcm"},
       {{"b3.dcm", true, "differ from the other slices'"}}},
  };
  return cases;
}

}  // namespace

TEST(DicomSeriesLeftOutFiles, CopiesAndTiesAreLeftOutWithAWordAndLostSlicesStop) {
  for (const LeftOutCase& c : LeftOutCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFolder(dir, c.slices);
    DD description;
    description.InspectByReferenceFile((dir / c.reference).string());
    ASSERT_EQ(description.GetFileType(), DD::DICOM);
    EXPECT_EQ(description.GetFileList(), Paths(dir, c.list));
    const auto& leftOut = description.GetLeftOutFiles();
    ASSERT_EQ(leftOut.size(), c.leftOut.size());
    for (std::size_t i = 0; i < leftOut.size(); ++i) {
      const auto& [name, stops, reason] = c.leftOut[i];
      EXPECT_EQ(leftOut[i].path, (dir / name).string());
      EXPECT_EQ(leftOut[i].inSeries, stops) << name;
      EXPECT_NE(leftOut[i].reason.find(reason), std::string::npos) << leftOut[i].reason;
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
