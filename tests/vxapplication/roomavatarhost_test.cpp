// What user B sees of the others' downloaded avatars through the room host
// (roomhost.cpp) in namespace "a": B is this application's own Core; A is
// this program again in namespace "b" with a full Core of its own, its
// avatar address and mood in its settings and its head placed by moving
// its view, as a user's would be; the seated users of mirror mode are
// clients of the test over world states of their own. Their model
// (drawseven.glb of avatarmanager/scripts/make_glb.py, red head) is in each
// program's avatar cache already. B's window is compared with
// avatarmanager/scripts/avatar_draw_model.py, a numpy rasterisation of the
// GLB under the pose, emotion and seat the test chose:
// - A at A's head pose with A's emotion; once A's program has stopped its
//   frames for 2 s the server marks A inactive and B draws A with closed
//   eyes (emotion 5);
// - in mirror mode three users at the chairs their slots are seated on
//   (the furniture hidden), with B's own eye held at the seating target
//   point: in the window (60 degrees, two of the seats) and in a capture of
//   110 degrees from the same eye (all three).
// VOXMIRA_KEEP_SHOT names a folder to keep the pictures in (raw RGBA).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>
#include <json/json.h>

#include "avatarmanager/avatarmanager.h"
#include "foundation/voxels/raster/raster.h"
#include "statesync/worldstate.h"
#include "support/avatarmanagerprobe.h"
#include "support/jsontext.h"
#include "support/programhome.h"
#include "support/settingsscope.h"
#include "support/treepaths.h"
#include "vfframework/vffilesystem/filesystem.h"
#include "vfframework/vfscene/vfscenenode.h"
#include "roomengineprogram.h"
#include "roompicturetest.h"

