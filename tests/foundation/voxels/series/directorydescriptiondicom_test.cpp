// Image-series discovery over DICOM folders: the probe that confirms the
// type, the series of the reference ordered by Instance Number, the series of
// one study, and the opening of the resulting list. The files are written by
// pydicom at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/series/directorydescription.h"
#include "foundation/voxels/raster/raster.h"
#include "foundation/voxels/readers/readeropening.h"
#include "support/testfiles.h"

using TestSupport::TempDir;
using DD = DirectoryDescription;

namespace {

// One file per entry of a JSON list (see the script for the keys).
void WriteDicoms(const TempDir& dir, const std::string& spec) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                      "/dicomseries_fixtures.py") +
                              " " + TestSupport::ShellQuote(dir.Path().string()) + " " +
                              TestSupport::ShellQuote(spec);
  ASSERT_EQ(TestSupport::RunCommand(command), 0) << command;
}

std::vector<std::string> FullPaths(const TempDir& dir, const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back((dir / name).string());
  return paths;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The first sample of each plane of a 16-bit series.
std::vector<int> FirstSamples(DataProvider provider) {
  std::vector<int> samples;
  const glm::ivec3 size = provider.GetSize();
  for (int z = 0; z < size.z; ++z) {
    const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
    if (!plane.Valid()) {
      samples.push_back(-1);
      continue;
    }
    samples.push_back(*reinterpret_cast<const std::uint16_t*>(plane.GetData()));
  }
  return samples;
}

}  // namespace

TEST(DicomSeriesDiscovery, TwoStudiesInOneFolderAreKeptApart) {
  TempDir dir;
  // Study "ABC1" has series 1 and 2; study "abc1" (differing only in case)
  // reuses series number 1 and adds 7; "ABC" is a prefix of the reference's
  // Study ID; one file has no Study ID at all.
  WriteDicoms(dir, R"([
    {"name": "a1.dcm", "study": "ABC1", "series": 1, "instance": 1, "description": "head", "z": 0},
    {"name": "a2.dcm", "study": "ABC1", "series": 1, "instance": 2, "description": "head", "z": 1},
    {"name": "a3.dcm", "study": "ABC1", "series": 1, "instance": 3, "description": "head", "z": 2},
    {"name": "b1.dcm", "study": "ABC1", "series": 2, "instance": 1, "description": "neck", "z": 0},
    {"name": "b2.dcm", "study": "ABC1", "series": 2, "instance": 2, "description": "neck", "z": 1},
    {"name": "c1.dcm", "study": "abc1", "series": 1, "instance": 1, "description": "knee", "z": 0},
    {"name": "c2.dcm", "study": "abc1", "series": 7, "instance": 1, "description": "foot", "z": 0},
    {"name": "d1.dcm", "study": "ABC", "series": 3, "instance": 1, "description": "hand", "z": 0},
    {"name": "e1.dcm", "series": 4, "instance": 1, "description": "none", "z": 0}
  ])");
  TestSupport::WriteFileBytes(dir / "notes.dcm", "no DICOM file here");

  DD description;
  const std::map<std::uint32_t, std::string> series =
      description.InspectForDicomSeriesByReferenceFile((dir / "a2.dcm").string());
  EXPECT_EQ(series, (std::map<std::uint32_t, std::string>{{1, "head"}, {2, "neck"}}));
  EXPECT_EQ(description.GetFileType(), DD::DICOM);

  description.SelectDicomFilesBySeries(1);
  EXPECT_EQ(description.GetFileType(), DD::DICOM);
  EXPECT_EQ(Sorted(description.GetFileList()), FullPaths(dir, {"a1.dcm", "a2.dcm", "a3.dcm"}));
  description.SelectDicomFilesBySeries(2);
  EXPECT_EQ(Sorted(description.GetFileList()), FullPaths(dir, {"b1.dcm", "b2.dcm"}));

  // The other study seen from its own file.
  DD other;
  EXPECT_EQ(other.InspectForDicomSeriesByReferenceFile((dir / "c2.dcm").string()),
            (std::map<std::uint32_t, std::string>{{1, "knee"}, {7, "foot"}}));
  other.SelectDicomFilesBySeries(1);
  EXPECT_EQ(other.GetFileList(), FullPaths(dir, {"c1.dcm"}));

  // Inspecting the reference directly keeps its series of its own study:
  // c1.dcm shares the Series Number but belongs to "abc1".
  DD direct;
  direct.InspectByReferenceFile((dir / "a2.dcm").string());
  EXPECT_EQ(direct.GetFileList(), FullPaths(dir, {"a1.dcm", "a2.dcm", "a3.dcm"}));

  // A series of another study cannot be selected.
  description.SelectDicomFilesBySeries(7);
  EXPECT_EQ(description.GetFileType(), DD::Invalid);
  EXPECT_TRUE(description.GetFileList().empty());
}

