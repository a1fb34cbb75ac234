// Every DICOM file that Debian's python3-pydicom ships, through the reader:
// those in a transfer syntax it reads match pydicom's decode (python3-gdcm
// for JPEG 2000, dcmdjpeg for JPEG) after the reader's own transforms; the
// rest give an empty description; none crashes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "dicomfixtures.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/readers/readeropening.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

TEST(DICOMReaderOnPydicomFiles, EveryShippedFileOpensOrAnswersEmpty) {
  DICOMFixtures::Folder sweep("dicom_pydicom_sweep.py", "");
  ASSERT_TRUE(sweep.Ready());
  int matched = 0;
  for (const Json::Value& entry : sweep.Manifest()) {
    const std::string file = entry["file"].asString();
    const std::string expect = entry["expect"].asString();
    SCOPED_TRACE(file + " (" + expect + ": " + entry["why"].asString() + ")");
    TestSupport::LogCapture log;
    DataProvider provider;
    try {
      provider = OpenDICOMs({file});
    } catch (const std::logic_error& error) {
      // JPEG 2000 decoding failures leave as exceptions, by design.
      EXPECT_EQ(expect, "any") << error.what();
      continue;
    }
    const glm::ivec3 size = provider.GetSize();
    if (expect == "empty") {
      EXPECT_EQ(size.x, 0);
      EXPECT_EQ(size.y, 0);
      EXPECT_FALSE(log.Text().empty());
      continue;
    }
    if (expect == "any") {
      // Whatever it says, reading every plane it claims must be safe.
      for (int z = 0; z < std::min(size.z, 4); ++z) {
        try {
          provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
        } catch (const std::logic_error&) {
        }
      }
      continue;
    }
    ASSERT_EQ(size, glm::ivec3(entry["size"][0].asInt(), entry["size"][1].asInt(), entry["size"][2].asInt()));
    EXPECT_EQ(provider.GetChannelsCount(), entry["channels"].asInt());
    EXPECT_FLOAT_EQ(provider.GetDCMBiasAndScale()[3], entry["shift"].asFloat());
    for (int z = 0; z < size.z; ++z) {
      const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
      ASSERT_TRUE(plane.Valid()) << z;
      const std::string expected = TestSupport::ReadFileBytes(sweep.Path(entry["planes"][z].asString()));
      EXPECT_TRUE(DICOMFixtures::PackedRows(plane) == expected) << "plane " << z;
    }
    ++matched;
  }
  // The shipped set holds dozens of readable files; an oracle that matched
  // none would make this test vacuous.
  EXPECT_GT(matched, 0);
}
