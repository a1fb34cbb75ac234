// voxmira convert and voxmira info end to end: series written by tifffile,
// pydicom, nibabel and the CZI and LIF reader tests' writers are converted
// by the built binary, the summary is read back as JSON, and every leaf
// block is compared with the source through the project store tests'
// independent parser of volume files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hostrun.h"
#include "support/testfiles.h"

namespace {

using HostTesting::HostFolder;
using HostTesting::HostRun;

struct SeriesCase {
  const char* label;
  const char* kind;  // tool_fixtures.py mode
  const char* fixture;
  const char* reference;  // the file named on the command line
  int size[3];            // x, y, z
  const char* dataType;
  int channels;
  int frames;
  float voxelSize[3];
  const char* voxelUnit;
};

// A block is the image rounded up to multiples of 4 while the image holds
// at most 64 Mi voxels.
int RoundedUp(int v) { return (v + 3) & ~3; }

const SeriesCase k_series[] = {
    // 1 / 20000 cm is 0.5 micrometres, which the project reports in UTF-8.
    {"stack16", "tiff", R"({"shape":[9,50,70],"dtype":"uint16","layout":"stack","resolution":20000})", "stack.tif",
     {70, 50, 9}, "UINT16", 1, 1, {0.5f, 0.5f, 0.5f}, "\xCE\xBCm"},
    // ImageJ stacks by tifffile: the unit is in the description, each of
    // the spellings ImageJ and others write for micrometres read as one.
    {"imagejmicron", "tiff",
     R"({"shape":[3,10,12],"dtype":"uint8","layout":"stack","imagej":{"pixel":0.25,"unit":"micron"}})",
     "stack.tif", {12, 10, 3}, "UINT8", 1, 1, {0.25f, 0.25f, 0.25f}, "\xCE\xBCm"},
    {"imagejum", "tiff", R"({"shape":[3,10,12],"dtype":"uint16","layout":"stack","imagej":{"pixel":0.5,"unit":"um"}})",
     "stack.tif", {12, 10, 3}, "UINT16", 1, 1, {0.5f, 0.5f, 0.5f}, "\xCE\xBCm"},
    {"imagejsign", "tiff",
     R"({"shape":[3,10,12],"dtype":"uint8","layout":"stack","imagej":{"pixel":0.5,"unit":"\\u00B5m"}})",
     "stack.tif", {12, 10, 3}, "UINT8", 1, 1, {0.5f, 0.5f, 0.5f}, "\xCE\xBCm"},
    {"imagejnm", "tiff", R"({"shape":[3,10,12],"dtype":"uint8","layout":"stack","imagej":{"pixel":40,"unit":"nm"}})",
     "stack.tif", {12, 10, 3}, "UINT8", 1, 1, {40.0f, 40.0f, 40.0f}, "nm"},
    // Without a unit ImageJ's numbers are in pixels: no unit to carry.
    {"imagejnounit", "tiff", R"({"shape":[3,10,12],"dtype":"uint8","layout":"stack","imagej":{"pixel":2}})",
     "stack.tif", {12, 10, 3}, "UINT8", 1, 1, {2.0f, 2.0f, 2.0f}, ""},
    // Any member names the series; the numbers order it.
    {"planes8", "tiff", R"({"shape":[7,33,45],"dtype":"uint8","layout":"planes"})", "plane_003.tif", {45, 33, 7},
     "UINT8", 1, 1, {1.0f, 1.0f, 1.0f}, ""},
    {"rgb8", "tiff", R"({"shape":[4,20,30,3],"dtype":"uint8","layout":"stack","resolution":100})", "stack.tif",
     {30, 20, 4}, "UINT8", 3, 1, {0.1f, 0.1f, 0.1f}, "mm"},
    {"frames16", "tiff", R"({"shape":[5,16,24],"dtype":"uint16","layout":"frames","frames":2})", "frame_0.tif",
     {24, 16, 5}, "UINT16", 1, 2, {1.0f, 1.0f, 1.0f}, ""},
    // Slices named by shuffled numbers: the DICOM series is ordered by its
    // positions; their step, not the slice thickness, is the voxel depth,
    // in millimetres as DICOM defines its spacings.
    {"dicom", "dicom", R"({"shape":[5,20,24],"spacing":[0.7,2.5]})", "6874", {24, 20, 5}, "UINT16", 1, 1,
     {0.7f, 0.7f, 2.5f}, "mm"},
    // Signed 13-bit CT whose JPEG 2000 codestreams say unsigned: the data
    // set decides, so air stays below tissue after the series' shift.
    {"dicomj2ksigned", "dicom", R"({"shape":[3,20,24],"spacing":[0.7,2.5],"signedJ2K":true})", "9684", {24, 20, 3},
     "UINT16", 1, 1, {0.7f, 0.7f, 2.5f}, "mm"},
    {"png16", "png", R"({"shape":[4,10,13],"dtype":"uint16"})", "plane_002.png", {13, 10, 4}, "UINT16", 1, 1,
     {1.0f, 1.0f, 1.0f}, ""},
    {"pngrgb", "png", R"({"shape":[3,9,11,3]})", "plane_000.png", {11, 9, 3}, "UINT8", 3, 1, {1.0f, 1.0f, 1.0f}, ""},
    {"jpeg", "jpeg", R"({"shape":[3,16,20]})", "plane_001.jpg", {20, 16, 3}, "UINT8", 1, 1, {1.0f, 1.0f, 1.0f}, ""},
    // 500 pixels per metre are 2 mm per pixel; planes are the mean of red,
    // green and blue.
    {"bmp", "bmp", R"({"shape":[3,9,11,3],"ppm":500})", "plane_000.bmp", {11, 9, 3}, "UINT8", 1, 1,
     {2.0f, 2.0f, 1.0f}, "mm"},
    // Signed samples arrive less the image's lowest value (over both
    // frames), so that they keep their order in the unsigned channel.
    {"nifti", "nifti", R"({"shape":[2,3,6,7],"dtype":"int16","pixdim":[0.5,0.5,2.0],"name":"vol.nii.gz"})",
     "vol.nii.gz", {7, 6, 3}, "UINT16", 1, 2, {0.5f, 0.5f, 2.0f}, "mm"},
    // CT-like Hounsfield units, air at -1000 and bone at 1200, in 16 and 8
    // bits.
    {"niftict16", "nifti",
     R"({"shape":[1,5,9,8],"dtype":"int16","low":-1000,"high":1201,"pixdim":[0.8,0.8,2.5],"name":"ct.nii.gz"})",
     "ct.nii.gz", {8, 9, 5}, "UINT16", 1, 1, {0.8f, 0.8f, 2.5f}, "mm"},
    {"niftict8", "nifti", R"({"shape":[1,4,6,5],"dtype":"int8","low":-100,"high":28,"pixdim":[1,1,1],"name":"ct.nii"})",
     "ct.nii", {5, 6, 4}, "UINT8", 1, 1, {1.0f, 1.0f, 1.0f}, "mm"},
    {"nifti2", "nifti", R"({"shape":[1,4,5,6],"dtype":"uint8","pixdim":[1.5,1.5,1.5],"name":"vol.nii","version":2})",
     "vol.nii", {6, 5, 4}, "UINT8", 1, 1, {1.5f, 1.5f, 1.5f}, "mm"},
    // A header and image pair by nibabel, named by either of its files.
    {"niftihdr", "nifti", R"({"shape":[1,4,6,5],"dtype":"int16","pixdim":[0.5,0.5,2.0],"name":"vol.hdr"})", "vol.hdr",
     {5, 6, 4}, "UINT16", 1, 1, {0.5f, 0.5f, 2.0f}, "mm"},
    {"niftiimg", "nifti", R"({"shape":[1,3,5,4],"dtype":"uint8","pixdim":[1,1,1.5],"name":"vol.hdr"})", "vol.img",
     {4, 5, 3}, "UINT8", 1, 1, {1.0f, 1.0f, 1.5f}, "mm"},
    // CZI distances are metres, reported in micrometres without a unit; a
    // sub-block per plane, channel and frame, each with metadata of its own.
    {"czi16", "czi", R"({"shape":[2,3,20,24],"dtype":"uint16","channels":2,"distance":[2e-7,2.5e-7,1e-6]})",
     "vol.czi", {24, 20, 3}, "UINT16", 2, 2, {0.2f, 0.25f, 1.0f}, ""},
    {"czi32", "czi", R"({"shape":[1,4,9,11],"dtype":"uint32","distance":[5e-7,5e-7,2e-6]})", "vol.czi",
     {11, 9, 4}, "UINT32", 1, 1, {0.5f, 0.5f, 2.0f}, ""},
    // LIF lengths over their elements, in the file's own unit (not named).
    {"lif12", "lif",
     R"({"shape":[2,3,10,13],"resolution":12,"channels":3,"layout":"plane",)"
     R"("lengths":["6.5e+0","2.5e+0","6e+0"]})",
     "vol.lif", {13, 10, 3}, "UINT16", 3, 2, {0.5f, 0.25f, 2.0f}, ""},
    {"lif8", "lif", R"({"shape":[1,4,7,9],"resolution":8,"lengths":["9e+0","7e+0","4e+0"]})", "vol.lif",
     {9, 7, 4}, "UINT8", 1, 1, {1.0f, 1.0f, 1.0f}, ""},
    // TCF files by h5py: voxel sizes in micrometres.
    {"tcfri", "tcf", R"({"shape":[2,5,20,24],"kinds":["RI"],"resolution":[0.2,0.3,1.5],"source":"RI"})", "image.tcf",
     {24, 20, 5}, "UINT16", 1, 2, {0.2f, 0.3f, 1.5f}, "\xCE\xBCm"},
    {"tcffl", "tcf", R"({"shape":[1,6,17,19],"kinds":["FL"],"channels":2,"resolution":[1,1,2],"source":"FL"})",
     "image.tcf", {19, 17, 6}, "UINT16", 2, 1, {1.0f, 1.0f, 2.0f}, "\xCE\xBCm"},
    // Imaris files by h5py: the finest of their levels is converted; the
    // voxel size is the extent over the size, "um" is micrometres.
    {"ims16", "ims",
     R"({"shape":[2,5,20,24],"dtype":"uint16","channels":2,"levels":3,"extMin":[-2,0,1],"extMax":[10,10,11]})",
     "image.ims", {24, 20, 5}, "UINT16", 2, 2, {0.5f, 0.5f, 2.0f}, "\xCE\xBCm"},
    {"ims8", "ims", R"({"shape":[1,7,9,11],"dtype":"uint8","unit":"nm","extMax":[22,9,7]})", "image.ims",
     {11, 9, 7}, "UINT8", 1, 1, {2.0f, 1.0f, 1.0f}, "nm"},
    // Series of more planes than the workers, read on all of them at once:
    // raw and JPEG 2000 DICOM slices (the signed series' shift pass too),
    // PNG files, Zarr planes and Imaris gzip chunks, each decoded on the
    // thread that reads it.
    {"dicommany", "dicom", R"({"shape":[40,24,20],"spacing":[0.5,1.5]})", "6874", {20, 24, 40}, "UINT16", 1, 1,
     {0.5f, 0.5f, 1.5f}, "mm"},
    {"dicomj2kmany", "dicom", R"({"shape":[24,20,16],"spacing":[0.5,1.5],"signedJ2K":true})", "6874", {16, 20, 24},
     "UINT16", 1, 1, {0.5f, 0.5f, 1.5f}, "mm"},
    {"pngmany", "png", R"({"shape":[40,12,14],"dtype":"uint16"})", "plane_017.png", {14, 12, 40}, "UINT16", 1, 1,
     {1.0f, 1.0f, 1.0f}, ""},
    {"zarrplanes", "zarr",
     R"({"axes":"zyx","shape":[40,20,24],"chunks":[1,8,16],"dtype":"<u2","blosc":true,"separator":"/","scale":[1,1,1]})",
     "image.zarr/.zattrs", {24, 20, 40}, "UINT16", 1, 1, {1.0f, 1.0f, 1.0f}, "\xCE\xBCm"},
    {"imsgzip", "ims", R"({"shape":[1,40,20,24],"dtype":"uint16","smooth":true})", "image.ims", {24, 20, 40},
     "UINT16", 1, 1, {1.0f, 1.0f, 1.0f}, "\xCE\xBCm"},
    // Zarr stores by python3-zarr, named by their ".zattrs".
    {"zarrraw", "zarr",
     R"({"axes":"tczyx","shape":[2,2,5,20,24],"chunks":[1,1,2,16,16],"dtype":"<u2","separator":"/","scale":[0.5,0.5,2]})",
     "image.zarr/.zattrs", {24, 20, 5}, "UINT16", 2, 2, {0.5f, 0.5f, 2.0f}, "\xCE\xBCm"},
    {"zarrblosc", "zarr",
     R"({"axes":"zyx","shape":[7,30,33],"chunks":[1,16,16],"dtype":"|u1","blosc":true,"separator":".","scale":[1,1,3]})",
     "image.zarr/.zattrs", {33, 30, 7}, "UINT8", 1, 1, {1.0f, 1.0f, 3.0f}, "\xCE\xBCm"},
};

TEST(VoxmiraConvert, ConvertsEachKindOfSeriesAndInfoDescribesIt) {
  for (const SeriesCase& c : k_series) {
    SCOPED_TRACE(c.label);
    HostFolder folder;
    const auto input = folder / "input";
    ASSERT_TRUE(folder.WriteFixture(c.kind, input, c.fixture));
    const auto projects = folder / "projects";

    const HostRun convert = folder.Run({"convert", (input / c.reference).string(), projects.string(), "--name", c.label});
    ASSERT_EQ(convert.status, 0) << convert.out << convert.err;
    const auto volumeFile = projects / c.label / (std::string(c.label) + ".vxg");
    EXPECT_NE(convert.out.find(volumeFile.string()), std::string::npos) << convert.out;

    const HostRun info = folder.Run({"info", volumeFile.string()});
    ASSERT_EQ(info.status, 0) << info.err;
    const Json::Value summary = HostTesting::ParseJson(info.out);
    ASSERT_TRUE(summary.isObject()) << info.out;
    EXPECT_EQ(summary["status"].asString(), "PS_VALID");
    EXPECT_EQ(summary["name"].asString(), c.label);
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(summary["size"][axis].asInt(), c.size[axis]) << axis;
      EXPECT_EQ(summary["blockSize"][axis].asInt(), RoundedUp(c.size[axis])) << axis;
      EXPECT_NEAR(summary["voxelSize"][axis].asDouble(), c.voxelSize[axis], 1e-5) << axis;
    }
    EXPECT_EQ(summary["levels"].asInt(), 1);
    EXPECT_EQ(summary["pyramidHeight"].asInt(), 0);
    EXPECT_EQ(summary["dataType"].asString(), c.dataType);
    EXPECT_EQ(summary["channels"].asInt(), c.channels);
    EXPECT_EQ(summary["frames"].asInt(), c.frames);
    EXPECT_EQ(summary["voxelUnit"].asString(), c.voxelUnit);

    EXPECT_EQ(folder.CheckLeaves(volumeFile, input / "source.npy").rfind("ok", 0), 0u)
        << folder.CheckLeaves(volumeFile, input / "source.npy");
  }
}

