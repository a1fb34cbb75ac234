// What a hostile or broken server may send a joined client, batch by batch
// in bounded children (under AddressSanitizer in its tree): every cut and
// seeded byte flips of the model's whole states, patches and fragments, of
// relayed voices and items, and of TCP streams with hostile lengths. The
// client keeps running; a state it refuses changes nothing and is not
// acknowledged, one it applies is acknowledged, and its slot stays one of
// the 32.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "receptionsupport.h"
#include "support/multiplayerclientprobe.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using Client = MultiplayerClient;
using Probe = MultiplayerClientProbe;
constexpr std::uint8_t k_serverState = 103;
using ReceptionSupport::Datagrams;
using ReceptionSupport::FromServer;
using ReceptionSupport::Put;

std::string Serialised(const StateSync::WorldState& world) {
  return std::string(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize) +
         ReceptionSupport::SerialisedBuffer(world);
}

// One input: datagrams of one frame, or a TCP stream in chunks.
struct Input {
  bool tcp = false;
  std::vector<std::string> parts;
};

// A group's datagrams with fresh sequences and, for world states, a fresh
// state number, so that each input is a message of its own.
std::vector<std::string> Renumbered(std::vector<std::string> group, std::uint32_t& sequence, std::uint32_t number) {
  for (std::string& d : group) {
    const std::uint32_t s = sequence++;
    std::memcpy(d.data() + 4, &s, 4);
    if (static_cast<std::uint8_t>(d[16]) == k_serverState && d.size() >= 42) std::memcpy(d.data() + 38, &number, 4);
  }
  return group;
}

// Each group cut at every length and flipped at seeded places, one datagram
// of the group damaged at a time with the others whole.
void AddDamaged(std::vector<Input>& inputs, const std::vector<std::string>& group, int flips, std::uint32_t& sequence,
                std::uint32_t& number, std::mt19937& random) {
  for (std::size_t which = 0; which < group.size(); ++which) {
    for (std::size_t length = 0; length < group[which].size(); length += 1 + group[which].size() / 97) {
      std::vector<std::string> copy = Renumbered(group, sequence, number++);
      copy[which].resize(length);
      inputs.push_back({false, copy});
    }
    for (int f = 0; f < flips; ++f) {
      std::vector<std::string> copy = Renumbered(group, sequence, number++);
      std::string& d = copy[which];
      const std::size_t at = random() % d.size();
      d[at] = static_cast<char>(static_cast<unsigned char>(d[at]) ^ (1 + random() % 255));
      inputs.push_back({false, copy});
    }
  }
}

