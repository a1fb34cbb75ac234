// Image-series discovery by file name: classification by extension, the
// numbering analysis, the ordered list and the value semantics of a
// description. Every case builds its own folder of empty files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/voxels/series/directorydescription.h"
#include "platform/nd2library.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace fs = std::filesystem;
using TestSupport::TempDir;
using DD = DirectoryDescription;

namespace {

// Fills a temporary folder with small text files, lets a description inspect one of them and
// compares the type, template, key position counts and list with literal expectations. A table of
// cases drives the fixture test, and the tests after it cover what a row cannot express, such as
// copies, moves, exceptions, symbolic links and repeated inspection. Files have to exist before
// InspectByReferenceFile, and SetKeyPos comes after it because a fresh description has no key
// positions. Lists are compared as whole vectors, so a wrong order fails just as a wrong member
// does. The environment variable naming the ND2 library and the working folder belong to the whole
// process, not to one test.
void Touch(const TempDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) TestSupport::WriteFileBytes(dir / name, "not an image");
}

// Joins the folder and the name exactly as the tests build the reference path, because the lists
// are compared as text. The order of the names is kept and is therefore the expected list order.
std::vector<std::string> FullPaths(const TempDir& dir, const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back((dir / name).string());
  return paths;
}

// Has to differ from every position a row really passes. The rows use -1, 0 and 5, so -1 could not
// mean "not called".
constexpr int k_noKeyPos = -100;

