// What a user who joined a room sees: the application (its own full Core)
// joins the Python room server (multiplayer/scripts/pyserver.py) in
// namespace "a", whose one world state (multiplayer/scripts/reception_model.py)
// puts user 2 in front of the viewer, in green, and the built-in sky box
// into the room.
// The window then shows user 2's figure at the pixel a numpy pinhole
// projection of the head gives, over the new sky; six silent seconds later
// the client is idle again and the figure is gone. And the same user, B,
// joined with a client A of the test to the room host (roomhost.cpp) in
// "a": the figure of A and A's sky through the server's broadcast.
// VOXMIRA_KEEP_SHOT names a folder to keep the pictures in (raw RGBA).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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

// The room host's broadcast, as user B sees it: B is this application's
// own Core, A a client of the test over its own world state, both joined to
// the room host (roomhost.cpp) in namespace "a". A stands 3 m ahead of B,
// in green (the colour setting), and puts the built-in sky box into the
// room; B's window shows
// A's figure where the numpy projection of A's head puts it, over that sky.
TEST_F(RoomStatePictureTest, UserBSeesUserAsFigureAndSkyThroughTheRoomHost) {
  ASSERT_TRUE(k_netlab);
  PyServerPeer::PlainIdentity(0);
  // The colour is the user's setting, sent with the identity every frame
  // (both clients of this process have it).
  ConfigManager::SetIntVariable("avatarColorARGB", static_cast<int>(k_green));
  TestSupport::TempDir dir;
  TestSupport::ChildProgram::Options options;
  options.holdInput = true;
  TestSupport::ChildProgram host({"/usr/sbin/ip", "netns", "exec", "a", VOXMIRA_ROOMHOST, "--name", "Lab B",
                                  "--seconds", "60", "--log", (dir / "roomhost.log").string()},
                                 options);
  ASSERT_EQ(NetlabTest::ReadLineStarting(host, "running"), "running");
  const std::vector<std::uint8_t> empty = Frame();
  ASSERT_EQ(Anywhere(empty, Green), 0) << "green before anyone joined";

  MultiplayerClient* b = m_core->GetMultiplayerClient();
  StateSync::WorldState worldA;
  worldA.Reset();
  MultiplayerClient a(&worldA);
  PyServerPeer::Join(*b, "a", "Lab B");
  PyServerPeer::Join(a, "a", "Lab B");
  ASSERT_EQ(b->GetState(), MultiplayerClient::Connected);
  ASSERT_EQ(a.GetState(), MultiplayerClient::Connected);
  const auto both = [&] {
    a.Update(k_frame);
    std::vector<std::uint8_t> pixels = Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return pixels;
  };
  for (int i = 0; i < 250 && (a.GetUserId() < 0 || b->GetUserId() < 0); ++i) both();
  ASSERT_GE(a.GetUserId(), 0) << "A got no slot";
  ASSERT_GE(b->GetUserId(), 0) << "B got no slot";

  // A, 3 m ahead of B's eye and facing it, with the sky box and no room
  // walls between them.
  const glm::vec3 eye = m_core->GetCamera()->GetEye();
  const glm::vec3 forward = m_core->GetCamera()->GetDirection();
  const glm::vec3 at = eye + 3.0f * forward;
  const glm::mat4 head = glm::rotate(glm::translate(glm::mat4(1.0f), at), glm::radians(180.0f), glm::vec3(0, 0, 1));
  a.UpdateSkyboxID(0);
  a.UpdateIsRoomOn(false);
  const StateSync::WorldState& seen = *m_core->GetWorldState();
  const auto arrived = [&] {
    const glm::mat4 held = seen.GetHeadTransform(a.GetUserId());
    return held == head && seen.GetSkyboxID() == 0 && seen.GetUserColors(a.GetUserId()) == k_green;
  };
  std::vector<std::uint8_t> joined;
  // The head is sent every frame, as the application sends it; a few
  // frames more once it arrived, for the figure to be drawn where it is.
  int after = 0;
  for (int i = 0; i < 500 && after < 3; ++i) {
    a.UpdateHeadTransform(head);
    joined = both();
    if (arrived()) ++after;
  }
  Keep(joined, "roomhost.rgba");
  ASSERT_TRUE(arrived()) << "B never held A's head, colour and sky box: head "
                         << (seen.GetHeadTransform(a.GetUserId()) == head) << ", sky box " << seen.GetSkyboxID()
                         << ", colour " << std::hex << seen.GetUserColors(a.GetUserId()) << std::dec << "; user "
                         << a.GetUserId() << " of " << b->GetUserId() << ", A's own sky box "
                         << worldA.GetSkyboxID();

  const glm::vec2 pixel = Projected(at);
  EXPECT_GT(Near(joined, pixel.x, pixel.y, 3, Green), 0) << "no figure at " << pixel.x << ", " << pixel.y;
  int grey = 0;
  int samples = 0;
  for (std::size_t i = 0; i < joined.size(); i += 4 * 97, ++samples) {
    grey += joined[i] > 0 && joined[i] == joined[i + 1] && joined[i + 1] == joined[i + 2];
  }
  EXPECT_GT(grey, samples * 9 / 10) << "the room's sky is not drawn";
  b->Disconnect();
  host.CloseInput();
  EXPECT_FALSE(NetlabTest::ReadLineStarting(host, "ticks", std::chrono::seconds(20)).empty());
}

}  // namespace
