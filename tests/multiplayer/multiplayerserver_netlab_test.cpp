// The room server on its real ports inside a private network: a Python
// client (scripts/pyclient.py, written from the wire format) in namespace
// "a" discovers it, joins, sends items over UDP and over its slot's TCP
// port; "b", which holds no slot, tries that TCP port too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "misc/logging.h"
#include "multiplayer/multiplayerserver.h"
#include "network/netlabsession.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/treepaths.h"

namespace {

using namespace std::chrono_literals;

const bool k_netlab = NetlabTest::Register("a,b", 60);

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
std::atomic<MultiplayerServer*> g_stopFromSink{nullptr};
std::thread::id g_hostThread;

void CollectLine(const char* format, va_list arguments) {
  char text[1024];
  va_list copy;
  va_copy(copy, arguments);
  std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_lines.emplace_back(text);
  }
  // A host that stops the server from a line the server thread logs.
  MultiplayerServer* server = g_stopFromSink.load();
  if (server != nullptr && std::this_thread::get_id() != g_hostThread &&
      std::strstr(text, "S: Connected client") != nullptr) {
    server->Stop();
  }
}

bool Logged(const std::string& part) {
  std::lock_guard<std::mutex> lock(g_linesMutex);
  for (const std::string& line : g_lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

std::unique_ptr<TestSupport::ChildProgram> Client(const std::string& where, const std::vector<std::string>& steps) {
  std::vector<std::string> words = {"/usr/sbin/ip", "netns", "exec", where, VOXMIRA_PYTHON,
                                    std::string(TestSupport::InSourceTree("tests/multiplayer/scripts")) +
                                        "/pyclient.py"};
  words.insert(words.end(), steps.begin(), steps.end());
  TestSupport::ChildProgram::Options options;
  options.holdInput = true;
  return std::make_unique<TestSupport::ChildProgram>(words, options);
}

// The room host (roomhost.cpp) in the test's own namespace, where the
// clients reach the server.
std::unique_ptr<TestSupport::ChildProgram> RoomHost(const std::vector<std::string>& options) {
  std::vector<std::string> words = {VOXMIRA_ROOMHOST};
  words.insert(words.end(), options.begin(), options.end());
  TestSupport::ChildProgram::Options childOptions;
  childOptions.holdInput = true;
  return std::make_unique<TestSupport::ChildProgram>(words, childOptions);
}

std::string Hex(const std::string& text) {
  std::string out;
  char two[3];
  for (unsigned char c : text) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

std::string ItemHex(std::uint32_t type, const std::vector<std::uint32_t>& words) {
  std::string out;
  char eight[9];
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      std::snprintf(eight, sizeof eight, "%02x", (v >> (8 * i)) & 0xFFu);
      out += eight;
    }
  };
  put(type);
  for (std::uint32_t w : words) put(w);
  return out;
}

TEST(MultiplayerServerNetlab, ClientsJoinSendItemsAndOnlyTheHolderUsesTheSlotPort) {
  StateProcessorRegister();
  g_hostThread = std::this_thread::get_id();
  LoggingFunc.store(CollectLine);
  MultiplayerServer server;
  server.SetAccessCode("K7Q");
  server.Run("Lab 1");
  ASSERT_TRUE(server.IsRunning());
  EXPECT_TRUE(Logged("Starting server: Lab 1"));
  const std::string host = NetlabTest::PeerDotted("host");
  const std::string udp = host + ":80";

  auto a = Client("a", {"discover:" + udp, "keepalive:" + udp + ":4294967295",
                        "update:" + udp + ":" + ItemHex(206, {9}),
                        "tcp:" + host + ":27029:" + ItemHex(218, {1, 0xA1B2C3D4u}), "keepalive:" + udp + ":65535",
                        "tcpcheck"});
  std::vector<std::string> reply = NetlabTest::Words(NetlabTest::ReadLineStarting(*a, "reply"));
  ASSERT_EQ(reply.size(), 5u);
  EXPECT_EQ(reply[1], Hex("Lab 1"));
  EXPECT_EQ(reply[2], Hex("K7Q"));
  EXPECT_EQ(reply[3], StateProcessorRegister::GetProcessorHash());
  EXPECT_EQ(reply[4], "102");
  std::vector<std::string> answer = NetlabTest::Words(NetlabTest::ReadLineStarting(*a, "answer"));
  ASSERT_EQ(answer.size(), 6u);
  EXPECT_EQ(answer[4], "2");  // clientSlots: slot 1
  EXPECT_EQ(answer[5], "0");  // a bare header
  EXPECT_EQ(NetlabTest::ReadLineStarting(*a, "connected"), "connected");
  answer = NetlabTest::Words(NetlabTest::ReadLineStarting(*a, "answer"));
  ASSERT_EQ(answer.size(), 6u);
  // The server's state messages to this client took sequences since the
  // first answer (sequence 0).
  EXPECT_GT(std::stoul(answer[1]), 1u);
  EXPECT_EQ(answer[2], "2");   // the highest sequence it had from it
  EXPECT_EQ(answer[3], "3");   // sequences 1 and 0 arrived
  EXPECT_EQ(NetlabTest::ReadLineStarting(*a, "open"), "open");

  const std::vector<MultiplayerServer::ClientInfo> clients = server.GetClientInfo();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].ip, NetlabTest::PeerAddress("a"));
  EXPECT_EQ(clients[0].loss, 50);
  EXPECT_TRUE(Logged("S: Connected client: IP: " + NetlabTest::PeerDotted("a")));
  EXPECT_TRUE(Logged("Slot: 1"));
  EXPECT_TRUE(Logged("Bit field: 2"));

  // "b" is no client: the slot's port does not keep its connection.
  auto b = Client("b", {"tcp:" + host + ":27029:" + ItemHex(218, {2, 0x11111111u}), "tcpcheck"});
  EXPECT_EQ(NetlabTest::ReadLineStarting(*b, "connected"), "connected");
  EXPECT_EQ(NetlabTest::ReadLineStarting(*b, "closed"), "closed");
  EXPECT_TRUE(Logged("is not the holder of this port"));
  EXPECT_EQ(server.GetClientInfo().size(), 1u);

  // Ticks every 20 ms take what has arrived; a second is plenty.
  std::this_thread::sleep_for(1s);
  server.Stop();
  EXPECT_FALSE(server.IsRunning());
  const std::int32_t ticked = server.GetStateNumber();
  EXPECT_GT(ticked, 10);  // a tick every 20 ms or so for over a second
  EXPECT_EQ(server.GetWorldState().GetShaderVariant(), 9);
  EXPECT_EQ(server.GetWorldState().GetUserColors(1), 0xA1B2C3D4u);
  EXPECT_EQ(server.GetWorldState().GetUserColors(2), 0u);
  a->CloseInput();
  b->CloseInput();

  // Stop called on the server's own thread refuses instead of joining
  // itself; the host's Stop still ends it.
  server.Run("Lab 2");
  ASSERT_TRUE(server.IsRunning());
  // Counting starts again from 0: far below the first run's count.
  EXPECT_LT(server.GetStateNumber(), ticked / 2);
  g_stopFromSink = &server;
  auto c = Client("b", {"keepalive:" + udp + ":0"});
  EXPECT_FALSE(NetlabTest::ReadLineStarting(*c, "done").empty());
  g_stopFromSink = nullptr;
  EXPECT_TRUE(Logged("cannot be stopped from its own thread"));
  EXPECT_TRUE(server.IsRunning());
  server.Stop();
  EXPECT_FALSE(server.IsRunning());
  c->CloseInput();
  LoggingFunc.store(nullptr);
}

