// Bricks whose upload the GPU refused are never drawn: the picture shows
// none of the samples their textures held before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "octreecasterfixture.h"

namespace {

using OctreeCasterTesting::OctreeCasterTest;

TEST_F(OctreeCasterTest, BricksWhoseUploadWasRefusedDrawNothing) {
  Open(1);
  Prepare(Case{});
  Look(glm::vec3(0.4f, 0.3f, 3.0f));
  Settle();
  const std::vector<std::uint8_t> before = Render(1.0f);
  ASSERT_GT(*std::max_element(before.begin(), before.end()), 30) << "the scene draws nothing to begin with";

  // Every drawn brick receives a raster of a type no texture format holds.
  OctreeDriverTestAccess access(*m_driver);
  const std::vector<DrawItem> items = m_driver->GetDrawList();
  ASSERT_FALSE(items.empty());
  TestSupport::LogCapture log;
  for (const DrawItem& item : items) {
    Raster refused = Raster::ConstructEmpty(Raster::R16, glm::ivec3(32));
    refused.SetDataType(static_cast<Raster::DataType>(40));
    access.Brick(item.node).Upload(refused);
  }
  EXPECT_EQ(log.Count("raster type 40 "), items.size()) << log.Text();
  const std::vector<std::uint8_t> after = Render(1.0f);
  for (std::size_t i = 0; i < after.size(); i += 4)
    ASSERT_TRUE(after[i] == 0 && after[i + 1] == 0 && after[i + 2] == 0) << "pixel " << i / 4 << " is drawn";
}

}  // namespace
