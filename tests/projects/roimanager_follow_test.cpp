// The region manager following another user (a guest in a room, or a
// narration playing or paused) through a session's world state: the mask
// display switches, the strokes queued once, the first colour pair in the
// renderer's colour texture and the table, the box cases; what the client
// writes and sends of a box in each state; the world-state key frame.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <GL/glew.h>
#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/masks/vfserialisationmaskstroke.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "foundation/voxels/render/densevoxelrenderer.h"
#include "projectfileio/dbaccessor.h"
#include "support/glcontext.h"
#include "support/keyframemanagerprobe.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "vfframework/vfserialisationraster.h"
#include "support/narrationplayerprobe.h"

namespace {

using Pairs = std::vector<std::pair<std::uint16_t, std::uint32_t>>;
constexpr int k_strokes = StateSync::StateBuffer::k_maskStrokesSection;
constexpr int k_colours = StateSync::StateBuffer::k_maskIdTexelPairsSection;

MaskStroke Stroke(float x, std::uint16_t id) {
  MaskStroke stroke;
  stroke.position = glm::vec3(x, 0.25f, -0.5f);
  stroke.radius = 0.1f;
  stroke.flags = id;
  stroke.inverseCubeRotation = glm::mat4(1.0f);
  return stroke;
}

std::string Hex(const std::string& bytes) {
  static const char* const k_digits = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text += k_digits[b >> 4];
    text += k_digits[b & 15];
  }
  return text;
}

class RoiFollowTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    TestSupport::GlTest::SetUp();
    m_settings.SetBool("demoMode", false);
    m_core = std::make_unique<TestSupport::SessionCore>();
    m_core->AddKeyFrames();
    m_renderer.SetMaskBrickSize(glm::ivec3(4));
    m_colourMap = VF::Texture::Create();
    m_colourMap->Bind(7);
    const std::vector<std::uint8_t> zeros(256 * 256 * 4, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    m_colourMap->Unbind();
    m_renderer.LoadMaskColorMap(m_colourMap);
    m_manager = std::make_unique<ROIManager>(m_core.get(), false);
    m_manager->SetRenderer(&m_renderer);
    m_manager->SetOctreeDriver(&m_driver);
  }
  void TearDown() override {
    m_manager.reset();
    m_core.reset();
    TestSupport::GlTest::TearDown();
  }

  StateSync::WorldState& World() { return *m_core->GetWorldState(); }
  MultiplayerClient& Client() { return *m_core->GetMultiplayerClient(); }
  // What a room sent: the box, its lock, the display mode, and the two
  // lists.
  void Share(glm::vec3 min, glm::vec3 max, bool locked, std::int32_t mode = 1,
             const std::vector<MaskStroke>& strokes = {}, const Pairs& pairs = {}) {
    World().SetROICorner(0, min);
    World().SetROICorner(1, max);
    World().SetRoiLocked(locked);
    World().SetIsShowingMasks(mode);
    World().GetStateBuffer().Set(k_strokes, strokes);
    World().GetStateBuffer().Set(k_colours, pairs);
    World().SetHasSnapshot(true);
  }
  std::vector<std::uint8_t> Texel(int id) {
    const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*m_colourMap);
    const std::uint8_t* t = texels.At(id % 256, id / 256);
    return {t[0], t[1], t[2], t[3]};
  }
  void Frame() { m_manager->Update(nullptr, nullptr); }

  TestSupport::SettingsScope m_settings;
  std::unique_ptr<TestSupport::SessionCore> m_core;
  DenseVoxelRenderer m_renderer;
  OctreeDriver m_driver;
  VF::TexturePtr m_colourMap;
  std::unique_ptr<ROIManager> m_manager;
};

// The display mode's table and its bit form on the renderer's three
// switches; a value no room sends leaves them as they are.
TEST_F(RoiFollowTest, TheDisplayModeSetsTheRenderersThreeSwitches) {
  Client().SetState(2);
  struct Case {
    std::int32_t mode;
    bool refused;
    bool masked, unmasked, colours;
  };
  const Case cases[] = {
      {0, false, false, true, false}, {1, false, true, true, true},   {2, false, true, false, true},
      {3, false, true, false, false}, {36, false, false, false, true}, {60, false, true, true, true},
      {20, false, false, true, false}, {12, false, true, false, false}, {4, false, false, false, false},
      {8, true},                       {-1, true},                     {64, true},
      {7, true},                       {0x10004, true},
  };
  bool last[3] = {false, false, false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TestSupport::LogCapture log;
    Share(glm::vec3(0.0f), glm::vec3(0.0f), false, c.mode);
    Frame();
    const bool now[3] = {m_renderer.GetShowMaskedVoxels(), m_renderer.GetShowUnmaskedVoxels(),
                         m_renderer.GetShowMaskColors()};
    if (c.refused) {
      EXPECT_TRUE(log.Has("The shared mask display mode " + std::to_string(c.mode))) << log.Text();
      for (int i = 0; i < 3; ++i) EXPECT_EQ(now[i], last[i]) << i;
    } else {
      EXPECT_EQ(now[0], c.masked);
      EXPECT_EQ(now[1], c.unmasked);
      EXPECT_EQ(now[2], c.colours);
      EXPECT_FALSE(log.Has("display mode"));
    }
    std::copy(std::begin(now), std::end(now), std::begin(last));
  }
}

