// The client's own rules, with an injected clock and no server: the
// silence that ends a room, the pause, the sent store and its replay onto
// the world state, where items go in datagrams and groups, recording
// entries, the voice's scrambling (against scripts/scrambler_ref.py) and
// what it refuses from the network.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audioencryptionkey.h"
#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/multiplayerclientprobe.h"
#include "support/testfiles.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using Client = MultiplayerClient;
using Probe = MultiplayerClientProbe;
constexpr std::uint32_t k_server = 0x7F000001u;  // 127.0.0.1: nothing listens on its port 80

// Two clocks that tests can move apart: Advance steps both, while a test may change wall alone to
// show that the client measures a silence on milliseconds.
struct FakeClock {
  std::int64_t milliseconds = 1'000'000;
  std::uint64_t wall = 1'700'000'000;
};

// The bytes are copied out with memcpy because a field may sit at an unaligned offset. The value
// is read in the machine's own byte order, and nothing checks the range, so the caller must make
// sure that four bytes exist at the offset.
std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}
std::uint16_t U16(const std::string& bytes, std::size_t at) {
  std::uint16_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Each test gets a fresh clock, world and client, but the configuration values set in
// SetUpTestSuite belong to the whole suite. A test that changed one of them would change it for
// the tests after it.
class ClientRules : public ::testing::Test {
 protected:
  // The identity that a joined client sends every frame.
  static void SetUpTestSuite() {
    ConfigManager::SetStringVariable("avatarName", "Ada");
    ConfigManager::SetStringVariable("avatarAffiliation", "Lab");
    ConfigManager::SetStringVariable("avatarGlbURL", "");
    ConfigManager::SetIntVariable("avatarColorARGB", -13408564);
    ConfigManager::SetIntVariable("avatarGlbVersion", 0);
    ConfigManager::SetIntVariable("avatarEmotion", 0);
    ConfigManager::SetIntVariable("localUDP", 0);
    ConfigManager::SetStringVariable("audioEncryptionKey", k_defaultAudioEncryptionKey);
  }
  // The clocks go in before a test calls Init or Connect, so that no time the client keeps for the
  // session comes from the real clock.
  void SetUp() override {
    StateProcessorRegister();
    m_world.Reset();
    Probe::SetClocks(m_client, {[this] { return m_clock.milliseconds; }, [this] { return m_clock.wall; }});
  }
  // Connect alone brings the state to Connected but gives no slot, so the probe puts in the user
  // id that a room's first state would bring. A failed ASSERT here returns from Join only; the
  // calling test goes on.
  void Join(int userId = 3) {
    m_client.Init();
    ServerInfo server;
    server.address = k_server;
    server.name = "Lab";
    m_client.Connect(server, "");
    ASSERT_EQ(m_client.GetState(), Client::Connected);
    Probe::Put(m_client, Client::Connected, userId, k_server);
  }
  // The wall clock gets whole seconds and the division drops the rest: Advance(5999) followed by
  // Advance(1) moves milliseconds by 6000 but wall by just 5.
  void Advance(std::int64_t milliseconds) {
    m_clock.milliseconds += milliseconds;
    m_clock.wall += static_cast<std::uint64_t>(milliseconds / 1000);
  }
  // A datagram of the server's (a keep-alive unless said otherwise).
  static Network::Packet FromServer(std::uint32_t sequence, std::uint32_t ack, std::uint32_t bits,
                                    std::uint32_t address = k_server, std::uint8_t type = 100) {
    // The header is built field by field to 34 bytes: tag at 0, sequence at 4, ack at 8, ack bits
    // at 12, type at 16, group index at 30 and group count at 32. Items would start at 34; these
    // datagrams carry none.
    std::string bytes = "vx01";
    auto put = [&bytes](const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); };
    put(&sequence, 4);
    put(&ack, 4);
    put(&bits, 4);
    put(&type, 1);
    bytes.append(1, '\0');
    bytes.append(8, '\0');
    bytes.append(4, '\0');
    bytes.append(2, '\0');
    const std::uint16_t one = 1;
    // Group index 0 of a count of 1 marks a datagram that is complete in itself, not a fragment.
    put(&one, 2);
    Network::Packet packet(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint16_t>(bytes.size()));
    packet.SetAddress(80, address);
    return packet;
  }

  // The order of these members matters. The client holds a pointer to the world and its clock
  // functions read m_clock, so the client is declared last and is destroyed first.
  FakeClock m_clock;
  StateSync::WorldState m_world;
  Client m_client{&m_world};
};

