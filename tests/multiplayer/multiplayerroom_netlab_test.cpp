// Two engine clients in one room: the room host (roomhost.cpp) runs in
// namespace "a", two clients on their real sockets join it from the test's
// namespace. Client A turns its head every frame and changes the project
// transform, the sky box, the counting points, a 4,000-byte shader text and
// the supplemental picture; then both run two quiet seconds. Client B then
// holds what A set, and both clients' world states are the server's final
// state in every field (its state number and client count aside). On the
// clean link two more participants (one Python client, scripts/pyclient.py
// "crowd", in namespace "b") take the states beside them, and the bridge is
// recorded: the states the server sent each of the four, rebuilt from the
// recording with the delta's reference decoder (scripts/room_rebuild.py),
// end on the server's final state, and the state each last acknowledged is
// the one it holds.
// Built three times: on a clean link; with a fifth of the datagrams lost
// each way on the server's link (VOXMIRA_ROOM_LOSSY); and with 30 +- 25 ms
// of delay, reordering and 5 % duplicates there (VOXMIRA_ROOM_DELAYED). A
// client's update travels once, so a one-shot change the link lost never
// reaches the room: over an impaired link those are counted and reported,
// not asserted; the head (sent every frame), the picture (over TCP) and the
// convergence on the server's state are asserted on every link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "network/netlabsession.h"
#include "pyserverpeer.h"
#include "receptionsupport.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using namespace std::chrono_literals;
using ReceptionSupport::Put;

#if defined(VOXMIRA_ROOM_LOSSY)
const bool k_netlab = NetlabTest::Register("a", 90, {"--impair", "a:loss=20"});
constexpr bool k_cleanLink = false;
#define VOXMIRA_ROOM_SUITE MultiplayerRoomLossy
#elif defined(VOXMIRA_ROOM_DELAYED)
const bool k_netlab = NetlabTest::Register("a", 90, {"--impair", "a:delay=30,jitter=25,dup=5,reorder"});
constexpr bool k_cleanLink = false;
#define VOXMIRA_ROOM_SUITE MultiplayerRoomDelayed
#else
// The bridge is recorded: the states the server sent are rebuilt from it.
// The outer run names the file; the run inside the network inherits it.
std::string CapturePath() {
  if (const char* path = std::getenv("VOXMIRA_ROOM_PCAP")) return path;
  const std::string path = "/tmp/voxmira-room-" + std::to_string(getpid()) + ".pcap";
  setenv("VOXMIRA_ROOM_PCAP", path.c_str(), 1);
  return path;
}
#define VOXMIRA_ROOM_CAPTURE 1
// Two more participants, played by one Python client (scripts/pyclient.py
// "crowd") in namespace "b", take the room's states beside A and B.
// The voices the server relays (updates from its port, 50 a second to
// every client from every slot) are left out of the recording: the states
// and the clients' acknowledgements are what it is read for.
const bool k_netlab = NetlabTest::Register("a,b", 60,
                                           {"--pcap", CapturePath(), "--pcap-filter",
                                            "not (udp src port 80 and udp[24] = 104)"});
constexpr bool k_cleanLink = true;
#define VOXMIRA_ROOM_SUITE MultiplayerRoomNetlab
#endif
constexpr float k_frame = 0.02f;

// The fields every state carries that are the server's own count.
constexpr std::size_t k_stateNumberAt = 0;
constexpr std::size_t k_clientCountAt = 132;

