#pragma once
// What the tests of a joined client's reception share: datagrams from a
// server at the loopback address (the client sends nothing in them, and a
// mistake must not reach another host), the world state's serialised
// buffer, little-endian fields, and a voice relayed in a fragment group
// by the wire format's script.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "network/packet.h"
#include "statesync/worldstate.h"
#include "support/multiplayerclientprobe.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace ReceptionSupport {

constexpr std::uint32_t k_server = 0x7F000001u;

inline std::string SerialisedBuffer(const StateSync::WorldState& world) {
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  world.GetStateBuffer().WriteTo(stream);
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

inline Network::Packet FromServer(const std::string& bytes) {
  Network::Packet packet(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint16_t>(bytes.size()));
  packet.SetAddress(80, k_server);
  return packet;
}

template <typename T>
void Put(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

inline std::vector<std::string> Datagrams(const Json::Value& frame) {
  std::vector<std::string> out;
  for (const Json::Value& hex : frame["datagrams"]) out.push_back(TestSupport::HexToBytes(hex.asString()));
  return out;
}

// A client joined to the loopback server, holding the state of `frame`.
inline void JoinAndReceive(MultiplayerClient& client, const Json::Value& frame) {
  MultiplayerClientProbe::Put(client, MultiplayerClient::Connected, -1, k_server);
  std::vector<Network::Packet> packets;
  for (const std::string& d : Datagrams(frame)) packets.push_back(FromServer(d));
  MultiplayerClientProbe::ReceiveFrame(client, packets);
}

// The supplemental picture's item: its name and bytes.
inline std::string ImageItem(const std::string& name, const std::string& picture) {
  std::string item;
  Put(item, std::uint32_t{700});
  Put(item, static_cast<std::int32_t>(name.size()));
  item += name;
  Put(item, static_cast<std::uint64_t>(picture.size()));
  return item + picture;
}

// A TCP message: its uint64 length, the 8 bytes included, then the item.
inline std::string TcpMessage(const std::string& item) {
  std::string bytes;
  Put(bytes, static_cast<std::uint64_t>(8 + item.size()));
  return bytes + item;
}

// After a frame: the world state is the model's byte for byte, was marked
// changed exactly when the model applied a state, and is untouched when
// it did not.
inline void ExpectModelState(const StateSync::WorldState& world, const Json::Value& frame,
                             const std::string& globalBefore) {
  const bool applied = frame["applied"].asBool();
  EXPECT_EQ(world.GetReceivedUpdate(), applied);
  const std::string global(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
  EXPECT_TRUE(TestSupport::LowerHex(global) == frame["global"].asString()) << "the global block differs";
  EXPECT_TRUE(TestSupport::LowerHex(SerialisedBuffer(world)) == frame["buffer"].asString())
      << "the state buffer differs";
  if (!applied) {
    EXPECT_TRUE(global == globalBefore) << "a dropped state changed the global block";
  }
}

// The fragments (hex) of user 5's voice: 1,354 samples of `samples` bytes
// captured at 12.5 s, each fragment repeating the state type and the user.
inline Json::Value VoiceGroup(const std::string& samples) {
  std::string rest;
  Put(rest, std::int32_t{5});
  Put(rest, 12.5);
  Put(rest, static_cast<std::uint32_t>(samples.size()));
  rest += samples;
  Json::Value request;
  request["header"]["sequence"] = 40;
  request["header"]["clientSlots"] = 5;
  request["stateType"] = 400;
  request["rest"] = TestSupport::LowerHex(rest);
  request["repeatUser"] = true;
  return TestSupport::RunScriptOracle("vx01.py", "group", request);
}

}  // namespace ReceptionSupport
