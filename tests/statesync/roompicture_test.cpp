// What a user of a session sees of the items that arrive: the started
// application's own Core, its client connected with user 2 in the session,
// and the items SkyboxID, IsRoomOn 0, user 2's HeadTransform and
// UserColors applied to Core's world state through the register. The next
// frame's capture shows the new sky (what the application shows of the
// built-in sky box out of a session), no room, and user 2's figure in its
// colour where numpy's projection of the head transform through the
// capture's camera puts it (scripts/room_picture_check.py); the changed
// flag is cleared at the end of that frame. VOXMIRA_KEEP_SHOT names a PNG
// to keep the capture in.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/applicationgltest.h"
#include "roommanager/roommanager.h"
#include "statesync/istateprocessor.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/picturerequest.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using Types = IStateProcessor::Types;

constexpr int k_side = 128;
constexpr int k_user = 2;
constexpr std::uint32_t k_red = 0xFFFF0000u;

std::string Raw(const void* data, std::size_t size) { return std::string(static_cast<const char*>(data), size); }

template <typename T>
std::string Item(Types type, const T& payload) {
  const std::uint32_t id = IStateProcessor::Id(type);
  return Raw(&id, 4) + Raw(&payload, sizeof(payload));
}

template <typename T>
std::string SlotItem(Types type, std::int32_t slot, const T& payload) {
  const std::uint32_t id = IStateProcessor::Id(type);
  return Raw(&id, 4) + Raw(&slot, 4) + Raw(&payload, sizeof(payload));
}

class RoomPictureTest : public ApplicationGlTest {
 protected:
  void SetUp() override {
    ApplicationGlTest::SetUp();
    if (HasFatalFailure()) return;
    StartInTheLitRoom();
    if (HasFatalFailure()) return;
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    client->SetUserId(0);
    client->SetClientSlots(1u << k_user);
    client->SetState(2);
  }
  void TearDown() override {
    if (m_core != nullptr) m_core->GetMultiplayerClient()->SetState(0);
    ApplicationGlTest::TearDown();
  }

  // Applies the items, one stream, as a peer's message arrives.
  void Apply(const std::string& items) {
    StateSync::WorldState* world = m_core->GetWorldState();
    auto* memory = new VF::MemoryFileAppenable();
    VF::FileHandle stream(memory, VF::Path());
    ASSERT_TRUE(stream.Write(items.data(), items.size()));
    stream.Seek(0);
    while (stream.Tell() < stream.GetSize()) {
      ASSERT_EQ(StateProcessorRegister::ProcessState(world, stream, false, k_user).outcome,
                StateProcessorRegister::Outcome::Applied);
    }
  }

  // The capture of the next frame, seen from in front of user 2.
  std::string Picture() {
    Frame();
    VF::Camera* camera = m_core->GetCamera();
    camera->SetEye(m_eye);
    camera->SetDirection({0.0f, 1.0f, 0.0f});
    const Raster picture = m_app.OffScreenRender({k_side, k_side}, false, 60.0f, false);
    m_view = camera->GetView();
    m_projection = camera->GetProjection();
    EXPECT_EQ(picture.GetDataType(), Raster::RGB8);
    return picture.GetData() != nullptr ? Raw(picture.GetData(), picture.GetDataSize()) : std::string();
  }

  // The share of pixels whose colour differs by more than two levels.
  static double Changed(const std::string& a, const std::string& b) {
    if (a.empty() || a.size() != b.size()) return -1.0;
    std::size_t count = 0;
    for (std::size_t p = 0; p + 2 < a.size(); p += 3) {
      int most = 0;
      for (std::size_t c = 0; c < 3; ++c) {
        most = std::max(most, std::abs(static_cast<unsigned char>(a[p + c]) - static_cast<unsigned char>(b[p + c])));
      }
      if (most > 2) ++count;
    }
    return static_cast<double>(count) / static_cast<double>(a.size() / 3);
  }

  glm::vec3 m_eye{0.0f, -2.0f, 1.5f};
  glm::mat4 m_view{1.0f};
  glm::mat4 m_projection{1.0f};
};