// Signed NIfTI samples (nibabel's CT-like volumes) arrive less the image's
// lowest value, as DICOM's signed samples do: the conversion says so, info
// reports the shift that nibabel's (or pydicom's) own reading gives, and
// every voxel is the sample less it. An image of signed samples that are
// all positive is stored as it is, without a word.
TEST(VoxmiraConvert, SignedSamplesAreShiftedByTheImagesLowestValueAndSaySo) {
  // The lowest sample of the files given, not above 0.
  const std::string nibabel =
      "import sys, numpy, nibabel; print(min(0, int(numpy.asanyarray(nibabel.load(sys.argv[1]).dataobj).min())))";
  const std::string pydicom =
      "import sys, os, pydicom; d = os.path.dirname(sys.argv[1]); print(min([0] + [int(pydicom.dcmread("
      "os.path.join(d, n)).pixel_array.min()) for n in os.listdir(d) if n.isdigit()]))";
  struct Case {
    const char* label;
    const char* kind;
    const char* fixture;
    const char* file;
    const std::string& lowest;
  };
  const Case cases[] = {
      {"int16", "nifti",
       R"({"shape":[2,6,9,8],"dtype":"int16","low":-1000,"high":1201,"pixdim":[1,1,2.5],"name":"ct.nii.gz"})",
       "ct.nii.gz", nibabel},
      {"int8", "nifti", R"({"shape":[1,4,6,5],"dtype":"int8","low":-100,"high":28,"pixdim":[1,1,1],"name":"ct.nii"})",
       "ct.nii", nibabel},
      {"positive", "nifti",
       R"({"shape":[1,3,4,5],"dtype":"int16","low":3,"high":1201,"pixdim":[1,1,1],"name":"ct.nii"})", "ct.nii",
       nibabel},
      {"dicom", "dicom", R"({"shape":[4,10,12],"spacing":[0.7,2.5],"signed":true})", "", pydicom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostFolder folder;
    const auto input = folder / "input";
    ASSERT_TRUE(folder.WriteFixture(c.kind, input, c.fixture));
    std::string file = c.file;
    if (file.empty()) {
      // Any slice of the DICOM series names it.
      for (const auto& entry : std::filesystem::directory_iterator(input)) {
        if (entry.path().extension().empty()) file = entry.path().filename().string();
      }
    }
    std::string lowest;
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " -c " + TestSupport::ShellQuote(c.lowest) + " " +
                                          TestSupport::ShellQuote((input / file).string()),
                                      &lowest),
              0);
    const int shift = std::stoi(lowest);
    if (std::string(c.label) != "positive") ASSERT_LT(shift, 0);
    const auto projects = folder / "projects";
    const HostRun convert = folder.Run({"convert", (input / file).string(), projects.string(), "--name", "ct"});
    ASSERT_EQ(convert.status, 0) << convert.out << convert.err;
    const std::string said = "signed samples shifted by " + std::to_string(-shift) +
                             " into the unsigned range: a stored value v is the sample v - " + std::to_string(-shift);
    EXPECT_EQ(convert.out.find(said) != std::string::npos, shift < 0) << convert.out;
    EXPECT_EQ(convert.out.find("signed samples") != std::string::npos, shift < 0) << convert.out;

    const auto volumeFile = projects / "ct" / "ct.vxg";
    const HostRun info = folder.Run({"info", volumeFile.string()});
    ASSERT_EQ(info.status, 0) << info.err;
    const Json::Value summary = HostTesting::ParseJson(info.out);
    if (shift < 0) {
      EXPECT_EQ(summary["sampleShift"].asInt(), shift) << info.out;
    } else {
      EXPECT_FALSE(summary.isMember("sampleShift")) << info.out;
    }
    const std::string check = folder.CheckLeaves(volumeFile, input / "source.npy");
    EXPECT_EQ(check.rfind("ok", 0), 0u) << check;
  }
}