// One row of the table. Rows fill the fields by position, so inserting or moving a field means
// editing each row.
struct ListingCase {
  const char* what;
  std::vector<std::string> files;  // created in this order
  // Bare name of the inspected file. It need not be among the created files: the last row names
  // one that does not exist.
  std::string reference;
  bool forceDicom;
  int keyPos;  // k_noKeyPos: SetKeyPos is not called
  DD::FileType type;
  // The reference name with each kept number replaced by its index in angle brackets, while folded
  // numbers stay as text: a_2_b_7.tif becomes a_<0>_b_7.tif because 7 is the same in all members.
  // Empty where no numbering analysis is expected, as for the one-file types.
  std::string templateString;
  // Number of placeholders in the template.
  int keyPosCount;
  // Positions whose number really varies, at most keyPosCount. In p5_a<0>_b<1>_c<2>.tif the counts
  // are 3 and 2: c is 7 everywhere, but it lies behind the second varying number, where constants
  // are no longer folded.
  int uniqueCount;
  // Bare names in list order; {"<reference>"} for the one-file types.
  std::vector<std::string> list;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid for the whole loop of the test.
const std::vector<ListingCase>& ListingCases() {
  static const std::vector<ListingCase> cases = {
      {"a file alone", {"img.tif"}, "img.tif", false, k_noKeyPos, DD::TIFF, "img.tif", 0, 0, {"img.tif"}},
      {"one varying number, a constant one folded",
       {"a_3_b_7.tif", "a_1_b_7.tif", "a_2_b_7.tif"},
       "a_2_b_7.tif", false, k_noKeyPos, DD::TIFF, "a_<0>_b_7.tif", 1, 1,
       {"a_1_b_7.tif", "a_2_b_7.tif", "a_3_b_7.tif"}},
      {"numeric, not textual order", {"x10.png", "x9.png"}, "x10.png", false, k_noKeyPos, DD::PNG, "x<0>.png", 1, 1,
       {"x9.png", "x10.png"}},
      {"leading zeros do not change the order",
       {"f10.jpg", "f003.jpg", "f1.jpg", "f02.jpg"},
       "f1.jpg", false, k_noKeyPos, DD::JPEG, "f<0>.jpg", 1, 1,
       {"f1.jpg", "f02.jpg", "f003.jpg", "f10.jpg"}},
      {"two varying numbers: the second changes slowest",
       {"t1_z1.tif", "t0_z1.tif", "t1_z0.tif", "t0_z0.tif"},
       "t0_z0.tif", false, k_noKeyPos, DD::TIFF, "t<0>_z<1>.tif", 2, 2,
       {"t0_z0.tif", "t1_z0.tif", "t0_z1.tif", "t1_z1.tif"}},
      {"SetKeyPos 0 makes the first number change slowest",
       {"t1_z1.tif", "t0_z1.tif", "t1_z0.tif", "t0_z0.tif"},
       "t0_z0.tif", false, 0, DD::TIFF, "t<0>_z<1>.tif", 2, 2,
       {"t0_z0.tif", "t0_z1.tif", "t1_z0.tif", "t1_z1.tif"}},
      {"SetKeyPos -1 changes nothing",
       {"t1_z1.tif", "t0_z1.tif", "t1_z0.tif", "t0_z0.tif"},
       "t1_z1.tif", false, -1, DD::TIFF, "t<0>_z<1>.tif", 2, 2,
       {"t0_z0.tif", "t1_z0.tif", "t0_z1.tif", "t1_z1.tif"}},
      {"SetKeyPos 5 of two positions starts at position 1",
       {"t1_z1.tif", "t0_z1.tif", "t1_z0.tif", "t0_z0.tif"},
       "t0_z0.tif", false, 5, DD::TIFF, "t<0>_z<1>.tif", 2, 2,
       {"t0_z0.tif", "t1_z0.tif", "t0_z1.tif", "t1_z1.tif"}},
      {"the scan ends at the second varying number",
       {"p5_a2_b2_c7.tif", "p5_a1_b1_c7.tif", "p5_a2_b1_c7.tif", "p5_a1_b2_c7.tif"},
       "p5_a1_b1_c7.tif", false, k_noKeyPos, DD::TIFF, "p5_a<0>_b<1>_c<2>.tif", 3, 2,
       // key position 1: compared b, then c, then a
       {"p5_a1_b1_c7.tif", "p5_a2_b1_c7.tif", "p5_a1_b2_c7.tif", "p5_a2_b2_c7.tif"}},
      {"a constant number before the varying one is folded",
       {"stack_t012_z0002.tif", "stack_t012_z0000.tif", "stack_t012_z0120.tif", "stack_t012_z0001.tif"},
       "stack_t012_z0002.tif", false, k_noKeyPos, DD::TIFF, "stack_t012_z<0>.tif", 1, 1,
       {"stack_t012_z0000.tif", "stack_t012_z0001.tif", "stack_t012_z0002.tif", "stack_t012_z0120.tif"}},
      {"equal values that differ as text: the next position decides",
       {"img_01_z2.tif", "img_1_z1.tif"},
       "img_1_z1.tif", false, 0, DD::TIFF, "img_<0>_z<1>.tif", 2, 2,
       {"img_1_z1.tif", "img_01_z2.tif"}},
      {"names that do not fit the template are no members",
       {"img_1.tif", "img_final.tif", "img_2.tif", "img_3_b.tif", "img_.tif", "other_1.tif", "img_4.tiff"},
       "img_2.tif", false, k_noKeyPos, DD::TIFF, "img_<0>.tif", 1, 1,
       {"img_1.tif", "img_2.tif"}},
      {"a number too large for int32 that is the same everywhere is folded",
       {"n99999999999_2.tif", "n99999999999_1.tif"},
       "n99999999999_1.tif", false, k_noKeyPos, DD::TIFF, "n99999999999_<0>.tif", 1, 1,
       {"n99999999999_1.tif", "n99999999999_2.tif"}},
      {"characters of the regular-expression syntax are literal",
       {"a(2)+[x]{1}.tif", "a(1)+[x]{1}.tif", "a(1)+[y]{1}.tif", "a(11)x[x]{1}.tif", "a$1^.tif"},
       "a(1)+[x]{1}.tif", false, k_noKeyPos, DD::TIFF, "a(<0>)+[x]{1}.tif", 1, 1,
       {"a(1)+[x]{1}.tif", "a(2)+[x]{1}.tif"}},
      {"multibyte names", {"bild_\xC3\xA4_2.tif", "bild_\xC3\xA4_1.tif", "bild_a_3.tif"},
       "bild_\xC3\xA4_2.tif", false, k_noKeyPos, DD::TIFF, "bild_\xC3\xA4_<0>.tif", 1, 1,
       {"bild_\xC3\xA4_1.tif", "bild_\xC3\xA4_2.tif"}},
      {"upper-case extension lists only upper-case names",
       {"IMG1.TIF", "IMG2.TIF", "IMG3.tif", "IMG4.Tif"},
       "IMG1.TIF", false, k_noKeyPos, DD::TIFF, "IMG<0>.TIF", 1, 1,
       {"IMG1.TIF", "IMG2.TIF"}},
      {"lower-case reference next to upper-case names",
       {"IMG1.TIF", "IMG2.TIF", "IMG3.tif", "IMG4.tif"},
       "IMG4.tif", false, k_noKeyPos, DD::TIFF, "IMG<0>.tif", 1, 1,
       {"IMG3.tif", "IMG4.tif"}},
      {"mixed-case TIFF extension", {"s_1.TiFf", "s_2.TiFf"}, "s_1.TiFf", false, k_noKeyPos, DD::TIFF,
       "s_<0>.TiFf", 1, 1, {"s_1.TiFf", "s_2.TiFf"}},
      {"compressed NIfTI", {"brain.nii.gz"}, "brain.nii.gz", false, k_noKeyPos, DD::NIFTI, "brain.nii.gz", 0, 0,
       {"brain.nii.gz"}},
      {"compressed NIfTI series beside other .gz files",
       {"scan_2.nii.gz", "scan_1.nii.gz", "notes_1.gz", "scan_3.gz"},
       "scan_1.nii.gz", false, k_noKeyPos, DD::NIFTI, "scan_<0>.nii.gz", 1, 1,
       {"scan_1.nii.gz", "scan_2.nii.gz"}},
      {"upper-case compressed NIfTI", {"BRAIN.NII.GZ"}, "BRAIN.NII.GZ", false, k_noKeyPos, DD::NIFTI,
       "BRAIN.NII.GZ", 0, 0, {"BRAIN.NII.GZ"}},
      {"plain NIfTI", {"vol.nii"}, "vol.nii", false, k_noKeyPos, DD::NIFTI, "vol.nii", 0, 0, {"vol.nii"}},
      {"NIfTI header of a pair", {"vol.hdr", "vol.img"}, "vol.hdr", false, k_noKeyPos, DD::NIFTI, "vol.hdr", 0, 0,
       {"vol.hdr"}},
      {"NIfTI image beside its header", {"vol.img", "vol.HDR"}, "vol.img", false, k_noKeyPos, DD::NIFTI, "vol.img", 0,
       0, {"vol.img"}},
      {"an image file without a header is analysed but lists nothing", {"vol.img", "other.hdr"}, "vol.img", false,
       k_noKeyPos, DD::Invalid, "vol.img", 0, 0, {}},
      {"a .gz that is no NIfTI", {"data.gz"}, "data.gz", false, k_noKeyPos, DD::Invalid, "data.gz", 0, 0, {}},
      {"an unknown extension is analysed but lists nothing",
       {"x1.xyz", "x2.xyz"}, "x1.xyz", false, k_noKeyPos, DD::Invalid, "x<0>.xyz", 1, 1, {}},
      {"BMP series", {"b2.BMP", "b1.BMP"}, "b1.BMP", false, k_noKeyPos, DD::BMP, "b<0>.BMP", 1, 1,
       {"b1.BMP", "b2.BMP"}},
      {"JPEG with the long extension", {"j1.jpeg", "j2.jpeg", "j3.jpg"}, "j2.jpeg", false, k_noKeyPos, DD::JPEG,
       "j<0>.jpeg", 1, 1, {"j1.jpeg", "j2.jpeg"}},
      {"OME-Zarr attributes", {".zattrs"}, ".zattrs", false, k_noKeyPos, DD::ZARR, ".zattrs", 0, 0, {".zattrs"}},
      {"forced DICOM does not change a TIFF", {"scan.tif"}, "scan.tif", true, k_noKeyPos, DD::TIFF, "scan.tif", 0, 0,
       {"scan.tif"}},
      {"forced DICOM on a file that is none", {"scan.xyz", "scan2.xyz"}, "scan.xyz", true, k_noKeyPos, DD::Invalid,
       "", 0, 0, {}},
      {"a .dcm that is no DICOM file", {"ct1.dcm", "ct2.dcm"}, "ct1.dcm", false, k_noKeyPos, DD::Invalid, "", 0, 0,
       {}},
      {"no extension and no DICOM file", {"IM0001", "IM0002"}, "IM0001", false, k_noKeyPos, DD::Invalid, "", 0, 0,
       {}},
      {"an ND2 file that cannot be opened", {"cells_1.nd2"}, "cells_1.nd2", false, k_noKeyPos, DD::Invalid, "", 0, 0,
       {}},
      {"Imaris", {"v_1.ims", "v_2.ims"}, "v_2.ims", false, k_noKeyPos, DD::Imaris, "", 0, 0, {"<reference>"}},
      {"VSI", {"v_1.vsi", "v_2.vsi"}, "v_1.vsi", false, k_noKeyPos, DD::VSI, "", 0, 0, {"<reference>"}},
      {"OIR", {"v_1.OIR"}, "v_1.OIR", false, k_noKeyPos, DD::OIR, "", 0, 0, {"<reference>"}},
      {"CZI", {"v_1.czi", "v_2.czi"}, "v_1.czi", false, k_noKeyPos, DD::CZI, "", 0, 0, {"<reference>"}},
      {"LIF", {"v.lif"}, "v.lif", false, k_noKeyPos, DD::LIF, "", 0, 0, {"<reference>"}},
      {"SLD", {"v.sld"}, "v.sld", false, k_noKeyPos, DD::SLD, "", 0, 0, {"<reference>"}},
      {"SLDY", {"v.sldy"}, "v.sldy", false, k_noKeyPos, DD::SLD, "", 0, 0, {"<reference>"}},
      {"TCF", {"v_3.tcf"}, "v_3.tcf", false, k_noKeyPos, DD::TCF, "", 0, 0, {"<reference>"}},
      {"a missing reference", {"other_1.tif"}, "missing_1.tif", false, k_noKeyPos, DD::Invalid, "", 0, 0, {}},
  };
  return cases;
}

// The ND2 library is a run-time choice; without one every ND2 file is
// unreadable, which the ND2 case relies on.
class DirectoryDescriptionListing : public ::testing::Test {
 protected:
  // Runs before each test of the fixture and so before any inspection. The change reaches the
  // whole process and is not undone afterwards.
  void SetUp() override { unsetenv(Platform::k_nd2LibraryVariable); }
};

}  // namespace

