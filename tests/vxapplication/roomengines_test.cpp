// Three engines in one room, each a program of its own in a namespace of
// its own: the room host (roomhost.cpp) in "a"; user A, a copy of this
// program with its own full Core and window, in "b"; user B, this program's
// full Core, in the bridge's namespace. Both Cores run in manual mode: A's
// script turns A's head every frame (through its world transform, which
// the application's frame sends as the head) and sets the project
// transform, the sky box, the counting points, a 4,000-byte shader text and
// the supplemental picture through A's client; then two quiet seconds.
// B then holds what A set, and both Cores' world states are the server's
// final state (its state number and client count aside). On the clean link
// the bridge is recorded: the states the server sent each Core, rebuilt
// from the recording with the delta's reference decoder
// (multiplayer/scripts/room_rebuild.py), end on the server's final state,
// the state each last acknowledged is the one it holds, and the server's
// final state is the world-state model's after every item the Cores sent
// (multiplayer/scripts/item_stream.py). Two Python participants
// (multiplayer/scripts/pyclient.py "crowd") take the states beside them.
// Built three times: on a clean link; with a fifth of the datagrams lost
// each way on the server's link (VOXMIRA_ROOM_LOSSY); and with 30 +- 25 ms
// of delay, reordering and 5 % duplicates there (VOXMIRA_ROOM_DELAYED). A
// client's update travels once, so over an impaired link a one-shot change
// the link lost is counted and reported, not asserted.
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "../multiplayer/pyserverpeer.h"
#include "../multiplayer/receptionsupport.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "network/netlabsession.h"
#include "roomengineprogram.h"
#include "roompicturetest.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using namespace std::chrono_literals;
using ReceptionSupport::Put;

// The run's one hang guard: the private network ends the program past it.
// The room host and the Python participants are bounded beyond it, so that
// neither stops first on a slow machine and changes the room (a server that
// stops storing its state early, participants that fall silent and turn
// inactive) while the Cores still compare their states with it.
constexpr int k_deadlineSeconds = 90;
constexpr int k_childSeconds = k_deadlineSeconds + 30;

#if defined(VOXMIRA_ROOM_LOSSY)
const bool k_netlab = NetlabTest::Register("a,b", k_deadlineSeconds, {"--impair", "a:loss=20"});
constexpr bool k_cleanLink = false;
#define VOXMIRA_ROOM_SUITE RoomEnginesLossy
#elif defined(VOXMIRA_ROOM_DELAYED)
const bool k_netlab =
    NetlabTest::Register("a,b", k_deadlineSeconds, {"--impair", "a:delay=30,jitter=25,dup=5,reorder"});
constexpr bool k_cleanLink = false;
#define VOXMIRA_ROOM_SUITE RoomEnginesDelayed
#else
// The bridge is recorded: the states the server sent are rebuilt from it,
// and the items the clients sent are read from it. The outer run names the
// file; the run inside the network inherits it. The voices the server
// relays are left out.
std::string CapturePath() {
  if (const char* path = std::getenv("VOXMIRA_ROOM_PCAP")) return path;
  const std::string path = "/tmp/voxmira-engines-" + std::to_string(getpid()) + ".pcap";
  setenv("VOXMIRA_ROOM_PCAP", path.c_str(), 1);
  return path;
}
#define VOXMIRA_ROOM_CAPTURE 1
// Two more participants, played by one Python client (scripts/pyclient.py
// "crowd") in namespace "c", take the room's states beside the Cores.
const bool k_netlab = NetlabTest::Register(
    "a,b,c", k_deadlineSeconds, {"--pcap", CapturePath(), "--pcap-filter", "not (udp src port 80 and udp[24] = 104)"});
constexpr bool k_cleanLink = true;
#define VOXMIRA_ROOM_SUITE RoomEngines
#endif

// The room's users A waits for before it begins: the two Cores, and on the
// recorded link the two Python participants.
#if defined(VOXMIRA_ROOM_CAPTURE)
constexpr int k_users = 4;
#else
constexpr int k_users = 2;
#endif
constexpr std::size_t k_stateNumberAt = 0;
constexpr std::size_t k_clientCountAt = 132;
constexpr int k_changing = 100;

