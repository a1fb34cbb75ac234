// The volume pass's bricks composed by the target's blending against the
// road whose bricks read the target (mask editing's, here forced): the
// same pictures of the leaves project within one level on 99.9 % of the
// pixels, the numpy caster of docs/raymodel.md agreeing with the blended
// pictures, and the reading road left to draw what blending cannot take.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/voxels/octree/brickatlas.h"
#include "octreecasterfixture.h"
#include "support/densevoxelrendererprobe.h"
#include "support/logcapture.h"

namespace {

using OctreeCasterTesting::OctreeCasterTest;

// The largest difference of a channel between two pictures, and how many
// pixels differ by more than `bound` levels.
struct Difference {
  int largest = 0;
  std::size_t beyond = 0;
  std::size_t where = 0;  // the pixel of the largest difference
};

Difference Compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int bound) {
  Difference d;
  for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    int pixel = 0;
    for (std::size_t j = i; j < i + 4; ++j) pixel = std::max(pixel, std::abs(int(a[j]) - int(b[j])));
    if (pixel > d.largest) {
      d.largest = pixel;
      d.where = i / 4;
    }
    d.beyond += pixel > bound ? 1 : 0;
  }
  return d;
}

bool Lit(const std::vector<std::uint8_t>& picture) {
  std::size_t lit = 0;
  for (std::size_t i = 0; i < picture.size(); i += 4) lit += picture[i + 3] > 8 ? 1 : 0;
  return lit * 20 > picture.size() / 4;
}

class BlendedBricksTest : public OctreeCasterTest {
 protected:
  void SetUp() override {
    OctreeCasterTest::SetUp();
    m_savedFade = ConfigManager::GetBoolVariable("distanceFade");
    m_savedWalked = ConfigManager::GetBoolVariable("volumeBricksWalked");
    ConfigManager::SetBoolVariable("distanceFade", false);
    // The bricks as instances unless a case walks them.
    ConfigManager::SetBoolVariable("volumeBricksWalked", false);
  }
  void TearDown() override {
    ConfigManager::SetBoolVariable("distanceFade", m_savedFade);
    ConfigManager::SetBoolVariable("volumeBricksWalked", m_savedWalked);
    BrickAtlas::SetTableRefusalForTesting(false);
    if (m_schemes != nullptr) {
      if (RenderSchemes::Render* render = m_schemes->GetRender(0))
        for (const char* option : {"EMISSION", "IMPROVED_EMISSION_MODEL", "ZMAP", "COLORRGB"})
          render->EnableOption(option, false, false);
      m_schemes->SetCurrentPalette(0);
    }
    OctreeCasterTest::TearDown();
  }

  // The fixture's driver draws the volume render's bricks one by one
  // reading the target (the reference road), or blended as by default.
  void ReadTarget(bool read) { OctreeDriverTestAccess(*m_driver).SetBricksReadTarget(read); }

  // One picture by each road; `blended` tells whether the blended road drew
  // the second.
  void RenderBoth(float depth, std::vector<std::uint8_t>& reading, std::vector<std::uint8_t>& blendedPicture,
                  bool& blended) {
    ReadTarget(true);
    const std::uint64_t before = m_renderer.GetBlendedBrickPassCount();
    reading = Render(depth);
    EXPECT_EQ(m_renderer.GetBlendedBrickPassCount(), before) << "the reading road still blended the bricks";
    ReadTarget(false);
    const std::uint64_t atlasBefore = m_driver->GetAtlasDrawCount();
    const std::uint64_t walksBefore = m_driver->GetWalkDrawCount();
    blendedPicture = Render(depth);
    blended = m_renderer.GetBlendedBrickPassCount() != before;
    m_atlasDrew = m_driver->GetAtlasDrawCount() != atlasBefore;
    m_walked = m_driver->GetWalkDrawCount() != walksBefore;
    ReadTarget(true);
  }

  // The blended road's picture with the bricks walked ("volumeBricksWalked")
  // or drawn as instances; whether they were walked in m_walked.
  std::vector<std::uint8_t> RenderBlended(float depth, bool walk) {
    ReadTarget(false);
    ConfigManager::SetBoolVariable("volumeBricksWalked", walk);
    const std::uint64_t walksBefore = m_driver->GetWalkDrawCount();
    std::vector<std::uint8_t> picture = Render(depth);
    m_walked = m_driver->GetWalkDrawCount() != walksBefore;
    ConfigManager::SetBoolVariable("volumeBricksWalked", false);
    ReadTarget(true);
    return picture;
  }

  // The walked picture against the reading road's `reading`: within `bound`
  // levels on 99.9 % of the pixels, the largest difference told.
  std::vector<std::uint8_t> ExpectWalkedPicture(float depth, const std::vector<std::uint8_t>& reading, int bound) {
    std::vector<std::uint8_t> walked = RenderBlended(depth, true);
    EXPECT_TRUE(m_walked) << "the bricks were not walked";
    const Difference d = Compare(reading, walked, bound);
    EXPECT_LE(d.beyond * 1000, reading.size() / 4)
        << "walked: " << d.beyond << " pixels differ by more than " << bound << " levels; the largest, " << d.largest
        << ", at (" << d.where % m_size << ", " << d.where / m_size << ")";
    std::printf("  walked: largest difference %d at (%zu, %zu), %zu pixels beyond %d\n", d.largest, d.where % m_size,
                d.where / m_size, d.beyond, bound);
    m_walkLargest = std::max(m_walkLargest, d.largest);
    return walked;
  }

  // What the blended road cannot take is drawn by the reading road alone,
  // the same picture with the switch on as off.
  void ExpectReadingRoadAlone() {
    std::vector<std::uint8_t> reading;
    std::vector<std::uint8_t> blended;
    bool took = true;
    RenderBoth(1.0f, reading, blended, took);
    EXPECT_FALSE(took);
    EXPECT_EQ(reading, blended);
  }

