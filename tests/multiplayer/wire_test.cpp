// The multiplayer wire format against the decoder written from its
// description (scripts/vx01.py): headers, acknowledgements, datagram
// filling, update fragment groups, world-state fragments, discovery replies
// and TCP messages, in both directions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "multiplayer/datagramwriter.h"
#include "multiplayer/fragmentjoiner.h"
#include "multiplayer/packetacks.h"
#include "multiplayer/serverstatejoiner.h"
#include "multiplayer/tcpmessagejoiner.h"
#include "multiplayer/udppacketheader.h"
#include "network/packet.h"
#include "support/logcapture.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "vfframework/vffilesystem/memorystream.h"
#include "vfframework/vfserialisation.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Contiguous lowercase hexadecimal, as Python's bytes.hex() writes it.
std::string Hex(const Bytes& bytes) { return TestSupport::LowerHex(bytes.data(), bytes.size()); }
// Undoes Hex: "bc02" gives 0xBC and 0x02. The bound i + 1 < size holds for an empty string, which
// gives no bytes, and an odd last digit is ignored.
Bytes Unhex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}
Bytes Pattern(std::size_t size, unsigned seed) {
  const std::string bytes = TestSupport::PseudoRandomBytes(size, seed);
  return Bytes(bytes.begin(), bytes.end());
}
// The command chooses what the script does with the request: headers, decode, group, serverstate,
// reply or tcp.
Json::Value Oracle(const std::string& command, const Json::Value& request) {
  return TestSupport::RunScriptOracle("vx01.py", command, request);
}
// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. After a refusal
// the test goes on with whatever the header holds, so look at this failure first.
UDPPacketHeader HeaderOf(const Bytes& datagram) {
  UDPPacketHeader header;
  EXPECT_EQ(OpenDatagram(datagram.data(), datagram.size(), header), DatagramRefusal::None);
  return header;
}
// The datagram with its time field (bytes 18 to 25) cleared.
Bytes Timeless(Bytes datagram) {
  // Works on its own copy, so the caller's datagram keeps its time. The field starts after the
  // mark, three 32-bit fields and two single bytes, 4 + 12 + 2 = 18. It must go before a
  // comparison, as the writer's time is not known to the script.
  std::fill(datagram.begin() + 18, datagram.begin() + 26, 0);
  return datagram;
}

TEST(WireFormat, HeadersAreTheDescribedBytesBothWays) {
  const std::uint32_t u32 = 0xFFFFFFFFu;
  // The values follow the header's field order: sequence, ack, ackBitfield, type, retries, time,
  // clientSlots, groupID, groupSize. A field put in between would shift them all. The all-ones
  // case fills the full width of each field, and numbers like 0x01020304 show a wrong byte order.
  struct Case {
    UDPPacketHeader h;
  } cases[] = {
      {{0, 0, 0, 100, 0, 0, 0, 0, 1}},
      {{1, 2, 3, 104, 4, 5, 6, 7, 8}},
      {{u32, u32, u32, 255, 255, 0xFFFFFFFFFFFFFFFFull, u32, 0xFFFF, 0xFFFF}},
      {{0x01020304, 0x11223344, 0b101, 103, 3, 1767225600, 0x80000001, 2, 3}},
  };
  Json::Value request(Json::objectValue);
  for (const Case& c : cases) {
    Json::Value fields(Json::objectValue);
    fields["sequence"] = c.h.sequence;
    fields["ack"] = c.h.ack;
    fields["ackBitfield"] = c.h.ackBitfield;
    fields["type"] = c.h.type;
    fields["retries"] = c.h.retries;
    fields["time"] = Json::UInt64(c.h.time);
    fields["clientSlots"] = c.h.clientSlots;
    fields["groupID"] = c.h.groupID;
    fields["groupSize"] = c.h.groupSize;
    request["cases"].append(fields);
  }
  const Json::Value packed = Oracle("headers", request)["cases"];
  ASSERT_EQ(packed.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto* file = new VF::MemoryFileAppenable();
    VF::FileHandle stream(file, VF::Path());
    // Write puts out the 30 bytes of fields without the mark, so the mark goes first. OpenDatagram
    // expects both.
    ASSERT_TRUE(stream.Write("vx01", 4));
    UDPPacketHeader::Write(stream, cases[i].h);
    const Bytes mine(file->GetPointerConst(), file->GetPointerConst() + file->GetSize());
    EXPECT_EQ(Hex(mine), packed[static_cast<int>(i)].asString()) << "case " << i;
    const Bytes theirs = Unhex(packed[static_cast<int>(i)].asString());
    UDPPacketHeader read;
    ASSERT_EQ(OpenDatagram(theirs.data(), theirs.size(), read), DatagramRefusal::None);
    EXPECT_EQ(std::memcmp(&read, &cases[i].h, sizeof read), 0) << "case " << i;
  }
}

