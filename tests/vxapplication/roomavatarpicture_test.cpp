// What a user who joined a room sees of another user's downloaded avatar:
// the application (its own full Core) joins the Python room server
// (multiplayer/scripts/pyserver.py) in namespace "a", whose world state
// (multiplayer/scripts/reception_model.py) puts user 2 in front of the
// viewer with an avatar address of the avatar service; the model
// (drawseven.glb of avatarmanager/scripts/make_glb.py, red head) is in the
// avatar cache already. The window then shows the red head where a numpy
// pinhole projection of the head puts it, and never the default figure in
// the user's blue (nor the model's blue hands); when the next state marks
// user 2 inactive, the head is drawn with its eyes closed.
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
#include "avatarmanager/avatarmanager.h"
#include "configsettings/configmanager.h"
#include "core/core.h"
#include "multiplayer/multiplayerclient.h"
#include "network/netlabsession.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/fullapplication.h"
#include "support/glcontext.h"
#include "support/multiplayerclientprobe.h"
#include "support/treepaths.h"
#include "support/scriptoracle.h"
#include "support/programhome.h"
#include "support/testfiles.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"
#include "roompicturetest.h"

namespace {

// The avatar cache and the saved configuration are this program's own.
const bool k_programHome = TestSupport::UseProgramHome();

using namespace std::chrono_literals;
using Probe = MultiplayerClientProbe;

const bool k_netlab = NetlabTest::Register("a", 90);
constexpr std::uint32_t k_blue = 0xFF2020E0u;

using RoomAvatarPictureTest = RoomPictureTest;

bool Red(int r, int g, int b) { return r > 150 && g < 80 && b < 80; }
bool Blue(int r, int g, int b) { return b > 150 && b > r + 60 && b > g + 60; }

TEST_F(RoomAvatarPictureTest, AnotherUsersDownloadedAvatarIsDrawnAtTheHeadAndClosesItsEyesWhenInactive) {
  ASSERT_TRUE(k_netlab);
  // The avatar service's model, cached as the scan will name it.
  TestSupport::TempDir fixtures;
  std::string output;
  ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                        TestSupport::ShellQuote(std::string(TestSupport::InSourceTree(
                                            "tests/avatarmanager/scripts")) + "/make_glb.py") +
                                        " --draw " + TestSupport::ShellQuote(fixtures.Path().string()),
                                    &output),
            0)
      << output;
  const std::filesystem::path cache(
      VF::FileSystem::GetAbsolutePath(VF::Path("avatars"), VF::Location::LocalAppData).string());
  std::filesystem::create_directories(cache);
  std::filesystem::copy_file(fixtures / "drawseven.glb", cache / "drawseven.0.glb",
                             std::filesystem::copy_options::overwrite_existing);
  ConfigManager::SetStringVariable("avatarServiceAddress", "https://avatars.example");

  std::int64_t now = 1000;
  const std::unique_ptr<TestSupport::ChildProgram> server = JoinServer(now);
  ASSERT_NE(server, nullptr);
  MultiplayerClient* client = m_core->GetMultiplayerClient();

  // User 2's head 3 m ahead of the viewer; its model stands upright (the
  // head frame's y axis up the world's z) with its front faces turned to
  // the viewer.
  const glm::vec3 at = Ahead();
  const glm::mat4 head =
      glm::rotate(glm::rotate(glm::translate(glm::mat4(1.0f), at), glm::radians(180.0f), glm::vec3(0, 0, 1)),
                  glm::radians(90.0f), glm::vec3(1, 0, 0));
  const auto send = [&](int number, bool inactive) {
    Json::Value request = PictureRequest(head, k_blue);
    Json::Value& picture = request["picture"];
    picture["number"] = number;
    picture["avatar"] = "https://avatars.example/models/drawseven.glb";
    picture["avatarVersion"] = 0;
    picture["emotion"] = 1;
    picture["inactive"] = inactive;
    SendState(*server, request);
  };
  send(1, false);
  std::vector<std::uint8_t> joined;
  // The scan loads the cached model on the manager's workers; a few frames.
  for (int i = 0; i < 60 && !m_core->GetAvatarManager()->HasUserAvatar(2); ++i) {
    joined = Frame();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(m_core->GetAvatarManager()->HasUserAvatar(2)) << "the cached model was not shown for user 2";
  for (int i = 0; i < 2; ++i) joined = Frame();
  Keep(joined, "avatar.rgba");
  ASSERT_EQ(client->GetClientSlots(), 6u);

  // The head quad's middle: 0.05 above the head and 0.1 nearer.
  const glm::vec2 pixel = Projected(at + glm::vec3(0.0f, -0.1f, 0.05f));
  const float x = pixel.x;
  const float y = pixel.y;
  EXPECT_GT(Near(joined, x, y, 2, Red), 20) << "no red head at " << x << ", " << y;
  EXPECT_EQ(Anywhere(joined, Blue), 0) << "the default figure (or the model's hands) is drawn";

  // Inactive: the same emotion is drawn as 5, the eyes closed (the seventh
  // target moves two corners of the head).
  send(2, true);
  std::vector<std::uint8_t> inactive;
  for (int i = 0; i < 3; ++i) inactive = Frame();
  Keep(inactive, "inactive.rgba");
  ASSERT_TRUE(m_core->GetWorldState()->GetInactiveUsers(2)) << "the state did not arrive";
  int changed = 0;
  for (std::size_t i = 0; i < joined.size(); i += 4) {
    changed += Red(joined[i], joined[i + 1], joined[i + 2]) != Red(inactive[i], inactive[i + 1], inactive[i + 2]);
  }
  EXPECT_GT(changed, 0) << "the inactive head looks as before";
  EXPECT_GT(Near(inactive, x, y, 2, Red), 20) << "the head is gone";
  EXPECT_EQ(Anywhere(inactive, Blue), 0);
  server->CloseInput();
}

}  // namespace