// A TCF file of both kinds asks which; without a host the answer comes
// from VOXMIRA_MESSAGEBOX_ANSWER, and "Cancel" converts nothing.
TEST(VoxmiraConvert, TakesTheTCFKindFromTheHeadlessAnswer) {
  for (const auto& [answer, kind] : std::vector<std::pair<std::string, std::string>>{{"1", "RI"}, {"2", "FL"}}) {
    SCOPED_TRACE(kind);
    HostFolder folder;
    const auto input = folder / "input";
    ASSERT_TRUE(folder.WriteFixture(
        "tcf", input, R"({"shape":[1,4,9,11],"kinds":["RI","FL"],"channels":2,"resolution":[1,1,1],"source":")" + kind +
                          R"("})"));
    const HostRun convert = folder.RunWithin(120, {"convert", (input / "image.tcf").string(), folder.MadeFolder("p"),
                                                   "--name", "both"},
                                             {"VOXMIRA_MESSAGEBOX_ANSWER=" + answer});
    ASSERT_EQ(convert.status, 0) << convert.out << convert.err;
    EXPECT_EQ(folder.CheckLeaves(folder / "p" / "both" / "both.vxg", input / "source.npy").rfind("ok", 0), 0u);
  }
  HostFolder folder;
  ASSERT_TRUE(folder.WriteFixture("tcf", folder / "input",
                                  R"({"shape":[1,4,9,11],"kinds":["RI","FL"],"resolution":[1,1,1],"source":"RI"})"));
  const HostRun cancelled = folder.RunWithin(
      120, {"convert", (folder / "input" / "image.tcf").string(), folder.MadeFolder("p")},
      {"VOXMIRA_MESSAGEBOX_ANSWER=0"});
  EXPECT_NE(cancelled.status, 0);
  EXPECT_NE(cancelled.err.find("no image kind of the TCF file was chosen"), std::string::npos) << cancelled.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "p" / "image"));
}