std::string Global(const StateSync::WorldState& world) {
  std::string block(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
  std::memset(block.data() + k_stateNumberAt, 0, 4);
  std::memset(block.data() + k_clientCountAt, 0, 4);
  return block;
}

glm::mat4 HeadAt(int frame) {
  const float angle = 0.05f * static_cast<float>(frame);
  return glm::rotate(glm::translate(glm::mat4(1.0f), {0.5f, -1.0f, 1.6f}), angle, glm::vec3(0, 0, 1));
}

TEST(VOXMIRA_ROOM_SUITE, TwoClientsConvergeOnTheServersState) {
  StateProcessorRegister();
  PyServerPeer::PlainIdentity(0);
  TestSupport::TempDir dir;
  const std::string statePath = (dir / "state.bin").string();
  TestSupport::ChildProgram::Options options;
  options.holdInput = true;
  // The server's lines go to a file: a lossy link makes it warn of every
  // refused send, and a pipe nobody reads until the end would stall it.
  const std::string logPath = (dir / "roomhost.log").string();
  TestSupport::ChildProgram host({"/usr/sbin/ip", "netns", "exec", "a", VOXMIRA_ROOMHOST, "--name", "Room",
                                  "--seconds", "50", "--state", statePath, "--log", logPath},
                                 options);
  ASSERT_EQ(NetlabTest::ReadLineStarting(host, "running"), "running");
  // An impaired link joins the namespace through switches that come up on
  // their own time: the room is joined once its server answers a search.
  // The answer is a unicast the server's kernel can send only once it has
  // resolved our address, and over a link losing a fifth each way three
  // one-second ARP tries all fail one time in twenty: the search goes on
  // for twenty seconds, so that only a server that never answers fails.
  {
    StateSync::WorldState scratch;
    scratch.Reset();
    MultiplayerClient searcher(&scratch);
    searcher.Init();
    const auto start = std::chrono::steady_clock::now();
    while (searcher.GetLocalServerList().empty() && std::chrono::steady_clock::now() - start < 20s) {
      searcher.DiscoverLocalServers();
      for (int j = 0; j < 10 && searcher.GetLocalServerList().empty(); ++j) {
        std::this_thread::sleep_for(10ms);
        searcher.Update(0.01f);
      }
    }
    ASSERT_FALSE(searcher.GetLocalServerList().empty()) << "the room's server never answered a search";
    std::printf("the room answered a search after %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }

  StateSync::WorldState worldA;
  StateSync::WorldState worldB;
  worldA.Reset();
  worldB.Reset();
  MultiplayerClient a(&worldA);
  MultiplayerClient b(&worldB);
  PyServerPeer::Join(a, "a", "Room");
  PyServerPeer::Join(b, "a", "Room");
  ASSERT_EQ(a.GetState(), MultiplayerClient::Connected);
  ASSERT_EQ(b.GetState(), MultiplayerClient::Connected);
  const auto frame = [&] {
    a.Update(k_frame);
    b.Update(k_frame);
    std::this_thread::sleep_for(20ms);
  };
  for (int i = 0; i < 100 && (a.GetUserId() < 0 || b.GetUserId() < 0); ++i) frame();
  ASSERT_GE(a.GetUserId(), 0) << "A got no slot";
  ASSERT_GE(b.GetUserId(), 0) << "B got no slot";
  ASSERT_NE(a.GetUserId(), b.GetUserId());

#if defined(VOXMIRA_ROOM_CAPTURE)
  std::unique_ptr<TestSupport::ChildProgram> others;
  {
    TestSupport::ChildProgram::Options crowdOptions;
    crowdOptions.holdInput = true;
    others = std::make_unique<TestSupport::ChildProgram>(
        std::vector<std::string>{"/usr/sbin/ip", "netns", "exec", "b", VOXMIRA_PYTHON,
                                 std::string(TestSupport::InSourceTree("tests/multiplayer/scripts")) + "/pyclient.py",
                                 "crowd:" + NetlabTest::PeerDotted("a") + ":80:2:0:honest:50"},
        crowdOptions);
    ASSERT_FALSE(NetlabTest::ReadLineStarting(*others, "ready").empty());
  }
#endif
  const glm::mat4 project = glm::scale(glm::translate(glm::mat4(1.0f), {0.1f, 2.0f, 1.2f}), glm::vec3(0.75f));
  std::vector<CountingPointManager::ColorPoint> points;
  for (int i = 0; i < 5; ++i) points.push_back({glm::vec3(0.1f * i, -0.2f * i, 0.3f), i % 3, 100 + i});
  std::string uniforms(4000, ' ');
  for (std::size_t i = 0; i < uniforms.size(); ++i) uniforms[i] = static_cast<char>('a' + (i * 7) % 26);
  std::string picture(20000, '\0');
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>((i * 131) % 251);
  constexpr int k_changing = 100;
  for (int f = 0; f < k_changing; ++f) {
    a.UpdateHeadTransform(HeadAt(f));
    if (f == 10) a.UpdateProjectTransform(project);
    if (f == 20) a.UpdateSkyboxID(0);
    if (f == 30) a.UpdateCountingPoints(points);
    if (f == 40) a.UpdateShaderUniforms(uniforms);
    if (f == 50) {
      auto* memory = new VF::MemoryFileAppenable();
      VF::FileHandle file(memory, VF::Path());
      file.Write(picture.data(), picture.size());
      a.UpdateSupplementalImage("scan.png", file);
    }
    frame();
  }
  // Two quiet seconds; the head is sent every frame, as the application
  // sends it, whether it moved or not.
  for (int f = 0; f < 100; ++f) {
    a.UpdateHeadTransform(HeadAt(k_changing - 1));
    frame();
  }

  // B holds what A set.
  const glm::mat4 head = worldB.GetHeadTransform(a.GetUserId());
  const glm::mat4 last = HeadAt(k_changing - 1);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(head[i / 4][i % 4], last[i / 4][i % 4]) << "head entry " << i;
  // The one-shot changes: each either reached B whole or, over an impaired
  // link, is counted as lost.
  int lost = 0;
  const auto oneShot = [&](const char* what, bool arrived) {
    if (k_cleanLink) {
      EXPECT_TRUE(arrived) << what;
    } else if (!arrived) {
      ++lost;
      std::printf("lost on the way: %s\n", what);
    }
  };
  const glm::mat4 placed = worldB.GetProjectTransformation();
  bool same = true;
  for (int i = 0; i < 16; ++i) same = same && placed[i / 4][i % 4] == project[i / 4][i % 4];
  oneShot("the project transform", same);
  oneShot("the sky box", worldB.GetSkyboxID() == 0);
  std::string expectedPoints;
  Put(expectedPoints, static_cast<std::int32_t>(points.size()));
  for (const auto& p : points) {
    Put(expectedPoints, p.position.x);
    Put(expectedPoints, p.position.y);
    Put(expectedPoints, p.position.z);
    Put(expectedPoints, p.color);
    Put(expectedPoints, p.uniqueID);
  }
  oneShot("the counting points",
          worldB.GetStateBuffer().Bytes(StateSync::StateBuffer::k_countingPointsSection).value_or("") ==
              expectedPoints);
  std::string expectedUniforms;
  Put(expectedUniforms, static_cast<std::int32_t>(uniforms.size()));
  expectedUniforms += uniforms;
  oneShot("the shader text",
          worldB.GetStateBuffer().Bytes(StateSync::StateBuffer::k_shaderUniformsSection).value_or("") ==
              expectedUniforms);
  std::printf("one-shot changes lost: %d of 4\n", lost);
  // The picture travels over TCP, whose retransmissions over a lossy link
  // take seconds: the frames go on (bounded) until it is there.
  for (int f = 0; f < 1000 && worldB.GetSupplementalImageName() != "scan.png"; ++f) {
    a.UpdateHeadTransform(HeadAt(k_changing - 1));
    frame();
  }
  EXPECT_EQ(worldB.GetSupplementalImageName(), "scan.png");
  const VF::FileHandle& image = worldB.GetSupplementalImage();
  ASSERT_TRUE(image.Valid());
  EXPECT_TRUE(std::string(image.GetPointerConst(), image.GetSize()) == picture) << "the picture differs";

  // The server's final state, stored when it stops.
  host.CloseInput();
  ASSERT_FALSE(NetlabTest::ReadLineStarting(host, "stored", 20s).empty()) << "the host stored no state";
  const std::string stored = TestSupport::ReadFileBytes(statePath);
  StateSync::WorldState server;
  server.Reset();
  server.Read(VF::FileHandle(new VF::MemoryFileNoCopy(stored.data(), stored.size()), VF::Path()));
  for (const auto* client : {&worldA, &worldB}) {
    SCOPED_TRACE(client == &worldA ? "client A" : "client B");
    const std::string mine = Global(*client);
    const std::string theirs = Global(server);
    std::size_t differ = 0;
    std::size_t first = mine.size();
    for (std::size_t i = 0; i < mine.size(); ++i) {
      if (mine[i] != theirs[i]) {
        ++differ;
        if (first == mine.size()) first = i;
      }
    }
    EXPECT_EQ(differ, 0u) << "first differing byte of the global block at " << first;
    EXPECT_TRUE(ReceptionSupport::SerialisedBuffer(*client) == ReceptionSupport::SerialisedBuffer(server))
        << "the state buffer differs";
  }
#if defined(VOXMIRA_ROOM_CAPTURE)
  // What the bridge carried: the states the server sent each client,
  // rebuilt by applying every patch in order, end on the server's final
  // state; and the state each client last acknowledged is the one it holds.
  // The two other participants rebuilt every state they were sent too.
  others->CloseInput();
  const std::vector<std::string> crowd = NetlabTest::Words(NetlabTest::ReadLineStarting(*others, "crowd", 20s));
  ASSERT_EQ(crowd.size(), 8u) << "the other participants did not report";
  EXPECT_GT(std::stol(crowd[1]), 2L * 100L) << "states rebuilt";
  EXPECT_EQ(crowd[3], "0") << "patches against a state never held";
  EXPECT_EQ(crowd[4], "0") << "patches that did not apply";
  Json::Value request;
  request["pcap"] = CapturePath();
  request["server"] = NetlabTest::PeerDotted("a");
  request["port"] = 80;
  const Json::Value rebuilt = TestSupport::RunScriptOracle("room_rebuild.py", "rebuild", request)["clients"];
  // Every item the clients sent, read from the recording in the order the
  // bridge carried it to the server (a reader of item streams written on
  // its own, scripts/item_stream.py) and applied by the world-state model,
  // ends on the server's final state. Left out: what the server keeps
  // itself (its state number and client count, the silent users), the
  // strokes and drawing points it empties at every tick's end, and the
  // picture, which is no datagram's.
  const Json::Value modelled = TestSupport::RunScriptOracle("item_stream.py", "room", request);
  std::remove(CapturePath().c_str());
  {
    SCOPED_TRACE("the server's state against the model of every item sent");
    // The server marks the users it has not heard from for a while itself.
    constexpr std::size_t k_inactiveUsersAt = 7371;
    EXPECT_EQ(modelled["error"].asString(), "");
    EXPECT_GT(modelled["items"].size(), 200u) << "items read from the recording";
    std::string mine = TestSupport::HexToBytes(modelled["state"]["block"].asString());
    std::string theirs(server.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
    ASSERT_EQ(mine.size(), theirs.size());
    for (auto* block : {&mine, &theirs}) {
      std::memset(block->data() + k_stateNumberAt, 0, 4);
      std::memset(block->data() + k_clientCountAt, 0, 4);
      std::memset(block->data() + k_inactiveUsersAt, 0, 32);
    }
    std::size_t first = mine.size();
    for (std::size_t i = 0; i < mine.size() && first == mine.size(); ++i) {
      if (mine[i] != theirs[i]) first = i;
    }
    EXPECT_EQ(first, mine.size()) << "first byte of the global block that differs from the model's";
    for (int section = 0; section < StateSync::StateBuffer::k_sectionCount; ++section) {
      if (section == 13 || section == 17 || section == 27) continue;
      EXPECT_EQ(TestSupport::LowerHex(server.GetStateBuffer().Bytes(section).value_or("")),
                modelled["state"]["sections"][section].asString())
          << "section " << section;
    }
  }
  ASSERT_EQ(rebuilt.size(), 4u) << "states to four clients on the wire";
  const auto masked = [](const std::string& hex) {
    std::string block = TestSupport::HexToBytes(hex);
    if (block.size() >= k_clientCountAt + 4) {
      std::memset(block.data() + k_stateNumberAt, 0, 4);
      std::memset(block.data() + k_clientCountAt, 0, 4);
    }
    return block;
  };
  for (const std::string& endpoint : rebuilt.getMemberNames()) {
    const Json::Value& sent = rebuilt[endpoint];
    const int user = sent["user"].asInt();
    const bool engine = user == a.GetUserId() || user == b.GetUserId();
    SCOPED_TRACE("the states sent to user " + std::to_string(user) + (engine ? "" : " (Python)"));
    EXPECT_TRUE(sent["errors"].empty()) << sent["errors"][0].asString();
    EXPECT_GT(sent["patches"].asInt(), sent["states"].asInt() / 2) << "confirmed states are the bases";
    EXPECT_TRUE(masked(sent["last"]["blockA"].asString()) == Global(server)) << "the last global block sent";
    EXPECT_TRUE(TestSupport::HexToBytes(sent["last"]["blockB"].asString()) ==
                ReceptionSupport::SerialisedBuffer(server))
        << "the last state buffer sent";
    ASSERT_TRUE(sent["acknowledged"].isObject()) << "the client acknowledged a state";
    // What the client holds: its own world state, or for a Python
    // participant the server's final state (it ended on it).
    const StateSync::WorldState& world = user == a.GetUserId() ? worldA : user == b.GetUserId() ? worldB : server;
    EXPECT_TRUE(masked(sent["acknowledged"]["blockA"].asString()) == Global(world));
    EXPECT_TRUE(TestSupport::HexToBytes(sent["acknowledged"]["blockB"].asString()) ==
                ReceptionSupport::SerialisedBuffer(world));
    std::printf("user %d: %d states on the wire, %d of them patches\n", user, sent["states"].asInt(),
                sent["patches"].asInt());
  }
#endif
}

}  // namespace