  // Both roads' pictures of the settled view agree within `bound` levels on
  // 99.9 % of the pixels; gives the blended one (and the reading road's in
  // `readingPicture`).
  std::vector<std::uint8_t> ExpectSamePicture(float depth, bool blendedExpected, int bound,
                                              std::vector<std::uint8_t>* readingPicture = nullptr) {
    std::vector<std::uint8_t> reading;
    std::vector<std::uint8_t> blendedPicture;
    bool blended = false;
    RenderBoth(depth, reading, blendedPicture, blended);
    EXPECT_EQ(blended, blendedExpected) << (blendedExpected ? "the blended road did not draw"
                                                            : "the blended road drew what it cannot take");
    // The blended bricks go through the atlas in instanced draws.
    EXPECT_EQ(m_atlasDrew, blendedExpected) << "the atlas's instanced draws did not draw the blended bricks";
    EXPECT_TRUE(Lit(reading)) << "the view shows too little of the volume to tell the roads apart";
    const Difference d = Compare(reading, blendedPicture, bound);
    EXPECT_LE(d.beyond * 1000, reading.size() / 4)
        << d.beyond << " pixels differ by more than " << bound << " levels; the largest, " << d.largest << ", at ("
        << d.where % m_size << ", " << d.where / m_size << ")";
    RecordProperty("largest_difference", d.largest);
    std::printf("  largest difference %d at (%zu, %zu), %zu pixels beyond %d\n", d.largest, d.where % m_size,
                d.where / m_size, d.beyond, bound);
    m_largest = std::max(m_largest, d.largest);
    if (readingPicture != nullptr) *readingPicture = std::move(reading);
    return blendedPicture;
  }

  // The palette cases' settled view from (1.3, 0.7, 2.6), head clipping
  // off, drawn by the reading road, which looks the palette up itself.
  std::vector<std::uint8_t> SettledReadingPicture() {
    Look(glm::vec3(1.3f, 0.7f, 2.6f));
    m_driver->SetFakeHeadPosition(glm::vec3(1.3f, 0.7f, 2.6f));
    m_driver->SetUseHeadClipping(false);
    Settle();
    ReadTarget(true);
    return Render(1.0f);
  }

  // `blended` (walked or as instances) within 1 level of `reading` on 99.9 %
  // of the pixels; gives the difference.
  Difference ExpectWithinOneLevel(const std::vector<std::uint8_t>& reading, const std::vector<std::uint8_t>& blended,
                                  bool walk) {
    const Difference d = Compare(reading, blended, 1);
    EXPECT_LE(d.beyond * 1000, reading.size() / 4)
        << (walk ? "walked: " : "instances: ") << d.beyond << " pixels differ by more than 1 level; the largest, "
        << d.largest << ", at (" << d.where % m_size << ", " << d.where / m_size << ")";
    return d;
  }

  bool m_savedFade = false;
  bool m_savedWalked = false;
  bool m_atlasDrew = false;
  bool m_walked = false;
  int m_largest = 0;
  int m_walkLargest = 0;
};

bool Ok(const std::string& verdict) { return verdict.rfind("ok", 0) == 0; }

// The pixels beyond the tolerance a reporting verdict tells ("ok, N pixels
// beyond ..."); a verdict that tells none counts as every pixel.
std::size_t BeyondOf(const std::string& verdict) {
  unsigned long beyond = 0;
  if (std::sscanf(verdict.c_str(), "ok, %lu pixels beyond", &beyond) != 1) return SIZE_MAX;
  return beyond;
}

struct Row {
  const char* name;
  const char* mode;
  float opacity;
  glm::vec3 eye;
  std::vector<const char*> options;
  int palette;
  // A cut plane (w != 0) and a scene surface nearer than the far plane.
  glm::vec4 plane;
  float depth;
  glm::vec2 threshold;
  // The caster models the case: its verdict on the blended picture counts.
  bool cast;
  // Levels the roads may differ by on 99.9 % of the pixels: one, but for
  // faint compositing, where the reading road's own rounding of the target
  // to 8 bits after every brick drifts two levels from the unrounded sum
  // that blending into a finer target keeps.
  int bound = 1;
  // Distance fade ("distanceFade") on.
  bool fade = false;
};

