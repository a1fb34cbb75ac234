// The room server without its thread: datagrams and TCP chunks handed to it
// directly, its replies caught, the clock the test's own. Expected values
// come from the wire layout and the join, loss and time-out rules, not from
// the server's code.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <json/reader.h>

#include "configsettings/configmanager.h"
#include "misc/logging.h"
#include "online/webservice.h"
#include "support/childprocess.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/packettype.h"
#include "multiplayer/udppacketheader.h"
#include "network/packet.h"
#include "statesync/statebuffer.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/treepaths.h"
#include "serverdatagrams.h"

namespace {

// Each item on the wire is a 4-byte id followed by its value, both little-endian, so one of these
// room items takes 8 bytes and one user item takes 12.
constexpr std::uint32_t k_shaderVariant = 206;  // a room item: int32
constexpr std::uint32_t k_userColors = 218;     // a user item: int32 slot, uint32 colour

using ServerDatagrams::Datagram;
using ServerDatagrams::PutU32;
using ServerDatagrams::PutU64;
using ServerDatagrams::ReadU32;

// The tests call the handlers and Tick on their own thread and never call Run. Time passes only
// when a test changes `now`, and replies pile up in `sent` until a test clears it.
struct Fixture : ::testing::Test {
  std::int64_t now = 1'700'000'000;
  std::vector<Network::Packet> sent;
  // Declared after `now` because the clock reads that member through `this`, and members are built
  // in declaration order. The lambda looks `now` up at each call, so `now += 11` is seen by the
  // next call without telling the server.
  MultiplayerServer server{MultiplayerServer::Ports{}, [this] { return now; }};
  void SetUp() override {
    StateProcessorRegister();
    // Stores a copy of each outgoing packet, so a test can inspect the bytes after the handler has
    // returned.
    server.SetDatagramSink([this](const Network::Packet& p) { sent.push_back(p); });
  }
  // A sender is told apart by address and port together, so the tests make many clients from one
  // address by varying the port. Calling this again for a known sender takes no second slot but
  // restarts its silence time. `bits` is the acknowledgement mask from which the server works out
  // loss.
  void Join(std::uint32_t address, std::uint16_t port, std::uint32_t bits = 0) {
    server.HandleDatagram(Datagram(address, port, PacketType::KeepAlive, {}, bits));
  }
};

TEST_F(Fixture, FirstKeepAliveGetsSlotOneAndAnAnswer) {
  Join(0x0A000002u, 5000);
  // The slot mask has one bit per slot number: slot 1 is 1 << 1 = 2.
  EXPECT_EQ(server.GetSlotBits(), 2u);
  ASSERT_EQ(sent.size(), 1u);
  const Network::Packet& reply = sent[0];
  // The header is 34 bytes, with the type at offset 16 and the slot mask at offset 26. A body,
  // where there is one, starts at offset 34.
  ASSERT_EQ(reply.GetSize(), 34u);  // a bare header
  EXPECT_EQ(std::memcmp(reply.GetData(), "vx01", 4), 0);
  EXPECT_EQ(reply.GetData()[16], 100);                 // type
  EXPECT_EQ(ReadU32(reply.GetData() + 26), 2u);        // clientSlots
  EXPECT_EQ(reply.GetAddress(), 0x0A000002u);
  EXPECT_EQ(reply.GetPort(), 5000);
  const auto info = server.GetClientInfo();
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].ip, 0x0A000002u);
  EXPECT_EQ(info[0].port, 5000);
}

TEST_F(Fixture, ThirtySecondSenderGetsNoSlot) {
  // 31 ports take slots 1 to 31, which sets bits 1 to 31 and gives 0xFFFFFFFE. Bit 0 stays clear
  // because slot 0 is not handed out.
  for (int i = 0; i < 31; ++i) Join(0x0A000002u, static_cast<std::uint16_t>(6000 + i));
  EXPECT_EQ(server.GetSlotBits(), 0xFFFFFFFEu);
  // Drops the replies to the 31 joins, so an empty list below proves that the extra sender was not
  // answered.
  sent.clear();
  Join(0x0A000003u, 7000);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(server.GetClientInfo().size(), 31u);
}

