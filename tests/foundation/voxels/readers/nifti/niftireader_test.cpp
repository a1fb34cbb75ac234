// The NIfTI reader against nibabel and numpy: fixtures written with
// nibabel's headers at test time (both versions, byte orders and file
// forms), every plane of every frame compared with the planes numpy computes
// from the stored array by the element rules.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/voxels/readers/nifti/niftireader.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "packedrows.h"
#include "readerplanes.h"
#include "platform/messagebox.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// One fixture folder serves the whole suite. It is made before the first test and deleted after
// the last, and Path and Manifest reach it through the static pointer. The tests only open files
// in it and read its manifest, so they do not depend on the order they run in.
class NIFTIReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_folder = new ScriptFixtureFolder("nifti_fixtures.py"); }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  // A fatal failure here makes GoogleTest skip the test body, so no test takes a path or a
  // manifest entry from a folder that is not ready.
  void SetUp() override { ASSERT_TRUE(s_folder->Ready()); }

  static std::string Path(const std::string& name) { return s_folder->Path(name); }
  static const Json::Value& Manifest() { return s_folder->Manifest(); }

  static ScriptFixtureFolder* s_folder;
};

// Null until SetUpTestSuite runs. Path and Manifest dereference it unchecked, so they cannot be
// used earlier, for instance to build test parameters.
ScriptFixtureFolder* NIFTIReaderTest::s_folder = nullptr;

// Records the texts of the message boxes shown while it lives, without the
// line end the boxes add.
class BoxRecorder {
 public:
  // The handler replaced here is put back by the destructor, so recorders must end in the reverse
  // order of their making, as nested scopes do. The lambda holds this, which ties the installed
  // handler to the recorder's lifetime.
  BoxRecorder() {
    m_saved = Platform::SetMessageBoxHandler([this](const Platform::MessageBoxRequest& request) {
      std::string text = request.text;
      if (!text.empty() && text.back() == '\n') text.pop_back();
      m_texts.push_back(request.title + ": " + text);
      // Answering with the last button lets the code under test go on without a user. It needs a
      // request with at least one button.
      return request.buttons.back().id;
    });
  }
  ~BoxRecorder() { Platform::SetMessageBoxHandler(m_saved); }
  const std::vector<std::string>& Texts() const { return m_texts; }

 private:
  Platform::MessageBoxHandler m_saved;
  std::vector<std::string> m_texts;
};

TEST_F(NIFTIReaderTest, EveryPlaneOfEveryFrameEqualsNumpy) {
  // Without a lower bound an empty manifest would pass, as the loop below would check nothing.
  ASSERT_GE(Manifest()["cases"].size(), 30u);
  for (const auto& entry : Manifest()["cases"]) {
    SCOPED_TRACE(entry["name"].asString());
    BoxRecorder boxes;
    DataProvider provider = OpenNIFTI(Path(entry["file"].asString()));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(provider.GetSize(), glm::ivec3(entry["size"][0].asInt(), entry["size"][1].asInt(),
                                             entry["size"][2].asInt()));
    EXPECT_EQ(provider.GetFrameCount(), entry["frames"].asInt());
    EXPECT_EQ(provider.GetDataType(), static_cast<ProjectIO::DataType>(entry["dataType"].asInt()));
    EXPECT_EQ(provider.GetChannelsCount(), entry["channels"].asInt());
    EXPECT_FALSE(provider.HasSupportOfArbitraryReads());
    // as_const makes the call resolve to a const GetVoxelDimensions although provider itself is
    // not const.
    const glm::vec3 voxel = std::as_const(provider).GetVoxelDimensions();
    for (int axis = 0; axis < 3; ++axis) EXPECT_FLOAT_EQ(voxel[axis], entry["voxel"][axis].asFloat());
    const std::string unit = entry["unit"].asString();
    // The reader gives the micro sign as the single byte B5, not as the two bytes of UTF-8, so the
    // manifest's plain word is mapped to that byte. The escape ends before the m, which is no hex
    // digit.
    EXPECT_EQ(provider.GetVoxelUnit(), unit == "micrometre" ? std::string("\xB5m") : unit);
    // One comparison of raw bytes covers the sample values, their byte order and the order of
    // rows, planes and frames.
    EXPECT_EQ(AllPlanes(provider), TestSupport::ReadFileBytes(Path(entry["planes"].asString())));
    const glm::vec4 rescale = provider.GetDCMBiasAndScale();
    EXPECT_EQ(rescale[3], entry["shift"].asFloat());
    // An all-zero vector stands for no rescale. Otherwise the whole vector is fixed: two-byte
    // voxels with a shift of -300 must give (0, 1, 16, -300).
    if (rescale != glm::vec4(0.0f)) {
      // Scaling is applied already: a delivered value is the sample less the shift.
      EXPECT_EQ(rescale, glm::vec4(0.0f, 1.0f, 8.0f * static_cast<float>(provider.GetBytesPerVoxel()),
                                   entry["shift"].asFloat()));
    }
  }
}