// Gives each row a fresh folder, so files of an earlier row cannot slip into a later list. The
// checks are EXPECTs: a mismatch is reported under the name of its row, and the remaining checks
// and rows still run.
TEST_F(DirectoryDescriptionListing, EveryEdgeCaseOfTheNumberingAnalysis) {
  for (const ListingCase& c : ListingCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Touch(dir, c.files);
    // Kept as a full path because it serves twice: as the argument of the inspection and as the
    // one expected list entry of the one-file types.
    const std::string reference = (dir / c.reference).string();

    DD description;
    description.InspectByReferenceFile(reference, c.forceDicom);
    // The chosen position is compared first, the following ones next, wrapping around to the
    // start. With t<0>_z<1>.tif, position 0 gives t0_z0, t0_z1, t1_z0, t1_z1; position 1, which is
    // also the outcome without a call, gives t0_z0, t1_z0, t0_z1, t1_z1.
    if (c.keyPos != k_noKeyPos) description.SetKeyPos(c.keyPos);

    EXPECT_EQ(description.GetFileType(), c.type);
    EXPECT_EQ(description.GetTemplateString(), c.templateString);
    EXPECT_EQ(description.GetKeyPosCount(), c.keyPosCount);
    EXPECT_EQ(description.GetNumberOfKeyPositionsWithUniqueValues(), c.uniqueCount);
    // Holds for each row, even for an Invalid type or a missing file: the bare name is remembered
    // whatever the analysis says.
    EXPECT_EQ(description.GetOnlyReferenceFile(), c.reference);
    // The marker is compared as a whole list, so it cannot be mixed with real names. It asks for
    // the reference alone, even when a similarly numbered neighbour exists, as with v_1.ims beside
    // v_2.ims.
    if (c.list == std::vector<std::string>{"<reference>"}) {
      EXPECT_EQ(description.GetFileList(), std::vector<std::string>{reference});
    } else {
      EXPECT_EQ(description.GetFileList(), FullPaths(dir, c.list));
    }
    // Listing twice gives the same order (the first call sorted in place).
    const std::vector<std::string> first = description.GetFileList();
    EXPECT_EQ(description.GetFileList(), first);
  }
}