// The limit is tested to the millisecond: 5999 of silence keep the room, 6000 end it. The
// stranger's datagram comes in at 5999; if it counted as a sign of life, the silence would start
// over and the last Update would still find the client connected.
TEST_F(ClientRules, SixSilentSecondsEndTheRoomAndFiveDoNot) {
  TestSupport::LogCapture log;
  Join();
  m_client.Update(0.1f);
  Advance(5999);
  m_client.Update(0.1f);
  EXPECT_EQ(m_client.GetState(), Client::Connected);
  EXPECT_TRUE(Probe::HasManagers(m_client));
  // A stranger's keep-alive is no sign of the server.
  Probe::Receive(m_client, FromServer(1, 0, 0, 0x0A4D0009u));
  Advance(1);
  m_client.Update(0.1f);
  EXPECT_EQ(m_client.GetState(), Client::Idle);
  EXPECT_FALSE(Probe::HasManagers(m_client));
  // The line must appear exactly once, with the name and address that the client knew before it
  // forgot the server.
  EXPECT_EQ(log.Count("C: Lost connection with Lab (127.0.0.1)"), 1u);
  EXPECT_EQ(m_client.GetUserId(), -1);
}

TEST_F(ClientRules, TheServersDatagramsKeepTheRoomAndAWallClockStepDoesNotEndIt) {
  Join();
  // Twelve seconds are twice the limit, so the room can last only if each datagram restarts the
  // silence. The wall clock moves 3601 seconds a round, which would end the room in the first
  // round if the silence were measured on it.
  for (int second = 0; second < 12; ++second) {
    Advance(1000);
    m_clock.wall += 3600;  // the wall clock runs away; the silence is not measured on it
    Probe::Receive(m_client, FromServer(static_cast<std::uint32_t>(second), 0, 0));
    m_client.Update(1.0f);
    ASSERT_EQ(m_client.GetState(), Client::Connected) << second;
  }
  // After twelve rounds the wall clock stands 43212 seconds ahead; taking off 86400 puts it before
  // its starting value. A difference computed from it would now be negative, or huge as an
  // unsigned number.
  m_clock.wall -= 86400;
  m_client.Update(0.0f);
  EXPECT_EQ(m_client.GetState(), Client::Connected);
}

TEST_F(ClientRules, PausedNothingIsSentTheStoreEmptiesAndLocalWritesHappen) {
  Join();
  m_client.UpdateSkyboxID(9);
  m_client.Update(0.1f);
  // The store must hold something before the pause, or finding it empty afterwards would prove
  // nothing.
  ASSERT_FALSE(Probe::SentStore(m_client).empty());
  m_client.Pause();
  m_client.UpdateShaderRenderID(7);
  m_client.UpdateHeadTransform(glm::mat4(2.0f));
  m_client.UpdateSkyboxID(4);
  // None of the three updates may leave a datagram behind, though two of them do change the local
  // world state.
  EXPECT_TRUE(Probe::Queued(m_client).empty());
  EXPECT_EQ(m_world.GetShaderRenderID(), 7);
  // The head matrix is looked for in entry 0, although Join took slot 3.
  EXPECT_EQ(m_world.GetHeadTransform(0), glm::mat4(2.0f));
  EXPECT_NE(m_world.GetSkyboxID(), 4);  // recording only
  // The store is emptied by the first Update after Pause, so it is looked at after this call and
  // not straight after Pause.
  m_client.Update(0.1f);
  EXPECT_TRUE(Probe::SentStore(m_client).empty());
  EXPECT_TRUE(Probe::Queued(m_client).empty());
  m_client.Unpause();
  EXPECT_EQ(m_client.GetState(), Client::Connected);
}

