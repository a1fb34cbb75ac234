// The transformation tool's grab gizmo in a started application with a
// turned and moved room: its three double-headed arrows at the pointer tip
// against numpy (scripts/transform_model.py "gizmo"), their width and
// accent colour idle and while grabbing (a bright accent held at 255), the
// colour that a room or a replayed narration gives them as a table over
// the client's state, the narration's state and the user id (peer ids
// outside the table keep the accent), and when nothing is drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <json/json.h>

#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"
#include "support/guiloaderprobe.h"
#include "support/keyframemanagerprobe.h"
#include "support/multiplayerclientprobe.h"
#include "support/narrationplayerprobe.h"
#include "support/scriptoracle.h"
#include "support/transformationtoolprobe.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/support/transformationtooltest.h"

namespace {

using namespace TransformationRig;

constexpr int k_localUser = 3;
constexpr int k_otherUser = 5;
const glm::ivec3 k_accent(229, 127, 51);  // (0.9, 0.5, 0.2) x 255, truncated
const glm::ivec3 k_brightened(255, 159, 63);
const glm::ivec3 k_avatar(255, 128, 64);
const glm::ivec3 k_localRoomColour(0x11, 0x22, 0x33);
const glm::ivec3 k_otherRoomColour(0x44, 0x55, 0x66);

glm::ivec3 ColourOf(const GeometryVertex& v) { return {v.colour[0], v.colour[1], v.colour[2]}; }

class TransformationGizmoTest : public TransformationToolTest {
 protected:
  void SetUp() override {
    TransformationToolTest::SetUp();
    if (HasFatalFailure()) return;
    // After the start, which loads the GUI's colour variables.
    m_accentSolid.emplace("AccentSolid", glm::vec4(0.9f, 0.5f, 0.2f, 1.0f));
    m_settings.SetInt("avatarColorARGB", 0x00FF8040);
    m_core->GetWorldState()->SetUserColors(k_localUser, 0xFF112233u);
    m_core->GetWorldState()->SetUserColors(k_otherUser, 0x00445566u);
  }
  void TearDown() override {
    if (m_core != nullptr) {
      MultiplayerClientProbe::Put(*m_core->GetMultiplayerClient(), MultiplayerClient::Idle, -1);
      NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), NarrationPlayer::Idle);
      KeyFrameManagerProbe::SetCapturing(*m_core->GetKeyFrameManager(), false);
      KeyFrameManagerProbe::SetCapturingPreview(*m_core->GetKeyFrameManager(), false);
    }
    m_accentSolid.reset();
    TransformationToolTest::TearDown();
  }
  const GeometryRenderer& Draw(std::int32_t user) {
    GeometryRenderer* renderer = m_core->GetGeometryRenderer();
    renderer->Clear(false);
    right->DrawRemote(user);
    return *renderer;
  }
  std::optional<GUILoaderProbe::ColourGuard> m_accentSolid;
};

glm::vec3 Json3(const Json::Value& v) { return {v[0].asFloat(), v[1].asFloat(), v[2].asFloat()}; }

// Three lines and six cones where numpy puts them, idle and grabbing.
TEST_F(TransformationGizmoTest, TheArrowsStandAtThePointerTipAsNumpySays) {
  FixRoom();
  Hold(m_controller, glm::vec3(0.3f, 0.8f, 1.0f), k_poseA);
  Json::Value request(Json::objectValue);
  request["room"]["angle"] = k_worldAngle;
  request["room"]["shift"] = Vec(k_worldShift);
  request["pose"]["position"] = Vec(m_controller->GetPosition());
  Json::Value o(Json::arrayValue);
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) o.append(m_controller->GetOrientation()[col][row]);
  request["pose"]["orientation"] = o;
  request["tipOffset"] = 0.07;
  const Json::Value answer = TestSupport::RunScriptOracle("transform_model.py", "gizmo", request);
  ASSERT_EQ(answer["lines"].size(), 3u);
  ASSERT_EQ(answer["cones"].size(), 6u);

  struct Row {
    const char* name;
    std::int32_t grab;
    float width;
    glm::ivec3 colour;
  };
  const Row rows[] = {{"idle", TransformationTool::k_none, 0.001f, k_accent},
                      {"grabbing, a bright accent held at 255", TransformationTool::k_both, 0.002f, k_brightened}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    right->SetGrabState(row.grab);
    const GeometryRenderer& r = Draw(-1);
    const std::vector<std::uint32_t>& lines = r.GetLineIndices();
    const std::vector<std::uint32_t>& cones = r.GetCylinderIndices();
    ASSERT_EQ(lines.size(), 6u);
    ASSERT_EQ(cones.size(), 12u);
    for (Json::ArrayIndex k = 0; k < 3; ++k) {
      for (int end = 0; end < 2; ++end) {
        const GeometryVertex& v = r.GetVertices().at(lines[2 * k + static_cast<std::size_t>(end)]);
        EXPECT_TRUE(PlacedProject::Close(v.position, Json3(answer["lines"][k][end]), 1e-5f)) << "line " << k;
        EXPECT_EQ(v.size, row.width);
        EXPECT_EQ(ColourOf(v), row.colour);
        EXPECT_EQ(v.colour[3], 255);
      }
    }
    for (Json::ArrayIndex k = 0; k < 6; ++k) {
      for (int end = 0; end < 2; ++end) {
        const GeometryVertex& v = r.GetVertices().at(cones[2 * k + static_cast<std::size_t>(end)]);
        const Json::Value& want = answer["cones"][k][end];
        EXPECT_TRUE(PlacedProject::Close(v.position, Json3(want[0]), 1e-5f)) << "cone " << k;
        EXPECT_FLOAT_EQ(v.size, want[1].asFloat()) << "cone " << k;
        EXPECT_EQ(ColourOf(v), row.colour);
      }
    }
  }
}