// Every row through both roads over the same settled view of the 64 leaves,
// the time series' second frame too.
TEST_F(BlendedBricksTest, BlendedBricksDrawTheReadingRoadsPictures) {
  const glm::vec3 oblique(1.3f, 0.7f, 2.6f);
  const glm::vec3 inside(0.3f, -0.25f, 0.45f);
  const glm::vec4 none(0.0f);
  const glm::vec2 all(0.0f, 1.0f);
  const Row rows[] = {
      {"mip", "mip", 1.0f, oblique, {}, 0, none, 1.0f, all, true},
      {"mip, eye inside", "mip", 1.0f, inside, {}, 0, none, 1.0f, all, true},
      {"mip, threshold", "mip", 1.0f, oblique, {}, 0, none, 1.0f, glm::vec2(0.55f, 1.0f), true},
      {"composite", "composite", 1.0f, oblique, {}, 0, none, 1.0f, all, true},
      // Faint: the rays stay translucent through all four bricks they cross.
      {"composite, faint", "composite", 0.05f, oblique, {}, 0, none, 1.0f, all, true, 2},
      {"composite, eye inside", "composite", 0.2f, inside, {}, 0, none, 1.0f, all, true},
      {"composite, scene surface", "composite", 0.2f, oblique, {}, 0, none, 0.9995f, all, false},
      {"composite, cut plane", "composite", 0.3f, oblique, {}, 0, glm::vec4(0.6f, 0.3f, 0.74f, 0.1f), 1.0f, all,
       true},
      {"mip, cut plane", "mip", 1.0f, oblique, {}, 0, glm::vec4(-0.2f, 1.0f, 0.1f, -0.15f), 1.0f, all, true},
      {"emission", "composite", 0.3f, oblique, {"EMISSION"}, 0, none, 1.0f, all, false},
      {"improved emission", "composite", 0.3f, oblique, {"EMISSION", "IMPROVED_EMISSION_MODEL"}, 0, none, 1.0f, all,
       false},
      {"mip, palette", "mip", 1.0f, oblique, {}, 1, none, 1.0f, all, false},
      {"composite, palette", "composite", 0.3f, oblique, {}, 1, none, 1.0f, all, false},
      {"mip, depth colours", "mip", 1.0f, oblique, {"ZMAP"}, 0, none, 1.0f, all, false},
      {"composite, depth colours", "composite", 0.3f, oblique, {"ZMAP"}, 0, none, 1.0f, all, false},
      {"mip, channels", "mip", 1.0f, oblique, {"COLORRGB"}, 0, none, 1.0f, all, false},
      {"composite, channels", "composite", 0.3f, oblique, {"COLORRGB"}, 0, none, 1.0f, all, false},
      {"mip, channels, cut plane", "mip", 1.0f, oblique, {"COLORRGB"}, 0, glm::vec4(-0.2f, 1.0f, 0.1f, -0.15f), 1.0f,
       all, false},
      {"mip, eye inside, channels", "mip", 1.0f, inside, {"COLORRGB"}, 0, none, 1.0f, all, false},
      {"mip, distance fade", "mip", 1.0f, oblique, {}, 0, none, 1.0f, all, false, 1, true},
      {"composite, distance fade", "composite", 0.3f, oblique, {}, 0, none, 1.0f, all, false, 1, true},
      {"mip, scene surface", "mip", 1.0f, oblique, {}, 0, none, 0.9995f, all, false},
      // A threshold whose upper end cuts the brightest leaves: the largest
      // raw sample is then not the brightest one.
      {"mip, threshold band", "mip", 1.0f, oblique, {}, 0, none, 1.0f, glm::vec2(0.3f, 0.7f), false},
  };
  ASSERT_GE(GetOldPalettes().size(), 2u) << "the archive holds one palette: the palette rows could not tell";
  Open(2);
  for (int frame = 0; frame < 2; ++frame) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", frame " + std::to_string(frame));
      std::printf("%s, frame %d:\n", row.name, frame);
      Case c;
      c.mode = row.mode;
      c.opacity = row.opacity;
      c.threshold = row.threshold;
      c.depth = row.depth;
      if (row.plane != none) c.planes = {row.plane};
      Prepare(c);
      for (const char* option : row.options) Option(option, true);
      m_schemes->SetCurrentPalette(row.palette);
      OctreeDriverTestAccess(*m_driver).SetCutPlanes(c.planes, static_cast<int>(c.planes.size()));
      m_driver->SetFrame(frame);
      Look(row.eye);
      m_driver->SetFakeHeadPosition(row.eye);
      m_driver->SetUseHeadClipping(false);
      ConfigManager::SetBoolVariable("distanceFade", row.fade);
      Settle();
      ASSERT_GT(m_driver->GetDrawList().size(), 1u) << "one brick: nothing for blending to compose";
      std::vector<std::uint8_t> reading;
      const std::vector<std::uint8_t> blended = ExpectSamePicture(row.depth, true, row.bound, &reading);
      // One ray per pixel walking the bricks draws the same picture.
      const std::vector<std::uint8_t> walked = ExpectWalkedPicture(row.depth, reading, row.bound);
      ConfigManager::SetBoolVariable("distanceFade", false);
      // The project's second frame holds other samples than the caster's.
      if (row.cast && frame == 0) {
        // Against the caster that composes the bricks as the blended road
        // does (rounded once).
        Case model = c;
        if (c.mode == "composite") model.extra = ",\"blended\":true";
        const std::string verdict = Cast(model, blended);
        EXPECT_TRUE(Ok(verdict)) << verdict;
        const std::string walkVerdict = Cast(model, walked);
        EXPECT_TRUE(Ok(walkVerdict)) << "walked: " << walkVerdict;
      }
      for (const char* option : row.options) Option(option, false);
    }
  }
  std::printf("largest difference of a channel between the roads: %d, walked %d\n", m_largest, m_walkLargest);
}

// What the blended road does not take is drawn by the reading road, with the
// switch on as off: the surface and slab renders (their bricks read the
// target) and mask editing (each brick's mask is painted between bricks).
TEST_F(BlendedBricksTest, WhatBlendingCannotTakeIsDrawnAsBefore) {
  Case c;
  Open(1);
  Prepare(c);
  Settle();
  for (const int renderID : {1, 2}) {
    SCOPED_TRACE("render " + std::to_string(renderID));
    m_schemes->ActivateRender(renderID);
    ASSERT_NE(m_schemes->GetCurrentRender(), nullptr);
    ASSERT_EQ(m_schemes->GetCurrentRender()->GetBlendedShader(false), nullptr);
    ExpectReadingRoadAlone();
  }
}

TEST_F(BlendedBricksTest, MaskEditingIsDrawnAsBefore) {
  OpenWithMask();
  for (const char* mode : {"mip", "composite"}) {
    SCOPED_TRACE(mode);
    Case c = MaskCase(mode);
    Prepare(c);
    Settle();
    ExpectReadingRoadAlone();
    // Shown and hidden alike.
    m_renderer.SetShowMaskedVoxels(false);
    ExpectReadingRoadAlone();
  }
}