// Fifty frames are more than the store can hold, so the test sees it fill up, then stay at its
// limit while old datagrams drop out for new ones.
TEST_F(ClientRules, TheSentStoreHoldsAtMost33AndNothingIsSentTwice) {
  Join();
  for (int frame = 0; frame < 50; ++frame) {
    m_client.UpdateShaderRenderID(frame);
    m_client.Update(0.02f);
    const std::vector<std::string> store = Probe::SentStore(m_client);
    ASSERT_LE(store.size(), 33u);
    // Stored datagrams include their header, so 17 counts from the tag: it is the byte right after
    // the type at 16. The cast makes a failure print a number instead of a control character.
    for (const std::string& datagram : store) EXPECT_EQ(static_cast<int>(datagram[17]), 0);
    // Nothing left behind to be sent again.
    EXPECT_TRUE(Probe::Queued(m_client).empty()) << frame;
  }
  // An acknowledgement header can name one sequence and the 32 before it, 33 in all. A datagram
  // older than that could no longer be confirmed, so keeping it would serve nothing.
  EXPECT_EQ(Probe::SentStore(m_client).size(), 33u);
  // The server acknowledges the newest and the 32 before it: the store empties.
  const std::uint32_t newest = U32(Probe::SentStore(m_client).back(), 4);
  Probe::Receive(m_client, FromServer(0, newest, 0xFFFFFFFFu));
  EXPECT_TRUE(Probe::SentStore(m_client).empty());
}

// Both values are sent once and neither is acknowledged. The skybox must come back onto the world
// state each frame while its datagram is in the store; the head matrix must not, though its
// datagram waits in the same store.
TEST_F(ClientRules, AnUnacknowledgedSkyboxIsReplayedUntilItLeavesTheStoreAHeadNever) {
  Join();
  m_client.Update(0.02f);  // the identity items' datagram
  m_client.UpdateSkyboxID(5);
  m_client.Update(0.02f);
  m_client.UpdateHeadTransform(glm::mat4(3.0f));
  m_client.Update(0.02f);
  const std::vector<std::string> store = Probe::SentStore(m_client);
  ASSERT_EQ(store.size(), 3u);
  // Offset 34 is the first item's type id, right behind the header. These checks make sure that
  // the skybox (225) and the head (204) travel in datagrams of their own, which the count at the
  // end depends on.
  ASSERT_EQ(U32(store[1], 34), 225u);
  ASSERT_EQ(U32(store[2], 34), 204u);
  const std::uint32_t skyboxSequence = U32(store[1], 4);
  int replayed = 0;
  int gone = 0;
  for (int frame = 0; frame < 40; ++frame) {
    // Both values are wiped before each frame, so whatever is found after Update was written by
    // that very Update. Without this, the 5 from an earlier frame would look like a replay.
    m_world.SetSkyboxID(0);
    m_world.SetHeadTransform(3, glm::mat4(0.0f));
    m_client.Update(0.02f);
    bool held = false;
    // Datagrams are recognised by their sequence and not by their place, because places shift once
    // the full store starts to drop its oldest.
    for (const std::string& datagram : Probe::SentStore(m_client)) held = held || U32(datagram, 4) == skyboxSequence;
    // 5 every frame while the datagram waits for its acknowledgement, and
    // never again once 33 newer ones pushed it out.
    EXPECT_EQ(m_world.GetSkyboxID(), held ? 5 : 0) << frame;
    (held ? replayed : gone) += 1;
    EXPECT_EQ(m_world.GetHeadTransform(3), glm::mat4(0.0f)) << frame;
  }
  // The store starts with 3 datagrams and gains one a frame, reaching 33 in frame 29. Frame 30
  // pushes out the identity datagram and frame 31 the skybox, so it is held in frames 0 to 30,
  // which are 31, and gone in frames 31 to 39, which are 9.
  EXPECT_EQ(replayed, 31);
  EXPECT_EQ(gone, 9);
}