TEST_F(NIFTIReaderTest, SlopeTwoInterceptMinusOneGivesTwiceMinusOneInSixteenBits) {
  // The scaling rule worked by hand, without the script: stored v reads as
  // 2v - 1, and either image less its own lowest value.
  NIFTIReader reader;
  ASSERT_TRUE(reader.OpenFile(Path("i16_slope2_inter_minus1.nii")));
  const Raster plane = reader.ReadBlock(glm::ivec3(0), glm::ivec3(7, 5, 1), 0);
  ASSERT_TRUE(plane.Valid());
  EXPECT_EQ(plane.GetDataType(), Raster::R16);
  NIFTIReader unscaled;
  ASSERT_TRUE(unscaled.OpenFile(Path("i16_slope1_inter0.nii")));
  const Raster stored = unscaled.ReadBlock(glm::ivec3(0), glm::ivec3(7, 5, 1), 0);
  const int storedShift = static_cast<int>(unscaled.GetDCMBiasAndScale()[3]);
  const int scaledShift = static_cast<int>(reader.GetDCMBiasAndScale()[3]);
  // The fixture's samples run from -300 to 299, so both images have a lowest
  // value below zero, and the scaled one's is twice the other's less one.
  ASSERT_LT(storedShift, 0);
  // A lowest stored sample of -300 reads as 2 * -300 - 1 = -601, which is then the scaled image's
  // shift.
  EXPECT_EQ(scaledShift, 2 * storedShift - 1);
  for (int y = 0; y < 5; ++y) {
    // Each row is fetched through its own pointer, so the comparison does not assume that rows
    // follow one another without padding.
    const auto* scaledRow = reinterpret_cast<const std::uint16_t*>(plane.GetScanLinePtr(y, 0));
    const auto* storedRow = reinterpret_cast<const std::uint16_t*>(stored.GetScanLinePtr(y, 0));
    for (int x = 0; x < 7; ++x) {
      // Adding the shift back gives the sample as it is in the file. With shifts of -300 and -601,
      // a delivered 0 is v = -300 and must appear as -601 + 601 = 0 in the scaled plane; a
      // delivered 599 is v = 299 and must appear as 597 + 601 = 1198. The 16-bit values are
      // promoted to int, so nothing wraps below zero.
      const int v = storedRow[x] + storedShift;
      EXPECT_EQ(scaledRow[x], 2 * v - 1 - scaledShift);
    }
  }
}

TEST_F(NIFTIReaderTest, RefusedSampleTypesAreAnnouncedAndGiveZeroPlanes) {
  ASSERT_EQ(Manifest()["refused"].size(), 3u);
  for (const auto& name : Manifest()["refused"]) {
    SCOPED_TRACE(name.asString());
    BoxRecorder boxes;
    NIFTIReader reader;
    // OpenFile returns false here, yet the reader keeps the size from the header. That differs
    // from an unreadable file, which leaves it empty.
    EXPECT_FALSE(reader.OpenFile(Path(name.asString())));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Notification: Data type is not yet supported.");
    EXPECT_EQ(reader.GetDataType(), ProjectIO::FLOAT);
    EXPECT_EQ(reader.GetChannelsCount(), 1);
    ASSERT_EQ(reader.GetSize(), glm::ivec3(7, 5, 3));
    const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(7, 5, 1), 0);
    ASSERT_TRUE(plane.Valid());
    // One FLOAT channel takes four bytes, so a 7 by 5 plane is 140 zero bytes once its rows are
    // packed.
    EXPECT_EQ(PackedRows(plane), std::string(7 * 5 * 4, '\0'));
  }
  BoxRecorder boxes;
  // Through OpenNIFTI the refusal must still show exactly one box, and the provider is valid
  // although the reader refused the file.
  DataProvider provider = OpenNIFTI(Path(Manifest()["refused"][0].asString()));
  EXPECT_TRUE(provider.Valid());
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Notification: Data type is not yet supported."});
}

