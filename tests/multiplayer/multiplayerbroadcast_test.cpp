// The room server's broadcast, tick by tick, without sockets: what each
// client is sent is caught and decoded by a client written from the wire
// format and the delta's reference decoder (scripts/broadcast_decode.py),
// and the blocks it rebuilds are compared with the server's own state.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "multiplayer/multiplayerserver.h"
#include "multiplayer/packettype.h"
#include "network/packet.h"
#include "serverdatagrams.h"
#include "statesync/istateprocessor.h"
#include "statesync/statebuffer.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using ServerDatagrams::Datagram;
using ServerDatagrams::PutU32;

constexpr std::uint32_t k_address = 0x0A000002u;

// High half first and in lower case: 0x2C becomes "2c". The case matters because the tests compare
// these strings directly with the decoder's.
std::string Hex(const std::uint8_t* bytes, std::size_t size) {
  static const char* const k_digits = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    hex += k_digits[bytes[i] >> 4];
    hex += k_digits[bytes[i] & 15];
  }
  return hex;
}
std::string Hex(const std::string& bytes) { return Hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()); }

std::string Endpoint(std::uint16_t port) { return "10.0.0.2:" + std::to_string(port); }

std::string SerialisedBuffer(StateSync::WorldState& state) {
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle stream(memory, VF::Path());
  state.GetStateBuffer().WriteTo(stream);
  // The string is built before the handle goes out of scope, while the memory file it was given
  // can still be read.
  return std::string(memory->GetPointerConst(), memory->GetSize());
}

// A test drives the server through Join, Acknowledge and Tick. The sinks catch what is sent, and
// Tick hands it to the decoder script together with the blocks rebuilt in earlier ticks, so the
// fixture plays the memory of every client at once.
struct Broadcast : ::testing::Test {
  // The clock stands still unless a test moves it, so results do not depend on how long the
  // decoder script takes.
  std::int64_t now = 1'700'000'000;
  MultiplayerServer server{MultiplayerServer::Ports{}, [this] { return now; }};
  // The sinks can be called from several sending tasks at once. Tick reads the two arrays without
  // the lock, which relies on server.Tick having finished its sends before it returns.
  std::mutex caught;
  Json::Value datagrams{Json::arrayValue};
  Json::Value tcp{Json::arrayValue};
  // What each client rebuilt, by state number: the bases of later patches.
  std::map<std::string, Json::Value> copies;
  // The next sequence number each port sends with; a port not seen before starts at 0.
  std::map<std::uint16_t, std::uint32_t> sequences;

