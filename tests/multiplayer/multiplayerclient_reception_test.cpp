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
#include "receptionsupport.h"
#include "support/multiplayerclientprobe.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using Client = MultiplayerClient;
using Probe = MultiplayerClientProbe;
using ReceptionSupport::FromServer;
using ReceptionSupport::k_server;
using ReceptionSupport::Put;
using ReceptionSupport::SerialisedBuffer;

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
      ReceptionSupport::ExpectModelState(world, frame, globalBefore);
      if (!applied) {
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
  ReceptionSupport::JoinAndReceive(client, first[0]);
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

namespace {

std::string Header(std::uint32_t sequence, std::uint8_t type = 104) {
  std::string bytes = "vx01";
  Put(bytes, sequence);
  Put(bytes, std::uint32_t{0});
  Put(bytes, std::uint32_t{0});
  Put(bytes, type);
  bytes.append(1, '\0');
  bytes.append(8, '\0');
  Put(bytes, std::uint32_t{0b101});
  Put(bytes, std::uint16_t{0});
  Put(bytes, std::uint16_t{1});
  return bytes;
}

std::string SkyboxItem(std::int32_t id) {
  std::string item;
  Put(item, std::uint32_t{225});
  Put(item, id);
  return item;
}

class Relayed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ConfigManager::SetIntVariable("avatarEmotion", 0);
    StateProcessorRegister();
  }
  void SetUp() override {
    m_world.Reset();
    Probe::Put(m_client, Client::Connected, 2, k_server);
  }
  StateSync::WorldState m_world;
  Client m_client{&m_world};
};

// A voice that the server relays in three fragments (each repeating the
// state type and the user) is applied once, when the last arrives.
TEST_F(Relayed, AVoiceInThreeFragmentsIsAppliedOnceWhole) {
  std::string samples(2708, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  const Json::Value group = ReceptionSupport::VoiceGroup(samples);
  ASSERT_EQ(group["fragments"].size(), 3u);
  const std::string silent(m_world.GetAudioTable().GetPointerConst(), StateSync::WorldState::k_audioTableSize);
  constexpr std::size_t k_record = 5 * StateSync::WorldState::k_audioRecordSize;
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    m_world.SetReceivedUpdate(false);
    Probe::ReceiveFrame(m_client, {FromServer(TestSupport::HexToBytes(group["fragments"][i].asString()))});
    const std::string table(m_world.GetAudioTable().GetPointerConst(), StateSync::WorldState::k_audioTableSize);
    if (i < 2) {
      EXPECT_EQ(table, silent) << "after fragment " << i;
      EXPECT_FALSE(m_world.GetReceivedUpdate());
      continue;
    }
    EXPECT_TRUE(m_world.GetReceivedUpdate());
    EXPECT_EQ(TestSupport::LowerHex(table.substr(k_record, samples.size())), TestSupport::LowerHex(samples));
    double time = 0;
    std::memcpy(&time, table.data() + k_record + 2712, sizeof time);
    EXPECT_EQ(time, 12.5);
    // No other slot heard anything.
    EXPECT_EQ(table.substr(0, k_record), silent.substr(0, k_record));
  }
  EXPECT_EQ(m_client.GetRefusedCount(), 0u);
}

// Items side by side in one datagram all reach the world state; after an
// unknown state type nothing more of the datagram can be read.
TEST_F(Relayed, ItemsOfOneDatagramApplyInOrderUpToAnUnknownType) {
  Probe::ReceiveFrame(m_client, {FromServer(Header(41) + SkyboxItem(7) + SkyboxItem(8))});
  EXPECT_EQ(m_world.GetSkyboxID(), 8);
  std::string unknown;
  Put(unknown, std::uint32_t{0xFFFF0001u});
  const std::uint64_t before = m_client.GetRefusedCount();
  Probe::ReceiveFrame(m_client, {FromServer(Header(42) + unknown + SkyboxItem(9))});
  EXPECT_EQ(m_world.GetSkyboxID(), 8);
  EXPECT_EQ(m_client.GetRefusedCount(), before + 1);
  // An item cut short changes nothing and is counted.
  const std::string cut = SkyboxItem(10).substr(0, 6);
  Probe::ReceiveFrame(m_client, {FromServer(Header(43) + cut)});
  EXPECT_EQ(m_world.GetSkyboxID(), 8);
  EXPECT_EQ(m_client.GetRefusedCount(), before + 2);
}

using ReceptionSupport::TcpMessage;

Network::Packet Chunk(const std::string& bytes) {
  return Network::Packet(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint16_t>(bytes.size()));
}

