// The LIF reader against files of our own Python writer (written from the
// format's layout tables, checked by reading its output back): every plane
// of every frame equals the writer's arrays, channels interleaved, in both
// block layouts the header's byte increments describe.
#include "foundation/voxels/readers/lif/lifreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "packedrows.h"
#include "readerplanes.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

struct LIFReaderFixtures {
  static constexpr const char* name = "lif_fixtures.py";
};

// Gives the tests access to the files the fixture script writes: Path() turns a manifest name into
// a path, and Manifest() holds the expected values.
class LIFReaderTest : public ScriptFixtureSuite<LIFReaderFixtures> {};

TEST_F(LIFReaderTest, EveryPlaneOfEveryFrameEqualsTheWrittenArrays) {
  // The minimum count keeps an empty or shortened manifest from letting the loop below pass
  // without checking much.
  ASSERT_GE(Manifest()["cases"].size(), 14u);
  for (const auto& entry : Manifest()["cases"]) {
    SCOPED_TRACE(entry["name"].asString());
    TestSupport::LogCapture log;
    DataProvider provider = OpenLIF(Path(entry["file"].asString()));
    const std::string warning = entry["warning"].asString();
    // A case without a warning must leave the log wholly empty, so a stray line of any severity
    // fails it.
    if (warning.empty()) {
      EXPECT_EQ(log.Text(), "");
    } else {
      EXPECT_TRUE(log.Has("E: " + warning)) << log.Text();
    }
    const glm::ivec3 size(entry["size"][0].asInt(), entry["size"][1].asInt(), entry["size"][2].asInt());
    ASSERT_EQ(provider.GetSize(), size);
    EXPECT_EQ(provider.GetFrameCount(), entry["frames"].asInt());
    EXPECT_EQ(provider.GetDataType(), static_cast<ProjectIO::DataType>(entry["dataType"].asInt()));
    EXPECT_EQ(provider.GetChannelsCount(), entry["channels"].asInt());
    EXPECT_FALSE(provider.HasSupportOfArbitraryReads());
    EXPECT_EQ(provider.GetVoxelUnit(), "");
    const glm::vec3 voxel = std::as_const(provider).GetVoxelDimensions();
    for (int axis = 0; axis < 3; ++axis) {
      // The tolerance is relative, one millionth of the expected value. Voxel sizes here can be
      // near 3e-7, where a fixed tolerance of ordinary size would accept almost anything. An
      // expected 0 must be met exactly.
      EXPECT_NEAR(voxel[axis], entry["voxel"][axis].asDouble(), std::abs(entry["voxel"][axis].asDouble()) * 1e-6)
          << axis;
    }
    EXPECT_EQ(AllPlanes(provider), TestSupport::ReadFileBytes(Path(entry["planes"].asString()))) << log.Text();
  }
}

TEST_F(LIFReaderTest, TheLengthOverItsElementsAndRowsOfOddWidthsLandWhereTheyShould) {
  LIFReader reader;
  // Dividing by 511 intervals instead of 512 elements would give about 2.9354e-7. That is off by
  // some 5.7e-10, far outside the tolerance of 1e-13, so the two readings of the length cannot be
  // confused.
  ASSERT_TRUE(reader.OpenFile(Path("length_512.lif")));
  // 1.5e-04 m over 512 elements, worked by hand.
  EXPECT_NEAR(reader.GetVoxelDimensions().x, 2.9296875e-7, 1e-13);

  LIFReader odd;
  ASSERT_TRUE(odd.OpenFile(Path("width511.lif")));
  const Raster plane = odd.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(511, 7, 1), 0);
  ASSERT_TRUE(plane.Valid());
  // Rows of 511 one-byte voxels start 512 bytes apart, which leaves byte 511 of each row as its
  // single padding byte. The loop below expects it to be zero and not a byte of the next row.
  EXPECT_EQ(plane.GetScanLinePtr(1, 0) - plane.GetScanLinePtr(0, 0), 512);
  for (int y = 0; y < 7; ++y) EXPECT_EQ(plane.GetScanLinePtr(y, 0)[511], 0) << "padding of row " << y;
}