TEST(WireFormat, EmptyBodiesAreThirtyFourBytesAndAckFieldsFollowTheWindow) {
  // Both writers draw from this one PacketAcks, so the keep-alive takes sequence 0 and the
  // discovery request 1. Separate ones would both begin at 0.
  PacketAcks acks;
  DatagramWriter keepAlive(acks, PacketType::KeepAlive);
  keepAlive.AddEmpty();
  DatagramWriter discovery(acks, PacketType::DiscoveryRequest);
  discovery.AddEmpty();
  Json::Value request(Json::objectValue);
  for (const auto& d : keepAlive.TakeDatagrams()) request["datagrams"].append(Hex(d));
  for (const auto& d : discovery.TakeDatagrams()) request["datagrams"].append(Hex(d));
  const Json::Value decoded = Oracle("decode", request)["cases"];
  ASSERT_EQ(decoded.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    // 68 digits are 34 bytes, the header alone. The types of the two datagrams are 100 and 101,
    // and a datagram outside a group says groupSize 1, not 0.
    EXPECT_EQ(request["datagrams"][i].asString().size(), 68u);
    EXPECT_EQ(decoded[i]["header"]["type"].asInt(), 100 + i);
    EXPECT_EQ(decoded[i]["header"]["sequence"].asInt(), i);
    EXPECT_EQ(decoded[i]["header"]["groupSize"].asInt(), 1);
    EXPECT_EQ(decoded[i]["body"].asString(), "");
  }

  PacketAcks peer;
  // Bit n of the field stands for sequence ack - 1 - n. With 100 as the ack, 99 is bit 0 and 97 is
  // bit 2; 98 never came, so bit 1 is clear and the field is 0b101. 60 lies 40 back, past the 32
  // bits.
  for (std::uint32_t s : {60u, 97u, 99u, 100u}) peer.Received(s);
  EXPECT_EQ(peer.Ack(), 100u);
  EXPECT_EQ(peer.AckBitfield(), 0b101u);
  const UDPPacketHeader h = peer.BuildHeader(PacketType::Update);
  EXPECT_EQ(h.ack, 100u);
  EXPECT_EQ(h.ackBitfield, 0b101u);
  // The keys are sequences still waiting for an acknowledgement. The header clears 100, 99 and 97.
  // 98 is missing, 101 is newer than the ack, and 60 is too old for the field to speak of, so it
  // stays although the peer did receive it.
  std::map<std::uint32_t, int> copies{{100, 0}, {99, 0}, {98, 0}, {97, 0}, {60, 0}, {101, 0}};
  PacketAcks::DiscardAcknowledged(h, copies);
  std::vector<std::uint32_t> left;
  for (const auto& [s, unused] : copies) left.push_back(s);
  EXPECT_EQ(left, (std::vector<std::uint32_t>{60, 98, 101}));

  PacketAcks many;
  // The list holds no more than a header can report: the ack and the 32 before it, 33 in all.
  // After 1 to 40 that is 8 to 40, and each bit is set.
  for (std::uint32_t s = 1; s <= 40; ++s) many.Received(s);
  ASSERT_EQ(many.ReceivedList().size(), 33u);
  EXPECT_EQ(many.ReceivedList().front(), 8u);
  EXPECT_EQ(many.ReceivedList().back(), 40u);
  EXPECT_EQ(many.AckBitfield(), 0xFFFFFFFFu);
}