// A large picture of the leaves has many rays that graze a brick's face or
// edge: they must fall into the same bricks on the reading road and the
// instances, and into the caster's bricks when walked, or a pixel gains or
// loses a brick's whole segment (a bright dot or a missing one in maximum
// intensity).
TEST_F(BlendedBricksTest, GrazingRaysFallIntoTheSameBricks) {
  m_size = 384;
  Open(1);
  for (const char* mode : {"mip", "composite"}) {
    SCOPED_TRACE(mode);
    Case c;
    c.mode = mode;
    c.opacity = 0.01f;
    Prepare(c);
    Look(glm::vec3(1.3f, 0.7f, 2.6f));
    m_driver->SetFakeHeadPosition(glm::vec3(1.3f, 0.7f, 2.6f));
    Settle();
    std::vector<std::uint8_t> reading;
    std::vector<std::uint8_t> blended;
    bool took = false;
    RenderBoth(1.0f, reading, blended, took);
    ASSERT_TRUE(took && m_atlasDrew);
    EXPECT_TRUE(Lit(reading));
    // Maximum intensity takes the same samples: the half-float target's
    // rounding alone. Faint compositing adds the reading road's rounding
    // after every brick (the faint row of the table).
    const int bound = std::string(mode) == "mip" ? 1 : 3;
    const Difference d = Compare(reading, blended, bound);
    EXPECT_EQ(d.beyond, 0u) << d.beyond << " pixels differ by more than " << bound << " levels; the largest, "
                            << d.largest << ", at (" << d.where % m_size << ", " << d.where / m_size << ")";
    // Walked, every brick's segment is a piece of the volume's one ray, cast
    // from matrices inverted in double precision: a lattice point falls into
    // the brick whose box holds it on that ray, where a brick's own ray (its
    // clip space inverted on its own, in single precision) may stray into the
    // neighbour. The roads may part at grazing pixels; the numpy caster,
    // which casts the volume's ray in double precision, is the judge, and the
    // walk agrees with it on every pixel.
    const std::vector<std::uint8_t> walked = RenderBlended(1.0f, true);
    EXPECT_TRUE(m_walked);
    Case model = c;
    model.tolerance = bound;
    model.extra = ",\"report\":true";
    if (c.mode == "composite") model.extra += ",\"blended\":true";
    const std::string verdict = Cast(model, walked);
    EXPECT_TRUE(Ok(verdict)) << "walked: " << verdict;
    EXPECT_EQ(BeyondOf(verdict), 0u) << "walked: " << verdict;
  }
}

// Sampled nearest, the settled leaves (one size, every cell of the walk's
// table) sit in an atlas of the table's shape, each at its cell's slot, and
// the walk crosses them as one segment: the picture stays the caster's on
// every pixel at the grazing view (at 256^2, a smaller picture than above:
// a misplaced leaf would show at every pixel of it).
TEST_F(BlendedBricksTest, NearestLeavesFillingTheTableAreWalkedAsOneTexture) {
  const bool savedLinear = ConfigManager::GetBoolVariable("interpolateVoxels");
  ConfigManager::SetBoolVariable("interpolateVoxels", false);
  struct Restore {
    bool linear;
    ~Restore() { ConfigManager::SetBoolVariable("interpolateVoxels", linear); }
  } restore{savedLinear};
  m_size = 256;
  Open(1);
  for (const char* mode : {"mip", "composite"}) {
    SCOPED_TRACE(mode);
    Case c;
    c.mode = mode;
    c.opacity = 0.01f;
    Prepare(c);
    Look(glm::vec3(1.3f, 0.7f, 2.6f));
    m_driver->SetFakeHeadPosition(glm::vec3(1.3f, 0.7f, 2.6f));
    Settle();
    const std::vector<std::uint8_t> walked = RenderBlended(1.0f, true);
    ASSERT_TRUE(m_walked);
    EXPECT_TRUE(Lit(walked));
    const BrickAtlas& atlas = m_driver->GetBrickAtlas();
    EXPECT_EQ(atlas.GetGrid(), glm::ivec3(4)) << "the leaves were not laid out as their table";
    EXPECT_EQ(atlas.GetSlotCount(), 64);
    // Every cell of the walk's table names the one record of them all.
    std::vector<std::uint16_t> cells(64, 0);
    glBindTexture(GL_TEXTURE_3D, atlas.GetTableID());
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, cells.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_3D, 0);
    EXPECT_NE(cells[0], 0u);
    EXPECT_EQ(std::count(cells.begin(), cells.end(), cells[0]), 64) << "the walk crossed the leaves one by one";
    // The bounds of the test above; the caster is the judge, the reading
    // road's per-brick rays straying at the view's grazing pixels.
    const int bound = std::string(mode) == "mip" ? 1 : 3;
    Case model = c;
    model.tolerance = bound;
    model.extra = ",\"report\":true";
    if (c.mode == "composite") model.extra += ",\"blended\":true";
    const std::string verdict = Cast(model, walked);
    EXPECT_TRUE(Ok(verdict)) << "walked: " << verdict;
    EXPECT_EQ(BeyondOf(verdict), 0u) << "walked: " << verdict;
  }
}

// Bricks whose every sample the window or the threshold hides are not
// drawn, and the picture stays the reading road's.
TEST_F(BlendedBricksTest, BricksTheTransferFunctionHidesAreNotDrawn) {
  struct HiddenRow {
    const char* name;
    const char* mode;
    float opacity;
    glm::vec2 window;     // raw 16-bit values
    glm::vec2 threshold;  // of the windowed value
    bool someHidden;
  };
  // The leaves hold 10 to 73 (node + 1), the coarser bricks 1 to 9.
  const HiddenRow rows[] = {
      {"mip, all shown", "mip", 1.0f, glm::vec2(0.0f, 80.0f), glm::vec2(0.0f, 1.0f), false},
      {"mip, threshold", "mip", 1.0f, glm::vec2(0.0f, 80.0f), glm::vec2(0.55f, 1.0f), true},
      {"composite, threshold", "composite", 0.3f, glm::vec2(0.0f, 80.0f), glm::vec2(0.55f, 1.0f), true},
      {"composite, window start", "composite", 0.3f, glm::vec2(40.0f, 80.0f), glm::vec2(0.0f, 1.0f), true},
      // The last leaf's value is the window's start: windowed to 0, hidden.
      {"mip, window start at the largest", "mip", 1.0f, glm::vec2(73.0f, 120.0f), glm::vec2(0.0f, 1.0f), true},
  };
  Open(1);
  for (const HiddenRow& row : rows) {
    SCOPED_TRACE(row.name);
    Case c;
    c.mode = row.mode;
    c.opacity = row.opacity;
    c.threshold = row.threshold;
    Prepare(c);
    m_schemes->GetCurrentRender()->GetVec2Uniform("Window")->value = row.window / 65535.0f;
    Look(glm::vec3(1.3f, 0.7f, 2.6f));
    m_driver->SetFakeHeadPosition(glm::vec3(1.3f, 0.7f, 2.6f));
    Settle();
    ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
    const std::uint64_t before = m_driver->GetHiddenBrickCount();
    std::vector<std::uint8_t> reading;
    std::vector<std::uint8_t> blended;
    bool took = false;
    RenderBoth(1.0f, reading, blended, took);
    EXPECT_TRUE(took);
    EXPECT_EQ(m_driver->GetHiddenBrickCount() != before, row.someHidden);
    const Difference d = Compare(reading, blended, 1);
    EXPECT_LE(d.beyond * 1000, reading.size() / 4)
        << d.beyond << " pixels differ by more than one level; the largest, " << d.largest;
  }
}