TEST_F(LIFReaderTest, OnlyWholePlanesOfMappedFramesInsideTheirBlocksAreRead) {
  LIFReader reader;
  ASSERT_TRUE(reader.OpenFile(Path("v2_uint8.lif")));
  struct Request {
    const char* label;
    glm::ivec3 position;
    glm::ivec3 size;
    int frame;
  };
  // Each request breaks one rule of a volume of 13 x 7 x 3 voxels. The first four stay inside the
  // volume (1 + 12 = 13 in x, 3 + 4 = 7 in y), so they must be refused for not being exactly one
  // whole plane, not for leaving the bounds.
  const Request requests[] = {
      {"offset in x", {1, 0, 0}, {12, 7, 1}, 0},
      {"offset in y", {0, 3, 0}, {13, 4, 1}, 0},
      {"two planes", {0, 0, 0}, {13, 7, 2}, 0},
      {"narrower", {0, 0, 0}, {5, 7, 1}, 0},
      {"past the last plane", {0, 0, 3}, {13, 7, 1}, 0},
      {"negative plane", {0, 0, -1}, {13, 7, 1}, 0},
      {"frame without a block", {0, 0, 0}, {13, 7, 1}, 2},
      {"negative frame", {0, 0, 0}, {13, 7, 1}, -1},
  };
  for (const Request& request : requests) {
    SCOPED_TRACE(request.label);
    // A fresh capture for each request, so that the error line must come from this request and not
    // from an earlier one.
    TestSupport::LogCapture log;
    EXPECT_FALSE(reader.ReadBlock(request.position, request.size, request.frame).Valid());
    EXPECT_TRUE(log.Has("E: ")) << log.Text();
  }

  // Frame 2 is announced by the time stamps but has no memory block: it
  // reads as nothing, not as the file's header bytes.
  for (const auto& entry : Manifest()["unmapped"]) {
    LIFReader unmapped;
    ASSERT_TRUE(unmapped.OpenFile(Path(entry["file"].asString())));
    EXPECT_EQ(unmapped.GetFrameCount(), 3);
    // Frame 1 of the same file still reads, which shows that a missing block costs only its own
    // frame.
    EXPECT_TRUE(unmapped.ReadBlock(glm::ivec3(0), glm::ivec3(13, 7, 1), 1).Valid());
    TestSupport::LogCapture log;
    EXPECT_FALSE(unmapped.ReadBlock(glm::ivec3(0), glm::ivec3(13, 7, 1), entry["frame"].asInt()).Valid());
    EXPECT_TRUE(log.Has("has no memory block")) << log.Text();
  }
  // A block one byte short of its last plane: the file is refused when it
  // opens, not when the conversion reaches that plane.
  for (const auto& entry : Manifest()["short"]) {
    TestSupport::LogCapture log;
    LIFReader shortBlock;
    EXPECT_FALSE(shortBlock.OpenFile(Path(entry["file"].asString())));
    // 273 bytes are 13 x 7 x 3 voxels of one byte. The message is matched in two halves because
    // the block's position stands between them.
    EXPECT_TRUE(log.Has("channel 1 of frame 0 needs 273 bytes of its memory block at ")) << log.Text();
    EXPECT_TRUE(log.Has(", which holds 272")) << log.Text();
  }
}

TEST_F(LIFReaderTest, RefusedFilesLeaveAnEmptyReaderWithTheirReason) {
  ASSERT_GE(Manifest()["refused"].size(), 6u);
  for (const auto& entry : Manifest()["refused"]) {
    SCOPED_TRACE(entry["name"].asString());
    const std::string path = Path(entry["file"].asString());
    TestSupport::LogCapture log;
    // Clears the reason left by the previous entry, which could otherwise satisfy the check of
    // Reason() below.
    ReaderRefusal::Clear();
    LIFReader reader;
    EXPECT_FALSE(reader.OpenFile(path));
    EXPECT_TRUE(log.Has("E: LIF file " + path + ": ")) << log.Text();
    EXPECT_TRUE(log.Has(entry["warning"].asString())) << log.Text();
    EXPECT_NE(ReaderRefusal::Reason().find(entry["warning"].asString()), std::string::npos);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_EQ(reader.GetFrameCount(), 0);
    EXPECT_EQ(reader.GetChannelsCount(), 0);
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4, 1, 1), 0).Valid());
  }
  TestSupport::LogCapture log;
  // A missing file still yields a valid provider, but one with no size and no frames, so callers
  // have to look at the size and not only at Valid().
  DataProvider missing = OpenLIF(Path("missing.lif"));
  EXPECT_TRUE(missing.Valid());
  // The expected text stops at "line:", so the number that follows is not pinned.
  EXPECT_TRUE(log.Has("E: ERROR: Could not open specified LIF file\nFile:foundation\\voxels\\lifreader\nline:"))
      << log.Text();
  EXPECT_EQ(missing.GetSize(), glm::ivec3(0));
  EXPECT_EQ(missing.GetFrameCount(), 0);
  EXPECT_FALSE(missing.ReadBlock(glm::ivec3(0), glm::ivec3(1, 1, 1), 0).Valid());
}

}  // namespace
