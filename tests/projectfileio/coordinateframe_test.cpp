/*
 * Checks how CoordinateFrame converts points and lengths between its own origin and units and
 * those a caller names. The origin and units passed to a conversion describe the foreign side:
 * ToCustomFrame takes a point given in them and returns it in the frame's own setting, and
 * FromCustomFrame goes the other way. Points are shifted by half the volume and scaled per axis,
 * while lengths use a single mean factor. MakeFrame builds the frames for the point tests that
 * need a particular setting, and ExpectNear compares the results by component.
 */
#include "projectfileio/coordinateframe.h"

#include <gtest/gtest.h>

namespace {

using ProjectIO::CoordinateFrame;

// Compares each component by itself, so a failure names the axis. The tolerance is absolute, and
// 1e-5 is little more than one float step at 96, the largest value expected here.
void ExpectNear(const glm::vec3& actual, const glm::vec3& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-5f);
  EXPECT_NEAR(actual.y, expected.y, 1e-5f);
  EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// The size is a count of voxels, not a physical extent: the tests below expect half of it as the
// shift in voxels.
CoordinateFrame MakeFrame(CoordinateFrame::Origin origin, CoordinateFrame::Units units, glm::vec3 voxelSize,
                          glm::vec3 size) {
  CoordinateFrame frame(voxelSize, size);
  frame.SetOrigin(origin);
  frame.SetUnits(units);
  return frame;
}

// Points come back unchanged for both origins as well as both units, which needs a zero
// half-volume shift in addition to a voxel size of one.
TEST(CoordinateFrame, DefaultsToCentredPhysicalFrameOfUnitVoxels) {
  const CoordinateFrame frame;
  EXPECT_EQ(frame.GetOrigin(), CoordinateFrame::Center);
  EXPECT_EQ(frame.GetUnits(), CoordinateFrame::PhysicalUnits);
  for (const glm::vec3 p : {glm::vec3(0.0f), glm::vec3(1.5f, -2.0f, 7.0f), glm::vec3(-100.0f, 3.0f, 0.25f)}) {
    for (auto origin : {CoordinateFrame::Center, CoordinateFrame::BottomLeft})
      for (auto units : {CoordinateFrame::Voxels, CoordinateFrame::PhysicalUnits}) {
        ExpectNear(frame.ToCustomFrame(p, origin, units), p);
        ExpectNear(frame.FromCustomFrame(p, origin, units), p);
      }
  }
}

TEST(CoordinateFrame, ShiftsBottomLeftVoxelFrameByHalfTheVolume) {
  const auto frame = MakeFrame(CoordinateFrame::BottomLeft, CoordinateFrame::Voxels, glm::vec3(0.5f, 0.5f, 2.0f),
                               glm::vec3(100.0f, 50.0f, 20.0f));
  // The volume's centre is voxel 0 in the centred frame and lies half of (100, 50, 20) away from
  // the corner.
  const glm::vec3 custom = frame.ToCustomFrame(glm::vec3(0.0f), CoordinateFrame::Center, CoordinateFrame::Voxels);
  ExpectNear(custom, glm::vec3(50.0f, 25.0f, 10.0f));
  ExpectNear(frame.FromCustomFrame(custom, CoordinateFrame::Center, CoordinateFrame::Voxels), glm::vec3(0.0f));
}

TEST(CoordinateFrame, ScalesTheShiftByVoxelSizeInPhysicalUnits) {
  const auto frame = MakeFrame(CoordinateFrame::BottomLeft, CoordinateFrame::PhysicalUnits,
                               glm::vec3(0.5f, 0.5f, 2.0f), glm::vec3(100.0f, 50.0f, 20.0f));
  // The shift is made in voxels and then scaled: (50, 25, 10) times (0.5, 0.5, 2) gives (25, 12.5,
  // 20).
  ExpectNear(frame.ToCustomFrame(glm::vec3(0.0f), CoordinateFrame::Center, CoordinateFrame::Voxels),
             glm::vec3(25.0f, 12.5f, 20.0f));
}

// One conversion: the frame's own setting, the setting the point is given in, and the point before
// and after ToCustomFrame.
struct PointCase {
  CoordinateFrame::Origin frameOrigin;
  CoordinateFrame::Units frameUnits;
  CoordinateFrame::Origin pointOrigin;
  CoordinateFrame::Units pointUnits;
  glm::vec3 point;
  glm::vec3 expected;
};

// Voxel size (0.5, 2, 4), size (10, 20, 40): h = (5, 10, 20).
TEST(CoordinateFrame, ConvertsEveryOriginAndUnitPair) {
  using CF = CoordinateFrame;
  const glm::vec3 s(0.5f, 2.0f, 4.0f);
  const glm::vec3 p(1.0f, 2.0f, 4.0f);
  // The order of shift and scale matters. For a centred voxel point in a bottom-left physical
  // frame, (1, 2, 4) + (5, 10, 20) = (6, 12, 24), then times the voxel size gives (3, 24, 96).
  const PointCase cases[] = {
      // Same origin and units: unchanged.
      {CF::Center, CF::Voxels, CF::Center, CF::Voxels, p, p},
      {CF::BottomLeft, CF::PhysicalUnits, CF::BottomLeft, CF::PhysicalUnits, p, p},
      // Voxels -> physical.
      {CF::Center, CF::PhysicalUnits, CF::Center, CF::Voxels, p, p * s},
      {CF::BottomLeft, CF::PhysicalUnits, CF::Center, CF::Voxels, p, (p + glm::vec3(5, 10, 20)) * s},
      {CF::Center, CF::PhysicalUnits, CF::BottomLeft, CF::Voxels, p, (p - glm::vec3(5, 10, 20)) * s},
      // Physical -> voxels.
      {CF::Center, CF::Voxels, CF::Center, CF::PhysicalUnits, p, p / s},
      {CF::BottomLeft, CF::Voxels, CF::Center, CF::PhysicalUnits, p, glm::vec3(5, 10, 20) + p / s},
      {CF::Center, CF::Voxels, CF::BottomLeft, CF::PhysicalUnits, p, p / s - glm::vec3(5, 10, 20)},
      // Same units, other origin.
      {CF::BottomLeft, CF::Voxels, CF::Center, CF::Voxels, p, p + glm::vec3(5, 10, 20)},
      {CF::Center, CF::Voxels, CF::BottomLeft, CF::Voxels, p, p - glm::vec3(5, 10, 20)},
      {CF::BottomLeft, CF::PhysicalUnits, CF::Center, CF::PhysicalUnits, p, p + glm::vec3(5, 10, 20) * s},
      {CF::Center, CF::PhysicalUnits, CF::BottomLeft, CF::PhysicalUnits, p, p - glm::vec3(5, 10, 20) * s},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frameOrigin << "/" << c.frameUnits << ", point "
                                    << c.pointOrigin << "/" << c.pointUnits);
    const auto frame = MakeFrame(c.frameOrigin, c.frameUnits, s, glm::vec3(10.0f, 20.0f, 40.0f));
    const glm::vec3 custom = frame.ToCustomFrame(c.point, c.pointOrigin, c.pointUnits);
    ExpectNear(custom, c.expected);
    // FromCustomFrame is the way back.
    ExpectNear(frame.FromCustomFrame(custom, c.pointOrigin, c.pointUnits), c.point);
  }
}