// The two small skybox items would fit in one datagram, yet the group between them keeps them
// apart. That keeps the receiving order equal to the call order and gives five datagrams: one,
// three fragments, one.
TEST_F(ClientRules, AGroupStartsInAFreshDatagramAndLeavesAFreshOneBehind) {
  Join();
  m_client.UpdateSkyboxID(1);
  m_client.UpdateShaderUniforms(std::string(3000, 'u'));
  m_client.UpdateSkyboxID(2);
  const std::vector<std::string> queued = Probe::Queued(m_client);
  ASSERT_EQ(queued.size(), 5u);
  // The header of 34 bytes is followed by one item, a type id and a value of four bytes each.
  EXPECT_EQ(queued[0].size(), 34u + 8u);
  EXPECT_EQ(U32(queued[0], 34), 225u);
  // 4 + 4 + 3000 bytes of item: 1362 bytes after the type id in each full fragment, each
  // beginning with the type id, one sequence, groups 0 to 2 of 3.
  const std::uint32_t sequence = U32(queued[1], 4);
  for (int g = 0; g < 3; ++g) {
    const std::string& fragment = queued[1 + g];
    EXPECT_EQ(U32(fragment, 4), sequence);
    EXPECT_EQ(U16(fragment, 30), g);
    EXPECT_EQ(U16(fragment, 32), 3);
    EXPECT_EQ(U32(fragment, 34), 502u);
  }
  EXPECT_EQ(queued[1].size(), 1400u);
  EXPECT_EQ(queued[2].size(), 1400u);
  // Length field and text make 3004 bytes after the type id. Two full fragments take 2724 of them,
  // so the last holds 280 and is 34 + 4 + 280 = 318 bytes long.
  EXPECT_EQ(queued[3].size(), 34u + 4u + (3004u - 1362u - 1362u));
  EXPECT_GT(U32(queued[4], 4), sequence);
  EXPECT_EQ(queued[4].size(), 34u + 8u);
}

TEST_F(ClientRules, AnItemThatFillsTheDatagramStaysOneMoreByteGoesAsAGroup) {
  Join();
  // Type id and length field take 8 bytes and the text 1358, which makes an item of 1366. With the
  // 34 bytes of header that is exactly 1400, the largest datagram.
  m_client.UpdateOpenedProject(std::string(1366 - 8, 'p'));
  EXPECT_EQ(Probe::PendingSize(m_client), 1400u);
  EXPECT_EQ(Probe::Queued(m_client).size(), 1u);
  // The full datagram has no byte left, so even this small item must open a second one, and the
  // first must stay at 1400.
  m_client.UpdateSkyboxID(1);
  ASSERT_EQ(Probe::Queued(m_client).size(), 2u);
  EXPECT_EQ(Probe::Queued(m_client)[0].size(), 1400u);
  Probe::Forget(m_client);
  // 1367 bytes fit no datagram: a group of two.
  m_client.UpdateOpenedProject(std::string(1366 - 7, 'p'));
  const std::vector<std::string> queued = Probe::Queued(m_client);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(U16(queued[0], 32), 2);
  EXPECT_EQ(U16(queued[1], 30), 1);
}