TEST_F(Fixture, DiscoveryIsAnsweredAndCreatesNoClient) {
  server.SetAccessCode("K7Q");
  server.HandleDatagram(Datagram(0x0A000009u, 4000, PacketType::DiscoveryRequest));
  EXPECT_EQ(server.GetSlotBits(), 0u);
  EXPECT_TRUE(server.GetClientInfo().empty());
  ASSERT_EQ(sent.size(), 1u);
  const std::uint8_t* d = sent[0].GetData();
  EXPECT_EQ(d[16], 102);
  // The body is three strings in a row, each a 4-byte length and then that many bytes without a
  // terminator. `at` walks over them, and must land exactly on the packet's size, which shows that
  // nothing follows the third string.
  std::size_t at = 34;
  std::vector<std::string> strings;
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t length = ReadU32(d + at);
    at += 4;
    strings.emplace_back(reinterpret_cast<const char*>(d + at), length);
    at += length;
  }
  EXPECT_EQ(at, sent[0].GetSize());
  EXPECT_EQ(strings[0], "");
  EXPECT_EQ(strings[1], "K7Q");
  EXPECT_EQ(strings[2], StateProcessorRegister::GetProcessorHash());
}

TEST_F(Fixture, LossFollowsTheAcknowledgedBits) {
  // Loss is the share of clear bits among the 32, as a whole percentage. 0x0000FFFF has 16 clear
  // bits, so 50; 0x7FFFFFFF has one, and 1/32 = 3.125 % becomes 3.
  const struct { std::uint32_t bits; int loss; } cases[] = {{0xFFFFFFFFu, 0}, {0u, 100}, {0x0000FFFFu, 50},
                                                            {0x7FFFFFFFu, 3}};
  std::uint16_t port = 9000;
  for (const auto& c : cases) {
    // A fresh port for each case makes a new client, so the mask of the case before cannot affect
    // the result, and back() is the client just added.
    Join(0x0A000002u, port++, c.bits);
    EXPECT_EQ(server.GetClientInfo().back().loss, c.loss) << std::hex << c.bits;
  }
}

// Builds a 20-byte update body: the 8-byte room item first, then the 12-byte user item. Tests rely
// on that order: cutting bytes off the end damages only the user item, and a user item that takes
// effect shows that the server read past the room item. A negative slot keeps its bit pattern
// through the cast, so -3 travels as 0xFFFFFFFD.
std::vector<std::uint8_t> Items(std::int32_t variant, std::int32_t slot, std::uint32_t colour) {
  std::vector<std::uint8_t> body;
  PutU32(body, k_shaderVariant);
  PutU32(body, static_cast<std::uint32_t>(variant));
  PutU32(body, k_userColors);
  PutU32(body, static_cast<std::uint32_t>(slot));
  PutU32(body, colour);
  return body;
}

TEST_F(Fixture, UpdateItemsReachTheWorldState) {
  Join(0x0A000002u, 5000);
  server.HandleDatagram(Datagram(0x0A000002u, 5000, PacketType::Update, Items(4, 1, 0xAABBCCDDu)));
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), 4);
  EXPECT_EQ(server.GetWorldState().GetUserColors(1), 0xAABBCCDDu);
}

