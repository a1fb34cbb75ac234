// Sizes that a file declares are checked against what it holds before
// anything is allocated by them: DICOM sample layouts that contradict
// themselves or the frame's own header (written with pydicom, PIL and
// opj_compress), and a BMP plane far larger than its header describes. The
// largest single request made while each is refused stays small.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "dicomfixtures.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/readers/planes/bmpimage.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "support/largestrequest.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// Far below what the decoders would take for the sizes the files claim
// (200 MB and more), far above what a refusal needs.
constexpr std::size_t k_smallRequest = std::size_t{16} << 20;

// One row per field: each file is refused, naming the file and the field,
// and nothing is decoded into the size it claims.
TEST(DeclaredSizes, DicomSampleLayoutsThatContradictThemselvesOrTheFrameAreRefusedByField) {
  const auto& fixtures = DICOMFixtures::Shared("fields");
  ASSERT_TRUE(fixtures.Ready());
  ASSERT_EQ(fixtures.Manifest().size(), 10u);
  for (const Json::Value& entry : fixtures.Manifest()) {
    const std::string path = fixtures.Path(entry["file"].asString());
    const std::string reason = entry["reason"].asString();
    SCOPED_TRACE(entry["file"].asString());
    TestSupport::LogCapture log;
    ReaderRefusal::Clear();
    DICOMReader reader;
    std::string thrown;
    const TestSupport::RunCost cost = TestSupport::CostOf([&] {
      try {
        reader.OpenFiles({path});
      } catch (const std::exception& error) {
        thrown = error.what();
      }
    });
    EXPECT_LT(cost.largestRequest, k_smallRequest);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0, 0, 0));
    // The refusal reaches the user either as the reader's noted reason with
    // the file named in its log line, or as the error the opening raises.
    const std::string said = log.Text() + "\n" + thrown;
    EXPECT_NE(said.find(path), std::string::npos) << said;
    EXPECT_NE(said.find(reason), std::string::npos) << said;
    EXPECT_TRUE(thrown.empty() ? ReaderRefusal::Reason().find(reason) != std::string::npos
                               : thrown.find(path) != std::string::npos)
        << ReaderRefusal::Reason() << "\n" << thrown;
  }
}

// A 3 GiB plane (sparse: it takes no room on the disk) behind the header of
// an 8 x 8 image is refused by its size, not read into memory.
TEST(DeclaredSizes, ABmpPlaneFarLargerThanItsHeaderIsRefusedBeforeItIsRead) {
  TestSupport::TempDir dir;
  const auto path = dir / "plane_000.bmp";
  // 8 x 8, 24 bits, rows of 24 bytes: 54 + 192 bytes.
  std::string bytes(54 + 192, '\0');
  const auto put32 = [&bytes](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, static_cast<std::uint32_t>(bytes.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, 8);
  put32(22, 8);
  bytes[26] = 1;
  bytes[28] = 24;
  TestSupport::WriteFileBytes(path, bytes);
  {
    BMPImage image;
    image.ReadFromFile(path.string());
    ASSERT_EQ(image.Width(), 8);
  }
  const std::uint64_t length = std::uint64_t{3} << 30;
  std::filesystem::resize_file(path, length);
  BMPImage image;
  std::string error;
  const TestSupport::RunCost cost = TestSupport::CostOf([&] {
    try {
      image.ReadFromFile(path.string());
    } catch (const BMPImage::Error& e) {
      error = e.what();
    }
  });
  EXPECT_LT(cost.largestRequest, k_smallRequest);
  EXPECT_EQ(error, path.string() + ": the file is " + std::to_string(length) +
                       " bytes long, larger than the 246 bytes its header describes");
  EXPECT_EQ(image.Width(), 0);
}

}  // namespace