// The picture over TCP: split over three chunks it is applied once, after
// the third; two messages in one chunk are applied in order; a length too
// small for an item is refused and changes nothing.
TEST_F(Relayed, TcpMessagesAreAppliedWholeAndInOrder) {
  const std::string picture = "\x89PNG\r\n\x1a\n-picture-bytes-";
  const std::string message = TcpMessage(ReceptionSupport::ImageItem("slide.png", picture));
  const std::size_t cuts[] = {3, 20, message.size()};
  std::size_t from = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    m_world.SetReceivedUpdate(false);
    Probe::ReceiveTCP(m_client, Chunk(message.substr(from, cuts[i] - from)));
    from = cuts[i];
    EXPECT_EQ(m_world.GetReceivedUpdate(), i == 2) << "after chunk " << i;
  }
  EXPECT_EQ(m_world.GetSupplementalImageName(), "slide.png");
  const VF::FileHandle& image = m_world.GetSupplementalImage();
  ASSERT_TRUE(image.Valid());
  EXPECT_EQ(std::string(image.GetPointerConst(), image.GetSize()), picture);

  Probe::ReceiveTCP(m_client, Chunk(TcpMessage(SkyboxItem(3)) + TcpMessage(SkyboxItem(4))));
  EXPECT_EQ(m_world.GetSkyboxID(), 4);

  const std::uint64_t before = m_client.GetRefusedCount();
  std::string shortLength;
  Put(shortLength, std::uint64_t{4});
  Probe::ReceiveTCP(m_client, Chunk(shortLength + SkyboxItem(5)));
  EXPECT_EQ(m_world.GetSkyboxID(), 4);
  EXPECT_GT(m_client.GetRefusedCount(), before);
  // The stream starts over: the next message is read again.
  Probe::ReceiveTCP(m_client, Chunk(TcpMessage(SkyboxItem(6))));
  EXPECT_EQ(m_world.GetSkyboxID(), 6);
}

}  // namespace

namespace {

// Hostile fields of a single-datagram state from the joined server: each
// is refused, counted, not acknowledged, and leaves the world state and the
// user id as they were.
TEST_F(Relayed, HostileStateFieldsAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    std::int32_t userId;
    std::uint16_t groupId;
    std::uint16_t groupSize;
    std::uint32_t base;
    std::uint32_t lengthA;
    std::uint32_t realA;
  };
  const Case cases[] = {
      {"a user id above the 32 slots", 40, 0, 1, 0, 8210, 8210},
      {"a negative user id", -3, 0, 1, 0, 8210, 8210},
      {"a groupID outside its group", 2, 5, 3, 0, 8210, 1200},
      {"a length A far beyond the datagram", 2, 0, 1, 0, 0xFFFFFFF0u, 1200},
      {"a length A just beyond the datagram", 2, 0, 1, 0, 1400, 1200},
      {"a whole state with a short global block", 2, 0, 1, 0, 100, 100},
  };
  const std::string global(m_world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
  const std::string buffer = SerialisedBuffer(m_world);
  std::uint32_t sequence = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = Header(sequence, 103);
    std::memcpy(bytes.data() + 30, &c.groupId, 2);
    std::memcpy(bytes.data() + 32, &c.groupSize, 2);
    Put(bytes, c.userId);
    Put(bytes, std::uint32_t{sequence});
    Put(bytes, c.base);
    Put(bytes, c.lengthA);
    bytes += std::string(std::min<std::size_t>(c.realA, 1400 - bytes.size() - 4), '\x0b');
    Put(bytes, std::uint32_t{0});
    const std::uint64_t before = m_client.GetRefusedCount();
    m_world.SetReceivedUpdate(false);
    Probe::ReceiveFrame(m_client, {FromServer(bytes)});
    EXPECT_FALSE(m_world.GetReceivedUpdate());
    EXPECT_EQ(std::string(m_world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize), global);
    EXPECT_EQ(SerialisedBuffer(m_world), buffer);
    EXPECT_EQ(m_client.GetUserId(), 2);
    EXPECT_EQ(m_client.GetRefusedCount(), before + 1);
    const std::vector<std::uint32_t> acked = Probe::Acknowledged(m_client);
    EXPECT_EQ(std::count(acked.begin(), acked.end(), sequence), 0);
    ++sequence;
  }
}

}  // namespace