TEST(DirectoryDescription, OneFileTypesAreExactlyTheWholeVolumeFormats) {
  const std::vector<DD::FileType> oneFile = {DD::Imaris, DD::VSI, DD::OIR, DD::ND2,
                                             DD::CZI,    DD::LIF, DD::SLD, DD::TCF};
  // Walks the plain numbers instead of a list of enumerators, so the types missing from oneFile
  // are checked too and must answer false.
  for (int value = 0; value <= 16; ++value) {
    const auto type = static_cast<DD::FileType>(value);
    const bool expected = std::find(oneFile.begin(), oneFile.end(), type) != oneFile.end();
    EXPECT_EQ(DD::DoesFileTypeExpectOneFile(type), expected) << value;
  }
  // Pins the numbers themselves. The loop above compares by enumerator and would still pass if two
  // types swapped their values.
  EXPECT_EQ(static_cast<int>(DD::Null), 16);
  EXPECT_EQ(static_cast<int>(DD::TCF), 15);
  EXPECT_EQ(static_cast<int>(DD::ND2), 9);
}

// Null means that nothing has been inspected yet; an inspection that finds no usable file gives
// Invalid instead. Both list nothing, so only the type tells them apart.
TEST(DirectoryDescription, AFreshDescriptionIsNullAndListsNothing) {
  DD description;
  EXPECT_EQ(description.GetFileType(), DD::Null);
  EXPECT_TRUE(description.GetFileList().empty());
  EXPECT_EQ(description.GetKeyPosCount(), 0);
  EXPECT_EQ(description.GetTemplateString(), "");
}