namespace {

// The avatar cache and the saved configuration are this program's own.
const bool k_programHome = TestSupport::UseProgramHome();

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const bool k_netlab = NetlabTest::Register("a,b", 120);
constexpr const char* k_avatarUrl = "https://avatars.example/models/drawseven.glb";
const double k_tanUp = WindowTanUp();
// A blink timer this far from its end leaves the eyes open.
constexpr float k_openEyes = 3.0f;

bool Red(int r, int g, int b) { return r > 150 && g < 80 && b < 80; }

Json::Value Floats(const float* values, int count) {
  Json::Value out(Json::arrayValue);
  for (int i = 0; i < count; ++i) out.append(static_cast<double>(values[i]));
  return out;
}

// Where the numpy model puts the head's uncovered pixels (the red the
// window must show), bottom row first.
struct HeadMask {
  std::vector<bool> head;
  int count = 0;
};

class RoomAvatarHostTest : public RoomPictureTest {
 protected:
  void SetUp() override {
    RoomPictureTest::SetUp();
    if (HasFatalFailure()) return;
    std::string output;
    ASSERT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(Script("make_glb.py")) +
                                          " --draw " + TestSupport::ShellQuote(m_fixtures.Path().string()),
                                      &output),
              0)
        << output;
    const fs::path cache(VF::FileSystem::GetAbsolutePath(VF::Path("avatars"), VF::Location::LocalAppData).string());
    fs::create_directories(cache);
    fs::copy_file(m_fixtures / "drawseven.glb", cache / "drawseven.0.glb", fs::copy_options::overwrite_existing);
    ConfigManager::SetStringVariable("avatarServiceAddress", "https://avatars.example");
    PyServerPeer::PlainIdentity(0);
    // User A's program joins the host of the program that started it.
    if (RoomEngine::PlaysUserA()) return;
    TestSupport::ChildProgram::Options options;
    options.holdInput = true;
    m_host = std::make_unique<TestSupport::ChildProgram>(
        std::vector<std::string>{"/usr/sbin/ip", "netns", "exec", "a", VOXMIRA_ROOMHOST, "--name", "Lab C", "--seconds",
                                 "90", "--log", (m_fixtures / "roomhost.log").string()},
        options);
    ASSERT_EQ(NetlabTest::ReadLineStarting(*m_host, "running"), "running");
  }
  void TearDown() override {
    if (m_host) m_host->CloseInput();
    m_host.reset();
    RoomPictureTest::TearDown();
  }

  static std::string Script(const std::string& name) {
    return std::string(TestSupport::InSourceTree("tests/avatarmanager/scripts")) + "/" + name;
  }

  // One frame of B with the clients in `talking` heard by the server.
  // Each client's frame sends its user's identity from the settings, as
  // the application's does: theirs name the cached model, B's none.
  std::vector<std::uint8_t> Step(const std::vector<MultiplayerClient*>& talking) {
    for (MultiplayerClient* client : talking) {
      TestSupport::SettingsScope theirs;
      theirs.SetString("avatarGlbURL", k_avatarUrl);
      theirs.SetInt("avatarGlbVersion", 0);
      client->Update(k_frame);
    }
    std::vector<std::uint8_t> pixels = Frame();
    std::this_thread::sleep_for(20ms);
    return pixels;
  }

  // The model's picture of the cached GLB at `transform` with `emotion`,
  // eyes open, mouth shut, seen by B's camera.
  HeadMask Model(const glm::mat4& transform, int emotion, const std::string& keep, double tanUp = k_tanUp) {
    const VF::Camera& camera = *m_core->GetCamera();
    Json::Value request;
    request["glb"] = (m_fixtures / "drawseven.glb").string();
    request["size"].append(m_gl->Width());
    request["size"].append(m_gl->Height());
    request["emotion"] = emotion;
    request["mouth"] = 0.0;
    request["timer"] = static_cast<double>(k_openEyes);
    request["transform"] = Floats(glm::value_ptr(transform), 16);
    Json::Value& view = request["camera"];
    view["eye"] = Floats(glm::value_ptr(camera.GetEye()), 3);
    const glm::vec3 forward = camera.GetDirection();
    view["forward"] = Floats(glm::value_ptr(forward), 3);
    view["up"] = Floats(glm::value_ptr(camera.GetUp()), 3);
    view["tanUp"] = tanUp;
    view["near"] = static_cast<double>(camera.GetNearPlane());
    view["far"] = static_cast<double>(camera.GetFarPlane());
    TestSupport::TempDir work;
    TestSupport::WriteFileBytes(work / "request.json", TestSupport::CompactJson(request));
    std::string output;
    HeadMask mask;
    EXPECT_EQ(TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                          TestSupport::ShellQuote(Script("avatar_draw_model.py")) + " " +
                                          TestSupport::ShellQuote((work / "request.json").string()) + " " +
                                          TestSupport::ShellQuote((work / "out").string()),
                                      &output),
              0)
        << output;
    const std::string ids = TestSupport::ReadFileBytes(work / "out" / "ids.u8");
    const std::string blend = TestSupport::ReadFileBytes(work / "out" / "blend.u8");
    const std::size_t size = static_cast<std::size_t>(m_gl->Width()) * static_cast<std::size_t>(m_gl->Height());
    EXPECT_EQ(ids.size(), size);
    EXPECT_EQ(blend.size(), size);
    mask.head.assign(size, false);
    Keep(std::vector<std::uint8_t>(ids.begin(), ids.end()), keep + ".ids.u8");
    for (std::size_t i = 0; i < size && i < ids.size() && i < blend.size(); ++i) {
      // Mesh 0 is the head; the see-through mesh in front of it tints it.
      mask.head[i] = ids[i] == 1 && blend[i] == 0;
      mask.count += mask.head[i] ? 1 : 0;
    }
    return mask;
  }

  static HeadMask Union(const std::vector<HeadMask>& masks) {
    HeadMask all;
    all.head.assign(masks.front().head.size(), false);
    for (const HeadMask& mask : masks) {
      for (std::size_t i = 0; i < all.head.size(); ++i) all.head[i] = all.head[i] || mask.head[i];
    }
    for (const bool on : all.head) all.count += on ? 1 : 0;
    return all;
  }

  // Whether pixel i has a neighbour within one pixel on the other side of
  // the model's edge.
  bool AtEdge(const HeadMask& mask, int x, int y) const {
    const int w = m_gl->Width();
    const int h = m_gl->Height();
    const bool inside = mask.head[static_cast<std::size_t>(y * w + x)];
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < w && ny < h && mask.head[static_cast<std::size_t>(ny * w + nx)] != inside) {
          return true;
        }
      }
    }
    return false;
  }

  // The window's red against the model's head: at least 99.5 % of the
  // pixels agree and every one that does not lies within a pixel of the
  // model's edge.
  void ExpectHead(const std::vector<std::uint8_t>& pixels, const HeadMask& mask, const std::string& what) const {
    const int w = m_gl->Width();
    const int h = m_gl->Height();
    int disagree = 0;
    int offEdge = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * w + x);
        if (Red(pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2]) == mask.head[i]) continue;
        ++disagree;
        if (!AtEdge(mask, x, y)) {
          if (offEdge == 0) ADD_FAILURE() << what << ": first pixel off the model's edge at " << x << ", " << y;
          ++offEdge;
        }
      }
    }
    EXPECT_LE(disagree, w * h / 200) << what << ": " << disagree << " pixels disagree with the model";
    EXPECT_EQ(offEdge, 0) << what << ": " << offEdge << " pixels disagree away from the model's edges";
  }

  void PlayUserA();

  TestSupport::TempDir m_fixtures;
  std::unique_ptr<TestSupport::ChildProgram> m_host;
};

