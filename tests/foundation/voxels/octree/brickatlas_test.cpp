// The bricks' atlas on a real context: every placed brick's samples read back
// at its slot as they were uploaded, slots reused least recently drawn first
// and copied only when stale, never more than the budget, and an atlas the
// driver refuses (or a budget short of one slot) taking what it can, told
// once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <GL/glew.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/brickatlas.h"
#include "foundation/voxels/octree/bricktexture.h"
#include "foundation/voxels/raster/raster.h"
#include "support/glcontext.h"
#include "support/logcapture.h"

namespace {

constexpr std::uint64_t k_slotBytes = 8 * 8 * 8 * 2;  // one R16 slot of 8^3

// A brick of 16-bit samples drawn from `seed`, uploaded, and its samples.
struct Brick {
  BrickTexture texture;
  std::vector<std::uint16_t> samples;
  glm::ivec3 size{0};
};

Brick MakeBrick(glm::ivec3 size, unsigned seed) {
  Brick brick;
  brick.size = size;
  // Rows of 16-bit samples of an even width need no padding to 4 bytes.
  const std::size_t count = static_cast<std::size_t>(size.x) * size.y * size.z;
  brick.samples.resize(count);
  std::mt19937 random(seed);
  for (std::uint16_t& s : brick.samples) s = static_cast<std::uint16_t>(random() & 0xFFFF);
  std::shared_ptr<std::uint8_t> bytes(new std::uint8_t[count * 2], std::default_delete<std::uint8_t[]>());
  std::memcpy(bytes.get(), brick.samples.data(), count * 2);
  brick.texture.CreatePlaceholder();
  brick.texture.Upload(Raster::ConstructFromData(Raster::R16, size, bytes));
  return brick;
}

// The atlas's texels, x fastest.
std::vector<std::uint16_t> ReadAtlas(const BrickAtlas& atlas, glm::ivec3 size) {
  std::vector<std::uint16_t> texels(static_cast<std::size_t>(size.x) * size.y * size.z);
  glBindTexture(GL_TEXTURE_3D, atlas.GetTextureID());
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glGetTexImage(GL_TEXTURE_3D, 0, GL_RED, GL_UNSIGNED_SHORT, texels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_3D, 0);
  return texels;
}

// How many of the brick's samples differ from the atlas at the slot.
int Mismatches(const std::vector<std::uint16_t>& texels, const BrickAtlas::Placement& at, const Brick& brick) {
  int wrong = 0;
  for (int z = 0; z < brick.size.z; ++z)
    for (int y = 0; y < brick.size.y; ++y)
      for (int x = 0; x < brick.size.x; ++x) {
        const glm::ivec3 p = at.origin + glm::ivec3(x, y, z);
        const std::size_t i = (static_cast<std::size_t>(p.z) * at.atlasSize.y + p.y) * at.atlasSize.x + p.x;
        const std::size_t j = (static_cast<std::size_t>(z) * brick.size.y + y) * brick.size.x + x;
        wrong += texels[i] != brick.samples[j] ? 1 : 0;
      }
  return wrong;
}

class BrickAtlasTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    ConfigManager::m_variables.SetBool("interpolateVoxels", true);
  }
  void TearDown() override {
    BrickAtlas::SetRefusalAboveForTesting(0);
    BrickAtlas::SetTableRefusalForTesting(false);
    TestSupport::GlTest::TearDown();
  }

  static bool Reserve(BrickAtlas& atlas, const Brick& like, int wanted, std::uint64_t budget) {
    return atlas.Reserve(like.texture.GetInternalFormat(), like.texture.GetSwizzle(), glm::ivec3(8), wanted, budget,
                         true);
  }
};

TEST_F(BrickAtlasTest, PlacedBricksHoldTheirSamplesAtTheirSlots) {
  std::vector<Brick> bricks;
  for (unsigned i = 0; i < 5; ++i) bricks.push_back(MakeBrick(glm::ivec3(8), 11 + i));
  // Smaller than the slot: it fills the slot's first corner.
  bricks.push_back(MakeBrick(glm::ivec3(6, 8, 4), 99));
  BrickAtlas atlas;
  ASSERT_TRUE(Reserve(atlas, bricks[0], 6, 64 * k_slotBytes));
  ASSERT_GE(atlas.GetSlotCount(), 6);
  std::vector<int> slots;
  for (std::size_t i = 0; i < bricks.size(); ++i) slots.push_back(atlas.Place(static_cast<int>(i), bricks[i].texture));
  const BrickAtlas::Placement any = atlas.PlacementOf(0);
  const std::vector<std::uint16_t> texels = ReadAtlas(atlas, any.atlasSize);
  for (std::size_t i = 0; i < bricks.size(); ++i) {
    SCOPED_TRACE("brick " + std::to_string(i));
    ASSERT_GE(slots[i], 0);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(slots[i], slots[j]) << "two bricks share a slot";
    EXPECT_EQ(Mismatches(texels, atlas.PlacementOf(slots[i]), bricks[i]), 0);
  }
  EXPECT_EQ(atlas.GetCopyCount(), bricks.size());
}

