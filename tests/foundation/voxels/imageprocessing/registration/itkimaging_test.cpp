// The ITK layer against files written by tifffile, Pillow, pydicom and
// nibabel (scripts/registration_fixtures.py), whose samples the fixture
// script also wrote raw: what the layer reads must be those samples.
#include "foundation/voxels/imageprocessing/registration/itkimaging.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "scriptfixturefolder.h"
#include "support/testfiles.h"

namespace {

// The unnamed namespace keeps this struct apart from the one with the same name in the tests of
// the registration object.
struct RegistrationFixtures {
  static constexpr const char* name = "registration_fixtures.py";
};

// Read takes a series from the manifest through the layer's reader and lets its exceptions pass to
// the test.
class ItkImagingTest : public ScriptFixtureSuite<RegistrationFixtures> {
 protected:
  // Keeps the order of the manifest, which for a series of single slices is the order in which the
  // reader is given them.
  static std::vector<std::string> Files(const Json::Value& list) {
    std::vector<std::string> files;
    for (const Json::Value& file : list) files.push_back(file.asString());
    return files;
  }
  static ItkImaging::Image Read(const std::string& series) {
    ItkImaging::ImageSeriesReader reader;
    // Debug output and private tags are switched on for these reads, and the samples must come out
    // the same with them.
    reader.DebugOn();
    reader.SetLoadPrivateTags(true);
    reader.SetFileNames(Files(Manifest()["series"][series]["files"]));
    return reader.Execute();
  }
};

TEST_F(ItkImagingTest, SeriesAreReadAsTheirWritersStoredThem) {
  for (const char* series : {"tiff8", "png16", "dicom16", "nifti32", "tiff16"}) {
    SCOPED_TRACE(series);
    const Json::Value& entry = Manifest()["series"][series];
    const ItkImaging::Image image = Read(series);
    // The pixel type is compared as a number with the one the fixture script noted, so the values
    // of the layer's type constants must stay in step with that script.
    EXPECT_EQ(image.GetPixelIDValue(), entry["pixelId"].asInt());
    const auto size = image.GetSize();
    for (unsigned axis = 0; axis < 3; ++axis) EXPECT_EQ(size[axis], entry["size"][axis].asUInt64());
    const std::string expected = TestSupport::ReadFileBytes(entry["raw"].asString());
    // Asserted, not just expected: memcmp below reads expected.size() bytes from the image and
    // would run past a shorter buffer.
    ASSERT_EQ(image.GetNumberOfPixels() * image.GetSizeOfPixelComponent(), expected.size());
    EXPECT_EQ(std::memcmp(image.GetBufferAsVoid(), expected.data(), expected.size()), 0);
  }
}

TEST_F(ItkImagingTest, BadSeriesThrowNamingTheFile) {
  for (const auto& name : Manifest()["bad"].getMemberNames()) {
    SCOPED_TRACE(name);
    const Json::Value& entry = Manifest()["bad"][name];
    ItkImaging::ImageSeriesReader reader;
    reader.SetFileNames(Files(entry["files"]));
    try {
      reader.Execute();
      // Reached only if Execute returned. This records a failure and the loop goes on to the next
      // series.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      // Each bad entry states which name the message must contain, so a general read error is not
      // enough.
      EXPECT_NE(message.find(entry["named"].asString()), std::string::npos) << message;
      // The message must fit on one line, without the line breaks that longer exception texts
      // carry.
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
  // A reader that was given no file names has to throw as well, not return an empty image.
  ItkImaging::ImageSeriesReader empty;
  EXPECT_THROW(empty.Execute(), std::runtime_error);
}

// Refused from the header, before ITK allocates what it claims (7.2 GB for
// the PNG, 2 TB for the MetaImage), with that reason.
TEST_F(ItkImagingTest, HeadersClaimingMoreThanTheirFilesHoldAreRefusedForThat) {
  for (const char* name : {"hugemetaimage", "hugepng"}) {
    SCOPED_TRACE(name);
    ItkImaging::ImageSeriesReader reader;
    reader.SetFileNames(Files(Manifest()["bad"][name]["files"]));
    try {
      reader.Execute();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      // The wording sets this refusal apart from a failed allocation or read, which would also be
      // a runtime_error and could also name the file.
      EXPECT_NE(std::string(error.what()).find("its header claims"), std::string::npos) << error.what();
    }
  }
}

TEST_F(ItkImagingTest, CopiesKeepTheirSamplesWhenTheOtherChanges) {
  const ItkImaging::Image original = Read("dicom16");
  ItkImaging::Image copy = original;
  // Two bytes per sample, as this series is 16-bit. The bytes are copied out first, since a
  // pointer into the original would show any change on both sides of the comparison.
  const std::string before(static_cast<const char*>(original.GetBufferAsVoid()), 2 * original.GetNumberOfPixels());
  // Writes through the copy's non-const buffer. If both images still shared their samples at this
  // point, the original would change too and the next check would fail.
  static_cast<std::int16_t*>(copy.GetBufferAsVoid())[0] = 77;
  EXPECT_EQ(std::string(static_cast<const char*>(original.GetBufferAsVoid()), before.size()), before);
  EXPECT_EQ(static_cast<const std::int16_t*>(copy.GetBufferAsVoid())[0], 77);
}

TEST_F(ItkImagingTest, CastToUnsignedSixteenBitWrapsAsStaticCast) {
  ItkImaging::Image image({4, 1, 1}, ItkImaging::Int16);
  auto* samples = static_cast<std::int16_t*>(image.GetBufferAsVoid());
  // The values are the ends of the signed range and both sides of zero. Negative ones gain 65536:
  // -32768 becomes 32768 and -1 becomes 65535, while 0 and 32767 stay as they are.
  const std::int16_t input[4] = {-32768, -1, 0, 32767};
  std::memcpy(samples, input, sizeof input);
  ItkImaging::CastImageFilter cast;
  cast.SetOutputPixelType(ItkImaging::UInt16);
  const ItkImaging::Image result = cast.Execute(image);
  ASSERT_EQ(result.GetPixelIDValue(), ItkImaging::UInt16);
  const auto* out = static_cast<const std::uint16_t*>(result.GetBufferAsVoid());
  EXPECT_EQ(out[0], 32768);
  EXPECT_EQ(out[1], 65535);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 32767);
  // The same filter and image with a float target must be refused with an exception, not
  // converted.
  cast.SetOutputPixelType(ItkImaging::Float32);
  EXPECT_THROW(cast.Execute(image), std::runtime_error);
}

// The rescale of 8-bit samples onto 0..65535 must not be clipped to the
// input's own type.
TEST_F(ItkImagingTest, RescaleSpansTheOutputRangeForEveryType) {
  for (const char* series : {"tiff8", "png16", "dicom16", "nifti32"}) {
    SCOPED_TRACE(series);
    ItkImaging::RescaleIntensityImageFilter rescale;
    rescale.SetOutputMinimum(0.0);
    rescale.SetOutputMaximum(65535.0);
    ItkImaging::CastImageFilter cast;
    cast.SetOutputPixelType(ItkImaging::UInt16);
    // The rescale has to come first: the cast wraps values outside 0..65535, so negative samples
    // would end up at the top of the range.
    const ItkImaging::Image result = cast.Execute(rescale.Execute(Read(series)));
    const auto* samples = static_cast<const std::uint16_t*>(result.GetBufferAsVoid());
    // Both start at the opposite end of the range, so the first sample replaces them whatever its
    // value.
    std::uint16_t low = 65535;
    std::uint16_t high = 0;
    for (std::uint64_t i = 0; i < result.GetNumberOfPixels(); ++i) {
      low = std::min(low, samples[i]);
      high = std::max(high, samples[i]);
    }
    EXPECT_EQ(low, 0);
    // One below the maximum is accepted, because a float that lands just under 65535 is cut to
    // 65534 by the cast.
    EXPECT_GE(high, 65534);
  }
}

TEST_F(ItkImagingTest, WritingToAFolderThatDoesNotExistThrowsNamingThePath) {
  TestSupport::TempDir folder;
  // The folder itself exists, but its subfolder "missing" is not created, so the writer cannot
  // open the file.
  const std::string path = (folder / "missing" / "out.tif").string();
  ItkImaging::ImageFileWriter writer;
  writer.SetFileName(path);
  try {
    writer.Execute(Read("tiff8"));
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    // The path is searched for in full. A failure while reading the input would be caught here
    // too, but its message would not contain this path.
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
}

// The map is written down with Metric first, yet the lines are expected in order of their names.
// Numbers such as 8 or 0.0 stand bare, while words, including true, are quoted one by one.
TEST(ElastixParameterMaps, FilesQuoteTextAndLeaveNumbersBare) {
  const ItkImaging::ParameterMap map{{"Metric", {"AdvancedMattesMutualInformation", "TransformBendingEnergyPenalty"}},
                                     {"GridSpacingSchedule", {"8", "4", "2", "1"}},
                                     {"DefaultPixelValue", {"0.0"}},
                                     {"WriteResultImage", {"true"}}};
  EXPECT_EQ(ItkImaging::ElastixImageFilter::FormatParameterFile(map),
            "(DefaultPixelValue 0.0)\n"
            "(GridSpacingSchedule 8 4 2 1)\n"
            "(Metric \"AdvancedMattesMutualInformation\" \"TransformBendingEnergyPenalty\")\n"
            "(WriteResultImage \"true\")\n");
  // An unknown map name must throw, not yield an empty or default map.
  EXPECT_THROW(ItkImaging::ElastixImageFilter::GetDefaultParameterMap("rigid-ish"), std::runtime_error);
}

}  // namespace