// User A, in its own program: its avatar and its mood are its settings,
// which its client sends; it joins, hides the room as the rendering menu's
// box does, and then between frames answers "stand X Y Z ANGLE" by moving
// its view so that its head is at the point turned by ANGLE about the
// vertical, "silent" by stopping its frames (and so every datagram it
// sends), and "quit" by leaving.
void RoomAvatarHostTest::PlayUserA() {
  ConfigManager::SetStringVariable("avatarGlbURL", k_avatarUrl);
  ConfigManager::SetIntVariable("avatarGlbVersion", 0);
  ConfigManager::SetIntVariable("avatarEmotion", 1);
  MultiplayerClient* a = m_core->GetMultiplayerClient();
  PyServerPeer::Join(*a, "a", "Lab C");
  ASSERT_EQ(a->GetState(), MultiplayerClient::Connected);
  for (int i = 0; i < 1500 && a->GetUserId() < 0; ++i) {
    Frame();
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(a->GetUserId(), 0) << "A got no slot";
  a->UpdateIsRoomOn(false);
  std::printf("\njoined %d\n", a->GetUserId());
  std::fflush(stdout);
  VF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  std::string pending;
  bool framing = true;
  for (int f = 0; f < 4500; ++f) {
    const std::string line = RoomEngine::PollLine(pending);
    if (line == "quit") break;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float angle = 0.0f;
    if (std::sscanf(line.c_str(), "stand %f %f %f %f", &x, &y, &z, &angle) == 4) {
      world->SetRotation(angle);
      const glm::vec3 offset = glm::vec3(glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0, 0, 1)) *
                                         glm::vec4(m_device->GetHeadPosition(), 0.0f));
      world->SetTranslation(glm::vec3(x, y, z) - offset);
      std::printf("\nstanding\n");
      std::fflush(stdout);
    } else if (line == "silent") {
      framing = false;
      std::printf("\nsilent\n");
      std::fflush(stdout);
    }
    if (framing) Frame();
    std::this_thread::sleep_for(20ms);
  }
  a->Disconnect();
  std::printf("\nleft\n");
  std::fflush(stdout);
}