TEST_F(Fixture, WhileAnotherNarratesRoomItemsAreSetAside) {
  for (int i = 0; i < 5; ++i) Join(0x0A000002u, static_cast<std::uint16_t>(5001 + i));  // slots 1 to 5
  // The narrator's slot sits in the high byte of the 16-bit state, so 3 << 8 = 0x0300 makes slot 3
  // the narrator and leaves the low byte 0.
  server.GetWorldState().SetNarrationMenuState(static_cast<std::uint16_t>(3 << 8));
  const std::int32_t before = server.GetWorldState().GetShaderVariant();
  // Port 5005 was the fifth to join and so holds slot 5, which is not the narrator. Its room item
  // lands in the scratch state instead of the room, while the user item behind it in the same
  // datagram still applies.
  server.HandleDatagram(Datagram(0x0A000002u, 5005, PacketType::Update, Items(before + 7, 5, 0x01020304u)));
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), before);
  EXPECT_EQ(StateProcessorRegister::GetScratchState().GetShaderVariant(), before + 7);
  EXPECT_EQ(server.GetWorldState().GetUserColors(5), 0x01020304u);
  // The narrator's own room items apply.
  server.HandleDatagram(Datagram(0x0A000002u, 5003, PacketType::Update, Items(before + 9, 3, 0)));
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), before + 9);
}

TEST_F(Fixture, NarratorWithoutASlotIsCleared) {
  Join(0x0A000002u, 5000);
  // (1 << 8) | 7 names slot 1, which is held, so the tick leaves the value alone. The second value
  // names slot 4, which nobody holds, and the tick then zeroes the whole state, including the 7 in
  // the low byte.
  server.GetWorldState().SetNarrationMenuState(static_cast<std::uint16_t>((1 << 8) | 7));
  server.Tick(0.02);
  EXPECT_EQ(server.GetWorldState().GetNarrationMenuState(), (1 << 8) | 7);
  server.GetWorldState().SetNarrationMenuState(static_cast<std::uint16_t>((4 << 8) | 7));
  server.Tick(0.02);
  EXPECT_EQ(server.GetWorldState().GetNarrationMenuState(), 0);
}

TEST_F(Fixture, SilentClientsAreMarkedThenRemovedAndTheRoomReset) {
  Join(0x0A000002u, 5000);
  Join(0x0A000002u, 5001);
  // This reference is used after the room is reset, so the reset has to take place in this same
  // object for the checks at the end to see it.
  StateSync::WorldState& state = server.GetWorldState();
  state.SetShaderVariant(3);
  state.SetShaderRenderID(8);
  state.SetColorPalette(2);
  state.GetStateBuffer().Set(StateSync::StateBuffer::k_openedProjectSection, std::string("brain"));
  now += 1;
  server.Tick(0.02);
  EXPECT_FALSE(state.GetInactiveUsers(1));
  now += 1;  // 2 s of silence for slot 1; slot 2 speaks
  Join(0x0A000002u, 5001);
  server.Tick(0.02);
  EXPECT_TRUE(state.GetInactiveUsers(1));
  EXPECT_FALSE(state.GetInactiveUsers(2));
  // The limit is passed only by more than 10 s of silence. Slot 1 last spoke at second 0 and is
  // kept at 10 but removed at 11; slot 2 spoke at second 2, so it is kept at 11 and removed at 13.
  now += 8;  // 10 s: still kept
  server.Tick(0.02);
  EXPECT_EQ(server.GetSlotBits(), 6u);
  now += 1;  // 11 s: slot 1 goes, slot 2 stays
  server.Tick(0.02);
  EXPECT_EQ(server.GetSlotBits(), 4u);
  // One client leaving does not touch the room's settings. They are reset only when the last
  // client goes.
  EXPECT_EQ(state.GetShaderVariant(), 3);
  now += 2;  // slot 2 silent for 11 s: the last one goes
  server.Tick(0.02);
  EXPECT_EQ(server.GetSlotBits(), 0u);
  EXPECT_TRUE(server.GetClientInfo().empty());
  EXPECT_EQ(state.GetShaderVariant(), -1);
  EXPECT_EQ(state.GetColorPalette(), -1);
  EXPECT_EQ(state.GetColorMatrix(), glm::ivec4(-1));
  // Not everything returns to its default: the render ID set to 8 above outlives the reset.
  EXPECT_EQ(state.GetShaderRenderID(), 8);
  // Starts as "x" so that a Get which left the string untouched would fail the comparison. The key
  // must still be found: the reset empties the entry and does not erase it.
  std::string opened = "x";
  ASSERT_TRUE(state.GetStateBuffer().Get(StateSync::StateBuffer::k_openedProjectSection, opened));
  EXPECT_EQ(opened, "");
}