// Strokes are queued once (a record no peer could send refused) and their
// section emptied; the renderer's mask raster goes only when the mask
// octree was in use, and from then on it is not.
TEST_F(RoiFollowTest, SharedStrokesAreQueuedOnceAndTheSectionEmptied) {
  const std::string emptyList = *StateSync::StateBuffer().Bytes(k_strokes);
  for (const bool octreeInUse : {true, false}) {
    SCOPED_TRACE(octreeInUse);
    m_renderer.ClearMaskStrokes();
    m_renderer.UploadMaskRaster(false);
    m_driver.SetIgnoreMaskOctree(!octreeInUse);
    const std::shared_ptr<Raster> before = m_renderer.GetMaskRaster();
    MaskStroke refused = Stroke(0.0f, 3);
    refused.radius = std::numeric_limits<float>::quiet_NaN();
    Client().SetState(2);
    Share(glm::vec3(0.0f), glm::vec3(0.0f), false, 1, {Stroke(0.1f, 3), refused, Stroke(0.2f, 4), Stroke(0.3f, 3)});
    Frame();
    EXPECT_EQ(m_renderer.GetQueuedMaskStrokeCount(), 3u);
    EXPECT_EQ(m_renderer.GetMaskRaster() != before, octreeInUse);
    EXPECT_TRUE(m_driver.GetIgnoreMaskOctree());
    EXPECT_EQ(*World().GetStateBuffer().Bytes(k_strokes), emptyList);
    Frame();
    EXPECT_EQ(m_renderer.GetQueuedMaskStrokeCount(), 3u);
  }
}