// A store the reader refuses names the key and value, and nothing is made.
TEST(VoxmiraConvert, ARefusedZarrStoreSaysWhy) {
  HostFolder folder;
  const auto input = folder / "input";
  ASSERT_TRUE(folder.WriteFixture(
      "zarr", input, R"({"axes":"zyx","shape":[3,8,8],"chunks":[1,8,8],"dtype":"<u2","separator":".","scale":[1,1,1]})"));
  const auto zarray = input / "image.zarr" / "0" / ".zarray";
  std::string text = TestSupport::ReadFileBytes(zarray);
  text.replace(text.find("\"C\""), 3, "\"F\"");
  TestSupport::WriteFileBytes(zarray, text);
  const HostRun convert = folder.Run({"convert", (input / "image.zarr" / ".zattrs").string(), folder.MadeFolder("p")});
  EXPECT_NE(convert.status, 0);
  EXPECT_NE(convert.err.find("\"order\" \"F\" is not read"), std::string::npos) << convert.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "p"/ ".zattrs"));
}

// The data set and the codestreams disagree on signedness in every slice;
// the user reads it once, with the file.
TEST(VoxmiraConvert, ASignedSeriesOfUnsignedCodestreamsWarnsOnce) {
  HostFolder folder;
  const auto input = folder / "input";
  ASSERT_TRUE(folder.WriteFixture("dicom", input, R"({"shape":[3,8,8],"spacing":[1,1],"signedJ2K":true})"));
  const HostRun convert = folder.Run({"convert", (input / "9684").string(), folder.MadeFolder("p")});
  ASSERT_EQ(convert.status, 0) << convert.err;
  const std::string all = convert.out + convert.err;
  const std::string warning = "its JPEG 2000 codestream marks the samples unsigned, its Pixel Representation signed";
  const std::size_t first = all.find(warning);
  ASSERT_NE(first, std::string::npos) << all;
  EXPECT_EQ(all.find(warning, first + 1), std::string::npos) << all;
}

