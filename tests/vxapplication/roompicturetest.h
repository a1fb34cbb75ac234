#pragma once
// What the room picture tests share: the application with its own full Core
// drawing through a null head-set into the test window, one frame at a
// time, read back bottom row first; its join of the Python room server
// (multiplayer/scripts/pyserver.py) in namespace "a" and the whole states
// multiplayer/scripts/reception_model.py makes for it; that script's pinhole
// projection of a point into the window; pictures kept in VOXMIRA_KEEP_SHOT
// when it names a folder; counts of pixels of a colour near a point.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include "../multiplayer/pyserverpeer.h"
#include "multiplayer/multiplayerclient.h"
#include "network/netlabsession.h"
#include "support/multiplayerclientprobe.h"
#include "support/scriptoracle.h"

#include "configsettings/configmanager.h"
#include "core/core.h"
#include "roommanager/roommanager.h"
#include "support/fullapplication.h"
#include "support/glcontext.h"
#include "support/testfiles.h"
#include "vfframework/shadertestsupport.h"
#include "vfframework/vfcamera.h"
#include "vfframework/vftexture/vftexturemanager.h"
#include "vfframework/vfvr/desktopvr.h"
#include "vfframework/vfvr/vrworldtransform.h"
#include "vrwidgets/vrselector.h"
#include "vxapplication/vxapplication.h"

// The tangent of half the vertical field of view the desktop window draws
// with (60 degrees), whatever the null head-set's own tangents say.
inline double WindowTanUp() { return std::tan(30.0 * 3.14159265358979323846 / 180.0); }

class RoomPictureTest : public ShaderTestSupport::DataVfGlTest {
 protected:
  void SetUp() override {
    DataVfGlTest::SetUp();
    if (HasFatalFailure()) return;
    TextureManager::GetInstance().SetTextureDirectory("Textures/");
    m_app = std::make_unique<vxApplication>();
    m_core = TestSupport::InitFullApplication(*m_app);
    ASSERT_NE(m_core, nullptr);
    m_device = std::make_shared<NullVR>();
    m_device->Init(m_gl->Width(), m_gl->Height());
    m_device->CreateRenderTargets();
    m_core->GetVRSelector()->SetVR(m_device);
    m_core->GetVRSelector()->SetState(1);
    // An empty view before the room's state: no sky box, no room.
    ConfigManager::SetIntVariable("skyboxID", -1);
    m_core->GetRoom()->SetRoomVisibleState(false);
    VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    world->StopAnimation();
    world->SetTranslation(glm::vec3(0.0f));
    world->SetRotation(0.0f);
    m_core->GetCamera()->SetDirection({0.0f, 1.0f, 0.0f});
  }
  void TearDown() override {
    m_device.reset();
    if (m_app) m_app->Free();
    m_app.reset();
    vxApplication::SetLastTrackingOrigin(1);
    GlTest::TearDown();
  }

  static constexpr float k_frame = 1.0f / 60.0f;
  // The room's states and the projection, beside the multiplayer tests.
  static constexpr const char* k_model = "../../multiplayer/scripts/reception_model.py";