TEST(CoordinateFrame, ConvertsLengthsWithTheMeanVoxelSize) {
  // A length has no direction, so one factor must serve for all axes: the mean of 1, 2 and 3 is 2,
  // and 6 voxels become 12 physical units.
  const CoordinateFrame physical(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(8.0f));
  EXPECT_NEAR(physical.ToCustomFrame(6.0f, CoordinateFrame::Voxels), 12.0f, 1e-5f);
  EXPECT_NEAR(physical.FromCustomFrame(12.0f, CoordinateFrame::Voxels), 6.0f, 1e-5f);
  EXPECT_FLOAT_EQ(physical.ToCustomFrame(6.0f, CoordinateFrame::PhysicalUnits), 6.0f);

  auto voxels = physical;
  voxels.SetUnits(CoordinateFrame::Voxels);
  EXPECT_NEAR(voxels.ToCustomFrame(12.0f, CoordinateFrame::PhysicalUnits), 6.0f, 1e-5f);
  EXPECT_NEAR(voxels.FromCustomFrame(6.0f, CoordinateFrame::PhysicalUnits), 12.0f, 1e-5f);
  EXPECT_FLOAT_EQ(voxels.FromCustomFrame(6.0f, CoordinateFrame::Voxels), 6.0f);
}

}  // namespace