namespace {

// A datagram of the model's with another sequence and state number.
std::string Renumbered(const std::string& datagram, std::uint32_t sequence, std::uint32_t number) {
  std::string bytes = datagram;
  std::memcpy(bytes.data() + 4, &sequence, 4);
  std::memcpy(bytes.data() + 38, &number, 4);
  return bytes;
}

std::uint16_t GroupId(const std::string& datagram) {
  std::uint16_t id = 0;
  std::memcpy(&id, datagram.data() + 30, 2);
  return id;
}

// The fragment store keeps 33 incomplete states: when a 34th begins, the
// oldest gives way, so its last fragment completes nothing, while the next
// oldest still completes and is applied as the model's state.
TEST_F(Reception, ThirtyThreeIncompleteStatesAreKeptAndTheOldestGivesWay) {
  const Json::Value& frames = s_cases[5]["frames"];
  ASSERT_EQ(frames[1]["datagrams"].size(), 3u);
  std::vector<std::string> fragments(3);
  for (const Json::Value& hex : frames[1]["datagrams"]) {
    const std::string bytes = TestSupport::HexToBytes(hex.asString());
    fragments.at(GroupId(bytes)) = bytes;
  }
  StateSync::WorldState world;
  world.Reset();
  Client client(&world);
  ReceptionSupport::JoinAndReceive(client, frames[0]);

  // States 2 to 35, each patched against state 1, have two of three
  // fragments here.
  std::uint32_t sequence = 1000;
  std::vector<Network::Packet> heads;
  for (std::uint32_t number = 2; number <= 35; ++number) {
    heads.push_back(FromServer(Renumbered(fragments[0], sequence++, number)));
    heads.push_back(FromServer(Renumbered(fragments[1], sequence++, number)));
  }
  world.SetReceivedUpdate(false);
  Probe::ReceiveFrame(client, heads);
  EXPECT_FALSE(world.GetReceivedUpdate());
  EXPECT_EQ(client.GetRefusedCount(), 0u);

  // The newest state held but one completes first: a late fragment of a
  // state no longer held would itself start a message and push out the
  // oldest then held.
  const std::uint32_t completes = sequence++;
  Probe::ReceiveFrame(client, {FromServer(Renumbered(fragments[2], completes, 3))});
  EXPECT_TRUE(world.GetReceivedUpdate()) << "state 3 was not held";
  EXPECT_TRUE(TestSupport::LowerHex(std::string(world.GetGlobalStateBytes(),
                                                StateSync::WorldState::k_globalStateSize)) ==
              frames[1]["global"].asString());
  EXPECT_TRUE(TestSupport::LowerHex(SerialisedBuffer(world)) == frames[1]["buffer"].asString());
  const std::string global3(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
  world.SetReceivedUpdate(false);
  const std::uint32_t gaveWay = sequence++;
  Probe::ReceiveFrame(client, {FromServer(Renumbered(fragments[2], gaveWay, 2))});
  EXPECT_FALSE(world.GetReceivedUpdate()) << "state 2 was still held";
  EXPECT_TRUE(std::string(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize) == global3);
  const std::vector<std::uint32_t> acked = Probe::Acknowledged(client);
  EXPECT_EQ(std::count(acked.begin(), acked.end(), gaveWay), 0);
  EXPECT_EQ(std::count(acked.begin(), acked.end(), completes), 1);
}

// Fragments of states that never complete are held to 8 MiB in all, over
// every state number: the fragment that would pass it is refused once and
// its state dropped, and a state that then arrives whole in its fragments
// is still joined and applied.
TEST_F(Reception, IncompleteStatesAreHeldToEightMegabytesInAll) {
  const Json::Value& frames = s_cases[5]["frames"];
  StateSync::WorldState world;
  world.Reset();
  Client client(&world);
  ReceptionSupport::JoinAndReceive(client, frames[0]);

  constexpr std::size_t k_cap = 8u << 20;
  constexpr std::uint32_t k_states = 8;
  std::string fragment = Header(0, 103);
  const std::uint16_t groupSize = 65535;
  std::memcpy(fragment.data() + 32, &groupSize, 2);
  Put(fragment, std::int32_t{2});
  Put(fragment, std::uint32_t{0});
  fragment.resize(1400, '\x5a');
  const std::size_t carried = fragment.size() - 42;
  const std::uint64_t before = client.GetRefusedCount();
  std::size_t offered = 0;
  std::size_t refusedAt = 0;
  std::uint32_t sequence = 2000;
  for (std::uint16_t id = 1; refusedAt == 0 && offered < k_cap + 2 * fragment.size(); ++id) {
    for (std::uint32_t number = 10; number < 10 + k_states && refusedAt == 0; ++number) {
      std::string bytes = Renumbered(fragment, sequence++, number);
      std::memcpy(bytes.data() + 30, &id, 2);
      Probe::ReceiveFrame(client, {FromServer(bytes)});
      offered += carried;
      if (client.GetRefusedCount() != before) refusedAt = offered;
    }
  }
  ASSERT_NE(refusedAt, 0u) << "nothing refused after " << offered << " bytes";
  EXPECT_GT(refusedAt, k_cap - k_cap / 16) << "refused long before 8 MiB";
  EXPECT_LE(refusedAt, k_cap + fragment.size());
  EXPECT_EQ(client.GetRefusedCount(), before + 1);

  std::vector<Network::Packet> patched;
  for (const Json::Value& hex : frames[1]["datagrams"])
    patched.push_back(FromServer(Renumbered(TestSupport::HexToBytes(hex.asString()), sequence++, 2)));
  world.SetReceivedUpdate(false);
  Probe::ReceiveFrame(client, patched);
  EXPECT_TRUE(world.GetReceivedUpdate());
  EXPECT_TRUE(TestSupport::LowerHex(SerialisedBuffer(world)) == frames[1]["buffer"].asString());
}

}  // namespace
