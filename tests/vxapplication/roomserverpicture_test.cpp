// What a user running a room sees: the application's own local server runs
// in a private network (so that it binds UDP port 80), one Python client
// (multiplayer/scripts/pyclient.py) joins from namespace "a" with half its
// acknowledgements missing, and the next frame's room display, read back
// from its texture, is read by tesseract (scripts/room_display_ocr.py): the
// server's name, "Users:" and the client's address, port and loss.
// VOXMIRA_KEEP_SHOT names a folder to keep the picture in.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "multiplayer/multiplayerserver.h"
#include "network/netlabsession.h"
#include "roommanager/roommanager.h"
#include "support/dataarchive.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "support/texturereadback.h"
#include "support/treepaths.h"
#include "vfframework/vfshader/shadermanager.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vxapplication/vxapplication.h"

namespace {

using namespace std::chrono_literals;

const bool k_netlab = NetlabTest::Register("a", 90);

class RoomServerPictureTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(TestSupport::MountResourceArchiveOnce(VOXMIRA_DATA_VF));
    ShaderManager::GetInstance().SetShaderFolder("shaders/");
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    vxApplication::SetLastTrackingOrigin(1);
    m_app = std::make_unique<vxApplication>();
    m_app->SetDPI(72, 72);
    m_app->SetHasGlfw(true);
    ASSERT_EQ(m_app->Init(), 0);
    m_core = m_app->GetCore();
  }
  void TearDown() override {
    m_app.reset();
    vxApplication::SetLastTrackingOrigin(1);
    GlTest::TearDown();
  }
  std::unique_ptr<vxApplication> m_app;
  Core* m_core = nullptr;
};

TEST_F(RoomServerPictureTest, TheRoomDisplayShowsTheRunningServerAndItsClientWithItsLoss) {
  ASSERT_TRUE(k_netlab);
  MultiplayerServer* server = m_core->GetLocalServer();
  ASSERT_NE(server, nullptr);
  server->Stop();
  server->Run("Lab 6");
  ASSERT_TRUE(server->IsRunning()) << "the local server did not start (UDP port 80)";

  // 16 of 32 acknowledgement bits set: a loss of 50 %.
  const std::string udp = NetlabTest::PeerDotted("host") + ":80";
  TestSupport::ChildProgram::Options options;
  options.holdInput = true;
  TestSupport::ChildProgram client(
      {"/usr/sbin/ip", "netns", "exec", "a", VOXMIRA_PYTHON,
       std::string(TestSupport::InSourceTree("tests/multiplayer/scripts")) + "/pyclient.py",
       "keepalive:" + udp + ":65535"},
      options);
  const std::vector<std::string> ready = NetlabTest::Words(NetlabTest::ReadLineStarting(client, "ready"));
  ASSERT_EQ(ready.size(), 2u);
  ASSERT_EQ(NetlabTest::Words(NetlabTest::ReadLineStarting(client, "answer")).size(), 6u);
  ASSERT_EQ(server->GetClientInfo().size(), 1u);

  // The display shows text, not the start-up picture.
  RoomManager* room = m_core->GetRoom();
  room->SetDisplayState(0);
  m_app->Update(1.0f / 60.0f);
  m_app->Update(1.0f / 60.0f);
  const TestSupport::TextureTexels texels = TestSupport::ReadTextureRGBA(*room->GetDisplayFrameBuffer().m_colorTexture);
  ASSERT_GT(texels.width, 0);

  TestSupport::TempDir dir;
  const char* keep = std::getenv("VOXMIRA_KEEP_SHOT");
  const std::filesystem::path folder = keep != nullptr ? std::filesystem::path(keep) : dir.Path();
  const std::filesystem::path raw = folder / "roomdisplay.rgba";
  TestSupport::WriteFileBytes(raw, std::string(texels.rgba.begin(), texels.rgba.end()));
  const std::string address = NetlabTest::PeerDotted("a") + ":" + ready[1];
  std::string output;
  const std::string command =
      std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                  "/room_display_ocr.py") +
      " " + TestSupport::ShellQuote(raw.string()) + " " + std::to_string(texels.width) + " " +
      std::to_string(texels.height) + " 'Running server: Lab 6' 'Users:' " + TestSupport::ShellQuote(address) +
      " 'loss: 50%'";
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  EXPECT_EQ(output.substr(0, 3), "OK\n") << output;
  client.CloseInput();
  server->Stop();
}

}  // namespace