// Wraps raw stream bytes with no datagram header. The packet size is 16 bits wide, so a chunk can
// hold at most 65,535 bytes.
Network::Packet Chunk(const std::vector<std::uint8_t>& bytes) {
  return Network::Packet(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
}

TEST_F(Fixture, TcpMessagesAreJoinedAcrossChunks) {
  const std::int32_t before = server.GetWorldState().GetShaderVariant();
  // Eight zero bytes are a message of length 0. It changes nothing, is not counted as refused, and
  // is consumed whole, so the next message starts at a clean boundary. The slot is passed in
  // directly and no client has joined here.
  server.HandleTcpChunk(Chunk(std::vector<std::uint8_t>(8, 0)), 1);
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), before);
  std::vector<std::uint8_t> message;
  // The 8-byte length counts itself: 8 for the length, 4 for the id and 4 for the value make 16.
  PutU64(message, 16);
  PutU32(message, k_shaderVariant);
  PutU32(message, static_cast<std::uint32_t>(before + 5));
  // The length itself split: 5 bytes, then the rest.
  server.HandleTcpChunk(Chunk({message.begin(), message.begin() + 5}), 1);
  // Twelve bytes have now arrived, so the length and the id are complete but the value is missing.
  // Nothing may be applied until the last four come.
  server.HandleTcpChunk(Chunk({message.begin() + 5, message.begin() + 12}), 1);
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), before);
  server.HandleTcpChunk(Chunk({message.begin() + 12, message.end()}), 1);
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), before + 5);
  EXPECT_EQ(server.GetRefusedCount(), 0u);
}

TEST_F(Fixture, ASlotsNextHolderStartsItsOwnTcpStream) {
  Join(0x0A000002u, 5000);  // slot 1
  std::vector<std::uint8_t> message;
  PutU64(message, 16);
  PutU32(message, k_shaderVariant);
  PutU32(message, 77);
  // The first holder leaves in the middle of a message.
  server.HandleTcpChunk(Chunk({message.begin(), message.begin() + 12}), 1);
  now += 11;
  server.Tick(0.02);
  ASSERT_EQ(server.GetSlotBits(), 0u);
  Join(0x0A000003u, 5000);  // slot 1 again
  // Offset 12 is the low byte of the value, after the 8-byte length and the 4-byte id, so 77
  // becomes 78.
  message[12] = 78;
  server.HandleTcpChunk(Chunk(message), 1);
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), 78);
}

TEST_F(Fixture, CutShortItemsAreCountedAndTheRestGoesOn) {
  Join(0x0A000002u, 5000);
  std::vector<std::uint8_t> body = Items(11, 1, 0x55u);
  // Leaves 18 of 20 bytes. The room item in front is complete and stays applied; only the user
  // item is refused, which adds one to the count.
  body.resize(body.size() - 2);  // the user item ends inside its colour
  server.HandleDatagram(Datagram(0x0A000002u, 5000, PacketType::Update, body));
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), 11);
  EXPECT_EQ(server.GetRefusedCount(), 1u);
  // A datagram that ends inside its header.
  const Network::Packet whole = Datagram(0x0A000002u, 5000, PacketType::Update, {});
  // 20 bytes are fewer than the 34 of a header, so the datagram is refused as a whole and counted
  // once.
  server.HandleDatagram(Network::Packet(whole.GetData(), 20));
  EXPECT_EQ(server.GetRefusedCount(), 2u);
  server.Tick(0.02);
  // Neither refusal may hold up what follows: the same client's next complete update is applied as
  // usual.
  server.HandleDatagram(Datagram(0x0A000002u, 5000, PacketType::Update, Items(12, 1, 0x66u)));
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), 12);
}