TEST(WireFormat, AnItemOfExactlyTheRoomLeftStaysAndOneMoreStartsTheNext) {
  for (std::size_t extra : {0u, 1u}) {
    PacketAcks acks;
    DatagramWriter writer(acks, PacketType::Update);
    const Bytes first = Pattern(1000, 1);
    // 1,366 bytes of items fit beside the header. After the first 1,000 there is room for 366,
    // which fills the datagram to 1,400; 367 leaves it at 1,034 and opens a second of 34 + 367 =
    // 401.
    const Bytes second = Pattern(1400 - 34 - 1000 + extra, 2);
    ASSERT_TRUE(writer.AddItem(first.data(), first.size()));
    ASSERT_TRUE(writer.AddItem(second.data(), second.size()));
    // The last datagram is still open for more items, so it is closed before the datagrams are
    // taken.
    writer.Close();
    const auto datagrams = writer.TakeDatagrams();
    ASSERT_EQ(datagrams.size(), 1 + extra) << "extra " << extra;
    EXPECT_EQ(datagrams[0].size(), extra == 0 ? 1400u : 1034u);
    if (extra == 1) {
      EXPECT_EQ(datagrams[1].size(), 34 + second.size());
      EXPECT_EQ(HeaderOf(datagrams[1]).sequence, 1u);
    }
  }
  PacketAcks acks;
  DatagramWriter writer(acks, PacketType::Update);
  // One byte more than an empty datagram has room for. AddItem does not split, so it refuses;
  // larger items go through AddGroupItem.
  const Bytes tooLarge(1367, 1);
  EXPECT_FALSE(writer.AddItem(tooLarge.data(), tooLarge.size()));
}

// A 3,000-byte group item (its id included): three fragments of one
// sequence, the first two of 1,400 bytes, as vx01.py cuts it; joined in
// groupID order whatever the order of arrival.
TEST(WireFormat, GroupItemsAreCutAndJoinedAsDescribed) {
  const Bytes rest = Pattern(2996, 3);
  PacketAcks acks;
  // This takes sequence 0, the small item's datagram takes 1 and the group takes 2, the number
  // given to the script below. A group that reused or skipped a number would not match.
  acks.BuildHeader(PacketType::Update);  // sequence 0 is taken
  DatagramWriter writer(acks, PacketType::Update);
  const Bytes small = Pattern(20, 4);
  ASSERT_TRUE(writer.AddItem(small.data(), small.size()));
  ASSERT_TRUE(writer.AddGroupItem(700, rest.data(), rest.size()));
  auto datagrams = writer.TakeDatagrams();
  ASSERT_EQ(datagrams.size(), 4u) << "the open datagram is closed before the group";
  // With the small item's datagram gone, the index of each datagram is its groupID.
  datagrams.erase(datagrams.begin());
  Json::Value request(Json::objectValue);
  request["stateType"] = 700;
  request["rest"] = Hex(rest);
  request["header"]["sequence"] = 2;
  const Json::Value cut = Oracle("group", request);
  ASSERT_EQ(cut["fragments"].size(), 3u);
  // Each fragment repeats the four-byte state type, which leaves 1,366 - 4 = 1,362 bytes for the
  // rest. 2,996 is cut into 1,362, 1,362 and 272, so the last datagram has 34 + 4 + 272 = 310
  // bytes.
  for (int g = 0; g < 3; ++g) {
    const UDPPacketHeader h = HeaderOf(datagrams[g]);
    EXPECT_EQ(h.sequence, 2u);
    EXPECT_EQ(h.groupID, g);
    EXPECT_EQ(h.groupSize, 3);
    EXPECT_EQ(Hex(Timeless(datagrams[g])), cut["fragments"][g].asString()) << "fragment " << g;
  }
  EXPECT_EQ(datagrams[0].size(), 1400u);
  EXPECT_EQ(datagrams[1].size(), 1400u);
  EXPECT_EQ(acks.NextSequence(), 3u) << "the fragments after the first take no sequence";

  // next_permutation ends once it reaches the last order, so the list has to start sorted for all
  // six to be tried. Each order gets a new joiner, and exactly one of its three offers may
  // complete the item.
  std::vector<int> order{0, 1, 2};
  do {
    FragmentJoiner joiner(false);
    Bytes item;
    int completed = 0;
    for (int g : order) {
      const Bytes& d = datagrams[g];
      completed += joiner.Offer("peer", HeaderOf(d), d.data() + 34, d.size() - 34, item) ? 1 : 0;
    }
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(Hex(item), cut["joined"].asString());
    EXPECT_EQ(joiner.Incomplete(), 0u);
  } while (std::next_permutation(order.begin(), order.end()));

  // A fragment of a newer sequence discards the incomplete group.
  FragmentJoiner joiner(false);
  Bytes item;
  EXPECT_FALSE(joiner.Offer("peer", HeaderOf(datagrams[0]), datagrams[0].data() + 34, 1366, item));
  Bytes newer = datagrams[1];
  // The sequence follows the four-byte mark with its lowest byte first, so this byte alone turns 2
  // into 9.
  newer[4] = 9;  // sequence 9
  EXPECT_FALSE(joiner.Offer("peer", HeaderOf(newer), newer.data() + 34, newer.size() - 34, item));
  // Sequence 2 is older than the 9 now held, yet it starts its group afresh. Fragment 0 went with
  // the first group, so the item is complete only when that one is offered again at the end.
  EXPECT_FALSE(joiner.Offer("peer", HeaderOf(datagrams[2]), datagrams[2].data() + 34, datagrams[2].size() - 34,
                            item));
  EXPECT_FALSE(joiner.Offer("peer", HeaderOf(datagrams[1]), datagrams[1].data() + 34, datagrams[1].size() - 34,
                            item));
  EXPECT_TRUE(joiner.Offer("peer", HeaderOf(datagrams[0]), datagrams[0].data() + 34, 1366, item));
  EXPECT_EQ(Hex(item), cut["joined"].asString());
}

