// The renderer's full-screen grid without GL: index layout and count,
// borders, the foveated magnification and the refused sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "foundation/voxels/render/densevoxelrenderer.h"

namespace {

using Grid = DenseVoxelRenderer;

TEST(DenseVoxelGrid, HundredByHundredHas58806IndicesInCellOrder) {
  const auto indices = Grid::BuildGridIndices(100, 100);
  // 99 by 99 cells, two triangles per cell and three indices per triangle give 9801 * 6 = 58806.
  ASSERT_EQ(indices.size(), 58806u);
  // Cell (row 0, column 0), then cell (0, 1); the last cell ends the list.
  const std::uint16_t first[] = {0, 1, 100, 1, 101, 100, 1, 2, 101, 2, 102, 101};
  EXPECT_TRUE(std::equal(std::begin(first), std::end(first), indices.begin()));
  // A vertex index is row * columns + column, so the last cell starts at 98 * 100 + 98 = 9898 and
  // its opposite corner is 99 * 100 + 99 = 9999.
  const std::uint16_t last[] = {9898, 9899, 9998, 9899, 9999, 9998};
  EXPECT_TRUE(std::equal(std::begin(last), std::end(last), indices.end() - 6));
  EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 9999);
}

TEST(DenseVoxelGrid, PlainGridIsTheCoordinatesWithBordersExactlyOnTheEdges) {
  // The two counts differ, so a mix-up of rows and columns gives wrong coordinates instead of
  // passing by symmetry.
  const int columns = 100;
  const int rows = 37;
  const auto vertices = Grid::BuildDistortionGrid(columns, rows, 1.0f);
  ASSERT_EQ(vertices.size(), static_cast<std::size_t>(columns * rows));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const auto& v = vertices[static_cast<std::size_t>(r * columns + c)];
      EXPECT_NEAR(v.coordinate.x, 2.0f * c / (columns - 1) - 1.0f, 1e-6f);
      EXPECT_NEAR(v.coordinate.y, 2.0f * r / (rows - 1) - 1.0f, 1e-6f);
      // The edges are compared exactly while inner vertices get a tolerance: a border that is off
      // by one rounding step would leave a gap at the screen edge.
      if (c == 0) EXPECT_EQ(v.position.x, -1.0f);
      if (c == columns - 1) EXPECT_EQ(v.position.x, 1.0f);
      if (r == 0) EXPECT_EQ(v.position.y, -1.0f);
      if (r == rows - 1) EXPECT_EQ(v.position.y, 1.0f);
      if (c > 0 && c < columns - 1) EXPECT_NEAR(v.position.x, v.coordinate.x, 1e-6f);
      if (r > 0 && r < rows - 1) EXPECT_NEAR(v.position.y, v.coordinate.y, 1e-6f);
    }
  }
}

TEST(DenseVoxelGrid, FoveatedGridMagnifiesTheCentreAndKeepsTheUnitCircle) {
  const int n = 101;
  const auto vertices = Grid::BuildDistortionGrid(n, n, 4.0f);
  const auto at = [&](int r, int c) { return vertices[static_cast<std::size_t>(r * n + c)]; };
  EXPECT_NEAR(at(50, 50).position.x, 0.0f, 1e-6f);
  // Next to the centre the position is four times the coordinate.
  EXPECT_NEAR(at(50, 51).position.x / at(50, 51).coordinate.x, 1.0f / (0.75f * 0.02f + 0.25f) * 1.0f, 1e-4f);
  // The coordinate here is 2 * 51 / 100 - 1 = 0.02, so the magnification is 1 / (0.015 + 0.25),
  // about 3.77. The full factor of 4 is reached only in the limit at the centre, hence the bound
  // of 3.5.
  EXPECT_GT(at(50, 51).position.x, 3.5f * at(50, 51).coordinate.x);
  // (row 50, column 100) lies on the unit circle at x = 1; the border ring
  // is pushed out by two cells.
  EXPECT_NEAR(at(50, 99).position.x, at(50, 99).coordinate.x * (1.0f / (0.005f + 0.98f)), 1e-5f);
  // For n = 101 the expected position is 1 + 2 / 100 = 1.02, just outside the visible range.
  EXPECT_NEAR(at(50, 100).position.x, 1.0f + 2.0f / (n - 1), 1e-6f);
  EXPECT_NEAR(at(50, 0).position.x, -1.0f - 2.0f / (n - 1), 1e-6f);
}

TEST(DenseVoxelGrid, SizesThatSixteenBitIndicesCannotDrawAreRefused) {
  struct Case {
    int columns;
    int rows;
    bool accepted;
  };
  // 256 x 256 and 2 x 32768 both have 65536 vertices, whose highest index 65535 still fits 16
  // bits. 257 x 256 has 65792 and 32767 x 3 has 98301, which do not. A single row or column has no
  // cell to draw.
  const Case cases[] = {{2, 2, true},      {1, 100, false},    {100, 1, false}, {0, 0, false}, {-5, 10, false},
                        {256, 256, true},  {257, 256, false},  {2, 32768, true}, {32767, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    EXPECT_EQ(Grid::IsGridSizeAccepted(c.columns, c.rows), c.accepted);
    EXPECT_EQ(Grid::BuildDistortionGrid(c.columns, c.rows, 1.0f).empty(), !c.accepted);
    const auto indices = Grid::BuildGridIndices(c.columns, c.rows);
    EXPECT_EQ(indices.empty(), !c.accepted);
    // The guard is needed because max_element on an empty list returns end(), which must not be
    // dereferenced.
    if (c.accepted) {
      EXPECT_EQ(indices.size(), static_cast<std::size_t>((c.columns - 1) * (c.rows - 1) * 6));
      EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), c.columns * c.rows - 1);
    }
  }
}

}  // namespace