// The atlas the driver refuses takes fewer slots and draws the bricks in
// batches, or, refused at any size, leaves them to the blended passes of one
// brick each: the same picture either way, and one line that says so.
TEST_F(BlendedBricksTest, AnAtlasTheDriverRefusesStillDrawsThePicture) {
  constexpr std::uint64_t k_slot = 32 * 32 * 32 * 2;
  struct RefusalRow {
    const char* name;
    std::uint64_t refusedAbove;
    bool atlas;
    bool batches;
    const char* told;
  };
  const RefusalRow rows[] = {
      {"refused above 5 slots", 5 * k_slot, true, true, "The driver refused the bricks' atlas of"},
      {"refused above 1 slot", k_slot, true, true, "The driver refused the bricks' atlas of"},
      {"refused at any size", 1, false, false, "even at one slot of 32 x 32 x 32 texels"},
  };
  Open(1);
  for (const char* mode : {"mip", "composite"}) {
    for (const RefusalRow& row : rows) {
      SCOPED_TRACE(std::string(mode) + ", " + row.name);
      // A driver of its own: no atlas defined yet.
      m_driver = std::make_unique<OctreeDriver>();
      m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
      m_driver->SetUseFakeHeadPosition(true);
      // Settled by the reading road, so that the atlas is first defined
      // under the refusal.
      ReadTarget(true);
      Case c;
      c.mode = mode;
      c.opacity = 0.3f;
      Prepare(c);
      Look(glm::vec3(1.3f, 0.7f, 2.6f));
      m_driver->SetFakeHeadPosition(glm::vec3(1.3f, 0.7f, 2.6f));
      Settle();
      ASSERT_EQ(m_driver->GetDrawList().size(), 64u);
      BrickAtlas::SetRefusalAboveForTesting(row.refusedAbove);
      TestSupport::LogCapture log;
      const std::uint64_t draws = m_driver->GetAtlasDrawCount();
      std::vector<std::uint8_t> reading;
      std::vector<std::uint8_t> blended;
      bool took = false;
      RenderBoth(1.0f, reading, blended, took);
      // Again: told once.
      RenderBoth(1.0f, reading, blended, took);
      BrickAtlas::SetRefusalAboveForTesting(0);
      EXPECT_TRUE(took);
      EXPECT_EQ(m_atlasDrew, row.atlas);
      const BrickAtlas& atlas = m_driver->GetBrickAtlas();
      if (row.atlas) EXPECT_LE(atlas.GetBytes(), row.refusedAbove);
      // Two pictures, each in more than one batch.
      if (row.batches) EXPECT_GT(m_driver->GetAtlasDrawCount() - draws, 2u);
      EXPECT_EQ(log.Count(row.told), 1u) << log.Text();
      EXPECT_TRUE(Lit(reading));
      const Difference d = Compare(reading, blended, 1);
      EXPECT_LE(d.beyond * 1000, reading.size() / 4)
          << d.beyond << " pixels differ by more than one level; the largest, " << d.largest;
    }
  }
}

// The walk's table refused by the driver: the bricks are drawn as instances
// instead, the same picture, and one line says so however often it is drawn.
TEST_F(BlendedBricksTest, AWalkTableTheDriverRefusesLeavesTheBricksToTheInstances) {
  Open(1);
  for (const char* mode : {"mip", "composite"}) {
    SCOPED_TRACE(mode);
    // A driver of its own: no table refused yet.
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
    m_driver->SetUseFakeHeadPosition(true);
    Case c;
    c.mode = mode;
    c.opacity = 0.3f;
    Prepare(c);
    Look(glm::vec3(1.3f, 0.7f, 2.6f));
    m_driver->SetFakeHeadPosition(glm::vec3(1.3f, 0.7f, 2.6f));
    Settle();
    const std::vector<std::uint8_t> instances = RenderBlended(1.0f, false);
    ASSERT_FALSE(m_walked);
    BrickAtlas::SetTableRefusalForTesting(true);
    TestSupport::LogCapture log;
    const std::uint64_t draws = m_driver->GetAtlasDrawCount();
    const std::vector<std::uint8_t> refused = RenderBlended(1.0f, true);
    EXPECT_FALSE(m_walked);
    EXPECT_GT(m_driver->GetAtlasDrawCount(), draws) << "the bricks were not drawn as instances";
    EXPECT_EQ(RenderBlended(1.0f, true), refused);
    EXPECT_EQ(log.Count("The driver refused the bricks' walk table of 4 x 4 x 4 cells"), 1u) << log.Text();
    EXPECT_EQ(refused, instances);
    EXPECT_EQ(m_driver->GetBrickAtlas().GetTableBytes(), 0u);
    BrickAtlas::SetTableRefusalForTesting(false);
    EXPECT_TRUE(Lit(instances));
  }
}