TEST(WireFormat, RelayedAudioFragmentsRepeatTheUserAndAreJoinedWithItOnce) {
  // The item is the state type, the user and 3,000 bytes of audio. Each fragment repeats the first
  // two, eight bytes, which leaves 1,358 for audio: 1,358, 1,358 and 284.
  Bytes rest{7, 0, 0, 0};  // user 7
  const Bytes audio = Pattern(3000, 5);
  rest.insert(rest.end(), audio.begin(), audio.end());
  PacketAcks acks;
  // The last argument ends up in clientSlots of each header, as the request to the script below
  // has it.
  DatagramWriter writer(acks, PacketType::Update, 0x81);
  ASSERT_TRUE(writer.AddGroupItem(400, rest.data(), rest.size(), true));
  const auto datagrams = writer.TakeDatagrams();
  Json::Value request(Json::objectValue);
  request["stateType"] = 400;
  request["rest"] = Hex(rest);
  request["repeatUser"] = true;
  request["header"]["clientSlots"] = 0x81;
  const Json::Value cut = Oracle("group", request);
  ASSERT_EQ(datagrams.size(), cut["fragments"].size());
  ASSERT_EQ(datagrams.size(), 3u);
  // True goes with the repeated user asked of AddGroupItem: the joiner then drops the user from
  // all fragments but one. Sender and receiver have to agree on this, or user bytes would end up
  // inside the audio.
  FragmentJoiner joiner(true);
  Bytes item;
  int completed = 0;
  for (std::size_t g = 0; g < datagrams.size(); ++g) {
    EXPECT_EQ(Hex(Timeless(datagrams[g])), cut["fragments"][static_cast<int>(g)].asString());
    // State type 400 is 0x190, so 90 01 00 00 with the lowest byte first, and then user 7. They
    // stand straight after the header in each fragment, not just the first.
    EXPECT_EQ(std::memcmp(datagrams[g].data() + 34, "\x90\x01\0\0\x07\0\0\0", 8), 0);
    // Fragments are offered from the last to the first, so the item comes out right only if
    // groupID decides the order.
    const std::size_t back = datagrams.size() - 1 - g;
    const Bytes& d = datagrams[back];
    completed += joiner.Offer("server", HeaderOf(d), d.data() + 34, d.size() - 34, item) ? 1 : 0;
  }
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(Hex(item), cut["joined"].asString());
  Bytes expected{0x90, 0x01, 0, 0};
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(item, expected);
}

