// What a user who joined a room sees: the application (its own full Core)
// joins the Python room server (multiplayer/scripts/pyserver.py) in
// namespace "a", whose one world state (multiplayer/scripts/reception_model.py)
// puts user 2 in front of the viewer, in green, and the built-in sky box
// into the room.
// The window then shows user 2's figure at the pixel a numpy pinhole
// projection of the head gives, over the new sky; six silent seconds later
// the client is idle again and the figure is gone.
// VOXMIRA_KEEP_SHOT names a folder to keep the pictures in (raw RGBA).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "../multiplayer/pyserverpeer.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "multiplayer/multiplayerclient.h"
#include "network/netlabsession.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/fullapplication.h"
#include "support/glcontext.h"
#include "support/multiplayerclientprobe.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"
#include "roompicturetest.h"

namespace {

using namespace std::chrono_literals;
using Probe = MultiplayerClientProbe;

const bool k_netlab = NetlabTest::Register("a", 90);
constexpr std::uint32_t k_green = 0xFF10E010u;

using RoomStatePictureTest = RoomPictureTest;

bool Green(int r, int g, int b) { return g > 90 && g > r + 50 && g > b + 50; }

TEST_F(RoomStatePictureTest, AnotherUserAndTheSkyOfTheRoomsStateAreSeenUntilTheServerFallsSilent) {
  ASSERT_TRUE(k_netlab);
  const std::vector<std::uint8_t> empty = Frame();
  Keep(empty, "before.rgba");
  ASSERT_EQ(Anywhere(empty, Green), 0) << "green before anyone joined";

  std::int64_t now = 1000;
  const std::unique_ptr<TestSupport::ChildProgram> server = JoinServer(now);
  ASSERT_NE(server, nullptr);
  MultiplayerClient* client = m_core->GetMultiplayerClient();

  // User 2 stands 3 m ahead of the viewer, facing it.
  const glm::vec3 at = Ahead();
  const glm::mat4 head = glm::rotate(glm::translate(glm::mat4(1.0f), at), glm::radians(180.0f), glm::vec3(0, 0, 1));
  const Json::Value request = PictureRequest(head, k_green);
  SendState(*server, request);

  std::vector<std::uint8_t> joined;
  for (int i = 0; i < 3; ++i) joined = Frame();
  Keep(joined, "joined.rgba");
  ASSERT_EQ(client->GetUserId(), 1);
  ASSERT_EQ(client->GetClientSlots(), 6u);
  EXPECT_EQ(m_core->GetWorldState()->GetSkyboxID(), 0);

  const glm::vec2 pixel = Projected(at);
  const float x = pixel.x;
  const float y = pixel.y;
  EXPECT_GT(Near(joined, x, y, 3, Green), 0) << "no figure at " << x << ", " << y;
  // The room's sky: the built-in neutral grey cube where the empty view
  // was black, everywhere but at the figure.
  int black = 0;
  int grey = 0;
  int samples = 0;
  for (std::size_t i = 0; i < empty.size(); i += 4 * 97, ++samples) {
    black += empty[i] == 0 && empty[i + 1] == 0 && empty[i + 2] == 0;
    grey += joined[i] > 0 && joined[i] == joined[i + 1] && joined[i + 1] == joined[i + 2];
  }
  EXPECT_EQ(black, samples) << "the empty view has a sky";
  EXPECT_GT(grey, samples * 9 / 10) << "the room's sky is not drawn";
  // Six seconds without a word from the server.
  now += 6000;
  std::vector<std::uint8_t> alone;
  for (int i = 0; i < 2; ++i) alone = Frame();
  Keep(alone, "silent.rgba");
  EXPECT_EQ(client->GetState(), MultiplayerClient::Idle);
  EXPECT_EQ(Anywhere(alone, Green), 0) << "the figure is still there";
  server->CloseInput();
}

}  // namespace