TEST(DirectoryDescription, AnUnreadableNd2FileIsReportedToTheUser) {
  // This test does not use the fixture, so it has to clear the variable itself.
  unsetenv(Platform::k_nd2LibraryVariable);
  TempDir dir;
  Touch(dir, {"cells.nd2"});
  // Created before the inspection so that the message falls within its lifetime.
  TestSupport::LogCapture log;
  DD description;
  description.InspectByReferenceFile((dir / "cells.nd2").string());
  EXPECT_EQ(description.GetFileType(), DD::Invalid);
  // Looks only for the file name, which leaves the wording of the message free to change.
  EXPECT_NE(log.Text().find("cells.nd2"), std::string::npos) << log.Text();
}

// Random t and z numbers with random zero padding against the order the
// numbers themselves give.
TEST(DirectoryDescription, ListFollowsTheNumbersOfALargeShuffledSeries) {
  TempDir dir;
  // A fixed seed makes the paddings the same on every run. The order std::shuffle produces is left
  // to the standard library, so the reference file may differ between platforms.
  std::mt19937 random(20240517);
  // Each tuple holds z, t and name, in this order, so the built-in tuple comparison already sorts
  // as the list does by default.
  std::vector<std::tuple<int, int, std::string>> members;
  for (int t = 0; t < 7; ++t) {
    for (int z = 0; z < 23; ++z) {
      // Gives 1, 4, 7, 10 up to 19, and z gives 0, 1, 4, 9, 16 up to 484. The digit counts differ,
      // so sorting the names as text would give another order than sorting by number.
      const int tValue = t * 3 + 1;
      const int zValue = z * z;
      // Puts zero to two zeros in front, and up to three for z, so t = 10 may appear as 10, 010 or
      // 0010. No two members share both values, so the padding never has to decide the order.
      const std::string tText = std::string(random() % 3, '0') + std::to_string(tValue);
      const std::string zText = std::string(random() % 4, '0') + std::to_string(zValue);
      members.emplace_back(zValue, tValue, "cell_t" + tText + "_z" + zText + ".tif");
    }
  }
  std::shuffle(members.begin(), members.end(), random);
  std::vector<std::string> names;
  for (const auto& member : members) names.push_back(std::get<2>(member));
  Touch(dir, names);
  // Neighbours that must stay out of the list: one has text after the z number, one has no z
  // number and one shares nothing with the template.
  Touch(dir, {"cell_t1_z1_extra.tif", "cell_t1.tif", "readme.txt"});

  DD description;
  // After the shuffle this is an arbitrary member. Template and list must come out the same
  // whichever one it is and however its numbers are padded.
  description.InspectByReferenceFile((dir / std::get<2>(members.front())).string());
  // Stops the test here on a mismatch, since both list comparisons below build on these two
  // positions.
  ASSERT_EQ(description.GetTemplateString(), "cell_t<0>_z<1>.tif");

  std::sort(members.begin(), members.end());  // z slowest, then t
  std::vector<std::string> zSlowest;
  for (const auto& member : members) zSlowest.push_back(std::get<2>(member));
  EXPECT_EQ(description.GetFileList(), FullPaths(dir, zSlowest));

  // Changes the order of a description that has already been listed, without a new inspection.
  description.SetKeyPos(0);
  // Compares t before z, the reverse of the tuple order. The name can be left out because each
  // pair of t and z occurs once.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<1>(a), std::get<0>(a)) < std::tie(std::get<1>(b), std::get<0>(b));
  });
  std::vector<std::string> tSlowest;
  for (const auto& member : members) tSlowest.push_back(std::get<2>(member));
  EXPECT_EQ(description.GetFileList(), FullPaths(dir, tSlowest));
}