  void SetUp() override {
    StateProcessorRegister();
    server.SetDatagramSink([this](const Network::Packet& p) {
      std::lock_guard<std::mutex> lock(caught);
      Json::Value entry;
      entry["to"] = Endpoint(p.GetPort());
      entry["hex"] = Hex(p.GetData(), p.GetSize());
      datagrams.append(entry);
    });
    server.SetTcpSink([this](int slot, const Network::Packet& p) {
      std::lock_guard<std::mutex> lock(caught);
      Json::Value entry;
      entry["slot"] = slot;
      entry["hex"] = Hex(p.GetData(), p.GetSize());
      tcp.append(entry);
    });
  }
  // The first keep-alive from a port makes it a client. A further one only draws another answer,
  // which uses up one of the server's sequence numbers towards that port.
  void Join(std::uint16_t port) {
    server.HandleDatagram(Datagram(k_address, port, PacketType::KeepAlive, {}, 0, sequences[port]++));
  }
  // An update from the client at `port` whose header acknowledges `ack`.
  void Acknowledge(std::uint16_t port, std::uint32_t ack, std::uint32_t bits = 0,
                   const std::vector<std::uint8_t>& items = {}) {
    // Each call takes a fresh sequence number and travels as a group of one. `items` lets the same
    // datagram carry state updates to the server.
    server.HandleDatagram(Datagram(k_address, port, PacketType::Update, items, bits, sequences[port]++, 0, 1, ack));
  }
  // One tick, decoded; the rebuilt blocks kept as the clients' copies.
  Json::Value Tick() {
    // Emptied first, so that what was sent since the last tick, such as the answers to Join, is
    // not decoded with this tick's datagrams.
    datagrams = Json::Value(Json::arrayValue);
    tcp = Json::Value(Json::arrayValue);
    server.Tick(0.02);
    Json::Value request;
    request["datagrams"] = datagrams;
    request["tcp"] = tcp;
    // A patch can only be applied to its base, so the request carries the blocks each client has
    // rebuilt so far, under their decimal state numbers.
    for (const auto& [to, held] : copies) request["copies"][to] = held;
    Json::Value decoded = TestSupport::RunScriptOracle("broadcast_decode.py", "decode", request);
    for (const std::string& to : decoded["clients"].getMemberNames()) {
      for (const Json::Value& state : decoded["clients"][to]["states"]) {
        // A state that came back without blocks is not kept, so a later patch based on it finds no
        // copy.
        if (!state.isMember("blockA")) continue;
        Json::Value copy;
        copy["blockA"] = state["blockA"];
        copy["blockB"] = state["blockB"];
        copies[to][std::to_string(state["stateNumber"].asUInt())] = copy;
      }
    }
    return decoded;
  }
  // The client's one state of a decoded tick.
  static const Json::Value& StateOf(const Json::Value& decoded, std::uint16_t port) {
    // The returned reference points into `decoded`, so the caller has to keep that value in a
    // variable; passing Tick() directly would leave it dangling.
    const Json::Value& states = decoded["clients"][Endpoint(port)]["states"];
    EXPECT_EQ(states.size(), 1u) << Endpoint(port);
    return states[0];
  }
  // Acknowledging a state's last datagram is how these tests confirm the state. There has to be at
  // least one sequence, or the index wraps below 0.
  static std::uint32_t LastSequence(const Json::Value& state) {
    return state["sequences"][state["sequences"].size() - 1].asUInt();
  }
  // The server's state as it was sent: its global block, and the buffer
  // (`buffer`, taken before the tick's end emptied the strokes).
  std::string Global() {
    // The length is passed because the block holds zero bytes, at which a plain C string would
    // end.
    return std::string(server.GetWorldState().GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
  }
};

TEST_F(Broadcast, AClientThatConfirmedNothingReceivesTheWholeState) {
  Join(5000);
  const Json::Value decoded = Tick();
  const Json::Value& state = StateOf(decoded, 5000);
  EXPECT_EQ(state["base"].asUInt(), 0u);
  EXPECT_EQ(state["userId"].asInt(), 1);
  EXPECT_EQ(state["stateNumber"].asUInt(), 0u);
  EXPECT_EQ(state["lengthA"].asUInt(), 8210u);
  EXPECT_EQ(state["blockA"].asString(), Hex(Global()));
  // The buffer is serialised after the tick, which works here because no stroke was pending for
  // the tick to empty.
  EXPECT_EQ(state["blockB"].asString(), Hex(SerialisedBuffer(server.GetWorldState())));
  EXPECT_EQ(state["lengthB"].asUInt(), SerialisedBuffer(server.GetWorldState()).size());
  EXPECT_EQ(state["trailing"].asUInt(), 0u);
  EXPECT_TRUE(state["lengthBWhole"].asBool());
  // The count includes slot 0, so one joined client makes two.
  EXPECT_EQ(state["clientSlots"].asUInt(), 2u);
  // The client's own sequence 0 arrived: it is the acknowledged one.
  EXPECT_EQ(state["ack"].asUInt(), 0u);
  // The block's first field is the state number, the one at 132 the users.
  std::uint32_t users = 0;
  std::memcpy(&users, Global().data() + 132, 4);
  EXPECT_EQ(users, 1u);
}

TEST_F(Broadcast, AStateLargerThanADatagramRunsOnWithItsUserAndNumber) {
  Join(5000);
  const Json::Value decoded = Tick();
  const Json::Value& state = StateOf(decoded, 5000);
  const unsigned count = state["sequences"].size();
  // At no more than 1400 bytes each it takes at least six datagrams, since five hold only 7,000
  // bytes.
  ASSERT_GT(count, 1u) << "8210 bytes cannot travel in one datagram";
  for (unsigned g = 0; g < count; ++g) {
    EXPECT_EQ(state["groupIDs"][g].asUInt(), g);
    EXPECT_EQ(state["groupSizes"][g].asUInt(), count);
    EXPECT_LE(state["sizes"][g].asUInt(), 1400u);
    // The fragments of a state each take the next sequence number, whereas those of a voice all
    // share one.
    if (g != 0) EXPECT_EQ(state["sequences"][g].asUInt(), state["sequences"][g - 1].asUInt() + 1);
  }
  // The keep-alive answer took sequence 0; the state follows it.
  EXPECT_EQ(state["sequences"][0].asUInt(), 1u);
  EXPECT_TRUE(state["prefixed"].asBool());
  EXPECT_TRUE(state["lengthBWhole"].asBool());
}

TEST_F(Broadcast, AConfirmedStateIsTheBaseOfTwoPatches) {
  Join(5000);
  const Json::Value first = Tick();
  Acknowledge(5000, LastSequence(StateOf(first, 5000)));
  // Nothing but the state number changes between the two states.
  const Json::Value second = Tick();
  const Json::Value& state = StateOf(second, 5000);
  EXPECT_EQ(state["stateNumber"].asUInt(), 1u);
  EXPECT_EQ(state["base"].asUInt(), 0u) << "state 0 is no base: 0 means whole copies";

  Acknowledge(5000, LastSequence(state));
  const Json::Value third = Tick();
  const Json::Value& delta = StateOf(third, 5000);
  EXPECT_EQ(delta["stateNumber"].asUInt(), 2u);
  ASSERT_EQ(delta["base"].asUInt(), 1u);
  EXPECT_FALSE(delta.isMember("error")) << delta["error"].asString();
  EXPECT_EQ(delta["blockA"].asString(), Hex(Global()));
  EXPECT_EQ(delta["blockB"].asString(), Hex(SerialisedBuffer(server.GetWorldState())));
  EXPECT_EQ(delta["patchA"]["form"].asString(), "script");
  // From 1 to 2 a single byte of the state number changes, so skipping it, inserting the new one
  // and copying what lies around it stays within four instructions.
  EXPECT_LE(delta["patchA"]["instructions"].asUInt(), 4u) << "copy, the new number, copy";
  EXPECT_EQ(delta["patchB"]["form"].asString(), "script");
  EXPECT_EQ(delta["patchB"]["instructions"].asUInt(), 1u) << "one copy instruction";
  EXPECT_EQ(delta["sequences"].size(), 1u) << "a small delta fits one datagram";
}

TEST_F(Broadcast, ClientsOfOneBaseAndOfAnotherEachRebuildTheState) {
  for (std::uint16_t port : {5000, 6000, 7000}) Join(port);
  // State 0 goes out and is left unconfirmed, as it can never be a base. Clients 5000 and 6000
  // then confirm state 1 and 7000 confirms state 2, so state 3 is sent against two different
  // bases.
  Tick();
  const Json::Value one = Tick();
  for (std::uint16_t port : {5000, 6000}) Acknowledge(port, LastSequence(StateOf(one, port)));
  const Json::Value two = Tick();
  Acknowledge(7000, LastSequence(StateOf(two, 7000)));
  const Json::Value three = Tick();
  const std::map<std::uint16_t, unsigned> bases = {{5000, 1u}, {6000, 1u}, {7000, 2u}};
  for (const auto& [port, base] : bases) {
    const Json::Value& state = StateOf(three, port);
    SCOPED_TRACE(Endpoint(port));
    EXPECT_EQ(state["base"].asUInt(), base);
    EXPECT_FALSE(state.isMember("error")) << state["error"].asString();
    EXPECT_EQ(state["blockA"].asString(), Hex(Global()));
    EXPECT_EQ(state["blockB"].asString(), Hex(SerialisedBuffer(server.GetWorldState())));
  }
}

TEST_F(Broadcast, AClientThirtyTwoStatesBehindReceivesWholeCopies) {
  Join(5000);
  Tick();
  const Json::Value confirmed = Tick();
  Acknowledge(5000, LastSequence(StateOf(confirmed, 5000)));
  // These ticks send states 2 to 32 while the client confirms nothing more, so base 1 falls up to
  // 31 states behind. State 33, sent next, is 32 ahead of it and goes out whole.
  for (int i = 0; i < 31; ++i) {
    const Json::Value decoded = Tick();
    EXPECT_EQ(StateOf(decoded, 5000)["base"].asUInt(), 1u) << "tick " << i;
  }
  const Json::Value decoded = Tick();
  const Json::Value& state = StateOf(decoded, 5000);
  EXPECT_EQ(state["stateNumber"].asUInt(), 33u);
  EXPECT_EQ(state["base"].asUInt(), 0u);
  EXPECT_EQ(state["lengthA"].asUInt(), 8210u);
}

// A full room whose acknowledgements come back two ticks late (a loaded
// client, a slow link): the 62 states sent to the others since do not
// crowd out what each client confirms.
TEST_F(Broadcast, AFullRoomsLateAcknowledgementsStillMakeBases) {
  std::vector<std::uint16_t> ports;
  for (std::uint16_t port = 5000; port < 5031; ++port) {
    ports.push_back(port);
    Join(port);
  }
  Tick();
  const Json::Value acknowledged = Tick();
  // This tick and the next send states 2 and 3 before anyone confirms state 1, so state 4 has to
  // reach back three states for its base.
  Tick();
  Tick();
  for (std::uint16_t port : ports) Acknowledge(port, LastSequence(StateOf(acknowledged, port)));
  const Json::Value decoded = Tick();
  for (std::uint16_t port : ports) {
    SCOPED_TRACE(Endpoint(port));
    const Json::Value& state = StateOf(decoded, port);
    EXPECT_EQ(state["base"].asUInt(), 1u);
    EXPECT_FALSE(state.isMember("error")) << state["error"].asString();
    EXPECT_EQ(state["blockA"].asString(), Hex(Global()));
  }
}

TEST_F(Broadcast, AcknowledgementsOfStatesNeverSentOrOfOtherClientsMakeNoBase) {
  Join(5000);
  Join(6000);
  // Three more answers to 6000 shift its sequences against 5000's.
  for (int i = 0; i < 3; ++i) Join(6000);
  const Json::Value first = Tick();
  const Json::Value second = Tick();
  const std::uint32_t others = LastSequence(StateOf(second, 5000));
  // The number must not be the last sequence of a state sent to 6000, since confirming that one
  // would rightly make a base and the test would prove nothing.
  ASSERT_NE(others, LastSequence(StateOf(first, 6000)));
  ASSERT_NE(others, LastSequence(StateOf(second, 6000)));
  // 6000 acknowledges 5000's datagram, 5000 sequences it was never sent.
  Acknowledge(6000, others);
  // Every acknowledgement bit is set, so the claim covers as many sequences as one header can
  // name.
  Acknowledge(5000, 0xFFFFFFFFu, 0xFFFFFFFFu);
  Acknowledge(5000, 123456u, 0xFFFFFFFFu);
  const Json::Value third = Tick();
  EXPECT_EQ(StateOf(third, 5000)["base"].asUInt(), 0u);
  EXPECT_EQ(StateOf(third, 6000)["base"].asUInt(), 0u);
  EXPECT_FALSE(StateOf(third, 6000).isMember("error"));
}

TEST_F(Broadcast, EachClientHearsSlotZeroItselfAndTheOtherInThreeDatagramsOfOneSequence) {
  Join(5000);
  Join(6000);
  // A voice of user 2 with its time stamp.
  std::vector<std::uint8_t> item;
  // The item is type, user, 8-byte stamp and count, 4 + 4 + 8 + 4 = 20 bytes, and then 2,708
  // samples, 2,728 bytes in all. That is why the samples are compared from byte 20 on below.
  PutU32(item, IStateProcessor::Id(IStateProcessor::Types::UserAudioBuffer));
  PutU32(item, 2);
  const double stamp = 12.5;
  item.insert(item.end(), reinterpret_cast<const std::uint8_t*>(&stamp), reinterpret_cast<const std::uint8_t*>(&stamp) + 8);
  PutU32(item, 2708);
  for (int i = 0; i < 2708; ++i) item.push_back(static_cast<std::uint8_t>(i * 7));
  // Too large for one datagram: a group whose fragments each begin with the
  // state type.
  const std::size_t room = 1400 - 34;
  const std::size_t lead = 4;
  std::vector<std::vector<std::uint8_t>> pieces;
  // `at` starts behind the 4 type bytes, which every piece repeats. With a room of 1366 a piece
  // takes 1362 further bytes, so the remaining 2,724 make exactly two pieces, starting at 4 and at
  // 1366.
  for (std::size_t at = lead; at < item.size(); at += room - lead) {
    std::vector<std::uint8_t> piece(item.begin(), item.begin() + lead);
    piece.insert(piece.end(), item.begin() + at, item.begin() + std::min(item.size(), at + room - lead));
    pieces.push_back(piece);
  }
  // The whole group takes one sequence number; its fragments are told apart by their group index.
  const std::uint32_t sequence = sequences[6000]++;
  for (std::size_t g = 0; g < pieces.size(); ++g) {
    server.HandleDatagram(Datagram(k_address, 6000, PacketType::Update, pieces[g], 0, sequence,
                                   static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(pieces.size())));
  }
  const Json::Value decoded = Tick();
  for (std::uint16_t port : {5000, 6000}) {
    const Json::Value& audio = decoded["clients"][Endpoint(port)]["audio"];
    ASSERT_EQ(audio.size(), 3u) << Endpoint(port);
    std::vector<unsigned> slots;
    for (const Json::Value& voice : audio) {
      slots.push_back(voice["slot"].asUInt());
      EXPECT_EQ(voice["stateType"].asUInt(), 400u);
      EXPECT_EQ(voice["count"].asUInt(), 2708u);
      ASSERT_EQ(voice["sequences"].size(), 3u);
      EXPECT_EQ(voice["sequences"][0], voice["sequences"][1]);
      EXPECT_EQ(voice["sequences"][1], voice["sequences"][2]);
      EXPECT_EQ(voice["groupSizes"][0].asUInt(), 3u);
      EXPECT_TRUE(voice["prefixed"].asBool());
      EXPECT_EQ(voice["samples"].asString().size(), 2u * 2708);
    }
    // Slot 0, the client's own voice and the other client's: both clients receive all three, in
    // slot order.
    EXPECT_EQ(slots, (std::vector<unsigned>{0, 1, 2}));
    // User 2's voice, as it arrived.
    EXPECT_EQ(audio[2]["time"].asDouble(), 12.5);
    EXPECT_EQ(audio[2]["samples"].asString(), Hex(item.data() + 20, 2708));
    // The voices take the sequence after the state's and do not consume it.
    const Json::Value& state = StateOf(decoded, port);
    EXPECT_EQ(audio[0]["sequences"][0].asUInt(), LastSequence(state) + 1);
  }
  // The next state message takes that same sequence.
  const Json::Value next = Tick();
  EXPECT_EQ(StateOf(next, 5000)["sequences"][0], decoded["clients"][Endpoint(5000)]["audio"][0]["sequences"][0]);
}

TEST_F(Broadcast, TheImageGoesOnceToEveryClientOnAChangeAndToAClientInItsJoiningTick) {
  Join(5000);
  Tick();  // the empty image of the reset state goes to the joining slot
  std::string image(70000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 31 + 7);
  auto* memory = new VF::MemoryFileAppenable();
  VF::FileHandle file(memory, VF::Path());
  file.Write(image.data(), image.size());
  // Joined before the image changes, so the coming tick has two reasons to send it to slot 2, the
  // joining and the change, and still exactly one message is expected.
  Join(6000);
  server.GetWorldState().SetSupplementalImage("slide.png", file);
  const Json::Value changed = Tick();
  for (const char* slot : {"1", "2"}) {
    const Json::Value& messages = changed["tcp"][slot];
    ASSERT_EQ(messages.size(), 1u) << "slot " << slot;
    EXPECT_EQ(messages[0]["stateType"].asInt(), 700);
    EXPECT_EQ(messages[0]["name"].asString(), Hex(std::string("slide.png")));
    EXPECT_EQ(messages[0]["image"].asString(), Hex(image));
    // "slide.png" is 9 bytes long, so the total is 24 + 9 + 70,000 = 70,033 bytes, which needs
    // three pieces of at most 32,768.
    EXPECT_EQ(messages[0]["total"].asUInt64(), 24u + 9u + image.size());
    for (const Json::Value& size : changed["tcpPieces"][slot]) EXPECT_LE(size.asUInt(), 32768u);
    EXPECT_EQ(changed["tcpPieces"][slot].size(), 3u);
  }
  EXPECT_EQ(Tick()["tcp"].size(), 0u) << "an image is sent once";
  Join(7000);
  const Json::Value joined = Tick();
  // Only slot 3 is listed: the image did not change, so the two earlier clients get nothing.
  EXPECT_EQ(joined["tcp"].getMemberNames(), (std::vector<std::string>{"3"}));
  EXPECT_EQ(joined["tcp"]["3"][0]["image"].asString(), Hex(image));
}

TEST_F(Broadcast, AStrokeTravelsInExactlyOneState) {
  Join(5000);
  Tick();
  // One whiteboard stroke: eight int32 and a float.
  std::vector<std::uint8_t> item;
  PutU32(item, IStateProcessor::Id(IStateProcessor::Types::WhiteboardStrokes));
  for (int i = 0; i < 8; ++i) PutU32(item, static_cast<std::uint32_t>(100 + i));
  const float width = 2.5f;
  item.insert(item.end(), reinterpret_cast<const std::uint8_t*>(&width), reinterpret_cast<const std::uint8_t*>(&width) + 4);
  // The acknowledgement of 0 names only the answer to the keep-alive, so this datagram confirms no
  // state and serves to carry the stroke.
  Acknowledge(5000, 0, 0, item);
  const StateSync::StateBuffer empty;
  const std::string before = *empty.Bytes(StateSync::StateBuffer::k_whiteboardStrokesSection);
  // Copied before the tick, because sending the state empties the strokes section.
  const std::string with = *server.GetWorldState().GetStateBuffer().Bytes(StateSync::StateBuffer::k_whiteboardStrokesSection);
  ASSERT_NE(with, before) << "the stroke was applied";
  const Json::Value sent = Tick();
  // Searched as bytes and not as hex, where a match could start in the middle of a byte.
  const std::string carried = TestSupport::HexToBytes(StateOf(sent, 5000)["blockB"].asString());
  EXPECT_NE(carried.find(with.substr(4)), std::string::npos) << "the state holds the stroke";
  EXPECT_EQ(*server.GetWorldState().GetStateBuffer().Bytes(StateSync::StateBuffer::k_whiteboardStrokesSection), before);
  const Json::Value after = Tick();
  const std::string next = TestSupport::HexToBytes(StateOf(after, 5000)["blockB"].asString());
  EXPECT_EQ(next.find(with.substr(4)), std::string::npos) << "the next state no longer holds it";
}

// Threads: the broadcast's tasks of 31 clients for 200 ticks on the
// server's pool while another thread reads the client list and sets the
// access code.
TEST(BroadcastThreads, ThirtyOneClientsForTwoHundredTicksBesideTheHost) {
  StateProcessorRegister();
  std::int64_t now = 1'700'000'000;
  MultiplayerServer server{MultiplayerServer::Ports{}, [&now] { return now; }};
  std::atomic<std::size_t> sent{0};
  // Called from several tasks at once, so the sink does no more than raise an atomic counter.
  server.SetDatagramSink([&sent](const Network::Packet&) { sent.fetch_add(1); });
  server.SetTcpSink([](int, const Network::Packet&) {});
  for (int c = 0; c < 31; ++c) {
    // All 31 join on this thread before the host thread starts, so that thread can expect the full
    // list from its first round on.
    server.HandleDatagram(Datagram(k_address, static_cast<std::uint16_t>(5000 + c), PacketType::KeepAlive));
  }
  std::atomic<bool> done{false};
  std::thread host([&] {
    int round = 0;
    while (!done.load()) {
      EXPECT_EQ(server.GetClientInfo().size(), 31u);
      server.SetAccessCode("code " + std::to_string(round++));
      EXPECT_FALSE(server.GetAccessCode().empty());
    }
  });
  for (int tick = 0; tick < 200; ++tick) server.Tick(0.02);
  // The host thread is stopped and joined before the server goes out of scope, since it keeps
  // calling into it until then.
  done = true;
  host.join();
  // Each client: a state of several datagrams and 32 voices of three.
  EXPECT_GE(sent.load(), 200u * 31u * (2u + 32u * 3u));
}

}  // namespace