  // The server of room "Lab A" started and joined, the client's clock read
  // from `now`; one frame drawn and heard by the server. Null (with a
  // failure) when any step fails.
  std::unique_ptr<TestSupport::ChildProgram> JoinServer(std::int64_t& now) {
    PyServerPeer::PlainIdentity(0);
    std::unique_ptr<TestSupport::ChildProgram> server =
        PyServerPeer::Start("a", {"Lab A", "", "1", "3", "0", "states"});
    if (NetlabTest::ReadLineStarting(*server, "ready") != "ready") {
      ADD_FAILURE() << "the room server did not start";
      return nullptr;
    }
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    MultiplayerClientProbe::SetClocks(*client, {[&now] { return now; }, [] { return std::uint64_t{1'700'000'000}; }});
    PyServerPeer::Join(*client, "a", "Lab A");
    if (client->GetState() != MultiplayerClient::Connected) {
      ADD_FAILURE() << "the client did not join";
      return nullptr;
    }
    Frame();
    if (NetlabTest::ReadLineStarting(*server, "acks").empty()) {
      ADD_FAILURE() << "the server heard nothing";
      return nullptr;
    }
    return server;
  }
  // The whole state of a reception_model.py "picture" request sent by the
  // server; returns once the client received its datagrams (or a second).
  void SendState(TestSupport::ChildProgram& server, const Json::Value& request) {
    const Json::Value state = TestSupport::RunScriptOracle(k_model, "", request);
    std::string line = "send";
    for (const Json::Value& hex : state["datagrams"]) line += " " + hex.asString();
    auto* udp = MultiplayerClientProbe::Udp(*m_core->GetMultiplayerClient());
    const std::size_t before = udp->GetReceivedCount();
    server.WriteInput(line + "\n");
    ASSERT_FALSE(NetlabTest::ReadLineStarting(server, "sent").empty());
    for (int i = 0; i < 200 && udp->GetReceivedCount() < before + state["datagrams"].size(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // 3 m ahead of the viewer.
  glm::vec3 Ahead() const { return m_core->GetCamera()->GetEye() + 3.0f * m_core->GetCamera()->GetDirection(); }
  // A "picture" request: the local client in slot 1 with slots 1 and 2
  // taken, user 2 ("Bea") at `head` in `colour`, the built-in sky box.
  static Json::Value PictureRequest(const glm::mat4& head, std::uint32_t colour) {
    Json::Value request(Json::objectValue);
    Json::Value& picture = request["picture"];
    picture["user"] = 1;
    picture["other"] = 2;
    picture["slots"] = 6;
    for (int i = 0; i < 16; ++i) picture["head"].append(head[i / 4][i % 4]);
    picture["color"] = colour;
    picture["skybox"] = 0;
    picture["name"] = "Bea";
    return request;
  }
  // The window pixel of `point` seen from the viewer's camera through a
  // view whose vertical half-angle has the tangent `tanUp` (the window's
  // unless a capture drew with another).
  glm::vec2 Projected(const glm::vec3& point, double tanUp = WindowTanUp()) const {
    Json::Value projection(Json::objectValue);
    Json::Value& p = projection["project"];
    for (int i = 0; i < 3; ++i) {
      p["point"].append(point[i]);
      p["eye"].append(m_core->GetCamera()->GetEye()[i]);
      p["forward"].append(m_core->GetCamera()->GetDirection()[i]);
      p["up"].append(i == 2 ? 1.0 : 0.0);
    }
    p["tanUp"] = tanUp;
    p["width"] = m_gl->Width();
    p["height"] = m_gl->Height();
    const Json::Value pixel = TestSupport::RunScriptOracle(k_model, "", projection)["pixel"];
    return {pixel[0].asFloat(), pixel[1].asFloat()};
  }

  // One frame: the update (the client's included), then the drawing; the
  // window's pixels, bottom row first.
  std::vector<std::uint8_t> Frame() {
    m_app->Update(k_frame);
    if (m_beforeDraw) m_beforeDraw();
    m_app->SetScreenViewportSize({m_gl->Width(), m_gl->Height(), m_gl->Width(), m_gl->Height()});
    m_app->DrawAll();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    std::vector<std::uint8_t> pixels = TestSupport::GlContext::ReadPixelsRGBA(0, 0, m_gl->Width(), m_gl->Height());
    glfwSwapBuffers(m_gl->Window());
    return pixels;
  }
  void Keep(const std::vector<std::uint8_t>& pixels, const std::string& name) const {
    if (const char* keep = std::getenv("VOXMIRA_KEEP_SHOT")) {
      TestSupport::WriteFileBytes(std::filesystem::path(keep) / name, std::string(pixels.begin(), pixels.end()));
    }
  }
  // The pixels near (x, y) within `radius` that `is` picks.
  template <class Pick>
  int Near(const std::vector<std::uint8_t>& pixels, float x, float y, int radius, Pick is) const {
    int count = 0;
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dx = -radius; dx <= radius; ++dx) {
        const int px = static_cast<int>(x) + dx;
        const int py = static_cast<int>(y) + dy;
        if (px < 0 || py < 0 || px >= m_gl->Width() || py >= m_gl->Height()) continue;
        const std::size_t at = (static_cast<std::size_t>(py) * static_cast<std::size_t>(m_gl->Width()) +
                                static_cast<std::size_t>(px)) * 4;
        if (is(pixels[at], pixels[at + 1], pixels[at + 2])) ++count;
      }
    }
    return count;
  }
  int Anywhere(const std::vector<std::uint8_t>& pixels, bool (*is)(int, int, int)) const {
    return Near(pixels, 0.0f, 0.0f, std::max(m_gl->Width(), m_gl->Height()), is);
  }

  std::unique_ptr<vxApplication> m_app;
  Core* m_core = nullptr;
  std::shared_ptr<NullVR> m_device;
  // Run by Frame between the update and the drawing.
  std::function<void()> m_beforeDraw;
};