// The number 99999999999 exceeds the int32 maximum of 2147483647. The inspection still accepts it;
// the failure comes only when the list is sorted by value. A large number that is equal in all
// names does no harm, as the table shows, because it is folded into the text.
TEST(DirectoryDescription, ANumberBeyondInt32FailsTheList) {
  TempDir dir;
  Touch(dir, {"n1.tif", "n99999999999.tif", "n5.tif"});
  DD description;
  description.InspectByReferenceFile((dir / "n1.tif").string());
  // Makes sure the number is a real key position. Were it folded, the sort would never convert it
  // and the test would prove nothing.
  ASSERT_EQ(description.GetKeyPosCount(), 1);
  EXPECT_THROW(description.GetFileList(), std::out_of_range);
  // The failed sort left the members whole: the same failure, not a list
  // that lost or doubled a name.
  EXPECT_THROW(description.GetFileList(), std::out_of_range);

  // The folder is read again by the new inspection, and the same description object must recover
  // fully from its two failed sorts.
  fs::remove(dir / "n99999999999.tif");
  description.InspectByReferenceFile((dir / "n5.tif").string());
  EXPECT_EQ(description.GetFileList(), FullPaths(dir, {"n1.tif", "n5.tif"}));
}

TEST(DirectoryDescription, ANumberBeyondInt32FailsWhenItHasToBreakATie) {
  TempDir dir;
  Touch(dir, {"n99999999999_z2.tif", "n99999999999_z1.tif", "n5_z1.tif"});
  DD description;
  description.InspectByReferenceFile((dir / "n5_z1.tif").string());
  // Makes z the first number compared, so the large one is reached only through a tie.
  description.SetKeyPos(1);
  // z decides between z1 and z2, but the two z1 files tie there and only
  // the out-of-range number can order them.
  EXPECT_THROW(description.GetFileList(), std::out_of_range);
}

// The entries take the form of the reference: given without a folder, it yields bare names, not
// full paths.
TEST(DirectoryDescription, ABareReferenceNameIsListedInTheWorkingFolder) {
  TempDir dir;
  Touch(dir, {"w2.tif", "w1.tif", "w3.tif"});
  const fs::path previous = fs::current_path();
  // The working folder is shared by the whole process. It is put back before the expectations run
  // and before the temporary folder goes out of scope.
  fs::current_path(dir.Path());
  DD description;
  description.InspectByReferenceFile("w2.tif");
  const std::vector<std::string> list = description.GetFileList();
  fs::current_path(previous);
  EXPECT_EQ(description.GetFileType(), DD::TIFF);
  EXPECT_EQ(list, (std::vector<std::string>{"w1.tif", "w2.tif", "w3.tif"}));
}

TEST(DirectoryDescription, AStatusFailureOtherThanAbsencePropagates) {
  TempDir dir;
  // A loop of symbolic links cannot be resolved: the query fails with ELOOP,
  // which says nothing about whether a file is there.
  fs::create_symlink(dir / "loop_1.tif", dir / "loop_1.tif");
  DD description;
  EXPECT_THROW(description.InspectByReferenceFile((dir / "loop_1.tif").string()), fs::filesystem_error);
  // Not Null, although the call ended in an exception: the description has already taken its
  // failed state by then and stays usable for queries.
  EXPECT_EQ(description.GetFileType(), DD::Invalid);
  EXPECT_TRUE(description.GetFileList().empty());
}

TEST(DirectoryDescription, ADanglingLinkCountsAsMissing) {
  TempDir dir;
  // The first argument is the target, which is never created; the second is the link. Unlike the
  // loop above, this link resolves to a plain "not found", so the inspection ends without an
  // exception.
  fs::create_symlink(dir / "gone.tif", dir / "link_1.tif");
  DD description;
  description.InspectByReferenceFile((dir / "link_1.tif").string());
  EXPECT_EQ(description.GetFileType(), DD::Invalid);
  EXPECT_TRUE(description.GetFileList().empty());
}