// Head clipping is the per-brick programs' own: where its sphere can reach
// a drawn brick the bricks are drawn as instances, as with the walk off;
// out of reach of all of them the walk draws.
TEST_F(BlendedBricksTest, HeadClippingWithinReachLeavesTheBricksToTheInstances) {
  Open(1);
  const glm::vec3 eye(1.3f, 0.7f, 2.6f);
  struct HeadRow {
    const char* name;
    glm::vec3 head;
    bool walked;
  };
  const HeadRow rows[] = {
      // Within the clipping radius (1) of the bricks at the near face.
      {"head near the volume", glm::vec3(1.3f, 0.7f, 1.6f), false},
      {"head at the eye", eye, true},
  };
  for (const char* mode : {"mip", "composite"}) {
    for (const HeadRow& row : rows) {
      SCOPED_TRACE(std::string(mode) + ", " + row.name);
      Case c;
      c.mode = mode;
      c.opacity = 0.3f;
      Prepare(c);
      Look(eye);
      m_driver->SetFakeHeadPosition(eye);
      Settle();
      m_driver->SetFakeHeadPosition(row.head);
      m_driver->SetUseHeadClipping(true);
      const std::vector<std::uint8_t> instances = RenderBlended(1.0f, false);
      const std::vector<std::uint8_t> walked = RenderBlended(1.0f, true);
      EXPECT_EQ(m_walked, row.walked);
      m_driver->SetUseHeadClipping(false);
      EXPECT_TRUE(Lit(instances));
      if (!row.walked) {
        EXPECT_EQ(walked, instances);
      } else {
        const Difference d = Compare(instances, walked, 1);
        EXPECT_LE(d.beyond * 1000, instances.size() / 4) << d.beyond << " pixels differ by more than one level";
      }
    }
  }
}

}  // namespace

// A budget of 1 MB holds 16 of the 73 bricks of 64 KB: the view settles on
// a coarser cut than its leaves. Streamed while the bricks are blended, it
// settles on the same cut, and its picture is the one the reading road
// settles on.
TEST_F(BlendedBricksTest, AVolumeLargerThanTheBudgetSettlesOnTheReadingRoadsPicture) {
  ConfigManager::m_variables.SetInt("fallbackVideoMemoryMB", 1);
  Case c;
  c.mode = "composite";
  c.opacity = 0.3f;
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<std::vector<int>> cuts;
  Open(1);
  // Streamed while walked, while blended as instances, while reading.
  for (const int road : {2, 1, 0}) {
    const bool blended = road != 0;
    SCOPED_TRACE(road == 2 ? "streamed while walked" : blended ? "streamed while blended" : "streamed while reading");
    ConfigManager::SetBoolVariable("volumeBricksWalked", road == 2);
    // A driver of its own: nothing resident yet.
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, false, nullptr);
    m_driver->SetUseFakeHeadPosition(true);
    m_driver->SetFakeHeadPosition(m_camera.GetEye());
    Prepare(c);
    ReadTarget(!blended);
    const std::uint64_t before = m_renderer.GetBlendedBrickPassCount();
    // Blocks stay missing for good: the view has settled when its cut has
    // not changed over twenty updates.
    std::vector<int> cut;
    int unchanged = 0;
    for (int i = 0; i < 600 && unchanged < 20; ++i) {
      Draw();
      m_driver->Update();
      std::vector<int> now;
      for (const DrawItem& item : m_driver->GetDrawList()) now.push_back(item.node);
      unchanged = now == cut ? unchanged + 1 : 0;
      cut = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(unchanged, 20) << "the view never settled";
    cuts.push_back(cut);
    const std::uint64_t walks = m_driver->GetWalkDrawCount();
    pictures.push_back(Render(1.0f));
    EXPECT_EQ(m_renderer.GetBlendedBrickPassCount() != before, blended);
    EXPECT_EQ(m_driver->GetWalkDrawCount() != walks, road == 2);
    ReadTarget(true);
    ConfigManager::SetBoolVariable("volumeBricksWalked", false);
    OctreeDriverTestAccess access(*m_driver);
    EXPECT_LE(access.LoadedCount(), 16u) << "more bricks resident than the budget holds";
    EXPECT_LE(m_driver->GetBrickAtlas().GetPeakBytes(), access.VRamBudget()) << "the atlas outgrew the budget";
    if (blended) EXPECT_GT(m_driver->GetBrickAtlas().GetPeakBytes(), 0u) << "the atlas drew nothing";
  }
  EXPECT_EQ(cuts[0], cuts[2]);
  EXPECT_EQ(cuts[1], cuts[2]);
  EXPECT_GT(cuts[2].size(), 1u);
  EXPECT_LT(cuts[2].size(), 64u) << "every leaf fits: the budget did not limit the view";
  EXPECT_TRUE(Lit(pictures[2]));
  for (const int road : {0, 1}) {
    const Difference d = Compare(pictures[2], pictures[static_cast<std::size_t>(road)], 1);
    EXPECT_LE(d.beyond * 1000, pictures[2].size() / 4)
        << (road == 0 ? "walked: " : "blended: ") << d.beyond << " pixels differ by more than one level";
  }
}