TEST_F(ClientRules, RecordingEntriesKeepTheOrderOfTheItemsAndTheClock) {
  // The plain pointer is kept beside the handle so that the test can read the recorded bytes back;
  // sink stays alive until they have been copied.
  auto* memory = new VF::MemoryFileAppenable();
  const VF::FileHandle sink(memory, VF::Path());
  m_client.Record(sink);
  EXPECT_EQ(m_client.GetUserId(), 0);
  m_client.SetTime(2.5);
  m_client.UpdateOpenedProject("skull");
  m_client.UpdateAttachedProject("\n");
  m_client.UpdateAttachedProject("brain");
  m_client.UpdateShaderUniforms("{}");
  m_client.UpdateSkyboxID(6);
  // This Update moves the clock from 2.5 to 3.0 before it writes out the sky item still waiting,
  // which is why the last entry carries 3.0 and the first 2.5.
  m_client.Update(0.5f);
  const std::string bytes(memory->GetPointerConst(), memory->GetSize());
  struct Entry {
    double clock;
    std::string items;
  };
  std::vector<Entry> entries;
  // An entry is an 8 byte clock, a 4 byte length and that many bytes of items. The condition makes
  // sure that the twelve bytes in front are there before they are read.
  for (std::size_t at = 0; at + 12 <= bytes.size();) {
    Entry entry;
    std::memcpy(&entry.clock, bytes.data() + at, 8);
    const std::uint32_t n = U32(bytes, at + 8);
    entry.items = bytes.substr(at + 12, n);
    entries.push_back(entry);
    at += 12 + n;
  }
  ASSERT_EQ(entries.size(), 3u);
  // The three project items, then the group, then the sky: as called.
  EXPECT_EQ(entries[0].clock, 2.5);
  EXPECT_EQ(U32(entries[0].items, 0), 500u);
  // Three items with a type id and a length field of four bytes each, then the texts: "skull" 5,
  // the line feed 1 and "brain" 5, together 35 bytes.
  EXPECT_EQ(entries[0].items.size(), 3u * 8u + 5u + 1u + 5u);
  EXPECT_EQ(U32(entries[1].items, 0), 502u);
  EXPECT_EQ(entries[2].clock, 3.0);
  EXPECT_EQ(U32(entries[2].items, 0), 225u);
  // The set is sorted, so the names do not come in call order, and the line feed that was sent as
  // a project name is not among them.
  EXPECT_EQ(m_client.GetRecordedProjects(), (std::set<std::string>{"brain", "skull"}));
  // The recording's host holds the room: its sky is the room's at once.
  EXPECT_EQ(m_world.GetSkyboxID(), 6);
}

TEST_F(ClientRules, TheVoiceGoesScrambledAndItsMeanEvenWhileMuted) {
  Join();
  std::vector<std::int16_t> samples(1354);
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The formula gives repeatable samples from -10000 to 10000: the first is -10000, the second
    // 7919 - 10000 = -2081. Both signs are needed, because the mean is taken over absolute values
    // and a plain mean would come out differently.
    samples[i] = static_cast<std::int16_t>((static_cast<int>(i) * 7919) % 20001 - 10000);
    sum += samples[i] < 0 ? -samples[i] : samples[i];
  }
  std::ostringstream cases;
  std::vector<std::string> expectedPlain;
  for (const bool muted : {false, true}) {
    Probe::Forget(m_client);
    m_client.SetIsMuted(muted);
    m_client.UpdateAudioBuffer(samples.data(), 2708, 12.25);
    const std::vector<std::string> queued = Probe::Queued(m_client);
    // The voice's group (4 + 4 + 8 + 4 + 2708 bytes: 2724 after the type id,
    // two full fragments), then the mean.
    ASSERT_EQ(queued.size(), 3u);
    // The first fragment keeps its type id and the second loses header and repeated type id, 34 +
    // 4 bytes. That joins 1366 and 1362 bytes to the whole item of 2728.
    std::string item = queued[0].substr(34) + queued[1].substr(38);
    ASSERT_EQ(item.size(), 2728u);
    EXPECT_EQ(U32(item, 0), 400u);
    EXPECT_EQ(U32(item, 4), 3u);
    double time = 0;
    std::memcpy(&time, item.data() + 8, 8);
    EXPECT_EQ(time, 12.25);
    EXPECT_EQ(U32(item, 16), 2708u);
    // Each case is one line with the key and the scrambled samples from offset 20 on. The
    // reference script must turn it back into the plain samples, so the test does not rely on the
    // client's own unscrambling.
    cases << "key " << TestSupport::LowerHex(s_audioEncryptionKey) << " " << TestSupport::LowerHex(item.substr(20))
          << "\n";
    // Muted, the samples must unscramble to zeros, while the mean checked below is still that of
    // the real samples.
    expectedPlain.push_back(muted ? std::string(2708, '\0')
                                  : std::string(reinterpret_cast<const char*>(samples.data()), 2708));
    const std::string& mean = queued[2];
    ASSERT_EQ(mean.size(), 34u + 12u);
    EXPECT_EQ(U32(mean, 34), 254u);
    EXPECT_EQ(U32(mean, 38), 3u);
    EXPECT_EQ(static_cast<std::int32_t>(U32(mean, 42)), static_cast<std::int32_t>(sum / 1354));
  }
  TestSupport::TempDir dir;
  TestSupport::WriteFileBytes(dir / "cases.txt", cases.str());
  std::string output;
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(TestSupport::InSourceTree("tests/misc/scripts/scrambler_ref.py")) +
                              " 11400714819323198485 14029467366897019727 < " +
                              TestSupport::ShellQuote((dir / "cases.txt").string());
  ASSERT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  std::istringstream lines(output);
  // The script answers with one line per case in the order written, so the first line belongs to
  // the speaking round and the second to the muted one.
  for (const std::string& plain : expectedPlain) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, TestSupport::LowerHex(plain));
  }
  // Idle: user 0's record and mean, nothing sent.
  Probe::Put(m_client, Client::Idle, -1);
  // The loop ended muted, which would leave zeros in the record; the comparison with the real
  // samples needs the flag off.
  m_client.SetIsMuted(false);
  m_client.UpdateAudioBuffer(samples.data(), 2708, 1.5);
  EXPECT_TRUE(Probe::Queued(m_client).empty());
  EXPECT_EQ(m_world.GetUserAudioBufferMeans(0), static_cast<std::int32_t>(sum / 1354));
  EXPECT_EQ(std::memcmp(m_world.GetAudioTable().GetPointerConst(), samples.data(), 2708), 0);
}