TEST_F(Fixture, HostileLengthOfATcpMessageIsRefused) {
  std::vector<std::uint8_t> message;
  // A length of 9 leaves a single byte after the length field, too few for a 4-byte item id. Only
  // the eight length bytes are sent, so the refusal has to come from the length alone, without
  // waiting for the rest of the message.
  PutU64(message, 9);
  server.HandleTcpChunk(Chunk(message), 2);
  EXPECT_EQ(server.GetRefusedCount(), 1u);
}

TEST_F(Fixture, UpdateGroupsAreAppliedOnceWhole) {
  Join(0x0A000002u, 5000);
  // Each fragment repeats the item id and then carries its share of the value. Here the 4-byte
  // value 21 is split into the bytes 21, 0 and 0, 0.
  std::vector<std::uint8_t> first;
  PutU32(first, k_shaderVariant);
  first.push_back(21);
  first.push_back(0);
  std::vector<std::uint8_t> second;
  PutU32(second, k_shaderVariant);
  second.push_back(0);
  second.push_back(0);
  const std::int32_t before = server.GetWorldState().GetShaderVariant();
  // The last three arguments are the group number, the fragment's index and the fragment count.
  // Index 1 is sent before index 0 on purpose: parts must be joined by index, since joining them
  // by arrival would give the bytes 0, 0, 21, 0, which is 21 << 16 = 1376256.
  server.HandleDatagram(Datagram(0x0A000002u, 5000, PacketType::Update, second, 0, 4, 1, 2));
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), before);
  server.HandleDatagram(Datagram(0x0A000002u, 5000, PacketType::Update, first, 0, 4, 0, 2));
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), 21);
}

// Fragments of groups that never complete fill only their sender's store:
// another client's group still completes, and a removed client's store
// is gone with it.
TEST_F(Fixture, IncompleteGroupsAreBoundedPerClient) {
  Join(0x0A000002u, 5000);
  Join(0x0A000003u, 5000);
  std::vector<std::uint8_t> filler(1300, 0);
  // The filler bytes alone exceed the per-client limit by about 50 fragments, before the 4-byte
  // tags are counted, so some fragments have to be refused.
  const std::size_t fragments = MultiplayerServer::k_fragmentBytesPerClient / 1300 + 50;
  for (std::size_t i = 0; i < fragments; ++i) {
    std::vector<std::uint8_t> body;
    PutU32(body, 1000 + static_cast<std::uint32_t>(i));  // a new tag each time: nothing replaces it
    body.insert(body.end(), filler.begin(), filler.end());
    // Only index 0 of 3 is sent for each tag, so none of these groups can complete and free its
    // space.
    server.HandleDatagram(Datagram(0x0A000002u, 5000, PacketType::Update, body, 0, 1, 0, 3));
  }
  EXPECT_GT(server.GetRefusedCount(), 0u);
  // Taken while the first client's store is full. If the count is still the same after the other
  // client's group, that group was not charged to the full store.
  const std::uint64_t refused = server.GetRefusedCount();
  std::vector<std::uint8_t> first;
  PutU32(first, k_shaderVariant);
  first.push_back(33);
  first.push_back(0);
  std::vector<std::uint8_t> second;
  PutU32(second, k_shaderVariant);
  second.push_back(0);
  second.push_back(0);
  server.HandleDatagram(Datagram(0x0A000003u, 5000, PacketType::Update, first, 0, 2, 0, 2));
  server.HandleDatagram(Datagram(0x0A000003u, 5000, PacketType::Update, second, 0, 2, 1, 2));
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), 33);
  EXPECT_EQ(server.GetRefusedCount(), refused);
  // The first client falls silent and goes; back under the same address
  // its store starts empty.
  now += 11;
  // Restarts the silence time of the second client before the tick, so that only the first one has
  // been silent for 11 s and is removed.
  Join(0x0A000003u, 5000);
  server.Tick(0.02);
  ASSERT_EQ(server.GetClientInfo().size(), 1u);
  Join(0x0A000002u, 5000);
  // Offset 4 is the low byte of the value, right after the id, so the rejoined value is 44 and
  // differs from the 33 already in the room.
  first[4] = 44;
  server.HandleDatagram(Datagram(0x0A000002u, 5000, PacketType::Update, first, 0, 3, 0, 2));
  server.HandleDatagram(Datagram(0x0A000002u, 5000, PacketType::Update, second, 0, 3, 1, 2));
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), 44);
  EXPECT_EQ(server.GetRefusedCount(), refused);
}