TEST_F(NIFTIReaderTest, UnreadableOrLyingFilesAreAnnouncedAndLeaveAnEmptyReader) {
  std::vector<std::string> names;
  for (const auto& name : Manifest()["broken"]) names.push_back(name.asString());
  // A file that does not exist must end in the same state and with the same messages as a damaged
  // one.
  names.push_back("missing.nii");
  ASSERT_GE(names.size(), 5u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    BoxRecorder boxes;
    TestSupport::LogCapture log;
    DataProvider provider = OpenNIFTI(path);
    EXPECT_TRUE(provider.Valid());
    // Comparing whole vectors fixes the order too: first the box with the path, then the one about
    // the data type.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Notification: Could not open file at path provided: " + path,
                                                        "Notification: Data type is not yet supported."}));
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0, 0, 0));
    EXPECT_EQ(provider.GetFrameCount(), 0);
    EXPECT_EQ(provider.GetChannelsCount(), 0);
    EXPECT_EQ(provider.GetDataType(), ProjectIO::FLOAT);
    // An empty reader must answer a plane request with an invalid raster, even when the extent
    // asked for matches its own zero size.
    EXPECT_FALSE(provider.ReadBlock(glm::ivec3(0), glm::ivec3(0, 0, 1), 0).Valid());
    EXPECT_TRUE(log.Has("E: Cannot load NIfTI image")) << log.Text();
  }
  // The lying header is refused from its size alone, before niftilib
  // allocates 64 GB for it.
  TestSupport::LogCapture log;
  BoxRecorder boxes;
  NIFTIReader reader;
  EXPECT_FALSE(reader.OpenFile(Path("lying_dims.nii")));
  EXPECT_TRUE(log.Has("more than the image file holds")) << log.Text();
}

// Damaged headers (a table patched from nibabel's sound files in both
// versions, byte orders and file forms): niftilib alone crashes on some of
// them and reads the others as other voxels than the file holds. nibabel
// refuses each or reads it otherwise; the reader refuses each, and its
// reason names the file and what is wrong.
TEST_F(NIFTIReaderTest, DamagedHeadersAreRefusedWithTheReasonNamingTheFile) {
  ASSERT_GE(Manifest()["damaged"].size(), 60u);
  for (const auto& entry : Manifest()["damaged"]) {
    SCOPED_TRACE(entry["name"].asString());
    const std::string path = Path(entry["file"].asString());
    BoxRecorder boxes;
    TestSupport::LogCapture log;
    // The reason is kept outside the reader and outlives it, so without this a reason left by the
    // previous file could be taken for this one's.
    ReaderRefusal::Clear();
    NIFTIReader reader;
    EXPECT_FALSE(reader.OpenFile(path));
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Notification: Could not open file at path provided: " + path,
                                                        "Notification: Data type is not yet supported."}));
    const std::string reason = ReaderRefusal::Reason();
    // The prefix with the path and the manifest's fragment are searched for separately, so the
    // wording around them may change without breaking the test.
    EXPECT_NE(reason.find("Cannot load NIfTI image " + path + ": "), std::string::npos) << reason;
    EXPECT_NE(reason.find(entry["reason"].asString()), std::string::npos) << reason;
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_EQ(reader.GetFrameCount(), 0);
  }
}