// A project with another attached to it: both drivers draw into the same
// picture, one after the other, each through its own brick passes.
TEST_F(BlendedBricksTest, AnAttachedProjectIsDrawnAlike) {
  Open(1);
  OctreeDriver attached;
  attached.Init(m_project, &m_transformation, m_schemes.get(), &m_renderer, nullptr, true, nullptr);
  attached.SetUseFakeHeadPosition(true);
  attached.SetFakeHeadPosition(glm::vec3(-1.2f, 0.9f, 2.4f));
  for (const char* mode : {"mip", "composite"}) {
    SCOPED_TRACE(mode);
    // Full opacity: translucent rays through both projects' bricks meet the
    // reading road's rounding after every brick (the faint row of the
    // table), which is not what this case is about.
    Case c;
    c.mode = mode;
    Prepare(c);
    Settle();
    int quiet = 0;
    for (int i = 0; i < 600 && quiet < 2; ++i) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glViewport(0, 0, 64, 64);
      attached.Draw(m_depth, false, &m_camera);
      attached.Update();
      quiet = attached.GetMissingBlockCount() == 0 && attached.GetDrawList().size() > 1 ? quiet + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(quiet, 2) << "the attached project never settled";
    std::vector<std::vector<std::uint8_t>> pictures;
    // Reading, blended as instances, blended and walked.
    for (const int road : {0, 1, 2}) {
      const bool blended = road != 0;
      ReadTarget(!blended);
      OctreeDriverTestAccess(attached).SetBricksReadTarget(!blended);
      ConfigManager::SetBoolVariable("volumeBricksWalked", road == 2);
      const std::uint64_t before = m_renderer.GetBlendedBrickPassCount();
      const std::uint64_t walks = m_driver->GetWalkDrawCount() + attached.GetWalkDrawCount();
      // The attached project's passes first, then the fixture's own over
      // them into the same target.
      pictures.push_back(Render(1.0f, [&] { attached.Draw(m_depth, false, &m_camera); }));
      EXPECT_EQ(m_renderer.GetBlendedBrickPassCount() - before, blended ? 2u : 0u);
      EXPECT_EQ(m_driver->GetWalkDrawCount() + attached.GetWalkDrawCount() - walks, road == 2 ? 2u : 0u);
      ReadTarget(true);
      OctreeDriverTestAccess(attached).SetBricksReadTarget(true);
      ConfigManager::SetBoolVariable("volumeBricksWalked", false);
    }
    EXPECT_TRUE(Lit(pictures[0]));
    for (const std::size_t road : {1u, 2u}) {
      const Difference d = Compare(pictures[0], pictures[road], 1);
      EXPECT_LE(d.beyond * 1000, pictures[0].size() / 4)
          << (road == 2 ? "walked: " : "") << d.beyond << " pixels differ by more than one level; the largest, "
          << d.largest;
    }
  }
}

// The atlas programs read the palette as one row of its middle (two
// fetches and a mix); the reading road keeps the filtered lookup. Both
// draw the same picture for the built-in maps (every column alike) and
// for a palette of another shape, whose columns differ, whose height is
// not the built-in maps' 256, read through either filter.
TEST_F(BlendedBricksTest, PaletteRowDrawsTheFilteredLookupsPicture) {
  ASSERT_GE(GetOldPalettes().size(), 2u);
  // 5 x 37, RGBA: the middle column (2) differs from its neighbours, so a
  // row taken from the wrong columns shows; colours change fast along the
  // height, so a row misplaced by one texel shows too.
  const glm::ivec3 size(5, 37, 1);
  Raster raster = Raster::ConstructEmpty(Raster::RGBA8, size);
  ASSERT_TRUE(raster.Valid());
  std::uint8_t* pixels = raster.GetData();
  for (int y = 0; y < size.y; ++y)
    for (int x = 0; x < size.x; ++x) {
      std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * size.x + x) * 4;
      p[0] = static_cast<std::uint8_t>((y * 97 + x * 50) % 256);
      p[1] = static_cast<std::uint8_t>((y * 41 + 255 - x * 30) % 256);
      p[2] = static_cast<std::uint8_t>(x == 2 ? 255 - y * 7 : y * 7);
      p[3] = static_cast<std::uint8_t>(128 + (y * 13) % 128);
    }
  Open(1);
  DenseVoxelRendererProbe probe(m_renderer);
  struct Palette {
    const char* name;
    int builtIn;  // -1: the user palette
    bool linear;  // the user palette's texture filtered linearly
  };
  bool userAdded = false;
  for (const Palette& palette : {Palette{"built-in 0", 0, true}, Palette{"built-in 1", 1, true},
                                 Palette{"user 5 x 37", -1, false}, Palette{"user 5 x 37, linear", -1, true}}) {
    for (const char* mode : {"mip", "composite"}) {
      SCOPED_TRACE(std::string(palette.name) + ", " + mode);
      Case c;
      c.mode = mode;
      c.opacity = 0.3f;
      Prepare(c);
      if (palette.builtIn >= 0) {
        m_schemes->SetCurrentPalette(palette.builtIn);
      } else {
        std::string name = "user palette of five columns";
        if (!userAdded) m_schemes->AddPalette(name, raster);
        userAdded = true;
        m_schemes->SetCurrentPalette(name);
        ASSERT_EQ(m_schemes->GetCurrentPaletteID(), name);
        // The same pixels read through the other filter.
        const VF::TexturePtr texture = m_schemes->GetCurrentPalette();
        ASSERT_TRUE(texture);
        texture->Bind(0);
        const GLint filter = palette.linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        texture->Unbind();
      }
      const std::vector<std::uint8_t> filtered = SettledReadingPicture();
      EXPECT_TRUE(Lit(filtered));
      for (const bool walk : {false, true}) {
        const std::vector<std::uint8_t> row = RenderBlended(1.0f, walk);
        EXPECT_EQ(m_walked, walk);
        EXPECT_EQ(probe.PaletteRows(), palette.builtIn >= 0 ? 256 : size.y) << "the row was not made from the palette";
        EXPECT_EQ(probe.PaletteMode(), palette.linear ? PaletteRow::Mode::Linear : PaletteRow::Mode::Nearest);
        const Difference d = ExpectWithinOneLevel(filtered, row, walk);
        std::printf("%s, %s, %s: largest difference %d at (%zu, %zu), %zu pixels beyond 1\n", palette.name, mode,
                    walk ? "walked" : "instances", d.largest, d.where % m_size, d.where / m_size, d.beyond);
      }
    }
  }
}