TEST(ReceptionFuzz, DamagedStatesItemsAndStreamsAreRefusedOrAppliedWhole) {
  ConfigManager::SetIntVariable("avatarEmotion", 0);
  StateProcessorRegister();
  const Json::Value cases = TestSupport::RunScriptOracle("reception_model.py", "", Json::Value(Json::objectValue))["cases"];
  ASSERT_GE(cases.size(), 6u);
  const std::vector<std::string> whole = Datagrams(cases[1]["frames"][0]);
  const std::vector<std::string> patch = Datagrams(cases[1]["frames"][1]);
  const std::vector<std::string> fragments = Datagrams(cases[5]["frames"][1]);

  const Json::Value voice = ReceptionSupport::VoiceGroup(std::string(2708, '\x21'));
  std::vector<std::string> voiceGroup;
  for (const Json::Value& hex : voice["fragments"]) voiceGroup.push_back(TestSupport::HexToBytes(hex.asString()));
  ASSERT_EQ(voiceGroup.size(), 3u);
  // Two sky boxes side by side in one relayed datagram.
  std::string items = whole[0].substr(0, 34);
  items[16] = static_cast<char>(104);
  const std::uint16_t one = 1;
  const std::uint16_t zero = 0;
  std::memcpy(items.data() + 30, &zero, 2);
  std::memcpy(items.data() + 32, &one, 2);
  for (std::int32_t id : {7, 8}) {
    Put(items, std::uint32_t{225});
    Put(items, id);
  }

  std::vector<Input> inputs;
  std::mt19937 random(185);
  std::uint32_t sequence = 10000;
  std::uint32_t number = 1000;
  AddDamaged(inputs, whole, 30, sequence, number, random);
  AddDamaged(inputs, patch, 200, sequence, number, random);
  AddDamaged(inputs, fragments, 150, sequence, number, random);
  AddDamaged(inputs, voiceGroup, 100, sequence, number, random);
  AddDamaged(inputs, {items}, 100, sequence, number, random);
  // TCP: the picture cut and flipped, in three chunks, then hostile lengths.
  const std::string message =
      ReceptionSupport::TcpMessage(ReceptionSupport::ImageItem("slide.png", std::string(3000, '\x42')));
  for (const std::string& damaged : TestSupport::CutAndFlippedCopies(message, 60, 200, 185)) {
    const std::size_t a = damaged.size() / 3;
    const std::size_t b = 2 * damaged.size() / 3;
    inputs.push_back({true, {damaged.substr(0, a), damaged.substr(a, b - a), damaged.substr(b)}});
  }
  for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{8}, std::uint64_t{11},
                                     std::uint64_t{12}, std::uint64_t{9} << 20, std::uint64_t{1} << 40,
                                     std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
    std::string hostile;
    Put(hostile, length);
    Put(hostile, std::uint32_t{225});
    Put(hostile, std::int32_t{3});
    // The length's bytes split over chunks, then a good message after it.
    inputs.push_back({true, {hostile.substr(0, 3), hostile.substr(3), message}});
  }

  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.batch = 400;
  plan.kinds = 3;
  const auto outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first, std::size_t count) {
    TestSupport::LogCapture log;
    StateSync::WorldState world;
    world.Reset();
    Client client(&world);
    ReceptionSupport::JoinAndReceive(client, cases[1]["frames"][0]);
    return TestSupport::CheckBatch(first, count, plan.kinds, [&](std::size_t i, std::vector<int>& tally) {
      const Input& input = inputs[i];
      const std::string before = Serialised(world);
      const std::uint64_t refusedBefore = client.GetRefusedCount();
      if (input.tcp) {
        for (const std::string& chunk : input.parts) Probe::ReceiveTCP(client, FromServer(chunk));
      } else {
        std::vector<Network::Packet> packets;
        for (const std::string& d : input.parts) packets.push_back(FromServer(d));
        Probe::ReceiveFrame(client, packets);
      }
      const bool refused = client.GetRefusedCount() != refusedBefore;
      const bool changed = Serialised(world) != before;
      tally[refused ? 0 : changed ? 1 : 2] += 1;
      if (client.GetUserId() < -1 || client.GetUserId() > 31) return std::string("the slot left 0 to 31");
      // Only a frame of world states alone is judged by what it did: other
      // datagrams may apply items before the one that is refused.
      const bool states = !input.tcp && std::all_of(input.parts.begin(), input.parts.end(), [](const std::string& d) {
        return d.size() > 16 && static_cast<std::uint8_t>(d[16]) == k_serverState;
      });
      if (!states) return std::string();
      const std::vector<std::uint32_t> acked = Probe::Acknowledged(client);
      std::uint32_t last = 0;
      if (input.parts.back().size() >= 8) std::memcpy(&last, input.parts.back().data() + 4, 4);
      const bool lastAcked = std::find(acked.begin(), acked.end(), last) != acked.end();
      if (refused && changed) return std::string("a refused state changed the world state");
      if (changed && !lastAcked) return std::string("an applied state is not acknowledged");
      if (refused && lastAcked && input.parts.size() == 1)
        return std::string("a refused state is acknowledged");
      return std::string();
    });
  });
  EXPECT_EQ(outcome.failures, 0);
  ASSERT_EQ(outcome.tally.size(), 3u);
  // The damage was seen: some inputs were refused, some still applied.
  EXPECT_GT(outcome.tally[0], 0);
  EXPECT_GT(outcome.tally[1], 0);
  EXPECT_EQ(outcome.tally[0] + outcome.tally[1] + outcome.tally[2], static_cast<int>(inputs.size()));
}

}  // namespace
