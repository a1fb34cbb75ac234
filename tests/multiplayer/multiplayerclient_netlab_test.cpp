// The engine's client on its real sockets inside a private network, with two
// Python servers (scripts/pyserver.py, written from the wire format) in
// namespaces "a" and "b": one discovery broadcast finds both, the client
// joins, sends its identity every frame, acknowledges the server's
// numbered keep-alives as the server's own model says (with seeded drops),
// keeps alive while paused, and sends a picture over the slot's TCP port.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "configsettings/configmanager.h"
#include "misc/sha256.h"
#include "multiplayer/multiplayerclient.h"
#include "network/netlabsession.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/multiplayerclientprobe.h"
#include "support/treepaths.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using namespace std::chrono_literals;
using Probe = MultiplayerClientProbe;

const bool k_netlab = NetlabTest::Register("a,b", 90);

std::unique_ptr<TestSupport::ChildProgram> Server(const std::string& where, const std::string& name,
                                                  const std::string& code, int drop) {
  std::vector<std::string> words = {"/usr/sbin/ip", "netns", "exec", where, VOXMIRA_PYTHON,
                                    std::string(TestSupport::InSourceTree("tests/multiplayer/scripts")) +
                                        "/pyserver.py",
                                    name, code, "1", "7", std::to_string(drop)};
  TestSupport::ChildProgram::Options options;
  options.holdInput = true;
  return std::make_unique<TestSupport::ChildProgram>(words, options);
}

// Waits (bounded) until the client's socket holds `count` datagrams.
bool Arrived(MultiplayerClient& client, std::size_t count) {
  for (int i = 0; i < 400; ++i) {
    if (Probe::Udp(client)->GetReceivedCount() >= count) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(MultiplayerClientNetlab, FindsTwoRoomsJoinsOneAndAcknowledgesAsTheServerModels) {
  StateProcessorRegister();
  ConfigManager::SetStringVariable("avatarName", "Ada");
  ConfigManager::SetStringVariable("avatarAffiliation", "Lab");
  ConfigManager::SetStringVariable("avatarGlbURL", "https://avatars.example/ada.glb");
  ConfigManager::SetIntVariable("avatarColorARGB", -13408564);
  ConfigManager::SetIntVariable("avatarGlbVersion", 2);
  ConfigManager::SetIntVariable("avatarEmotion", 1);
  ConfigManager::SetIntVariable("localUDP", 0);
  TestSupport::LogCapture log;
  auto a = Server("a", "Lab A", "", 25);
  auto b = Server("b", "Lab B", "1234", 0);
  ASSERT_EQ(NetlabTest::ReadLineStarting(*a, "ready"), "ready");
  ASSERT_EQ(NetlabTest::ReadLineStarting(*b, "ready"), "ready");

  StateSync::WorldState world;
  world.Reset();
  MultiplayerClient client(&world);
  client.Init();
  client.Init();  // changes nothing
  client.DiscoverLocalServers();
  EXPECT_EQ(NetlabTest::ReadLineStarting(*a, "request"), "request 34");
  EXPECT_EQ(NetlabTest::ReadLineStarting(*b, "request"), "request 34");
  ASSERT_TRUE(Arrived(client, 2));
  client.Update(0.1f);
  const std::vector<ServerInfo> list = client.GetLocalServerList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].address, NetlabTest::PeerAddress("a"));
  EXPECT_EQ(list[1].address, NetlabTest::PeerAddress("b"));
  EXPECT_EQ(list[0].name, "Lab A");
  EXPECT_EQ(list[1].accessCode, "1234");
  EXPECT_EQ(list[1].procHash, StateProcessorRegister::GetProcessorHash());
  EXPECT_EQ(log.Count("C: Discovered ServerInfo: Lab A (" + NetlabTest::PeerDotted("a") + ")"), 1u);
  EXPECT_EQ(log.Count("C: Discovered ServerInfo: Lab B (" + NetlabTest::PeerDotted("b") + ")"), 1u);

  client.Connect(list[1], "12345");
  EXPECT_EQ(client.GetState(), MultiplayerClient::Initialised);
  client.Connect(list[0], "");
  ASSERT_EQ(client.GetState(), MultiplayerClient::Connected);

  // Rounds: the server sends keep-alive K (or drops it), the client's frame
  // takes it in; each client datagram is checked by the server's model.
  int sent = 0;
  for (int round = 1; round <= 60; ++round) {
    a->WriteInput("round " + std::to_string(round) + "\n");
    const std::string said = NetlabTest::ReadLineStarting(*a, "round");
    ASSERT_FALSE(said.empty());
    if (said.find("sent") != std::string::npos) {
      ++sent;
      ASSERT_TRUE(Arrived(client, 1)) << round;
    }
    client.Update(0.02f);
    ASSERT_FALSE(NetlabTest::ReadLineStarting(*a, "got").empty()) << round;
    if (round == 20) Probe::AssignUserId(client, 1);
  }
  EXPECT_GT(sent, 30);
  EXPECT_LT(sent, 60);  // the seeded drops happened
  a->WriteInput("report\n");
  std::vector<std::string> report = NetlabTest::Words(NetlabTest::ReadLineStarting(*a, "report"));
  ASSERT_EQ(report.size(), 5u);
  EXPECT_EQ(report[1], "60");
  EXPECT_EQ(report[2], "0");   // never a keep-alive while there are identity items
  EXPECT_EQ(report[3], "0");   // no acknowledgement differs from the model
  EXPECT_EQ(report[4], "510,511,218,228,525,253");
  EXPECT_FALSE(client.GetShowTCPWarning());

  // Paused: keep-alives only.
  client.Pause();
  for (int round = 61; round <= 64; ++round) {
    a->WriteInput("round " + std::to_string(round) + "\n");
    const std::string said = NetlabTest::ReadLineStarting(*a, "round");
    if (said.find("sent") != std::string::npos) ASSERT_TRUE(Arrived(client, 1));
    client.Update(0.02f);
    EXPECT_EQ(NetlabTest::ReadLineStarting(*a, "got"), "got 100 34") << round;
  }
  a->WriteInput("report\n");
  report = NetlabTest::Words(NetlabTest::ReadLineStarting(*a, "report"));
  ASSERT_EQ(report.size(), 5u);
  EXPECT_EQ(report[2], "4");
  EXPECT_EQ(report[3], "0");
  client.Unpause();

  // A picture over the slot's TCP port: one message, no keep-alive inside it.
  std::string image(100000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131) % 251);
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle file(memory, VF::Path());
  file.Write(image.data(), image.size());
  client.UpdateSupplementalImage("scan.png", file);
  std::string tcp;
  for (int i = 0; i < 200 && (tcp.empty() || tcp.rfind("tcp 1 ", 0) != 0); ++i) {
    std::this_thread::sleep_for(10ms);
    a->WriteInput("tcp\n");
    tcp = NetlabTest::ReadLineStarting(*a, "tcp");
  }
  const std::vector<std::string> words = NetlabTest::Words(tcp);
  ASSERT_EQ(words.size(), 5u) << tcp;
  EXPECT_EQ(words[1], "1");
  EXPECT_EQ(words[2], "0");
  EXPECT_EQ(words[3], TestSupport::LowerHex("scan.png"));
  EXPECT_EQ(words[4], sha256(image));
  a->CloseInput();
  b->CloseInput();
}

}  // namespace
