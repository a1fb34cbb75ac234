// The mask edit state without GL: which peer stroke records are refused,
// which bricks a stroke selects, and the plain request and setter rules.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "foundation/voxels/render/densevoxelrenderer.h"
#include "support/logcapture.h"

namespace {

// Builds stroke records by hand and passes them to a DenseVoxelRenderer on which Init is never
// called, then reads the outcome back through its public getters. Paint gives a record that passes
// every check, and Merge turns it into one that carries an id in the radius word; the refusal
// cases change one thing from there. Tests create their own renderer or client, so nothing queued
// or armed in one reaches the next. The last test follows a stroke into the client's byte record
// and reads single fields at fixed offsets.
MaskStroke Paint(std::uint32_t flags) {
  MaskStroke stroke;
  stroke.position = glm::vec3(0.1f, 0.2f, 0.3f);
  stroke.radius = 0.25f;
  stroke.flags = flags;
  stroke.inverseCubeRotation = glm::mat4(1.0f);
  return stroke;
}

// The first id travels as raw bits in the radius word, so it is copied with memcpy. A plain
// assignment of 12 would store 12.0f, whose bits are a different number.
MaskStroke Merge(std::uint32_t firstWord, std::uint32_t flags) {
  MaskStroke stroke = Paint(flags);
  std::memcpy(&stroke.radius, &firstWord, sizeof(firstWord));
  return stroke;
}

TEST(DenseVoxelRendererMaskStrokes, RecordsAPeerCouldNotHaveSentAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    MaskStroke stroke;
    bool accepted;
  };
  // Each bad record starts from an accepted one and spoils a single field, so a refusal can only
  // come from that field.
  MaskStroke nanPosition = Paint(5);
  nanPosition.position.y = nan;
  MaskStroke infPosition = Paint(5);
  infPosition.position.z = -inf;
  MaskStroke nanRadius = Paint(5);
  nanRadius.radius = nan;
  MaskStroke infRadius = Paint(5);
  infRadius.radius = inf;
  MaskStroke negativeRadius = Paint(5);
  negativeRadius.radius = -0.5f;
  // The low 16 bits of the flags hold the id, bit 18 marks a clear and bit 19 a merge. The option
  // row sets bits 16 to 23 with id 1, so both marks are on while the radius word is 0.25f, or
  // 0x3E800000: the 16-bit limit on a merge word must not apply there.
  const Row rows[] = {
      {"paint", Paint(5 | (1u << 17) | (1u << 22) | (1u << 23)), true},
      {"every known option bit", Paint(0x00FF0001u), true},
      {"clear", Paint(0x40000u + 9), true},
      {"merge", Merge(12, 0x80000u + 9), true},
      {"NaN position", nanPosition, false},
      {"infinite position", infPosition, false},
      {"NaN radius", nanRadius, false},
      {"infinite radius", infRadius, false},
      {"negative radius", negativeRadius, false},
      {"unknown flag bit 24", Paint(5 | (1u << 24)), false},
      {"unknown flag bit 31", Paint(5 | (1u << 31)), false},
      {"paint id 0", Paint(0), false},
      {"clear id 0", Paint(0x40000u), false},
      {"merge second id 0", Merge(12, 0x80000u), false},
      {"merge first id 0", Merge(0, 0x80000u + 9), false},
      {"merge word beyond 16 bits", Merge(0x10000u + 12, 0x80000u + 9), false},
  };
  // A fresh renderer and log capture per row keep an accepted stroke or an old message from
  // answering for a later row.
  for (const Row& row : rows) {
    DenseVoxelRenderer renderer;
    TestSupport::LogCapture log;
    EXPECT_EQ(DenseVoxelRenderer::IsMaskStrokeValid(row.stroke), row.accepted) << row.name;
    EXPECT_EQ(renderer.QueueMaskStroke(row.stroke), row.accepted) << row.name;
    EXPECT_EQ(renderer.HasQueuedMaskStrokes(), row.accepted) << row.name;
    EXPECT_EQ(log.Has("A mask stroke was refused"), !row.accepted) << row.name;
  }
}