// A, 1.2 m ahead of B's eye, upright with its face to B (the head frame's
// y axis up the world's z: the desktop view looking level along +y, turned
// half round), smiling (emotion 1).
TEST_F(RoomAvatarHostTest, AsAvatarWithItsEmotionAtItsHeadThenWithClosedEyesOnceTheServerMarksItInactive) {
  ASSERT_TRUE(k_netlab);
  if (RoomEngine::PlaysUserA()) {
    PlayUserA();
    return;
  }
  const std::unique_ptr<TestSupport::ChildProgram> userA = RoomEngine::StartUserA("b");
  const std::string joined = NetlabTest::ReadLineStarting(*userA, "joined", 60s);
  ASSERT_FALSE(joined.empty()) << "A's program did not join the room";
  const int slotA = std::stoi(NetlabTest::Words(joined)[1]);
  RoomEngine::LinesOfA linesOfA(*userA);
  const auto frame = [this] { Step({}); };

  MultiplayerClient* b = m_core->GetMultiplayerClient();
  PyServerPeer::Join(*b, "a", "Lab C");
  ASSERT_EQ(b->GetState(), MultiplayerClient::Connected);
  for (int i = 0; i < 250 && b->GetUserId() < 0; ++i) linesOfA.Until("", 1, frame);
  ASSERT_GE(b->GetUserId(), 0) << "B got no slot";
  ASSERT_NE(b->GetUserId(), slotA);

  const glm::vec3 at = m_core->GetCamera()->GetEye() + 1.2f * m_core->GetCamera()->GetDirection();
  const float turn = glm::radians(180.0f);
  const glm::mat4 head = glm::rotate(glm::rotate(glm::translate(glm::mat4(1.0f), at), turn, glm::vec3(0, 0, 1)),
                                     glm::radians(90.0f), glm::vec3(1, 0, 0));
  char stand[128];
  std::snprintf(stand, sizeof stand, "stand %.9g %.9g %.9g %.9g\n", at.x, at.y, at.z, turn);
  ASSERT_TRUE(userA->WriteInput(stand));
  ASSERT_FALSE(linesOfA.Until("standing", 500, frame).empty()) << "A's program did not move";
  const StateSync::WorldState& seen = *m_core->GetWorldState();
  AvatarManager& avatars = *m_core->GetAvatarManager();
  const auto nearHead = [&] {
    const glm::mat4 held = seen.GetHeadTransform(slotA);
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) {
        if (std::abs(held[c][r] - head[c][r]) > 1e-5f) return false;
      }
    }
    return true;
  };
  const auto arrived = [&] {
    return nearHead() && seen.GetUserEmotions(slotA) == 1 && avatars.HasUserAvatar(slotA);
  };
  int after = 0;
  for (int i = 0; i < 500 && after < 3; ++i) {
    linesOfA.Until("", 1, frame);
    if (arrived()) ++after;
  }
  ASSERT_TRUE(arrived()) << "B never held A's head, emotion and model: head " << nearHead() << ", emotion "
                         << int(seen.GetUserEmotions(slotA)) << ", model " << avatars.HasUserAvatar(slotA);
  ASSERT_FALSE(seen.GetInactiveUsers(slotA)) << "A was inactive while its program ran";
  AvatarManagerProbe::SetBlinkTimer(avatars, slotA, k_openEyes);
  const std::vector<std::uint8_t> smiling = Step({});
  Keep(smiling, "smiling.rgba");
  const HeadMask smile = Model(head, 1, "smiling");
  ASSERT_GT(smile.count, 300) << "the model's head is too small to compare";
  ExpectHead(smiling, smile, "A smiling");

  // A's program stops its frames; B goes on. The server marks A from its
  // second whole second of silence and keeps it (it drops a client after
  // 10 s).
  ASSERT_TRUE(userA->WriteInput("silent\n"));
  ASSERT_FALSE(linesOfA.Until("silent", 500, frame).empty()) << "A's program did not fall silent";
  const auto silent = std::chrono::steady_clock::now();
  for (int i = 0; i < 600 && !seen.GetInactiveUsers(slotA); ++i) Step({});
  ASSERT_TRUE(seen.GetInactiveUsers(slotA)) << "the server never marked A inactive";
  EXPECT_GE(std::chrono::steady_clock::now() - silent, 1s) << "A was marked inactive before it fell silent";
  ASSERT_NE(b->GetClientSlots() & (1u << slotA), 0u) << "A was dropped instead of marked";
  AvatarManagerProbe::SetBlinkTimer(avatars, slotA, k_openEyes);
  const std::vector<std::uint8_t> asleep = Step({});
  Keep(asleep, "inactive.rgba");
  ASSERT_TRUE(userA->WriteInput("quit\n"));
  EXPECT_FALSE(NetlabTest::ReadLineStarting(*userA, "left", 20s).empty());
  EXPECT_EQ(userA->WaitExit(20s), std::optional<int>(0)) << "A's program failed";
  const HeadMask closed = Model(head, 5, "inactive");
  ExpectHead(asleep, closed, "A inactive");

  // The eye region: where the two models differ away from both their
  // edges, each picture shows its own model.
  const int w = m_gl->Width();
  int region = 0;
  int followed = 0;
  for (int y = 0; y < m_gl->Height(); ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * w + x);
      if (smile.head[i] == closed.head[i] || AtEdge(smile, x, y) || AtEdge(closed, x, y)) continue;
      ++region;
      const bool before = Red(smiling[i * 4], smiling[i * 4 + 1], smiling[i * 4 + 2]);
      const bool now = Red(asleep[i * 4], asleep[i * 4 + 1], asleep[i * 4 + 2]);
      followed += (before == smile.head[i] && now == closed.head[i]) ? 1 : 0;
    }
  }
  ASSERT_GT(region, 0) << "the models' heads do not differ away from their edges";
  EXPECT_EQ(followed, region) << "the eye region did not change as the model says";
}