TEST(DirectoryDescription, ASecondInspectionListsOnlyTheSecondFolder) {
  TempDir first;
  TempDir second;
  Touch(first, {"a1.tif", "a2.tif", "a3.tif"});
  Touch(second, {"a7.tif", "a8.tif"});
  DD description;
  description.InspectByReferenceFile((first / "a1.tif").string());
  // Position 3 lies beyond the single key position of a<0>.tif. Neither this choice nor the
  // members of the first folder may show in the next inspection.
  description.SetKeyPos(3);
  description.InspectByReferenceFile((second / "a8.tif").string());
  EXPECT_EQ(description.GetFileList(), FullPaths(second, {"a7.tif", "a8.tif"}));
  EXPECT_EQ(description.GetOnlyReferenceFile(), "a8.tif");

  // A missing reference after a good one leaves nothing of the first.
  description.InspectByReferenceFile((second / "nothing.tif").string());
  EXPECT_EQ(description.GetFileType(), DD::Invalid);
  EXPECT_TRUE(description.GetFileList().empty());
  EXPECT_EQ(description.GetKeyPosCount(), 0);
  EXPECT_EQ(description.GetTemplateString(), "");
}

TEST(DirectoryDescription, ACopyKeepsItsOwnListWhenInspectedAgain) {
  TempDir first;
  TempDir second;
  Touch(first, {"a1.tif", "a2.tif"});
  Touch(second, {"b1.png", "b2.png", "b3.png"});
  DD original;
  original.InspectByReferenceFile((first / "a1.tif").string());

  // Copy and original must not share their members: inspecting another folder through the copy
  // would otherwise change the list of the original.
  DD copy(original);
  copy.InspectByReferenceFile((second / "b1.png").string());
  EXPECT_EQ(original.GetFileList(), FullPaths(first, {"a1.tif", "a2.tif"}));
  EXPECT_EQ(copy.GetFileList(), FullPaths(second, {"b1.png", "b2.png", "b3.png"}));

  DD assigned;
  // A separate statement, because writing it in the declaration would call the copy constructor,
  // which is covered above. This time the source of the copy is inspected again, so independence
  // is checked in the other direction.
  assigned = original;
  original.InspectByReferenceFile((second / "b2.png").string());
  EXPECT_EQ(assigned.GetFileType(), DD::TIFF);
  EXPECT_EQ(assigned.GetFileList(), FullPaths(first, {"a1.tif", "a2.tif"}));

  // Assigns the object to itself by way of a reference, which avoids the warning compilers may
  // give for a plain self-assignment. An operator that cleared its own members before copying
  // would leave an empty list here.
  DD& alias = assigned;
  assigned = alias;
  EXPECT_EQ(assigned.GetFileList(), FullPaths(first, {"a1.tif", "a2.tif"}));
}

// Demands more than the standard library's "valid but unspecified" for moved-from objects: the
// source must equal a fresh description in type, list, count and template, and must accept a new
// inspection.
TEST(DirectoryDescription, AMovedFromDescriptionIsEmptyButUsable) {
  TempDir dir;
  Touch(dir, {"a1.tif", "a2.tif"});
  DD source;
  source.InspectByReferenceFile((dir / "a2.tif").string());

  DD moved(std::move(source));
  EXPECT_EQ(moved.GetFileList(), FullPaths(dir, {"a1.tif", "a2.tif"}));
  EXPECT_EQ(source.GetFileType(), DD::Null);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(source.GetFileList().empty());
  EXPECT_EQ(source.GetKeyPosCount(), 0);

  DD target;
  // Move assignment, after the move constructor above. The object moved from has already been
  // listed, so its sorted state travels along.
  target = std::move(moved);
  EXPECT_EQ(target.GetTemplateString(), "a<0>.tif");
  EXPECT_EQ(moved.GetFileType(), DD::Null);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.GetTemplateString(), "");

  // Uses the object emptied by the first move, showing that it can start over.
  source.InspectByReferenceFile((dir / "a1.tif").string());
  EXPECT_EQ(source.GetFileList(), FullPaths(dir, {"a1.tif", "a2.tif"}));
}