TEST(DenseVoxelRendererMaskStrokes, StrokeBoxSelectsBricksItOverlapsButNotOnesItOnlyTouches) {
  DenseVoxelRenderer renderer;
  // Half size 0.1 x 1.4142135 around the centre.
  renderer.RequestMaskPaint(glm::vec3(0.0f), 0.1f, false, 0);
  const float h = 0.1f * 1.4142135f;
  // Boxes are minimum xyz, then maximum xyz. This one starts exactly at h, about 0.1414, and must
  // count as outside, so h has to be the same float product the renderer forms; the next starts at
  // about 0.1314 and is inside.
  const float touching[6] = {h, -1, -1, 1, 1, 1};
  const float overlapping[6] = {h - 0.01f, -1, -1, 1, 1, 1};
  const float below[6] = {-1, -1, -1, 1, -h, 1};
  EXPECT_TRUE(renderer.IsBrickOutsideStroke(touching));
  EXPECT_FALSE(renderer.IsBrickOutsideStroke(overlapping));
  EXPECT_TRUE(renderer.IsBrickOutsideStroke(below));

  // An operation on all bricks switches the box test off, while an armed one makes even an
  // overlapping brick count as outside and wins when both are set.
  renderer.SetAllBricksOperation(true);
  EXPECT_FALSE(renderer.IsBrickOutsideStroke(touching));
  renderer.SetMaskOperationArmed(true);
  EXPECT_TRUE(renderer.IsBrickOutsideStroke(overlapping));
}

TEST(DenseVoxelRendererMaskStrokes, RequestsAndSettersFollowTheirRules) {
  DenseVoxelRenderer renderer;
  renderer.RequestMaskOperation(17);
  EXPECT_TRUE(renderer.IsMaskUpdatePending());
  EXPECT_EQ(renderer.GetMaskOperationID(), 17);
  renderer.SetAllBricksOperation(true);
  EXPECT_EQ(renderer.GetMaskOperationID(), 17);
  renderer.SetAllBricksOperation(false);  // ending the operation ends the clear
  EXPECT_EQ(renderer.GetMaskOperationID(), 0);

  // Each axis is rounded up to a multiple of 4: 30 and 31 become 32, 33 becomes 36.
  renderer.SetMaskBrickSize(glm::ivec3(30, 31, 33));
  EXPECT_EQ(renderer.GetMaskBrickSize(), glm::ivec3(32, 32, 36));

  renderer.SetRoiBounds(glm::vec3(-0.5f, 0.0f, 0.25f), glm::vec3(0.5f, 1.0f, 0.75f), false);
  const glm::vec4 corner = renderer.GetRoiInverseTransform() * glm::vec4(0.5f, 1.0f, 0.75f, 1.0f);
  EXPECT_NEAR(corner.x, 1.0f, 1e-6f);
  EXPECT_NEAR(corner.y, 1.0f, 1e-6f);
  EXPECT_NEAR(corner.z, 1.0f, 1e-6f);
  // With the last argument true the bounds are ignored and the transform is the identity.
  renderer.SetRoiBounds(glm::vec3(3.0f), glm::vec3(4.0f), true);
  EXPECT_EQ(renderer.GetRoiInverseTransform(), glm::mat4(1.0f));

  renderer.RequestDilation(2, glm::vec2(0.2f, 0.4f));
  EXPECT_EQ(renderer.GetDilationState(), 1);
  renderer.ClearDilationRequest();
  EXPECT_EQ(renderer.GetDilationState(), 0);
  ASSERT_NE(renderer.GetMaskProofLogger(), nullptr);
  EXPECT_EQ(renderer.GetMaskProofLogger()->GetState(), MaskProofLogger::k_idle);
}

}  // namespace

#include "multiplayer/multiplayerclient.h"

namespace {

TEST(MultiplayerClientStandIn, SentMaskStrokesAreRecordedInTheir84ByteForm) {
  MultiplayerClient client;
  // A merge stroke is used because its radius word shows whether the bits survive the packing
  // unchanged.
  MaskStroke stroke = Merge(12, 0x80000u + 9);
  stroke.position = glm::vec3(1.5f, -2.0f, 0.25f);
  client.UpdateRoiMask(stroke);
  ASSERT_EQ(client.GetSentMaskStrokes().size(), 1u);
  const auto& record = client.GetSentMaskStrokes()[0];
  float y = 0.0f;
  std::uint32_t radiusWord = 0;
  std::uint32_t flags = 0;
  float last = -1.0f;
  // Position fills bytes 0 to 11, radius 12 to 15, flags 16 to 19 and the matrix 20 to 83, so y
  // sits at 4 and the last matrix element at 80.
  std::memcpy(&y, record.data() + 4, 4);
  std::memcpy(&radiusWord, record.data() + 12, 4);
  std::memcpy(&flags, record.data() + 16, 4);
  std::memcpy(&last, record.data() + 80, 4);
  EXPECT_EQ(y, -2.0f);
  EXPECT_EQ(radiusWord, 12u);
  EXPECT_EQ(flags, 0x80009u);
  EXPECT_EQ(last, 1.0f);  // element [3][3] of the identity
}

}  // namespace