// The first pair reaches the colour texture at (id mod 256, id / 256) and
// the table; the second never does; a list starting with id 0 is left in
// the section untouched.
TEST_F(RoiFollowTest, OnlyTheFirstColourPairIsAppliedAndTheSectionEmptied) {
  // A loaded colour table, read while not a guest.
  TestSupport::TempDir dir;
  ProjectIO::DBAccessor database;
  database.SetPath(dir / "store");
  ASSERT_TRUE(database.Open(true, false));
  Raster table = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(256, 256, 1));
  database.PutValue<Raster>(database.ComposeKey("maskColorMap::1"), table);
  m_manager->InjectDB(database);
  ASSERT_EQ(m_manager->GetMaskColorHexStringByID(300), "000000ff");

  Client().SetState(2);
  Share(glm::vec3(0.0f), glm::vec3(0.0f), false, 1, {}, {{300, 0x44332211u}, {5, 0x88776655u}});
  Frame();
  EXPECT_EQ(Texel(300), (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(Texel(5), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(m_manager->GetMaskColorByID(300), 0x44332211u);
  EXPECT_EQ(m_manager->GetMaskColorByID(5), 0u);
  EXPECT_EQ(*World().GetStateBuffer().Bytes(k_colours), std::string(4, '\0'));

  const Pairs zeroFirst = {{0, 0xffffffffu}, {6, 0x01020304u}};
  Share(glm::vec3(0.0f), glm::vec3(0.0f), false, 1, {}, zeroFirst);
  const std::string held = *World().GetStateBuffer().Bytes(k_colours);
  Frame();
  EXPECT_EQ(*World().GetStateBuffer().Bytes(k_colours), held);
  EXPECT_EQ(Texel(0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Texel(6), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(m_manager->GetMaskColorByID(6), 0u);
}

// The box cases, as a guest and while a narration plays or is paused.
TEST_F(RoiFollowTest, TheSharedBoxCases) {
  struct Case {
    const char* what;
    int client;
    int narration;
    glm::vec3 localMin, localMax;
    bool localLocked;
    std::int32_t selected;
    glm::vec3 sharedMin, sharedMax;
    bool sharedLocked;
    glm::vec3 min, max;
    bool locked, shown, drawn;
    std::int32_t selectedAfter;
  };
  const glm::vec3 a(-1.0f, 0.5f, 0.0f), b(2.0f, 3.0f, 1.5f), c(0.0f, -4.0f, -1.0f), d(5.0f, 1.0f, 2.0f);
  const glm::vec3 zero(0.0f);
  const Case cases[] = {
      {"the same box takes the lock", 2, 0, a, b, false, 0, a, b, true, a, b, true, true, true, 0},
      {"the same box drops the lock", 0, 2, a, b, true, 0, a, b, false, a, b, false, true, true, 0},
      {"unlocked by the sharer and changed", 2, 0, a, b, true, 3, c, d, false, c, d, false, true, true, 0},
      {"changed while both are unlocked", 0, 3, a, b, false, 0, c, d, true, c, d, false, true, true, 0},
      {"changed, the local box locked, the shared one too", 2, 0, a, b, true, 4, c, d, true, c, d, true, true, true,
       4},
      {"all zero with region 5 selected", 2, 0, a, b, false, 5, zero, zero, false, zero, zero, false, false, false,
       0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Client().SetState(0);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
    m_manager->SetRoiBB(k.localMin, k.localMax, true);
    m_manager->SetLocked(k.localLocked);
    m_manager->SetSelectedRoiID(k.selected);
    m_manager->SetIs2DSegmentationMode(true);
    // An earlier case's reset left a box to publish, which would come first.
    m_manager->SetPerformRoi(false);
    m_renderer.ClearMaskStrokes();
    m_renderer.QueueMaskStroke(Stroke(0.5f, 2));
    Client().SetState(k.client);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), k.narration);
    Client().ClearSentUpdateItems();
    Share(k.sharedMin, k.sharedMax, k.sharedLocked);
    Frame();
    EXPECT_EQ(m_manager->GetMin(), k.min);
    EXPECT_EQ(m_manager->GetMax(), k.max);
    EXPECT_EQ(m_manager->GetLocked(), k.locked);
    EXPECT_EQ(m_manager->GetShowRoi(), k.shown);
    EXPECT_EQ(m_manager->GetIsRoiDrawn(), k.drawn);
    EXPECT_EQ(m_manager->GetSelectedRoiID(), k.selectedAfter);
    EXPECT_FALSE(m_manager->GetIs2DSegmentationMode());
    const bool unlockedChange = std::string(k.what) == "unlocked by the sharer and changed";
    EXPECT_EQ(m_renderer.HasQueuedMaskStrokes(), !unlockedChange);
  }
}

// A box a peer sent with a coordinate that is not finite is refused and the
// box stays; without a snapshot, or while neither following, nothing of the
// state is taken.
TEST_F(RoiFollowTest, ANonFiniteBoxOrNoSnapshotOrNotFollowingChangesNothing) {
  const glm::vec3 a(-1.0f, 0.5f, 0.0f), b(2.0f, 3.0f, 1.5f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  m_manager->SetRoiBB(a, b, true);
  Client().SetState(2);
  for (const glm::vec3& bad : {glm::vec3(nan, 0.0f, 0.0f), glm::vec3(0.0f, -inf, 1.0f)}) {
    TestSupport::LogCapture log;
    Share(bad, b, false);
    Frame();
    EXPECT_TRUE(log.Has("is not finite; the box stays")) << log.Text();
    EXPECT_EQ(m_manager->GetMin(), a);
    EXPECT_EQ(m_manager->GetMax(), b);
  }
  struct Case {
    const char* what;
    bool snapshot;
    int client;
    int narration;
  };
  const Case cases[] = {{"no snapshot", false, 2, 0}, {"idle", true, 0, 0}, {"narrating host", true, 3, 0},
                        {"recording a narration", true, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client().SetState(c.client);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), c.narration);
    Share(glm::vec3(0.0f), glm::vec3(1.0f), true, 2, {Stroke(0.1f, 3)}, {{7, 0x01020304u}});
    World().SetHasSnapshot(c.snapshot);
    const std::string strokes = *World().GetStateBuffer().Bytes(k_strokes);
    m_renderer.ClearMaskStrokes();
    Frame();
    EXPECT_EQ(m_manager->GetMin(), a);
    EXPECT_EQ(m_manager->GetMax(), b);
    EXPECT_FALSE(m_renderer.HasQueuedMaskStrokes());
    EXPECT_EQ(*World().GetStateBuffer().Bytes(k_strokes), strokes);
    EXPECT_EQ(Texel(7), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  }
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), 0);
}

// A reset world state holds no snapshot; a stored one read back does.
TEST_F(RoiFollowTest, TheWorldStateSaysWhetherItHoldsASnapshot) {
  StateSync::WorldState state;
  state.Reset();
  EXPECT_FALSE(state.GetHasSnapshot());
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  state.Write(stream);
  StateSync::WorldState read;
  read.Read(VF::FileHandle(new VF::MemoryFileNoCopy(memory->GetPointerConst(), memory->GetSize()), VF::Path()));
  EXPECT_TRUE(read.GetHasSnapshot());
  read.Reset();
  EXPECT_FALSE(read.GetHasSnapshot());
}

// Sections of a million pairs and strokes: the first pair and every stroke
// are applied within the frame and both sections emptied.
TEST_F(RoiFollowTest, AMillionPairsAndStrokesAreAppliedWithinTheFrame) {
  Pairs pairs(1000000, {9, 0x0a0b0c0du});
  pairs.front() = {8, 0x05060708u};
  std::vector<MaskStroke> strokes(1000000, Stroke(0.25f, 2));
  m_driver.SetIgnoreMaskOctree(true);
  Client().SetState(2);
  Share(glm::vec3(0.0f), glm::vec3(0.0f), false, 1, strokes, pairs);
  strokes.clear();
  strokes.shrink_to_fit();
  Frame();
  EXPECT_EQ(m_renderer.GetQueuedMaskStrokeCount(), 1000000u);
  EXPECT_EQ(Texel(8), (std::vector<std::uint8_t>{0x08, 0x07, 0x06, 0x05}));
  EXPECT_EQ(Texel(9), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(*World().GetStateBuffer().Bytes(k_colours), std::string(4, '\0'));
  EXPECT_EQ(*World().GetStateBuffer().Bytes(k_strokes), std::string(4, '\0'));
  m_renderer.ClearMaskStrokes();
}

// What the client does with a box in each state: written into the local
// world state while idle, narrating or paused; sent as the three items
// (struct's bytes) while not idle or paused.
TEST_F(RoiFollowTest, TheClientWritesAndSendsTheBoxAsItsStateSays) {
  const std::string roi = "d70000000000c03f000000c00000803e00004040000080400000a040";
  for (int state = 0; state <= 4; ++state) {
    SCOPED_TRACE(state);
    StateSync::WorldState world;
    world.Reset();
    MultiplayerClient client(&world);
    client.SetState(state);
    client.UpdateROI({glm::vec3(1.5f, -2.0f, 0.25f), glm::vec3(3.0f, 4.0f, 5.0f)}, true, false);
    const bool local = state == 0 || state == 3 || state == 4;
    const bool sends = state != 0 && state != 4;
    EXPECT_EQ(world.GetROICorner(0), local ? glm::vec3(1.5f, -2.0f, 0.25f) : glm::vec3(0.0f));
    EXPECT_EQ(world.GetROICorner(1), local ? glm::vec3(3.0f, 4.0f, 5.0f) : glm::vec3(0.0f));
    EXPECT_EQ(world.GetRoiLocked(), local);
    EXPECT_FALSE(world.GetOverlapMasks());
    std::string sent;
    for (const std::string& item : client.GetSentUpdateItems()) sent += Hex(item) + " ";
    EXPECT_EQ(sent, sends ? roi + " e600000001 f100000000 " : "");
    ASSERT_EQ(client.GetSentRois().size(), 1u);
  }
}

// The publishing frame records the changed box in the key frame at the
// play head: only while key frames are active and one lies there.
TEST_F(RoiFollowTest, PublishingRecordsTheWorldStateKeyFrameAtThePlayHead) {
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  auto track = KeyFrameManagerProbe::RefreshLog();
  ASSERT_TRUE(track);
  struct Case {
    bool active;
    std::pair<int, int> time;
    bool recorded;
  };
  const Case cases[] = {{true, {3, 4}, true}, {false, {3, 4}, false}, {true, {-1, -1}, false}, {true, {0, 0}, true}};
  for (const Case& c : cases) {
    const std::size_t before = track->GetRecordings().size();
    keyFrames->SetAreKeyFramesActive(c.active);
    KeyFrameManagerProbe::SetWorldStateKeyFrame(*keyFrames, c.time);
    m_manager->SetRoiBB(glm::vec3(0.0f), glm::vec3(1.0f), true);
    m_manager->SetPerformRoi(true);
    Frame();
    ASSERT_EQ(track->GetRecordings().size(), before + (c.recorded ? 1u : 0u));
    if (c.recorded) {
      EXPECT_EQ(track->GetRecordings().back().time, c.time);
      EXPECT_FALSE(track->GetRecordings().back().keepCurrentCamera);
    }
    ASSERT_FALSE(Client().GetSentRois().empty());
    EXPECT_FALSE(Client().GetSentRois().back().first) << "a lower corner of zeros is not locked";
  }
}

}  // namespace