TEST_F(ClientRules, WhatTheNetworkSendsThatIsRefusedLeavesTheClientRunningAndBounded) {
  TestSupport::LogCapture log;
  Join();
  // A discovery reply is a zeroed header with the tag, type 102 and a group count of 1, whose low
  // byte sits at 32. The body follows at 34.
  auto reply = [](std::uint32_t address, const std::string& body) {
    std::string bytes(34, '\0');
    std::memcpy(bytes.data(), "vx01", 4);
    bytes[16] = 102;
    bytes[32] = 1;
    bytes += body;
    Network::Packet packet(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint16_t>(bytes.size()));
    packet.SetAddress(80, address);
    return packet;
  };
  auto text = [](const std::string& t) {
    std::string out(4, '\0');
    const auto n = static_cast<std::int32_t>(t.size());
    std::memcpy(out.data(), &n, 4);
    return out + t;
  };
  // Texts longer than the datagram, and a reply with no texts at all.
  std::string lying(4, '\0');
  // The length is 15 below the largest signed 32 bit number, so adding even the header's 34 to it
  // in 32 bits would overflow. A length check has to compare it with the bytes that are left.
  const std::int32_t huge = 0x7FFFFFF0;
  std::memcpy(lying.data(), &huge, 4);
  Probe::Receive(m_client, reply(0x0A000001u, lying + "abc"));
  Probe::Receive(m_client, reply(0x0A000002u, ""));
  // Four bytes of 0xff read as the signed length -1, which a check against the upper end alone
  // would let through.
  std::string negative(4, '\xff');
  Probe::Receive(m_client, reply(0x0A000003u, negative));
  EXPECT_TRUE(m_client.GetLocalServerList().empty());
  // A thousand servers answer: the list keeps 256.
  for (std::uint32_t i = 0; i < 1000; ++i)
    Probe::Receive(m_client, reply(0x0B000000u + i, text("room") + text("") + text("hash")));
  EXPECT_EQ(m_client.GetLocalServerList().size(), 256u);
  // Datagrams cut short, and keep-alives from strangers.
  const std::uint8_t shortOne[20] = {'v', 'x', '0', '1'};
  Network::Packet cut(shortOne, sizeof shortOne);
  cut.SetAddress(80, k_server);
  Probe::Receive(m_client, cut);
  for (int i = 0; i < 50; ++i) Probe::Receive(m_client, FromServer(1, 0, 0, 0x0C000000u + static_cast<std::uint32_t>(i)));
  // Acknowledgement fields at their ends.
  m_client.Update(0.02f);
  // The two calls take sequence, ack and bits from all zero to all ones. Both come from the joined
  // server and are well formed, so they do not count as refused.
  Probe::Receive(m_client, FromServer(0, 0, 0));
  Probe::Receive(m_client, FromServer(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu));
  m_client.Update(0.02f);
  EXPECT_EQ(m_client.GetState(), Client::Connected);
  // 3 replies, 744 beyond the list, the cut datagram and 50 strangers.
  EXPECT_EQ(m_client.GetRefusedCount(), 3u + 744u + 1u + 50u);
  // One line a second at most.
  EXPECT_EQ(log.Count("W: "), 1u) << log.Text();
  EXPECT_EQ(log.Count("C: Discovered ServerInfo: room"), 256u);
}