TEST_F(NIFTIReaderTest, UnusualButSoundHeadersGiveTheVoxelsOfThePlainFile) {
  ASSERT_EQ(Manifest()["sound"].size(), 3u);
  for (const auto& entry : Manifest()["sound"]) {
    SCOPED_TRACE(entry["name"].asString());
    NIFTIReader reader;
    ASSERT_TRUE(reader.OpenFile(Path(entry["file"].asString())));
    NIFTIReader plain;
    ASSERT_TRUE(plain.OpenFile(Path(entry["same"].asString() + ".nii")));
    EXPECT_EQ(reader.GetSize(), plain.GetSize());
    EXPECT_EQ(reader.GetFrameCount(), 1);
    // The reference is another file read by the same reader, so this shows that the unusual header
    // changes nothing, not that the voxels are right in themselves.
    EXPECT_EQ(AllPlanes(reader), AllPlanes(plain));
  }
}

TEST_F(NIFTIReaderTest, SampleTypeWithoutElementRulesRaisesTheLibrarysTypeName) {
  BoxRecorder boxes;
  NIFTIReader reader;
  try {
    // This type leaves OpenFile by an exception, not by a false return, so the next line is
    // reached only if nothing was thrown. The catch is written out because the message is compared
    // as well.
    reader.OpenFile(Path(Manifest()["unsupported"][0].asString()));
    ADD_FAILURE() << "FLOAT128 accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Unsupported data type (FLOAT128)");
  }
  EXPECT_TRUE(boxes.Texts().empty());
  // OpenNIFTI lets the exception through to its caller instead of handing back an empty provider.
  EXPECT_THROW(OpenNIFTI(Path(Manifest()["unsupported"][0].asString())), std::runtime_error);
}

TEST_F(NIFTIReaderTest, NonPlaneRequestsAndPlanesOutsideTheImageGiveEmptyRasters) {
  NIFTIReader reader;
  ASSERT_TRUE(reader.OpenFile(Path("i16_4d.nii")));
  ASSERT_EQ(reader.GetSize(), glm::ivec3(6, 4, 3));
  {
    BoxRecorder boxes;
    TestSupport::LogCapture log;
    // Rows 1 to 3 lie inside the image, but they are not a whole plane, so the request is refused
    // for its shape and a box is shown.
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 1, 0), glm::ivec3(6, 3, 1), 0).Valid());
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_TRUE(log.Has("Reading arbitrary block from nifti not supported")) << log.Text();
    EXPECT_TRUE(log.Has("false")) << log.Text();
  }
  // Past the last plane or frame the element index would leave the array.
  TestSupport::LogCapture log;
  // Valid planes are 0 to 2 and valid frames 0 to 4. These four requests each go one step past one
  // end of one range, and each must log its own line.
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, 3), glm::ivec3(6, 4, 1), 0).Valid());
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, -1), glm::ivec3(6, 4, 1), 0).Valid());
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, 0), glm::ivec3(6, 4, 1), 5).Valid());
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 0, 0), glm::ivec3(6, 4, 1), -1).Valid());
  EXPECT_EQ(log.Count("is outside the image"), 4u);
  // The last plane of the last frame must still be read, which shows that the bounds are not one
  // too tight.
  EXPECT_TRUE(reader.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(6, 4, 1), 4).Valid());
}

TEST_F(NIFTIReaderTest, CopiesAndMovesKeepTheirOwnVoxels) {
  // Held by pointer so that the original can be destroyed while its copies are still in use.
  auto original = std::make_unique<NIFTIReader>();
  ASSERT_TRUE(original->OpenFile(Path("i16_4d.nii")));
  const std::string expected = AllPlanes(*original);
  NIFTIReader copy(*original);
  NIFTIReader assigned;
  assigned = *original;
  NIFTIReader moved(std::move(*original));
  // The moved-from reader must still give its planes, so moving may not strip the source of its
  // voxels.
  EXPECT_EQ(AllPlanes(*original), expected);
  // If a copy merely pointed at the original's voxels, the reads below would touch freed memory.
  original.reset();
  EXPECT_EQ(AllPlanes(copy), expected);
  EXPECT_EQ(AllPlanes(assigned), expected);
  EXPECT_EQ(AllPlanes(moved), expected);
  EXPECT_EQ(copy.GetFrameCount(), 5);
}

TEST_F(NIFTIReaderTest, BeforeLoadingTheReaderIsEmpty) {
  NIFTIReader reader;
  EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(0.0f));
  EXPECT_EQ(reader.GetVoxelUnit(), "");
  EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
}

}  // namespace