std::string Global(const StateSync::WorldState& world) {
  std::string block(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
  std::memset(block.data() + k_stateNumberAt, 0, 4);
  std::memset(block.data() + k_clientCountAt, 0, 4);
  return block;
}

std::string Stored(const StateSync::WorldState& world) {
  VF::FileHandle out(new VF::MemoryFileAppenable(), VF::Path());
  world.Write(out);
  return std::string(out.GetPointerConst(), out.GetSize());
}

void ReadStored(StateSync::WorldState& world, const std::string& bytes) {
  world.Reset();
  world.Read(VF::FileHandle(new VF::MemoryFileNoCopy(bytes.data(), bytes.size()), VF::Path()));
}

// What A sets, as both sides know it.
glm::mat4 ProjectTransform() {
  return glm::scale(glm::translate(glm::mat4(1.0f), {0.1f, 2.0f, 1.2f}), glm::vec3(0.75f));
}
std::vector<CountingPointManager::ColorPoint> Points() {
  std::vector<CountingPointManager::ColorPoint> points;
  for (int i = 0; i < 5; ++i) points.push_back({glm::vec3(0.1f * i, -0.2f * i, 0.3f), i % 3, 100 + i});
  return points;
}
std::string Uniforms() {
  std::string uniforms(4000, ' ');
  for (std::size_t i = 0; i < uniforms.size(); ++i) uniforms[i] = static_cast<char>('a' + (i * 7) % 26);
  return uniforms;
}
std::string Picture() {
  std::string picture(20000, '\0');
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>((i * 131) % 251);
  return picture;
}

class VOXMIRA_ROOM_SUITE : public RoomPictureTest {
 protected:
  // A's frame: its head turned by `angle` about the vertical.
  void TurnedFrame(float angle) {
    m_core->GetVRWorldTransform()->SetRotation(angle);
    Frame();
    std::this_thread::sleep_for(20ms);
  }
  void PlayUserA();
};

// User A, in its own program: joins, waits for B, changes, keeps still and
// answers "dump PATH" with its world state's stored form and "quit" by
// leaving.
void VOXMIRA_ROOM_SUITE::PlayUserA() {
  MultiplayerClient* a = m_core->GetMultiplayerClient();
  PyServerPeer::Join(*a, "a", "Room");
  ASSERT_EQ(a->GetState(), MultiplayerClient::Connected);
  for (int i = 0; i < 1500 && a->GetUserId() < 0; ++i) TurnedFrame(0.0f);
  ASSERT_GE(a->GetUserId(), 0) << "A got no slot";
  std::printf("\njoined %d\n", a->GetUserId());
  std::fflush(stdout);
  for (int i = 0; i < 1500 && std::popcount(a->GetClientSlots()) < k_users; ++i) TurnedFrame(0.0f);
  ASSERT_GE(std::popcount(a->GetClientSlots()), k_users) << "B never joined";
  for (int f = 0; f < k_changing; ++f) {
    if (f == 10) a->UpdateProjectTransform(ProjectTransform());
    if (f == 20) a->UpdateSkyboxID(0);
    if (f == 30) a->UpdateCountingPoints(Points());
    if (f == 40) a->UpdateShaderUniforms(Uniforms());
    if (f == 50) {
      const std::string picture = Picture();
      auto* memory = new VF::MemoryFileAppenable();
      VF::FileHandle file(memory, VF::Path());
      file.Write(picture.data(), picture.size());
      a->UpdateSupplementalImage("scan.png", file);
    }
    TurnedFrame(0.05f * static_cast<float>(f));
  }
  const float still = 0.05f * static_cast<float>(k_changing - 1);
  for (int f = 0; f < 100; ++f) TurnedFrame(still);
  std::printf("\nchanged\n");
  std::fflush(stdout);
  std::string pending;
  // Until B says "quit"; the bound only ends a run whose B is gone.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(k_childSeconds);
  while (std::chrono::steady_clock::now() < giveUp) {
    const std::string line = RoomEngine::PollLine(pending);
    if (line == "quit") break;
    if (line.rfind("dump ", 0) == 0) {
      // The picture comes back to its sender over TCP too, and over a
      // lossy link A's copy may still be on its way when B's has arrived.
      const StateSync::WorldState& mine = *m_core->GetWorldState();
      for (int wait = 0; wait < 1000 && mine.GetSupplementalImageName() != "scan.png"; ++wait) TurnedFrame(still);
      TestSupport::WriteFileBytes(line.substr(5), Stored(*m_core->GetWorldState()));
      std::printf("\ndumped\n");
      std::fflush(stdout);
    }
    TurnedFrame(still);
  }
  a->Disconnect();
  std::printf("\nleft\n");
  std::fflush(stdout);
}

TEST_F(VOXMIRA_ROOM_SUITE, TwoEnginesConvergeOnTheServersState) {
  ASSERT_TRUE(k_netlab);
  StateProcessorRegister();
  PyServerPeer::PlainIdentity(0);
  if (RoomEngine::PlaysUserA()) {
    PlayUserA();
    return;
  }
  TestSupport::TempDir dir;
  const std::string statePath = (dir / "server.bin").string();
  const std::string dumpPath = (dir / "a.bin").string();
  TestSupport::ChildProgram::Options options;
  options.holdInput = true;
  TestSupport::ChildProgram host({"/usr/sbin/ip", "netns", "exec", "a", VOXMIRA_ROOMHOST, "--name", "Room",
                                  "--seconds", std::to_string(k_childSeconds), "--state", statePath, "--log",
                                  (dir / "roomhost.log").string()},
                                 options);
  ASSERT_EQ(NetlabTest::ReadLineStarting(host, "running"), "running");

  // User A: this program again, in namespace "b", running only this case.
  const std::unique_ptr<TestSupport::ChildProgram> programA = RoomEngine::StartUserA("b");
  TestSupport::ChildProgram& userA = *programA;
  const std::string joined = NetlabTest::ReadLineStarting(userA, "joined", 60s);
  ASSERT_FALSE(joined.empty()) << "A did not join the room";
  const int slotA = std::stoi(NetlabTest::Words(joined)[1]);

  MultiplayerClient* b = m_core->GetMultiplayerClient();
  PyServerPeer::Join(*b, "a", "Room");
  ASSERT_EQ(b->GetState(), MultiplayerClient::Connected);
  // A's lines are read between B's frames, so that neither falls silent.
  RoomEngine::LinesOfA linesOfA(userA);
  const auto frameUntil = [&](const std::string& head, int frames) {
    return !linesOfA
                .Until(head, frames,
                       [&] {
                         Frame();
                         std::this_thread::sleep_for(20ms);
                       })
                .empty();
  };
#if defined(VOXMIRA_ROOM_CAPTURE)
  TestSupport::ChildProgram others(
      {"/usr/sbin/ip", "netns", "exec", "c", VOXMIRA_PYTHON,
       std::string(TestSupport::InSourceTree("tests/multiplayer/scripts")) + "/pyclient.py",
       "crowd:" + NetlabTest::PeerDotted("a") + ":80:2:0:honest:" + std::to_string(k_childSeconds)},
      options);
  ASSERT_FALSE(NetlabTest::ReadLineStarting(others, "ready").empty()) << "the Python participants did not join";
#endif
  const StateSync::WorldState& seen = *m_core->GetWorldState();
  glm::mat4 headEarly(0.0f);
  for (int i = 0; i < 1500 && headEarly == glm::mat4(0.0f); ++i) {
    frameUntil("-", 1);
    if (b->GetUserId() >= 0) headEarly = seen.GetHeadTransform(slotA);
  }
  ASSERT_GE(b->GetUserId(), 0) << "B got no slot";
  ASSERT_TRUE(frameUntil("changed", 1500)) << "A never finished its changes";
  // Two quiet seconds, then the picture, which travels over TCP (and over a
  // lossy link takes its retransmissions' seconds).
  frameUntil("-", 100);
  for (int f = 0; f < 1000 && seen.GetSupplementalImageName() != "scan.png"; ++f) frameUntil("-", 1);

  ASSERT_TRUE(userA.WriteInput("dump " + dumpPath + "\n"));
  ASSERT_TRUE(frameUntil("dumped", 1500)) << "A did not write its state";
  StateSync::WorldState worldB;
  ReadStored(worldB, Stored(seen));
  // The server's final state, stored when it stops, with both still there.
  // B keeps its frames going meanwhile: a user silent for about a second is
  // marked inactive by the server, and a loaded machine can take that long
  // to store.
  host.CloseInput();
  RoomEngine::LinesOfA linesOfHost(host);
  ASSERT_FALSE(linesOfHost
                   .Until("stored", 1000,
                          [&] {
                            Frame();
                            std::this_thread::sleep_for(20ms);
                          })
                   .empty())
      << "the host stored no state";
  StateSync::WorldState server;
  ReadStored(server, TestSupport::ReadFileBytes(statePath));
  StateSync::WorldState worldA;
  ReadStored(worldA, TestSupport::ReadFileBytes(dumpPath));
  userA.WriteInput("quit\n");
  EXPECT_FALSE(NetlabTest::ReadLineStarting(userA, "left", 20s).empty());
  EXPECT_EQ(userA.WaitExit(20s), std::optional<int>(0)) << "A's program failed";
  const int slotB = b->GetUserId();
  b->Disconnect();

  // B holds what A set: A's head, turned since B first saw it.
  const glm::mat4 head = worldB.GetHeadTransform(slotA);
  EXPECT_NE(head, glm::mat4(0.0f)) << "B holds no head of A";
  EXPECT_NE(head, headEarly) << "A's head never turned for B";
  EXPECT_EQ(head, server.GetHeadTransform(slotA));
  int lost = 0;
  const auto oneShot = [&](const char* what, bool arrived) {
    if (k_cleanLink) {
      EXPECT_TRUE(arrived) << what;
    } else if (!arrived) {
      ++lost;
      std::printf("lost on the way: %s\n", what);
    }
  };
  oneShot("the project transform", worldB.GetProjectTransformation() == ProjectTransform());
  oneShot("the sky box", worldB.GetSkyboxID() == 0);
  std::string expectedPoints;
  Put(expectedPoints, static_cast<std::int32_t>(Points().size()));
  for (const auto& p : Points()) {
    Put(expectedPoints, p.position.x);
    Put(expectedPoints, p.position.y);
    Put(expectedPoints, p.position.z);
    Put(expectedPoints, p.color);
    Put(expectedPoints, p.uniqueID);
  }
  oneShot("the counting points",
          worldB.GetStateBuffer().Bytes(StateSync::StateBuffer::k_countingPointsSection).value_or("") == expectedPoints);
  std::string expectedUniforms;
  Put(expectedUniforms, static_cast<std::int32_t>(Uniforms().size()));
  expectedUniforms += Uniforms();
  oneShot("the shader text",
          worldB.GetStateBuffer().Bytes(StateSync::StateBuffer::k_shaderUniformsSection).value_or("") ==
              expectedUniforms);
  std::printf("one-shot changes lost: %d of 4\n", lost);
  EXPECT_EQ(worldB.GetSupplementalImageName(), "scan.png");
  const VF::FileHandle& image = worldB.GetSupplementalImage();
  ASSERT_TRUE(image.Valid());
  EXPECT_TRUE(std::string(image.GetPointerConst(), image.GetSize()) == Picture()) << "the picture differs";

  // Both Cores end on the server's state.
  for (const auto* client : {&worldA, &worldB}) {
    SCOPED_TRACE(client == &worldA ? "user A's Core" : "user B's Core");
    const std::string mine = Global(*client);
    const std::string theirs = Global(server);
    std::size_t first = mine.size();
    for (std::size_t i = 0; i < mine.size() && first == mine.size(); ++i) {
      if (mine[i] != theirs[i]) first = i;
    }
    EXPECT_EQ(first, mine.size()) << "first differing byte of the global block";
    EXPECT_TRUE(ReceptionSupport::SerialisedBuffer(*client) == ReceptionSupport::SerialisedBuffer(server))
        << "the state buffer differs";
    EXPECT_EQ(client->GetSupplementalImageName(), server.GetSupplementalImageName());
  }
#if defined(VOXMIRA_ROOM_CAPTURE)
  // What the bridge carried: the states the server sent each Core, rebuilt
  // by applying every patch in order, end on the server's final state, and
  // the state each last acknowledged is the one it holds; and the server's
  // final state is the world-state model's after every item the Cores
  // sent, in the order the bridge carried them (its own counts, the silent
  // users, the emptied transient sections and the picture, which is no
  // datagram's, aside).
  Json::Value request;
  request["pcap"] = CapturePath();
  request["server"] = NetlabTest::PeerDotted("a");
  request["port"] = 80;
  const Json::Value rebuilt =
      TestSupport::RunScriptOracle("../../multiplayer/scripts/room_rebuild.py", "rebuild", request)["clients"];
  const Json::Value modelled =
      TestSupport::RunScriptOracle("../../multiplayer/scripts/item_stream.py", "room", request);
  std::remove(CapturePath().c_str());
  others.CloseInput();
  const std::vector<std::string> crowd = NetlabTest::Words(NetlabTest::ReadLineStarting(others, "crowd", 20s));
  ASSERT_EQ(crowd.size(), 8u) << "the Python participants did not report";
  EXPECT_EQ(crowd[3], "0") << "patches against a state never held";
  EXPECT_EQ(crowd[4], "0") << "patches that did not apply";
  ASSERT_EQ(rebuilt.size(), 4u) << "states to two Cores and two Python participants on the wire";
  for (const std::string& endpoint : rebuilt.getMemberNames()) {
    const Json::Value& sent = rebuilt[endpoint];
    const int user = sent["user"].asInt();
    const bool engine = user == slotA || user == slotB;
    SCOPED_TRACE("the states sent to user " + std::to_string(user) + (engine ? "" : " (Python)"));
    // What the participant holds: a Core's own world state, or for a
    // Python participant the server's final state (it ended on it).
    const StateSync::WorldState& world = user == slotA ? worldA : user == slotB ? worldB : server;
    EXPECT_TRUE(sent["errors"].empty()) << sent["errors"][0].asString();
    EXPECT_TRUE(TestSupport::HexToBytes(sent["last"]["blockB"].asString()) ==
                ReceptionSupport::SerialisedBuffer(server))
        << "the last state buffer sent";
    std::string last = TestSupport::HexToBytes(sent["last"]["blockA"].asString());
    ASSERT_EQ(last.size(), StateSync::WorldState::k_globalStateSize);
    std::memset(last.data() + k_stateNumberAt, 0, 4);
    std::memset(last.data() + k_clientCountAt, 0, 4);
    EXPECT_TRUE(last == Global(server)) << "the last global block sent";
    ASSERT_TRUE(sent["acknowledged"].isObject()) << "the Core acknowledged no state";
    std::string acknowledged = TestSupport::HexToBytes(sent["acknowledged"]["blockA"].asString());
    ASSERT_EQ(acknowledged.size(), StateSync::WorldState::k_globalStateSize);
    std::memset(acknowledged.data() + k_stateNumberAt, 0, 4);
    std::memset(acknowledged.data() + k_clientCountAt, 0, 4);
    EXPECT_TRUE(acknowledged == Global(world)) << "the global block last acknowledged";
    EXPECT_TRUE(TestSupport::HexToBytes(sent["acknowledged"]["blockB"].asString()) ==
                ReceptionSupport::SerialisedBuffer(world))
        << "the state buffer last acknowledged";
  }
  EXPECT_EQ(modelled["error"].asString(), "");
  EXPECT_GT(modelled["items"].size(), 200u) << "items read from the recording";
  std::string mine = TestSupport::HexToBytes(modelled["state"]["block"].asString());
  std::string theirs(server.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
  ASSERT_EQ(mine.size(), theirs.size());
  constexpr std::size_t k_inactiveUsersAt = 7371;
  for (auto* block : {&mine, &theirs}) {
    std::memset(block->data() + k_stateNumberAt, 0, 4);
    std::memset(block->data() + k_clientCountAt, 0, 4);
    std::memset(block->data() + k_inactiveUsersAt, 0, 32);
  }
  std::size_t first = mine.size();
  for (std::size_t i = 0; i < mine.size() && first == mine.size(); ++i) {
    if (mine[i] != theirs[i]) first = i;
  }
  EXPECT_EQ(first, mine.size()) << "first byte of the server's global block that differs from the model's";
  for (int section = 0; section < StateSync::StateBuffer::k_sectionCount; ++section) {
    if (section == 13 || section == 17 || section == 27) continue;
    EXPECT_EQ(TestSupport::LowerHex(server.GetStateBuffer().Bytes(section).value_or("")),
              modelled["state"]["sections"][section].asString())
        << "section " << section << " of the server's state against the model's";
  }
#endif
}

}  // namespace