TEST_F(ClientRules, DiscoveryRepliesAreListedByAddressOnceEach) {
  TestSupport::LogCapture log;
  m_client.Init();
  auto reply = [](std::uint32_t address, const std::string& name) {
    std::string bytes(34, '\0');
    std::memcpy(bytes.data(), "vx01", 4);
    bytes[16] = 102;
    bytes[32] = 1;
    // The reply holds three texts in a fixed order, name, access code and a third one, each behind
    // its own 4 byte length.
    for (const std::string& t : {name, std::string("1234"), std::string("h")}) {
      const auto n = static_cast<std::int32_t>(t.size());
      bytes.append(reinterpret_cast<const char*>(&n), 4);
      bytes += t;
    }
    Network::Packet packet(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint16_t>(bytes.size()));
    packet.SetAddress(80, address);
    return packet;
  };
  Probe::Receive(m_client, reply(0x0A4D0003u, "B"));
  Probe::Receive(m_client, reply(0x0A4D0002u, "A"));
  Probe::Receive(m_client, reply(0x0A4D0003u, "B again"));
  const std::vector<ServerInfo> list = m_client.GetLocalServerList();
  // The second reply has the lower address and comes first in the list, so the order is that of
  // the addresses and not of arrival. The third repeats a known address: it adds no entry, leaves
  // the name "B" and logs nothing.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].address, 0x0A4D0002u);
  EXPECT_EQ(list[1].name, "B");
  EXPECT_EQ(list[1].accessCode, "1234");
  EXPECT_EQ(log.Count("C: Discovered ServerInfo: B (10.77.0.3)"), 1u);
  EXPECT_EQ(log.Count("C: Discovered ServerInfo: A (10.77.0.2)"), 1u);
  EXPECT_EQ(log.Count("again"), 0u);
  // A join with the wrong code changes nothing but the menus and the mute.
  m_client.SetIsMuted(false);
  m_client.SetAreMenusDirty({false, false});
  // One code begins with the right one and is longer, the other is empty; neither may count as a
  // match.
  for (const std::string& code : {std::string("12345"), std::string()}) {
    m_client.Connect(list[1], code);
    EXPECT_EQ(m_client.GetState(), Client::Initialised);
    EXPECT_TRUE(m_client.GetIsMuted());
    EXPECT_EQ(m_client.GetAreMenusDirty(), (std::pair<bool, bool>{true, true}));
    EXPECT_EQ(m_client.GetConnectedServer().address, 0u);
  }
  // The client is still initialised after two refused joins, so the right code works without
  // another Init.
  m_client.Connect(list[1], "1234");
  EXPECT_EQ(m_client.GetState(), Client::Connected);
  EXPECT_EQ(m_client.GetConnectedServer().address, 0x0A4D0003u);
}

}  // namespace