TEST(VoxmiraConvert, NamesTheProjectAfterTheFileByDefault) {
  HostFolder folder;
  ASSERT_TRUE(folder.WriteFixture("tiff", folder / "input", R"({"shape":[3,8,8],"dtype":"uint8","layout":"stack"})"));
  const HostRun convert = folder.Run({"convert", (folder / "input" / "stack.tif").string(), (folder / "out").string()});
  ASSERT_EQ(convert.status, 0) << convert.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "out" / "stack" / "stack.vxg"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "out" / "stack" / "stack.vxm"));

  // A Zarr store, named by its ".zattrs", after its folder.
  ASSERT_TRUE(folder.WriteFixture(
      "zarr", folder / "zarr", R"({"axes":"zyx","shape":[3,8,8],"chunks":[1,8,8],"dtype":"|u1","separator":".","scale":[1,1,1]})"));
  const HostRun store =
      folder.Run({"convert", (folder / "zarr" / "image.zarr" / ".zattrs").string(), (folder / "out").string()});
  ASSERT_EQ(store.status, 0) << store.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "out" / "image" / "image.vxg"));
}

// The project's metadata archive is a ZIP that other tools test and
// extract: unzip, Python's zipfile and bsdtar agree on every entry.
TEST(VoxmiraConvert, TheMetadataArchiveTestsAndExtractsWithOtherTools) {
  HostFolder folder;
  ASSERT_TRUE(folder.WriteFixture(
      "tiff", folder / "input",
      R"({"shape":[3,8,8],"dtype":"uint8","layout":"stack"})"));
  const HostRun convert =
      folder.Run({"convert", (folder / "input" / "stack.tif").string(),
                  folder.MadeFolder("out")});
  ASSERT_EQ(convert.status, 0) << convert.err;
  const std::string script = std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                             "/../../vfframework/scripts/zip_tools_check.py";
  std::string output;
  const int status = TestSupport::RunCommand(
      std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(script) +
          " " +
          TestSupport::ShellQuote(
              (folder / "out" / "stack" / "stack.vxm").string()) +
          " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.rfind("OK ", 0), 0u) << output;
}

// Redirected output (a pipe, a log) gets whole lines only, ending with the
// completed state; on a terminal a bar with the remaining time is redrawn
// in place.
TEST(VoxmiraConvert, ShowsPlainLinesWhenNotOnATerminalAndABarOnOne) {
  HostFolder folder;
  ASSERT_TRUE(
      folder.WriteFixture("tiff", folder / "input", R"({"shape":[6,40,40],"dtype":"uint16","layout":"stack"})"));
  // Each run its own parent folder: a second conversion into the same one
  // would be refused.
  std::vector<std::string> arguments = {"convert", (folder / "input" / "stack.tif").string(),
                                        folder.MadeFolder("piped")};

  const HostRun piped = folder.Run(arguments);
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out.find('\r'), std::string::npos);
  EXPECT_EQ(piped.out.find('\033'), std::string::npos);
  EXPECT_NE(piped.out.find("progress 100.0%"), std::string::npos) << piped.out;
  EXPECT_NE(piped.out.find("remaining"), std::string::npos) << piped.out;

  arguments.back() = folder.MadeFolder("terminal");
  const HostRun terminal = folder.RunOnTerminal(arguments);
  ASSERT_EQ(terminal.status, 0) << terminal.out;
  EXPECT_NE(terminal.out.find("\r\033[K["), std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("100.0%  elapsed"), std::string::npos) << terminal.out;
  EXPECT_NE(terminal.out.find("remaining"), std::string::npos) << terminal.out;
  EXPECT_EQ(terminal.out.find("progress "), std::string::npos) << terminal.out;
}

}  // namespace