// A world-state message that vx01.py cuts as the server does: four
// fragments, each of its own sequence, joined from offset 42.
TEST(WireFormat, WorldStateFragmentsAreJoinedFromOffsetFortyTwo) {
  Json::Value request(Json::objectValue);
  request["userId"] = 3;
  request["stateNumber"] = 4242;
  request["baseStateNumber"] = 4200;
  // The message from offset 42 on is base number, length, 1,800 bytes, length and 2,400 bytes: 4 +
  // 4 + 1,800 + 4 + 2,400 = 4,212. A datagram of 1,400 has 1,358 bytes past that offset, so three
  // hold 4,074 and a fourth is needed.
  request["blockA"] = Hex(Pattern(1800, 6));
  request["blockB"] = Hex(Pattern(2400, 7));
  request["sequence"] = 50;
  const Json::Value cut = Oracle("serverstate", request);
  ASSERT_EQ(cut["fragments"].size(), 4u);
  // The start is rotated: from 0 the fragments come in order, from 3 as 3, 0, 1, 2, so that the
  // short last one arrives before the joiner has seen a full one.
  for (const int first : {0, 3}) {
    ServerStateJoiner joiner;
    Bytes joined;
    int completed = 0;
    for (int i = 0; i < 4; ++i) {
      const Bytes d = Unhex(cut["fragments"][(first + i) % 4].asString());
      // The whole datagram is passed, header included, unlike for FragmentJoiner.
      completed += joiner.Offer("server", HeaderOf(d), d.data(), d.size(), joined) ? 1 : 0;
    }
    ASSERT_EQ(completed, 1);
    EXPECT_EQ(Hex(joined), cut["joined"].asString());
    // Read from offset 42 on: base number, then the two blocks.
    auto* view = new VF::MemoryFileNoCopy(reinterpret_cast<const char*>(joined.data()), joined.size());
    const VF::FileHandle stream(view, VF::Path());
    // The joined bytes still have the 42 bytes of prefix in front, so a reader must skip them.
    stream.Seek(ServerStateJoiner::k_messageOffset);
    std::uint32_t base = 0, lengthA = 0, lengthB = 0;
    VFSerialisation::ReadUInt(stream, base);
    VFSerialisation::ReadUInt(stream, lengthA);
    EXPECT_EQ(base, 4200u);
    Bytes blockA(lengthA);
    ASSERT_TRUE(stream.Read(reinterpret_cast<char*>(blockA.data()), lengthA));
    // The second length lies directly behind the first block, so it can be read only after that
    // block.
    VFSerialisation::ReadUInt(stream, lengthB);
    Bytes blockB(lengthB);
    ASSERT_TRUE(stream.Read(reinterpret_cast<char*>(blockB.data()), lengthB));
    EXPECT_EQ(Hex(blockA), cut["blockA"].asString());
    EXPECT_EQ(Hex(blockB), cut["blockB"].asString());
    // The end is at 42 + 4,212 = 4,254; stopping short of the size would mean that bytes of a
    // prefix were joined in.
    EXPECT_EQ(stream.Tell(), joined.size());
  }
}

TEST(WireFormat, DiscoveryReplyStringsRoundTrip) {
  // The cases cover an empty string in the middle and three empty ones. The second name has
  // letters of two bytes in UTF-8, so a length counted in letters would spoil the strings after
  // it.
  const struct {
    std::string name, code, hash;
  } cases[] = {{"Lab server", "", std::string(64, 'a')}, {"Ünïcode räum", "AB12CD", "0f"}, {"", "", ""}};
  for (const auto& c : cases) {
    auto* file = new VF::MemoryFileAppenable();
    VF::FileHandle stream(file, VF::Path());
    // Nothing in the body names the strings, so writer and reader must keep to the same order:
    // name, code, hash.
    VFSerialisation::WriteString(stream, c.name);
    VFSerialisation::WriteString(stream, c.code);
    VFSerialisation::WriteString(stream, c.hash);
    const Bytes mine(file->GetPointerConst(), file->GetPointerConst() + file->GetSize());
    Json::Value request(Json::objectValue);
    request["name"] = c.name;
    request["accessCode"] = c.code;
    request["procHash"] = c.hash;
    // One request tests both directions: the script builds a body from the three strings and also
    // reads the bytes written here.
    request["read"] = Hex(mine);
    const Json::Value answer = Oracle("reply", request);
    EXPECT_EQ(answer["body"].asString(), Hex(mine));
    EXPECT_EQ(answer["read"]["name"].asString(), c.name);
    EXPECT_EQ(answer["read"]["accessCode"].asString(), c.code);
    EXPECT_EQ(answer["read"]["procHash"].asString(), c.hash);
    const Bytes theirs = Unhex(answer["body"].asString());
    const VF::FileHandle in(new VF::MemoryFileNoCopy(reinterpret_cast<const char*>(theirs.data()), theirs.size()),
                            VF::Path());
    std::string name, code, hash;
    VFSerialisation::ReadString(in, name);
    VFSerialisation::ReadString(in, code);
    VFSerialisation::ReadString(in, hash);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(hash, c.hash);
  }
}