TEST_F(RoomPictureTest, TheSkyTheRoomAndUserTwoAsTheItemsSay) {
  StateSync::WorldState& world = *m_core->GetWorldState();
  RoomManager* room = m_core->GetRoom();
  // As reset: no sky, the room on.
  const std::string before = Picture();
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(room->GetRoomVisibilityState());

  // User 2 stands 1.2 m in front of the eye with the back of the head
  // turned to it: the head's x to the right, its y up, its front (-z)
  // away from the eye; the figure's front frame faces the capture.
  glm::mat4 head(0.0f);
  head[0] = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
  head[1] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
  head[2] = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
  head[3] = glm::vec4(m_eye + glm::vec3(0.0f, 1.2f, 0.0f), 1.0f);
  // The built-in sky box, index 0: the reset's -1 showed none.
  const std::int32_t sky = 0;
  const bool off = false;
  Apply(Item(Types::SkyboxID, sky) + Item(Types::IsRoomOn, off) + SlotItem(Types::HeadTransform, k_user, head) +
        SlotItem(Types::UserColors, k_user, k_red));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(world.GetReceivedUpdate());
  const std::string after = Picture();
  EXPECT_FALSE(world.GetReceivedUpdate()) << "the changed flag outlived the frame";
  EXPECT_FALSE(room->GetRoomVisibilityState());
  EXPECT_GT(Changed(before, after), 0.5);

  // The same view without user 2 in the session.
  m_core->GetMultiplayerClient()->SetClientSlots(0);
  const std::string alone = Picture();
  const double figure = Changed(after, alone);
  EXPECT_GT(figure, 0.0);
  EXPECT_LT(figure, 0.1);
  // Out of the session the application shows its configured sky, the
  // built-in one, with the room hidden: the session's picture is that one.
  m_core->GetMultiplayerClient()->SetState(0);
  m_core->GetRoom()->SetRoomVisibleState(false);
  const std::string local = Picture();
  EXPECT_EQ(Changed(alone, local), 0.0);
  ConfigManager::SetIntVariable("skyboxID", -1);
  EXPECT_GT(Changed(local, Picture()), 0.9) << "the built-in sky box is not drawn";
  ConfigManager::SetIntVariable("skyboxID", 0);
  m_core->GetMultiplayerClient()->SetClientSlots(1u << k_user);
  m_core->GetMultiplayerClient()->SetState(2);

  // Numpy's projection of the midpoints of the figure's front frame (in
  // the user's colour, at half its levels): the colour lies there.
  TestSupport::TempDir dir;
  Json::Value request = TestSupport::PictureRequest(dir, k_side, m_view, m_projection, after, alone);
  request["head"] = TestSupport::JsonMatrixValue(head);
  for (const glm::vec3& point : {glm::vec3(-0.18f, 0.0f, 0.0f), glm::vec3(0.18f, 0.0f, 0.0f),
                                 glm::vec3(0.0f, 0.12f, 0.0f), glm::vec3(0.0f, -0.12f, 0.0f)}) {
    Json::Value p(Json::arrayValue);
    for (int axis = 0; axis < 3; ++axis) p.append(point[axis]);
    request["points"].append(p);
  }
  for (int c : {127, 0, 0}) request["colour"].append(c);
  if (const char* keep = std::getenv("VOXMIRA_KEEP_SHOT")) request["png"] = keep;
  const Json::Value answer = TestSupport::RunScriptOracle("room_picture_check.py", "", request);
  ASSERT_EQ(answer["shown"].size(), 4u);
  for (Json::ArrayIndex i = 0; i < 4; ++i) {
    SCOPED_TRACE("point " + std::to_string(i) + " at pixel " + answer["pixels"][i].toStyledString());
    EXPECT_TRUE(answer["shown"][i].asBool());
    EXPECT_TRUE(answer["absent"][i].asBool());
  }

  // The room comes back with the next item.
  const bool on = true;
  Apply(Item(Types::IsRoomOn, on));
  const std::string withRoom = Picture();
  EXPECT_TRUE(room->GetRoomVisibilityState());
  EXPECT_GT(Changed(after, withRoom), 0.2);
}

}  // namespace