// Cut and mutated datagrams of every type, a burst of senders, hostile
// groups and slots outside the room: nothing crashes, nothing grows past
// the room's 31 clients, and a sound client is still served afterwards.
TEST_F(Fixture, HostileDatagramsChangeNothingTheyShouldNot) {
  Join(0x0A000002u, 5000);
  const PacketType types[] = {PacketType::KeepAlive, PacketType::DiscoveryRequest, PacketType::DiscoveryReply,
                              PacketType::ServerState, PacketType::Update};
  // A fixed seed gives the same mutations on every run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The generator works modulo 2^32 through unsigned wrap-around. The low bits of such a
    // sequence repeat after short periods, so they are shifted out.
    return seed >> 8;
  };
  for (PacketType type : types) {
    const Network::Packet whole = Datagram(0x0A000002u, 5000, type, Items(5, 1, 0x77u), 0xFFFFFFFFu, 9, 0, 1);
    // Tries each length from an empty packet up to one byte short of the full one, which covers
    // cuts inside the header as well as inside the items.
    for (std::uint16_t size = 0; size < whole.GetSize(); ++size) {
      Network::Packet cut(whole.GetData(), size);
      // SetAddress takes the port first, the reverse of Datagram's order. It is set to the known
      // client's, so the packet counts as coming from a member of the room.
      cut.SetAddress(5000, 0x0A000002u);
      server.HandleDatagram(cut);
    }
    for (int round = 0; round < 200; ++round) {
      std::vector<std::uint8_t> bytes(whole.GetData(), whole.GetData() + whole.GetSize());
      for (int flips = 0; flips < 3; ++flips) {
        // The first four bytes, the "vx01" marker, are left as they are, so the changes fall on
        // the header fields and the items behind it.
        bytes[4 + next() % (bytes.size() - 4)] = static_cast<std::uint8_t>(next());
      }
      Network::Packet mutated(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
      mutated.SetAddress(5000, 0x0A000002u);
      server.HandleDatagram(mutated);
    }
  }
  // Items for slots outside 0-31 are not stored anywhere.
  server.HandleDatagram(Datagram(0x0A000002u, 5000, PacketType::Update, Items(5, 40, 0x99u)));
  server.HandleDatagram(Datagram(0x0A000002u, 5000, PacketType::Update, Items(5, -3, 0x99u)));
  // Groups claiming 65,535 fragments from the room's clients.
  for (int i = 0; i < 31; ++i) Join(0x0A000004u, static_cast<std::uint16_t>(20000 + i));
  for (int i = 0; i < 31; ++i) {
    std::vector<std::uint8_t> body;
    PutU32(body, k_shaderVariant);
    body.resize(1300, 0xEE);
    for (std::uint16_t id = 0; id < 20; ++id) {
      server.HandleDatagram(
          Datagram(0x0A000004u, static_cast<std::uint16_t>(20000 + i), PacketType::Update, body, 0, 7, id, 65535));
    }
  }
  // 10,000 distinct senders in a burst.
  for (int port = 0; port < 10000; ++port) Join(0x0A000005u, static_cast<std::uint16_t>(30000 + port));
  EXPECT_LE(server.GetClientInfo().size(), 31u);
  EXPECT_EQ(server.GetSlotBits(), 0xFFFFFFFEu);
  EXPECT_GT(server.GetRefusedCount(), 0u);
  // The clock has not moved during this test, so the tick removes nobody and the room is still
  // full afterwards.
  server.Tick(0.02);
  // The first client still holds slot 1 and is answered.
  sent.clear();
  Join(0x0A000002u, 5000);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ReadU32(sent[0].GetData() + 26), 0xFFFFFFFEu);
  for (int slot = 0; slot < 32; ++slot) {
    EXPECT_NE(server.GetWorldState().GetUserColors(slot), 0x99u) << slot;
  }
}

