// What a joined client makes of the server's world states, whole or patched,
// in fragments or two in a frame, against a server written from the wire
// format, the delta's reference encoder and the world-state model
// (scripts/reception_model.py): after each frame the Core's world state must
// be the model's byte for byte, and exactly the datagrams that the model
// keeps acknowledged are acknowledged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/multiplayerclientprobe.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using Client = MultiplayerClient;
using Probe = MultiplayerClientProbe;
// The loopback address: the client sends nothing in these tests, and a
// mistake must not reach any other host.
constexpr std::uint32_t k_server = 0x7F000001u;

std::string SerialisedBuffer(const StateSync::WorldState& world) {
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  world.GetStateBuffer().WriteTo(stream);
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

Network::Packet FromServer(const std::string& bytes) {
  Network::Packet packet(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint16_t>(bytes.size()));
  packet.SetAddress(80, k_server);
  return packet;
}

class Reception : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ConfigManager::SetIntVariable("avatarEmotion", 0);
    StateProcessorRegister();
    s_cases = TestSupport::RunScriptOracle("reception_model.py", "", Json::Value(Json::objectValue))["cases"];
  }
  static Json::Value s_cases;
};
Json::Value Reception::s_cases;

TEST_F(Reception, EveryArrivalLeavesTheModelsStateAndAcknowledgements) {
  ASSERT_GE(s_cases.size(), 1u) << "the model built no case";
  for (const Json::Value& c : s_cases) {
    SCOPED_TRACE(c["name"].asString());
    StateSync::WorldState world;
    world.Reset();
    Client client(&world);
    Probe::Put(client, Client::Connected, -1, k_server);
    int frameIndex = 0;
    for (const Json::Value& frame : c["frames"]) {
      SCOPED_TRACE("frame " + std::to_string(frameIndex++));
      const std::string globalBefore(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
      const std::string bufferBefore = SerialisedBuffer(world);
      const std::uint64_t refusedBefore = client.GetRefusedCount();
      world.SetReceivedUpdate(false);
      std::vector<Network::Packet> packets;
      for (const Json::Value& hex : frame["datagrams"]) packets.push_back(FromServer(TestSupport::HexToBytes(hex.asString())));
      Probe::ReceiveFrame(client, packets);

      const bool applied = frame["applied"].asBool();
      EXPECT_EQ(world.GetReceivedUpdate(), applied);
      const std::string global(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
      EXPECT_EQ(TestSupport::LowerHex(global), frame["global"].asString());
      EXPECT_EQ(TestSupport::LowerHex(SerialisedBuffer(world)), frame["buffer"].asString());
      if (!applied) {
        EXPECT_EQ(global, globalBefore);
        EXPECT_EQ(SerialisedBuffer(world), bufferBefore);
      }
      EXPECT_EQ(client.GetUserId(), 2);
      EXPECT_EQ(client.GetClientSlots(), 0b101u);
      EXPECT_EQ(client.GetRefusedCount() != refusedBefore, c.get("refused", false).asBool() && !applied);

      const std::vector<std::uint32_t> acked = Probe::Acknowledged(client);
      for (Json::ArrayIndex i = 0; i < frame["sequences"].size(); ++i) {
        const std::uint32_t sequence = frame["sequences"][i].asUInt();
        const bool held = std::find(acked.begin(), acked.end(), sequence) != acked.end();
        EXPECT_EQ(held, frame["acked"][i].asBool()) << "sequence " << sequence;
      }
    }
  }
}

// A datagram cut anywhere in its body changes nothing and is not
// acknowledged; each cut is counted.
TEST_F(Reception, ACutStateChangesNothing) {
  const Json::Value& first = s_cases[1]["frames"];
  const std::string patch = TestSupport::HexToBytes(first[1]["datagrams"][0].asString());
  StateSync::WorldState world;
  world.Reset();
  Client client(&world);
  Probe::Put(client, Client::Connected, -1, k_server);
  std::vector<Network::Packet> whole;
  for (const Json::Value& hex : first[0]["datagrams"]) whole.push_back(FromServer(TestSupport::HexToBytes(hex.asString())));
  Probe::ReceiveFrame(client, whole);
  const std::string global(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
  const std::string buffer = SerialisedBuffer(world);
  TestSupport::LogCapture log;
  for (std::size_t cut = 34; cut < patch.size(); cut += 7) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    world.SetReceivedUpdate(false);
    const std::uint64_t before = client.GetRefusedCount();
    Probe::ReceiveFrame(client, {FromServer(patch.substr(0, cut))});
    EXPECT_FALSE(world.GetReceivedUpdate());
    EXPECT_EQ(std::string(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize), global);
    EXPECT_EQ(SerialisedBuffer(world), buffer);
    EXPECT_EQ(client.GetRefusedCount(), before + 1);
    std::uint32_t sequence = 0;
    std::memcpy(&sequence, patch.data() + 4, 4);
    const std::vector<std::uint32_t> acked = Probe::Acknowledged(client);
    EXPECT_EQ(std::count(acked.begin(), acked.end(), sequence), 0);
  }
}

}  // namespace