TEST_F(BrickAtlasTest, SlotsGoLeastRecentlyDrawnFirstAndAreCopiedOnlyWhenStale) {
  Brick a = MakeBrick(glm::ivec3(8), 1);
  Brick b = MakeBrick(glm::ivec3(8), 2);
  Brick c = MakeBrick(glm::ivec3(8), 3);
  BrickAtlas atlas;
  ASSERT_TRUE(Reserve(atlas, a, 2, 2 * k_slotBytes));
  ASSERT_EQ(atlas.GetSlotCount(), 2);
  const int slotA = atlas.Place(0, a.texture);
  const int slotB = atlas.Place(1, b.texture);
  ASSERT_GE(slotA, 0);
  ASSERT_GE(slotB, 0);
  // Both slots are drawn in this batch: the third brick must wait.
  EXPECT_EQ(atlas.Place(2, c.texture), -1);
  atlas.Release();
  // Current copies are not copied again.
  EXPECT_EQ(atlas.Place(1, b.texture), slotB);
  EXPECT_EQ(atlas.GetCopyCount(), 2u);
  atlas.Release();
  // a was drawn longest ago: c takes its slot.
  EXPECT_EQ(atlas.Place(2, c.texture), slotA);
  EXPECT_EQ(atlas.GetCopyCount(), 3u);
  atlas.Release();
  // b uploaded anew is copied again, into its own slot.
  Brick b2 = MakeBrick(glm::ivec3(8), 22);
  b.texture = b2.texture;
  EXPECT_EQ(atlas.Place(1, b.texture), slotB);
  EXPECT_EQ(atlas.GetCopyCount(), 4u);
  const std::vector<std::uint16_t> texels = ReadAtlas(atlas, atlas.PlacementOf(0).atlasSize);
  EXPECT_EQ(Mismatches(texels, atlas.PlacementOf(slotB), b2), 0);
  EXPECT_EQ(Mismatches(texels, atlas.PlacementOf(slotA), c), 0);
  // a comes back: a copy again, into the slot drawn longest ago (c's).
  atlas.Release();
  EXPECT_EQ(atlas.Place(0, a.texture), slotA);
  EXPECT_EQ(atlas.GetCopyCount(), 5u);
}

TEST_F(BrickAtlasTest, TheAtlasNeverHoldsMoreThanTheBudget) {
  Brick a = MakeBrick(glm::ivec3(8), 1);
  BrickAtlas atlas;
  for (const std::uint64_t budgetSlots : {5u, 12u, 100u}) {
    SCOPED_TRACE(std::to_string(budgetSlots) + " slots of budget");
    ASSERT_TRUE(Reserve(atlas, a, 1000, budgetSlots * k_slotBytes));
    EXPECT_GE(atlas.GetSlotCount(), 1);
    EXPECT_LE(static_cast<std::uint64_t>(atlas.GetSlotCount()), budgetSlots);
    EXPECT_LE(atlas.GetBytes(), budgetSlots * k_slotBytes);
  }
  EXPECT_LE(atlas.GetPeakBytes(), 100 * k_slotBytes);
  // Fewer bricks than the budget holds take no more than they need, and
  // grow as more are drawn.
  BrickAtlas small;
  ASSERT_TRUE(Reserve(small, a, 3, 100 * k_slotBytes));
  EXPECT_GE(small.GetSlotCount(), 3);
  EXPECT_LT(small.GetSlotCount(), 100);
  ASSERT_TRUE(Reserve(small, a, 40, 100 * k_slotBytes));
  EXPECT_GE(small.GetSlotCount(), 40);
  EXPECT_LE(small.GetSlotCount(), 100);
}