// The seating table for B in slot 1, written out here rather than taken from
// the engine's seating functions: remote slots 2, 3 and 4 are seat
// indices 1, 2 and 3, on chairs 8, 6 and 9 of the ten-chair table.
struct Seat {
  glm::vec3 position;
  float yaw;
};
constexpr Seat k_seats[] = {{{1.0f, 1.0f, 1.1f}, 2.5929f}, {{-1.0f, 1.0f, 1.1f}, 3.6903f}, {{2.0f, 1.0f, 1.1f}, 2.2875f}};

TEST_F(RoomAvatarHostTest, InMirrorModeThreeUsersSitAtTheirChairsAndBsEyeIsHeldAtTheSeatTarget) {
  ASSERT_TRUE(k_netlab);
  MultiplayerClient* b = m_core->GetMultiplayerClient();
  PyServerPeer::Join(*b, "a", "Lab C");
  ASSERT_EQ(b->GetState(), MultiplayerClient::Connected);
  for (int i = 0; i < 250 && b->GetUserId() < 0; ++i) Step({});
  ASSERT_EQ(b->GetUserId(), 1) << "B, the first to join, is not in slot 1";

  std::vector<std::unique_ptr<StateSync::WorldState>> worlds;
  std::vector<std::unique_ptr<MultiplayerClient>> others;
  std::vector<MultiplayerClient*> talking;
  for (int n = 0; n < 3; ++n) {
    worlds.push_back(std::make_unique<StateSync::WorldState>());
    worlds.back()->Reset();
    others.push_back(std::make_unique<MultiplayerClient>(worlds.back().get()));
    PyServerPeer::Join(*others.back(), "a", "Lab C");
    ASSERT_EQ(others.back()->GetState(), MultiplayerClient::Connected);
    talking.push_back(others.back().get());
    // One at a time, so that each takes the next slot.
    for (int i = 0; i < 250 && others.back()->GetUserId() < 0; ++i) Step(talking);
    ASSERT_EQ(others.back()->GetUserId(), 2 + n);
  }

  // Each sends a lying head (the seated lean's own turn) at a place of its
  // own, which the seat replaces.
  const glm::mat4 lying = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(1, 0, 0));
  const StateSync::WorldState& seen = *m_core->GetWorldState();
  AvatarManager& avatars = *m_core->GetAvatarManager();
  const auto arrived = [&] {
    bool all = seen.GetIsMirrorModeEnabled() && seen.GetChairCount() == 10 && m_core->GetRoom()->GetChairCount() == 10;
    for (int slot = 2; slot <= 4; ++slot) all = all && avatars.HasUserAvatar(slot);
    return all;
  };
  int after = 0;
  for (int i = 0; i < 500 && after < 3; ++i) {
    others[0]->UpdateIsMirrorModeEnabled(true);
    others[0]->UpdateConferenceTableID(1);
    others[0]->UpdateChairCount(10);
    others[0]->UpdateIsRoomOn(false);
    for (std::size_t n = 0; n < others.size(); ++n) {
      others[n]->UpdateHeadTransform(glm::translate(glm::mat4(1.0f), glm::vec3(3.0f + n, -2.0f, 0.5f)) * lying);
      others[n]->UpdateAvatarEmotion(0);
    }
    Step(talking);
    if (arrived()) ++after;
  }
  ASSERT_TRUE(arrived()) << "B never held mirror mode, ten chairs and the three models: mirror "
                         << seen.GetIsMirrorModeEnabled() << ", chairs " << int(seen.GetChairCount()) << " / "
                         << m_core->GetRoom()->GetChairCount();
  // The furniture hidden, the picture holds the seated users alone.
  m_beforeDraw = [this] {
    for (VF::SceneNode* node : {m_core->GetRoom()->GetChair(), m_core->GetRoom()->GetTable()}) {
      if (node != nullptr) node->SetVisible(false);
    }
  };
  for (int slot = 2; slot <= 4; ++slot) AvatarManagerProbe::SetBlinkTimer(avatars, slot, k_openEyes);
  const std::vector<std::uint8_t> seated = Step(talking);
  Keep(seated, "mirror.rgba");
  const glm::vec3 eye = m_core->GetCamera()->GetEye();
  EXPECT_NEAR(eye.x, 0.0f, 1e-4f);
  EXPECT_NEAR(eye.y, -0.9f, 1e-4f);
  EXPECT_NEAR(eye.z, 1.3f, 1e-4f);
  const auto seatedModel = [&](double tanUp, const std::string& name) {
    std::vector<HeadMask> heads;
    for (const Seat& seat : k_seats) {
      const glm::mat4 placed =
          glm::rotate(glm::translate(glm::mat4(1.0f), seat.position), seat.yaw, glm::vec3(0, 0, 1)) * lying;
      heads.push_back(Model(placed, 0, name + ".seat" + std::to_string(heads.size() + 1), tanUp));
    }
    return heads;
  };
  // The window's 60 degrees show the seats either side of the middle.
  const std::vector<HeadMask> window = seatedModel(k_tanUp, "mirror");
  EXPECT_GT(window[0].count, 100) << "chair 8 is not in the window";
  EXPECT_GT(window[1].count, 100) << "chair 6 is not in the window";
  ExpectHead(seated, Union(window), "the window");

  // A capture of 110 degrees from the same eye shows all three.
  const Raster capture = m_app->OffScreenRender({m_gl->Width(), m_gl->Height()}, true, 110.0f, false);
  ASSERT_EQ(capture.GetSize().x, m_gl->Width());
  ASSERT_EQ(capture.GetSize().y, m_gl->Height());
  std::vector<std::uint8_t> wide(static_cast<std::size_t>(m_gl->Width()) * static_cast<std::size_t>(m_gl->Height()) * 4);
  for (int y = 0; y < m_gl->Height(); ++y) {
    // Scan lines bottom first, as GL reads them.
    const std::uint8_t* line = capture.GetScanLinePtr(y, 0);
    std::copy(line, line + 4 * m_gl->Width(), wide.begin() + static_cast<std::ptrdiff_t>(4 * y * m_gl->Width()));
  }
  Keep(wide, "mirrorwide.rgba");
  const std::vector<HeadMask> all = seatedModel(std::tan(55.0 * 3.14159265358979323846 / 180.0), "mirrorwide");
  for (const HeadMask& head : all) EXPECT_GT(head.count, 50) << "a seat is outside the capture";
  ExpectHead(wide, Union(all), "the capture");
}

}  // namespace