// A message split into chunks of every size that matters, the 8 length
// bytes split over reads included, two messages in one chunk, and the
// keep-alive between them.
TEST(WireFormat, TcpMessagesAreJoinedOnceWhateverTheChunks) {
  // 700 is 0x2BC, sent with its lowest byte first.
  Bytes item{0xBC, 0x02, 0, 0};  // state type 700
  const Bytes payload = Pattern(70000, 8);
  item.insert(item.end(), payload.begin(), payload.end());
  Json::Value request(Json::objectValue);
  request["item"] = Hex(item);
  request["stream"] = "";
  const Bytes message = Unhex(Oracle("tcp", request)["message"].asString());
  // The message is the item behind an eight-byte length that counts itself too: 70,004 + 8 =
  // 70,012.
  ASSERT_EQ(message.size(), item.size() + 8);
  // Chunks of 1 and 7 split the length itself; with 7 its last byte comes in the second read.
  // Chunks of 32,768 end with a short one of 4,476, which is why the size is cut to what is left.
  for (const std::size_t chunk : {1u, 7u, 1400u, 32768u}) {
    TCPMessageJoiner joiner("server:27031");
    std::vector<Bytes> items;
    for (std::size_t at = 0; at < message.size(); at += chunk) {
      ASSERT_TRUE(joiner.Feed(message.data() + at, std::min(chunk, message.size() - at), items));
    }
    ASSERT_EQ(items.size(), 1u) << "chunks of " << chunk;
    EXPECT_TRUE(items[0] == item) << "chunks of " << chunk;
  }
  Bytes stream = message;
  // A length of 0 is a whole message without an item, so the stream of three messages gives two.
  // The joiner has to find the next length right behind the eight zero bytes.
  stream.insert(stream.end(), 8, 0);  // keep-alive
  stream.insert(stream.end(), message.begin(), message.end());
  TCPMessageJoiner joiner("server:27031");
  std::vector<Bytes> items;
  ASSERT_TRUE(joiner.Feed(stream.data(), stream.size(), items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0] == item && items[1] == item);
  request["stream"] = Hex(stream);
  EXPECT_EQ(Oracle("tcp", request)["items"].size(), 2u);

  const Bytes keepAlive(8, 0);
  TCPMessageJoiner quiet("server:27031");
  items.clear();
  // Three zero bytes are not yet a length, so nothing may be decided before the other five arrive.
  // A keep-alive is neither an item nor a refusal.
  EXPECT_TRUE(quiet.Feed(keepAlive.data(), 3, items));
  EXPECT_TRUE(quiet.Feed(keepAlive.data() + 3, 5, items));
  EXPECT_TRUE(items.empty());
  EXPECT_FALSE(quiet.Refused());
}

TEST(WireFormat, APacketSharesItsBytesAndReadsInPlace) {
  const Bytes bytes = Pattern(100, 9);
  Network::Packet packet(bytes.data(), 100);
  packet.SetAddress(27028, 0xC0A80102);
  const Network::Packet copy = packet;
  // Equal pointers show that the copy shares the buffer and does not duplicate it, so a change
  // through one packet would be seen through the other.
  EXPECT_EQ(copy.GetData(), packet.GetData());
  EXPECT_EQ(copy.GetSize(), 100);
  EXPECT_EQ(copy.GetPort(), 27028);
  EXPECT_EQ(copy.GetAddress(), 0xC0A80102u);
  EXPECT_FALSE(copy.IsBroadcast());
  packet.SetBroadcast();
  EXPECT_TRUE(packet.IsBroadcast());
  const VF::FileHandle stream = Network::ConstructFileHandle(copy);
  ASSERT_TRUE(stream.Valid());
  EXPECT_EQ(stream.GetSize(), 100u);
  // The file points into the packet's bytes, so a packet that owns them has to stay alive while
  // the stream is read.
  EXPECT_EQ(stream.GetFile()->GetPointerConst(), reinterpret_cast<const char*>(copy.GetData()));
  std::uint32_t first = 0;
  VFSerialisation::ReadUInt(stream, first);
  EXPECT_EQ(std::memcmp(&first, bytes.data(), 4), 0);
  const Network::Packet empty;
  // A packet without data still gives a handle that can be asked for its size, which is 0.
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_EQ(Network::ConstructFileHandle(empty).GetSize(), 0u);
}

// The joiners' default bound is the one the default configuration gives.
TEST(WireFormat, TheTcpMessageLimitSettingDefaultsToTheJoinersBound) {
  const std::string config = TestSupport::ReadFileBytes(TestSupport::InSourceTree("resources/DefaultVarConfig.xml"));
  // The setting is in MiB and the constant in bytes, hence the shift by 20. The text must match
  // the configuration to the character, so reordering attributes or changing spaces there fails
  // this test as a changed value does.
  const std::string line = std::string("<int name=\"") + TCPMessageJoiner::k_limitSetting + "\" value=\"" +
                           std::to_string(TCPMessageJoiner::k_defaultLimit >> 20) + "\" />";
  EXPECT_NE(config.find(line), std::string::npos) << line;
}

}  // namespace