// What the atlas takes when it cannot have what it wants, and the one line
// that says so.
TEST_F(BrickAtlasTest, AnAtlasTheDriverRefusesTakesTheLargestItAcceptsToldOnce) {
  struct Row {
    const char* name;
    std::uint64_t budget;
    std::uint64_t refusedAbove;  // 0: the driver takes any size
    bool reserved;
    int mostSlots;
    const char* told;  // nullptr: nothing told
  };
  const Row rows[] = {
      {"enough", 64 * k_slotBytes, 0, true, 64, nullptr},
      {"budget short of one slot", k_slotBytes - 1, 0, true, 1, "holds less than one atlas slot of 8 x 8 x 8 texels"},
      {"refused above 5 slots", 64 * k_slotBytes, 5 * k_slotBytes, true, 5, "The driver refused the bricks' atlas of"},
      {"refused at any size", 64 * k_slotBytes, 1, false, 0, "even at one slot of 8 x 8 x 8 texels"},
  };
  const Brick like = MakeBrick(glm::ivec3(8), 5);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BrickAtlas::SetRefusalAboveForTesting(row.refusedAbove);
    TestSupport::LogCapture log;
    BrickAtlas atlas;
    for (int attempt = 0; attempt < 3; ++attempt) {
      EXPECT_EQ(Reserve(atlas, like, 20, row.budget), row.reserved);
    }
    if (row.reserved) {
      EXPECT_GE(atlas.GetSlotCount(), 1);
      EXPECT_LE(atlas.GetSlotCount(), row.mostSlots);
      if (row.refusedAbove != 0) EXPECT_LE(atlas.GetBytes(), row.refusedAbove);
      // What it holds works: a brick placed reads back.
      const int slot = atlas.Place(0, like.texture);
      ASSERT_GE(slot, 0);
      EXPECT_EQ(Mismatches(ReadAtlas(atlas, atlas.PlacementOf(slot).atlasSize), atlas.PlacementOf(slot), like), 0);
    } else {
      EXPECT_EQ(atlas.GetSlotCount(), 0);
      EXPECT_EQ(atlas.Place(0, like.texture), -1);
    }
    if (row.told == nullptr) {
      EXPECT_EQ(log.Count("atlas"), 0u) << log.Text();
    } else {
      EXPECT_EQ(log.Count(row.told), 1u) << log.Text();
      EXPECT_EQ(log.Count("W: "), 1u) << "told more than once: " << log.Text();
    }
  }
}

// Integer samples cannot be read by the pass's float sampler: no atlas.
TEST_F(BrickAtlasTest, IntegerFormatsAreNotTaken) {
  BrickAtlas atlas;
  const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ZERO};
  for (const GLint format : {GL_R32UI, GL_RGB32UI, GL_RGBA32UI}) {
    EXPECT_FALSE(atlas.Reserve(format, swizzle, glm::ivec3(8), 4, 64 * k_slotBytes, false));
  }
  EXPECT_EQ(atlas.GetTextureID(), 0u);
}

// The walk's table, read back as the programs' integer sampler sees it:
// each cell as written, at x fastest, of odd sizes too (rows of 16-bit cells
// not on 4 bytes), written anew over the same size, and its bytes counted
// in the peak with the atlas's.
TEST_F(BrickAtlasTest, TheWalkTableHoldsItsCellsAsWritten) {
  BrickAtlas atlas;
  const Brick brick = MakeBrick(glm::ivec3(8), 5);
  ASSERT_TRUE(Reserve(atlas, brick, 4, 64 * k_slotBytes));
  const std::uint64_t atlasBytes = atlas.GetBytes();
  for (const glm::ivec3 cells : {glm::ivec3(3, 5, 2), glm::ivec3(3, 5, 2), glm::ivec3(4, 4, 4), glm::ivec3(1, 1, 1)}) {
    SCOPED_TRACE(std::to_string(cells.x) + " x " + std::to_string(cells.y) + " x " + std::to_string(cells.z));
    const std::size_t count = static_cast<std::size_t>(cells.x) * cells.y * cells.z;
    std::vector<std::uint16_t> entries(count);
    std::mt19937 random(static_cast<unsigned>(count) + atlas.GetTableID());
    for (std::uint16_t& e : entries) e = static_cast<std::uint16_t>(random() & 0xFFFF);
    ASSERT_TRUE(atlas.SetTable(cells, entries));
    ASSERT_NE(atlas.GetTableID(), 0u);
    std::vector<std::uint16_t> read(count, 0);
    glBindTexture(GL_TEXTURE_3D, atlas.GetTableID());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, read.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_3D, 0);
    EXPECT_EQ(format, GL_R16UI);
    EXPECT_EQ(read, entries);
    EXPECT_EQ(atlas.GetTableBytes(), count * 2);
  }
  EXPECT_EQ(atlas.GetPeakBytes(), atlasBytes + 4 * 4 * 4 * 2);
  // A table must hold one entry per cell.
  EXPECT_FALSE(atlas.SetTable(glm::ivec3(2, 2, 2), std::vector<std::uint16_t>(7)));
  EXPECT_FALSE(atlas.SetTable(glm::ivec3(0, 2, 2), {}));
}