// The colour as a table over the client's state, the narration's state
// and the user id: A the accent, V "avatarColorARGB", L and O the room's
// colours of the local and the other user.
TEST_F(TransformationGizmoTest, ARoomOrAReplayedNarrationColoursTheGizmoByUser) {
  Hold(m_controller, glm::vec3(0.3f, 0.8f, 1.0f), k_poseA);
  struct Row {
    MultiplayerClient::State client;
    int narration;
    const char* byUser;  // for -1, the local user, the other user
  };
  const Row rows[] = {
      {MultiplayerClient::Idle, NarrationPlayer::Idle, "AAA"},
      {MultiplayerClient::Idle, NarrationPlayer::Recording, "VVV"},
      {MultiplayerClient::Idle, NarrationPlayer::Playing, "ALO"},
      {MultiplayerClient::Idle, NarrationPlayer::Paused, "ALO"},
      {MultiplayerClient::Recording, NarrationPlayer::Idle, "AAA"},
      {MultiplayerClient::Connected, NarrationPlayer::Idle, "ALO"},
      {MultiplayerClient::Connected, NarrationPlayer::Recording, "VVV"},
      {MultiplayerClient::Connected, NarrationPlayer::Playing, "ALO"},
      {MultiplayerClient::Connected, NarrationPlayer::Paused, "ALO"},
  };
  const std::int32_t users[] = {-1, k_localUser, k_otherUser};
  for (const Row& row : rows) {
    MultiplayerClientProbe::Put(*m_core->GetMultiplayerClient(), row.client, k_localUser);
    NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), row.narration);
    for (int u = 0; u < 3; ++u) {
      SCOPED_TRACE("client " + std::to_string(row.client) + ", narration " + std::to_string(row.narration) +
                   ", user " + std::to_string(users[u]));
      const char c = row.byUser[u];
      const glm::ivec3 want = c == 'A' ? k_accent : c == 'V' ? k_avatar : c == 'L' ? k_localRoomColour : k_otherRoomColour;
      const GeometryRenderer& r = Draw(users[u]);
      ASSERT_EQ(r.GetVertices().size(), 18u);
      for (const GeometryVertex& v : r.GetVertices()) EXPECT_EQ(ColourOf(v), want);
    }
  }
  // Ids from a peer outside the table of 32 users keep the accent.
  MultiplayerClientProbe::Put(*m_core->GetMultiplayerClient(), MultiplayerClient::Connected, k_localUser);
  NarrationPlayerProbe::SetState(m_core->GetNarrationPlayer(), NarrationPlayer::Idle);
  for (const std::int32_t user : {32, -7, 1 << 30}) {
    SCOPED_TRACE(user);
    const GeometryRenderer& r = Draw(user);
    ASSERT_EQ(r.GetVertices().size(), 18u);
    EXPECT_EQ(ColourOf(r.GetVertices()[0]), k_accent);
  }
}

// Nothing while key frames are captured for the local user, during a
// preview capture, or in point-set mode; another user's gizmo is still
// drawn while capturing.
TEST_F(TransformationGizmoTest, NothingIsDrawnWhileCapturingForThisUserPreviewingOrPickingPoints) {
  Hold(m_controller, glm::vec3(0.3f, 0.8f, 1.0f), k_poseA);
  KeyFrameManager& keyFrames = *m_core->GetKeyFrameManager();
  struct Row {
    const char* name;
    bool capturing, preview;
    int pointSetMode;
    std::int32_t user;
    bool drawn;
  };
  const Row rows[] = {{"plain", false, false, 0, -1, true},
                      {"capturing, this user", true, false, 0, -1, false},
                      {"capturing, another user", true, false, 0, k_otherUser, true},
                      {"preview, another user", false, true, 0, k_otherUser, false},
                      {"preview, this user", false, true, 0, -1, false},
                      {"point-set mode 1", false, false, 1, -1, false},
                      {"point-set mode 2, another user", false, false, 2, k_otherUser, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    KeyFrameManagerProbe::SetCapturing(keyFrames, row.capturing);
    KeyFrameManagerProbe::SetCapturingPreview(keyFrames, row.preview);
    TransformationToolProbe::SetPointSetMode(*right, row.pointSetMode);
    EXPECT_EQ(Draw(row.user).GetVertices().size(), row.drawn ? 18u : 0u);
  }
  TransformationToolProbe::SetPointSetMode(*right, 0);
}

}  // namespace