namespace {

// A --ram-limit that holds fewer block tasks (a block and its compressed
// body) than the machine has cores is not refused: the conversion runs with
// as many workers as it holds and says so in one line. The stack is one
// block of 1024 x 512 x 8 16-bit voxels (8 MiB, a block task 16.1 MiB); the
// least limit accepted is 25 MiB, which holds one task.
TEST(VoxmiraConvert, ARAMLimitBelowABlockPerWorkerRunsWithFewerWorkersAndSaysSo) {
  HostFolder folder;
  ASSERT_TRUE(
      folder.WriteFixture("tiff", folder / "input", R"({"shape":[8,512,1024],"dtype":"uint16","layout":"stack"})"));
  const HostRun convert = folder.Run({"convert", (folder / "input" / "stack.tif").string(), (folder / "out").string(),
                                      "--name", "few", "--ram-limit", "25"});
  ASSERT_EQ(convert.status, 0) << convert.err;
  const std::string text = convert.out + convert.err;
  std::size_t lines = 0;
  for (std::size_t at = text.find("workers: converting with"); at != std::string::npos;
       at = text.find("workers: converting with", at + 1)) {
    ++lines;
  }
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_EQ(lines, 1u) << text;
    EXPECT_NE(text.find("for 1 of the " + std::to_string(std::thread::hardware_concurrency()) +
                        " workers: converting with 1."),
              std::string::npos)
        << text;
  } else {
    EXPECT_EQ(lines, 0u) << text;
  }
  // Every block is there, as the independent reader sees it.
  const std::string check = folder.CheckLeaves(folder / "out" / "few" / "few.vxg", folder / "input" / "source.npy");
  EXPECT_EQ(check.rfind("ok", 0), 0u) << check;
}

}  // namespace