TEST(DicomSeriesDiscovery, InspectionKeepsTheReferenceSeriesInInstanceOrderAndOpensIt) {
  TempDir dir;
  // Names sort against the Instance Numbers, which skip from 3 to 10 over
  // evenly spaced slices; another series shares the folder; the fill value
  // names each slice.
  WriteDicoms(dir, R"([
    {"name": "slice_a.dcm", "study": "S1", "series": 5, "instance": 3, "fill": 300, "z": 30},
    {"name": "slice_b.dcm", "study": "S1", "series": 5, "instance": 1, "fill": 100, "z": 10},
    {"name": "slice_c.dcm", "study": "S1", "series": 5, "instance": 10, "fill": 1000, "z": 40},
    {"name": "slice_d.dcm", "study": "S1", "series": 5, "instance": 2, "fill": 200, "z": 20},
    {"name": "scout_1.dcm", "study": "S1", "series": 6, "instance": 1, "fill": 7, "z": 0}
  ])");
  TestSupport::WriteFileBytes(dir / "broken.dcm", std::string(400, 'x'));

  DD description;
  description.InspectByReferenceFile((dir / "slice_c.dcm").string());
  ASSERT_EQ(description.GetFileType(), DD::DICOM);
  EXPECT_EQ(description.GetTemplateString(), "<0>");
  EXPECT_EQ(description.GetKeyPosCount(), 1);
  const std::vector<std::string> list = description.GetFileList();
  EXPECT_EQ(list, FullPaths(dir, {"slice_b.dcm", "slice_d.dcm", "slice_a.dcm", "slice_c.dcm"}));

  // The split has no reference numbers to work with on this path.
  EXPECT_TRUE(description.GenerateChannelDDs(0).empty());

  const DataProvider provider = OpenDICOMs(list);
  ASSERT_TRUE(provider.Valid());
  EXPECT_EQ(provider.GetSize(), glm::ivec3(4, 3, 4));
  EXPECT_EQ(FirstSamples(provider), (std::vector<int>{100, 200, 300, 1000}));
}

struct ProbeCase {
  const char* what;
  std::string spec;  // DICOM files to write
  std::vector<std::string> otherFiles;
  std::string reference;
  bool forceDicom;
  DD::FileType type;
  // Expected list, compared in order when `ordered`, else as a set.
  std::vector<std::string> list;
  bool ordered;
};

TEST(DicomSeriesDiscovery, TheProbeDecidesTheTypeAndTheListing) {
  const std::string threeSlices = R"([
    {"name": "IM0003", "study": "S", "series": 1, "instance": 3},
    {"name": "IM0001", "study": "S", "series": 1, "instance": 1},
    {"name": "IM0002", "study": "S", "series": 1, "instance": 2}])";
  const std::vector<ProbeCase> cases = {
      {"a name without extension is probed and the folder listed with *", threeSlices, {"readme.txt"}, "IM0002",
       false, DD::DICOM, {"IM0001", "IM0002", "IM0003"}, true},
      {"a forced probe of another extension",
       R"([{"name": "s2.xyz", "series": 1, "instance": 2}, {"name": "s1.xyz", "series": 1, "instance": 1},
           {"name": "s3.dcm", "series": 1, "instance": 3}])",
       {}, "s2.xyz", true, DD::DICOM, {"s1.xyz", "s2.xyz", "s3.dcm"}, true},
      {"an upper-case extension", R"([{"name": "A.DCM", "series": 1, "instance": 1}])", {"b.dcm"}, "A.DCM", false,
       DD::DICOM, {"A.DCM"}, true},
      {"implicit VR files", R"([{"name": "i2.dcm", "series": 1, "instance": 2, "implicit": true},
                                {"name": "i1.dcm", "series": 1, "instance": 1, "implicit": true}])",
       {}, "i1.dcm", false, DD::DICOM, {"i1.dcm", "i2.dcm"}, true},
      {"no Instance Number: the whole listing, unsorted",
       R"([{"name": "n_2.dcm", "series": 1}, {"name": "n_1.dcm", "series": 1}])", {"x.dcm"}, "n_1.dcm", false,
       DD::DICOM, {"n_1.dcm", "n_2.dcm", "x.dcm"}, false},
      {"files without Series Number form the reference's series",
       R"([{"name": "u2.dcm", "instance": 2}, {"name": "u1.dcm", "instance": 1},
           {"name": "u3.dcm", "series": 2, "instance": 3}])",
       {}, "u2.dcm", false, DD::DICOM, {"u1.dcm", "u2.dcm"}, true},
      {"a .dcm that is no DICOM file", "[]", {"fake.dcm"}, "fake.dcm", false, DD::Invalid, {}, true},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteDicoms(dir, c.spec);
    for (const std::string& name : c.otherFiles) TestSupport::WriteFileBytes(dir / name, std::string(300, 'x'));
    DD description;
    description.InspectByReferenceFile((dir / c.reference).string(), c.forceDicom);
    EXPECT_EQ(description.GetFileType(), c.type);
    const std::vector<std::string> list = description.GetFileList();
    EXPECT_EQ(c.ordered ? list : Sorted(list), FullPaths(dir, c.list));
  }
}

TEST(DicomSeriesDiscovery, AReferenceWithoutInstanceNumberHasNoSeriesToChoose) {
  TempDir dir;
  WriteDicoms(dir, R"([{"name": "n1.dcm", "study": "S", "series": 1},
                       {"name": "n2.dcm", "study": "S", "series": 1, "instance": 2}])");
  DD description;
  EXPECT_TRUE(description.InspectForDicomSeriesByReferenceFile((dir / "n1.dcm").string()).empty());
  EXPECT_EQ(description.GetFileType(), DD::Invalid);
  EXPECT_TRUE(description.GetFileList().empty());
}