TEST_F(Fixture, SpinTurnsTheProjectAboutItsOwnPosition) {
  // glm matrices are indexed by column. The first two columns are a rotation about z with cosine
  // 0.8 and sine 0.6, the third scales z by 2, and the fourth is the position. Uneven scale and a
  // position away from the origin make a wrong multiplication order or centre visible.
  glm::mat4 m0(1.0f);
  m0[0] = glm::vec4(0.8f, 0.6f, 0.0f, 0.0f);
  m0[1] = glm::vec4(-0.6f, 0.8f, 0.0f, 0.0f);
  m0[2] = glm::vec4(0.0f, 0.0f, 2.0f, 0.0f);
  m0[3] = glm::vec4(1.5f, -2.0f, 0.25f, 1.0f);
  server.GetWorldState().SetProjectTransformation(m0);
  server.Tick(0.02);  // no spin: unchanged
  EXPECT_EQ(server.GetWorldState().GetProjectTransformation(), m0);
  server.GetWorldState().SetSpinData(true);
  // 25 ticks of 0.02 s make half a second of spin. The step count and step length both go to the
  // model, which has to cover the same motion.
  const int k = 25;
  for (int i = 0; i < k; ++i) server.Tick(0.02);
  std::string command = std::string(VOXMIRA_PYTHON) + " " + TestSupport::InSourceTree("tests/multiplayer/scripts") +
                        "/spin_model.py " + std::to_string(k) + " 0.02";
  char value[64];
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      // Nine significant digits are enough to carry a float through text and back unchanged. The
      // values are written column by column, and the model's output is read in the same order
      // below.
      std::snprintf(value, sizeof value, " %.9g", static_cast<double>(m0[c][r]));
      command += value;
    }
  }
  FILE* model = popen(command.c_str(), "r");
  ASSERT_NE(model, nullptr);
  const glm::mat4 got = server.GetWorldState().GetProjectTransformation();
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      double expected = 0.0;
      ASSERT_EQ(std::fscanf(model, "%lf", &expected), 1) << "the numpy model gave no value";
      // The server's matrix is in floats and goes through 25 steps, so rounding builds up and an
      // exact match cannot be expected.
      EXPECT_NEAR(got[c][r], expected, 1e-5) << "column " << c << " row " << r;
    }
  }
  // Zero means that the script ended normally with status 0, so a failure after it printed its
  // values is caught too.
  EXPECT_EQ(pclose(model), 0);
}