TEST(MultiplayerServerNetlab, AClientThatIsDroppedLosesItsSlotsConnection) {
  StateProcessorRegister();
  g_hostThread = std::this_thread::get_id();
  LoggingFunc.store(CollectLine);
  // Real sockets, the server's clock ahead of the wall clock on demand: a
  // client falls silent for longer than the time-out without the test
  // waiting for it.
  static std::atomic<std::int64_t> ahead{0};
  MultiplayerServer server(MultiplayerServer::Ports{}, [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() +
           ahead.load();
  });
  server.Run("Lab 3");
  ASSERT_TRUE(server.IsRunning());
  const std::string host = NetlabTest::PeerDotted("host");
  const std::string udp = host + ":80";
  auto a = Client("a", {"keepalive:" + udp + ":0", "tcp:" + host + ":27029:" + ItemHex(206, {4}), "tcpcheck",
                        "pause", "tcpcheck"});
  EXPECT_EQ(NetlabTest::Words(NetlabTest::ReadLineStarting(*a, "answer")).size(), 6u);
  EXPECT_EQ(NetlabTest::ReadLineStarting(*a, "connected"), "connected");
  EXPECT_EQ(NetlabTest::ReadLineStarting(*a, "open"), "open");
  EXPECT_EQ(NetlabTest::ReadLineStarting(*a, "paused"), "paused");

  ahead = 11;
  const auto giveUp = std::chrono::steady_clock::now() + 5s;
  while (!Logged("S: Lost connection with client: IP: " + NetlabTest::PeerDotted("a")) &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(Logged("S: Lost connection with client: IP: " + NetlabTest::PeerDotted("a")));
  EXPECT_EQ(server.GetClientInfo().size(), 0u);
  // Its connection to the slot's port goes with the slot: whoever holds
  // the slot next must not share a stream with it.
  ASSERT_TRUE(a->WriteInput("\n"));
  EXPECT_EQ(NetlabTest::ReadLineStarting(*a, "closed"), "closed");
  server.Stop();
  a->CloseInput();
  LoggingFunc.store(nullptr);
}

TEST(MultiplayerServerNetlab, AfterAClientsSessionTheServersStoredStateIsTheModels) {
  // Items of every type a client sends (the world-state model's own, with
  // what it makes of them), several to a datagram.
  Json::Value request;
  request["seed"] = 17;
  request["count"] = 400;
  const Json::Value model =
      TestSupport::RunScriptOracle("../../statesync/scripts/worldstate_model.py", "session", request);
  ASSERT_EQ(model["items"].size(), 400u);
  TestSupport::TempDir dir;
  std::string lines;
  for (const Json::Value& item : model["items"]) lines += item.asString() + "\n";
  TestSupport::WriteFileBytes(dir / "items.txt", lines);

  auto host = RoomHost({"--name", "Lab 4", "--seconds", "40", "--state", (dir / "state.bin").string()});
  ASSERT_EQ(NetlabTest::ReadLineStarting(*host, "running"), "running");
  const std::string udp = NetlabTest::PeerDotted("host") + ":80";
  auto a = Client("a", {"keepalive:" + udp + ":0", "session:" + udp + ":" + (dir / "items.txt").string(),
                        "keepalive:" + udp + ":4294967295"});
  EXPECT_EQ(NetlabTest::Words(NetlabTest::ReadLineStarting(*a, "answer")).size(), 6u);
  const std::vector<std::string> session = NetlabTest::Words(NetlabTest::ReadLineStarting(*a, "session", 20s));
  ASSERT_EQ(session.size(), 2u);
  // The keep-alive after the session is answered once the server has taken
  // every datagram before it.
  EXPECT_EQ(NetlabTest::Words(NetlabTest::ReadLineStarting(*a, "answer")).size(), 6u);
  host->CloseInput();
  const std::vector<std::string> figures = NetlabTest::Words(NetlabTest::ReadLineStarting(*host, "ticks", 10s));
  ASSERT_EQ(figures.size(), 8u);
  EXPECT_EQ(figures[5], "0") << "nothing of the session was refused";
  ASSERT_EQ(NetlabTest::ReadLineStarting(*host, "stored"), "stored " + (dir / "state.bin").string());
  EXPECT_EQ(host->WaitExit(10s), std::optional<int>(0));
  a->CloseInput();

  const std::string stored = TestSupport::ReadFileBytes(dir / "state.bin");
  const std::string wanted = TestSupport::HexToBytes(model["form"].asString());
  ASSERT_EQ(stored.size(), wanted.size());
  // The form begins with the state number and the client count, which the
  // server writes into every state it sends.
  std::uint32_t number = 0;
  std::uint32_t clients = 0;
  std::memcpy(&number, stored.data(), 4);
  std::memcpy(&clients, stored.data() + 4, 4);
  EXPECT_GT(number, 0u);
  EXPECT_EQ(clients, 1u);
  std::size_t first = 8;
  while (first < stored.size() && stored[first] == wanted[first]) ++first;
  EXPECT_EQ(first, stored.size()) << "the stored forms differ from byte " << first << " of " << stored.size()
                                  << " (" << session[1] << " datagrams)";
}

TEST(MultiplayerServerNetlab, AHostileNetworkNeitherStopsNorSwellsTheServer) {
  // The server in a process of its own, bounded in time, its lines in a
  // file: 31 joined clients and strangers send never-ending groups, lying
  // items, cut and mutated datagrams and 10,000 source ports; hostile TCP
  // lengths follow.
  TestSupport::TempDir dir;
  auto host = RoomHost({"--name", "Lab 5", "--seconds", "50", "--log", (dir / "server.log").string()});
  ASSERT_EQ(NetlabTest::ReadLineStarting(*host, "running"), "running");
  const std::string address = NetlabTest::PeerDotted("host");
  const std::string udp = address + ":80";
  auto a = Client("a", {"hostile:" + udp + ":27029:7"});
  const std::vector<std::string> sent = NetlabTest::Words(NetlabTest::ReadLineStarting(*a, "hostile", 40s));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_GT(std::stoi(sent[1]), 19000);
  EXPECT_EQ(sent[2], "5") << "the server closes every connection whose length it refuses, and only those";
  a->CloseInput();
  // Still serving: a newcomer's discovery is answered.
  auto b = Client("b", {"discover:" + udp});
  EXPECT_EQ(NetlabTest::Words(NetlabTest::ReadLineStarting(*b, "reply", 10s)).size(), 5u);
  b->CloseInput();

  host->CloseInput();
  const std::vector<std::string> figures = NetlabTest::Words(NetlabTest::ReadLineStarting(*host, "ticks", 20s));
  ASSERT_EQ(figures.size(), 8u);
  EXPECT_EQ(host->WaitExit(20s), std::optional<int>(0));
  const std::string logged = TestSupport::ReadFileBytes(dir / "server.log");
  EXPECT_GT(std::stoull(figures[5]), 0u) << "the refusals are counted";
  EXPECT_NE(logged.find("closes the TCP connection of slot 1: its stream is unreadable"), std::string::npos)
      << "a hostile TCP length is refused with a line";
  // The incomplete groups are bounded per client and the rest is dropped:
  // the server stays far below what the senders sent.
  EXPECT_LT(std::stol(figures[7]), 1024L * 1024L) << "peak resident KiB";
  RecordProperty("longest_tick_gap_ms", figures[3]);
  RecordProperty("peak_kib", figures[7]);
  std::printf("hostile run: %s datagrams, ticks %s, longest gap %s ms, refused %s, peak %s KiB, %zu bytes logged\n",
              sent[1].c_str(), figures[1].c_str(), figures[3].c_str(), figures[5].c_str(), figures[7].c_str(),
              logged.size());
}

}  // namespace