namespace {

// A 3 x 16 palette, each row one colour of `hue`'s ramp; the middle
// column differs from its neighbours, so that a row made from the wrong
// columns shows.
Raster RampPalette(int hue) {
  Raster raster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(3, 16, 1));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 3; ++x) {
      std::uint8_t* p = raster.GetScanLinePtr(y, 0) + x * 4;
      p[0] = static_cast<std::uint8_t>((hue == 0 ? y * 16 : 255 - y * 16) + (x == 1 ? 0 : 9));
      p[1] = static_cast<std::uint8_t>(hue == 0 ? 40 : 200 - y * 8);
      p[2] = static_cast<std::uint8_t>(hue == 0 ? 255 - y * 16 : y * 12);
      p[3] = 255;
    }
  return raster;
}

}  // namespace

// A palette whose pixels change in place (the transfer function edited, a
// palette added again under its name: the same texture, size and filter)
// reaches the blended bricks' row on the next frame, and frames without a
// change read nothing back.
TEST_F(BlendedBricksTest, PaletteChangesInPlaceReachTheRowAndOnlyThenIsItReadBack) {
  Open(1);
  DenseVoxelRendererProbe probe(m_renderer);
  using Points = std::pair<TransferFunction::ColorPoints, TransferFunction::OpacityPoints>;
  const Points ramps[] = {
      {{{0.0f, glm::vec3(0.0f, 0.0f, 1.0f)}, {1.0f, glm::vec3(1.0f, 1.0f, 0.0f)}}, {{0.0f, 0.2f}, {1.0f, 1.0f}}},
      {{{0.0f, glm::vec3(1.0f, 0.0f, 0.0f)}, {0.5f, glm::vec3(0.0f, 1.0f, 0.0f)}, {1.0f, glm::vec3(0.0f, 0.0f, 1.0f)}},
       {{0.0f, 1.0f}, {1.0f, 0.4f}}},
  };
  std::string name = "palette changed in place";
  struct Step {
    const char* what;
    int ramp;     // the transfer function's points, or -1
    int palette;  // RampPalette's hue added under `name`, or -1
  };
  const Step steps[] = {{"transfer function", 0, -1}, {"transfer function edited", 1, -1},
                        {"palette added", -1, 0},      {"palette added again", -1, 1}};
  TransferFunction* function = m_schemes->GetTransferFunction();
  ASSERT_NE(function, nullptr);
  std::vector<std::uint8_t> previous;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Case c;
    c.mode = "composite";
    c.opacity = 0.3f;
    Prepare(c);
    if (step.ramp >= 0) {
      function->SetPoints(ramps[step.ramp].first, ramps[step.ramp].second);
      m_schemes->SetCurrentPalette(RenderSchemes::k_transferFunctionPaletteID);
    } else {
      Raster raster = RampPalette(step.palette);
      m_schemes->AddPalette(name, raster);
      ASSERT_EQ(m_schemes->GetCurrentPaletteID(), name);
    }
    // The reading road's own lookup is the row's oracle.
    const std::vector<std::uint8_t> reading = SettledReadingPicture();
    ASSERT_TRUE(Lit(reading));
    for (const bool walk : {false, true}) {
      const std::uint64_t readBacks = probe.PaletteReadBacks();
      const std::vector<std::uint8_t> row = RenderBlended(1.0f, walk);
      EXPECT_EQ(m_walked, walk);
      EXPECT_EQ(probe.PaletteReadBacks(), readBacks) << "an unchanged palette was read back";
      ExpectWithinOneLevel(reading, row, walk);
    }
    if (!previous.empty()) {
      // The change itself shows, or the comparison above proves nothing.
      EXPECT_GT(Compare(previous, reading, 8).beyond * 10, reading.size() / 4) << "the change hardly shows";
    }
    previous = reading;
  }
}

// The walk over an atlas sampled without interpolation takes its own
// program, whose samples are not clamped one by one; sampled with
// interpolation, the walk keeps the clamp to the slot's edge texels. Both
// draw the reading road's picture, and each draws with its own program.
TEST_F(BlendedBricksTest, TheWalkDrawsTheReadingRoadsPictureWithAndWithoutInterpolation) {
  const bool savedLinear = ConfigManager::GetBoolVariable("interpolateVoxels");
  struct Restore {
    bool linear;
    ~Restore() { ConfigManager::SetBoolVariable("interpolateVoxels", linear); }
  } restore{savedLinear};
  for (const bool linear : {false, true}) {
    // A fresh driver, so that every brick is uploaded with the filter.
    Open(1);
    for (const char* mode : {"mip", "composite"}) {
      SCOPED_TRACE(std::string(linear ? "interpolated, " : "nearest, ") + mode);
      Case c;
      c.mode = mode;
      c.opacity = 0.3f;
      Prepare(c);
      // Prepare draws the fixture's cases without interpolation.
      ConfigManager::SetBoolVariable("interpolateVoxels", linear);
      const std::vector<std::uint8_t> reading = SettledReadingPicture();
      ASSERT_TRUE(Lit(reading));
      ExpectWalkedPicture(1.0f, reading, 1);
      RenderSchemes::Render* render = m_schemes->GetCurrentRender();
      ASSERT_NE(render, nullptr);
      // Only a program the walk drew with had its table unit set (the
      // other one is first built here, for the comparison): the nearest
      // program is built and drawn before the interpolated one is.
      VF::Shader* own = render->GetWalkShader(!linear);
      VF::Shader* other = render->GetWalkShader(linear);
      ASSERT_NE(own, nullptr);
      ASSERT_NE(other, nullptr);
      EXPECT_NE(own->GetProgram(), other->GetProgram());
      const GLint location = glGetUniformLocation(own->GetProgram(), "u_brickTable");
      ASSERT_NE(location, -1);
      GLint unit = 0;
      glGetUniformiv(own->GetProgram(), location, &unit);
      EXPECT_GT(unit, 0) << "the walk did not draw with its own program";
    }
  }
}