// The status report reaches the loopback server as the backend's server
// app would receive it: once per 10 s of tick time, the tick not waiting.
TEST(MultiplayerServerStatus, TheUserCountAndHashArePostedEveryTenSeconds) {
  // The process id in the folder name keeps test processes running at the same time from sharing a
  // record file.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("serverstatus-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path record = folder / "record.jsonl";
  TestSupport::PortServer backend(
      {VOXMIRA_PYTHON, std::string(TestSupport::InSourceTree("tests/online/scripts")) + "/loopback_http.py", "60",
       "--record", record.string()},
      TestSupport::PortServer::Ending{std::chrono::seconds(5), SIGKILL});
  ASSERT_GT(backend.Port(), 0);
  StateProcessorRegister();
  WebUtils::Service::GetInstance().Init(1, WebUtils::ConnectionSettings());
  // The address must be set before the server is constructed, and the port is known only once the
  // backend runs. The setting is emptied straight after construction and the report still arrives,
  // so the server must have taken the address while it was being built.
  ConfigManager::m_variables.SetString(MultiplayerServer::k_statusAddressSetting,
                                       "127.0.0.1:" + std::to_string(backend.Port()));
  // The clock stands still, so the two clients do not time out during about a thousand ticks. The
  // report interval is measured from the seconds passed to Tick, not from this clock.
  const std::int64_t now = 1'700'000'000;
  MultiplayerServer server(MultiplayerServer::Ports{}, [now] { return now; });
  ConfigManager::m_variables.SetString(MultiplayerServer::k_statusAddressSetting, "");
  server.SetDatagramSink([](const Network::Packet&) {});
  server.HandleDatagram(Datagram(0x0A000002u, 5000, PacketType::KeepAlive));
  server.HandleDatagram(Datagram(0x0A000002u, 5001, PacketType::KeepAlive));
  for (int i = 0; i < 501; ++i) server.Tick(0.02);  // nothing without the flag
  server.SetUpdateSecretary(true);
  // 500 steps of 0.02 make 10 s on paper, but the rounded sum may fall just short of it. One extra
  // tick puts it past the mark, still far from a second report.
  for (int i = 0; i < 501; ++i) server.Tick(0.02);  // 10.02 s: one report

  std::vector<Json::Value> requests;
  // The request arrives independently of the ticks, so the record is polled for up to 1000 × 10 ms
  // = 10 s. Each pass rereads the file from the start; no request is counted twice, because the
  // loop ends after the first pass that finds one.
  for (int wait = 0; wait < 1000 && requests.empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream file(record);
    std::string line;
    while (std::getline(file, line)) {
      Json::Value value;
      std::istringstream in(line);
      Json::CharReaderBuilder builder;
      std::string errors;
      // A line still being written does not parse and is left for the next pass. Lines without a
      // "method" member are not requests and are skipped.
      if (Json::parseFromStream(builder, in, &value, &errors) && value.isMember("method")) requests.push_back(value);
    }
  }
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"].asString(), "POST");
  EXPECT_EQ(requests[0]["path"].asString(), "/serverApp/acceptServerStatus/");
  // Compared byte for byte, so the key order, the absence of spaces and the final newline all
  // matter.
  const std::string body = "{\"Processor hash\":\"" + StateProcessorRegister::GetProcessorHash() +
                           "\",\"User count\":2}\n";
  std::string hex;
  char two[3];
  // The record holds the body as two lower-case hex digits per byte, so "{" becomes "7b". The
  // unsigned type keeps bytes above 0x7F from being sign-extended into longer output.
  for (unsigned char c : body) {
    std::snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  EXPECT_EQ(requests[0]["body"].asString(), hex);
  std::filesystem::remove_all(folder);
}

TEST(MultiplayerServerLife, StopOnAStoppedServerChangesNothing) {
  MultiplayerServer server;
  EXPECT_FALSE(server.IsRunning());
  // Stop must be harmless before any Run and when repeated, so callers need not check IsRunning
  // first.
  server.Stop();
  server.Stop();
  EXPECT_FALSE(server.IsRunning());
}

TEST(MultiplayerServerLife, APortInUseLeavesTheServerStopped) {
  const int holder = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 lets the kernel choose a free port, and getsockname then reads back which one it was.
  // This avoids a fixed number that might be taken on the test machine.
  address.sin_port = 0;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  MultiplayerServer server(MultiplayerServer::Ports{ntohs(address.sin_port), 41028}, {});
  // `holder` has to stay open across this call, since closing it would free the port. Run reports
  // the failed bind only through IsRunning, which must already be false when it returns.
  server.Run("taken");
  EXPECT_FALSE(server.IsRunning());
  close(holder);
}

}  // namespace