// A table the driver refuses is told once for its size and not asked for
// again; another size is.
TEST_F(BrickAtlasTest, AWalkTableTheDriverRefusesIsToldOnce) {
  BrickAtlas atlas;
  BrickAtlas::SetTableRefusalForTesting(true);
  TestSupport::LogCapture log;
  const std::vector<std::uint16_t> entries(8, 1);
  EXPECT_FALSE(atlas.SetTable(glm::ivec3(2), entries));
  EXPECT_FALSE(atlas.SetTable(glm::ivec3(2), entries));
  EXPECT_EQ(log.Count("The driver refused the bricks' walk table of 2 x 2 x 2 cells"), 1u) << log.Text();
  EXPECT_EQ(atlas.GetTableID(), 0u);
  EXPECT_EQ(atlas.GetTableBytes(), 0u);
  BrickAtlas::SetTableRefusalForTesting(false);
  // Refused once, that size is not asked for again; another size is.
  EXPECT_FALSE(atlas.SetTable(glm::ivec3(2), entries));
  EXPECT_TRUE(atlas.SetTable(glm::ivec3(1, 2, 4), entries));
  EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
}

}  // namespace

// An atlas of the shape the walk's table has holds each brick at the slot
// of its cell (slot i at i % x, i / x % y, i / (x y)); a slot another brick
// of the batch holds is refused; a brick moved to another slot leaves its
// old one free; and a shape the budget cannot hold falls back to the
// budget's slots.
TEST_F(BrickAtlasTest, AShapedAtlasHoldsEachBrickAtTheSlotOfItsCell) {
  std::vector<Brick> bricks;
  for (unsigned i = 0; i < 6; ++i) bricks.push_back(MakeBrick(glm::ivec3(8), 40 + i));
  const std::int32_t format = bricks[0].texture.GetInternalFormat();
  BrickAtlas atlas;
  const glm::ivec3 shape(2, 1, 3);
  ASSERT_TRUE(atlas.Reserve(format, bricks[0].texture.GetSwizzle(), glm::ivec3(8), 6, 64 * k_slotBytes, false, shape));
  EXPECT_EQ(atlas.GetGrid(), shape);
  ASSERT_EQ(atlas.GetSlotCount(), 6);
  EXPECT_EQ(atlas.PlacementOf(0).atlasSize, glm::ivec3(16, 8, 24));
  // Backwards, so that no slot is the one a least recently drawn choice gives.
  for (int i = 5; i >= 0; --i) EXPECT_EQ(atlas.PlaceAt(i, bricks[static_cast<std::size_t>(i)].texture, 5 - i), 5 - i);
  EXPECT_EQ(atlas.PlaceAt(0, bricks[0].texture, 4), -1) << "slot 4 went to brick 1 in this batch";
  std::vector<std::uint16_t> texels = ReadAtlas(atlas, glm::ivec3(16, 8, 24));
  for (int i = 0; i < 6; ++i) {
    const BrickAtlas::Placement at = atlas.PlacementOf(5 - i);
    EXPECT_EQ(at.origin, glm::ivec3((5 - i) % 2, 0, (5 - i) / 2) * 8) << "brick " << i;
    EXPECT_EQ(Mismatches(texels, at, bricks[static_cast<std::size_t>(i)]), 0) << "brick " << i;
  }
  EXPECT_EQ(atlas.GetCopyCount(), 6u);
  // The next pass: brick 0 swaps places with brick 1; the others stay, uncopied.
  atlas.Release();
  EXPECT_EQ(atlas.PlaceAt(2, bricks[2].texture, 3), 3);
  EXPECT_EQ(atlas.GetCopyCount(), 6u);
  EXPECT_EQ(atlas.PlaceAt(0, bricks[0].texture, 4), 4);
  EXPECT_EQ(atlas.PlaceAt(1, bricks[1].texture, 5), 5);
  EXPECT_EQ(atlas.GetCopyCount(), 8u);
  texels = ReadAtlas(atlas, glm::ivec3(16, 8, 24));
  EXPECT_EQ(Mismatches(texels, atlas.PlacementOf(4), bricks[0]), 0);
  EXPECT_EQ(Mismatches(texels, atlas.PlacementOf(5), bricks[1]), 0);
  EXPECT_EQ(Mismatches(texels, atlas.PlacementOf(3), bricks[2]), 0);
  // Brick 1 is at slot 5 only: placed again anywhere it is copied.
  atlas.Release();
  EXPECT_EQ(atlas.Place(1, bricks[1].texture), 5);
  EXPECT_EQ(atlas.GetCopyCount(), 8u);

  BrickAtlas small;
  ASSERT_TRUE(small.Reserve(format, bricks[0].texture.GetSwizzle(), glm::ivec3(8), 6, 5 * k_slotBytes, false, shape));
  EXPECT_NE(small.GetGrid(), shape);
  EXPECT_LE(small.GetSlotCount(), 5);
  EXPECT_LE(small.GetBytes(), 5 * k_slotBytes);
}
