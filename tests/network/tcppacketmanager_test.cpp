// The TCP packet manager against Python peers in namespaces of a private
// network: the program runs in the bridge's namespace (10.77.0.1), peers in
// "a" (10.77.0.2) and "b" (10.77.0.3). One program run; at most three peer
// processes at a time; about 15 s in all, most of it waiting for
// keep-alives.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "misc/sha256.h"
#include "netlabsession.h"
#include "network/tcppacketmanager.h"
#include "support/logcapture.h"
#include "support/stdoutcapture.h"

namespace {

using namespace std::chrono_literals;
using NetlabTest::PeerAddress;
using NetlabTest::PeerDotted;
using NetlabTest::ReadLineStarting;
using NetlabTest::StartPeer;
using NetlabTest::Words;

const bool k_netlab = NetlabTest::Register("a,b", 180);

Network::Packet MakePacket(const std::string& text) {
  return Network::Packet(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint16_t>(text.size()));
}

std::unique_ptr<Network::TCPPacketManager> MakeListening(int port) {
  auto manager = std::make_unique<Network::TCPPacketManager>(port);
  manager->Init();
  manager->Listen();
  return manager;
}

std::unique_ptr<Network::TCPPacketManager> MakeClient() {
  auto manager = std::make_unique<Network::TCPPacketManager>(27017, 27027);
  manager->Init();
  return manager;
}

// A Python server in namespace `where`, ready to accept.
std::unique_ptr<TestSupport::ChildProgram> StartServer(const std::string& where, int port,
                                                       std::vector<std::string> more = {}) {
  std::vector<std::string> arguments = {"tcp-server", "--port", std::to_string(port)};
  arguments.insert(arguments.end(), more.begin(), more.end());
  auto server = StartPeer(where, arguments);
  EXPECT_FALSE(ReadLineStarting(*server, "ready").empty()) << "the server in " << where << " did not start";
  return server;
}

// "closed <index> <total> <sha256>" of a peer's connection.
struct Closed {
  long long total = -1;
  std::string digest;
};
Closed ReadClosed(TestSupport::ChildProgram& peer, std::chrono::milliseconds limit = 20s) {
  std::vector<std::string> words = Words(ReadLineStarting(peer, "closed", limit));
  Closed closed;
  if (words.size() == 4) {
    closed.total = std::stoll(words[2]);
    closed.digest = words[3];
  }
  return closed;
}

int OpenDescriptors() {
  int count = 0;
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  while (readdir(folder) != nullptr) ++count;
  closedir(folder);
  return count;
}

// Waits until `value()` gives `wanted`, or 5 s; the last value.
template <typename Value>
int WaitFor(Value value, int wanted) {
  int seen = value();
  for (int i = 0; i < 500 && seen != wanted; ++i) {
    std::this_thread::sleep_for(10ms);
    seen = value();
  }
  return seen;
}

std::string Bytes(const Network::Packet& packet) {
  return std::string(reinterpret_cast<const char*>(packet.GetData()), packet.GetSize());
}

TEST(TCPPacketManager, ListeningKeepsPacketsUntilTheFirstConnection) {
  ASSERT_TRUE(k_netlab);
  auto manager = MakeListening(27028);
  std::string expected;
  for (int index = 0; index < 5; ++index) {
    std::string text = "packet-" + std::to_string(index) + ";";
    manager->PushPacket(MakePacket(text));
    expected += text;
  }
  std::this_thread::sleep_for(150ms);
  auto reader = StartPeer("a", {"tcp-client", "--to", PeerDotted("host"), "--port", "27028", "--mode", "read"});
  ASSERT_FALSE(ReadLineStarting(*reader, "connected").empty());
  manager->WaitUntilSent();
  manager.reset();
  Closed closed = ReadClosed(*reader);
  EXPECT_EQ(closed.total, (long long)expected.size());
  EXPECT_EQ(closed.digest, sha256(expected));
}

TEST(TCPPacketManager, EveryPacketReachesEveryConnectionAndAClosedOneIsRemoved) {
  auto manager = MakeListening(27029);
  auto readerA = StartPeer("a", {"tcp-client", "--to", PeerDotted("host"), "--port", "27029", "--mode", "read"});
  auto readerB = StartPeer("b", {"tcp-client", "--to", PeerDotted("host"), "--port", "27029", "--mode", "read"});
  int withPeers = OpenDescriptors();
  ASSERT_FALSE(ReadLineStarting(*readerA, "connected").empty());
  ASSERT_FALSE(ReadLineStarting(*readerB, "connected").empty());
  // The first packet goes to the connections accepted by then.
  manager->PushPacket(MakePacket("first;"));
  manager->WaitUntilSent();
  std::string expected = "first;";
  // Connected is not yet accepted: the rest once both are.
  ASSERT_EQ(WaitFor(OpenDescriptors, withPeers + 2), withPeers + 2);
  for (int index = 0; index < 3; ++index) {
    std::string text = std::string(1000 + index, char('a' + index));
    manager->PushPacket(MakePacket(text));
    expected += text;
  }
  manager->WaitUntilSent();

  int before = OpenDescriptors();
  auto leaver = StartPeer("b", {"tcp-client", "--to", PeerDotted("host"), "--port", "27029", "--mode", "close"});
  ASSERT_FALSE(ReadLineStarting(*leaver, "done").empty());
  leaver.reset();
  // Accepted, then closed and removed when its end is read.
  EXPECT_EQ(WaitFor(OpenDescriptors, before), before);

  manager.reset();
  Closed closedA = ReadClosed(*readerA);
  Closed closedB = ReadClosed(*readerB);
  // The first packet may have found only one connection accepted.
  for (const Closed& closed : {closedA, closedB}) {
    if (closed.total == (long long)expected.size()) {
      EXPECT_EQ(closed.digest, sha256(expected));
    } else {
      EXPECT_EQ(closed.total, (long long)(expected.size() - 6));
      EXPECT_EQ(closed.digest, sha256(expected.substr(6)));
    }
  }
}

TEST(TCPPacketManager, ReceivesWhatConnectionsSend) {
  auto manager = MakeListening(27030);
  auto sender = StartPeer("a", {"tcp-client", "--to", PeerDotted("host"), "--port", "27030", "--mode", "halfclose"});
  ASSERT_FALSE(ReadLineStarting(*sender, "done").empty());
  ASSERT_EQ(WaitFor([&] { return int(manager->GetReceivedCount()); }, 1), 1);
  EXPECT_EQ(Bytes(manager->PopPacket()), "half");
}

TEST(TCPPacketManager, SixteenMebibytesReachASlowReaderWhole) {
  auto server = StartServer("a", 7000, {"--rcvbuf", "4096", "--read", "4096", "--delay-ms", "0.1"});
  auto manager = MakeClient();
  ASSERT_TRUE(manager->Connect(PeerAddress("a"), 7000));
  manager->SetKeepAlivePaused(true);
  std::string expected;
  expected.reserve(16 << 20);
  std::uint32_t state = 12345;
  for (int index = 0; index < 512; ++index) {
    std::string chunk(32768, '\0');
    for (char& byte : chunk) {
      state = state * 1103515245u + 12345u;
      byte = char(state >> 24);
    }
    manager->PushPacket(MakePacket(chunk));
    expected += chunk;
  }
  manager->WaitUntilSent();
  manager.reset();
  Closed closed = ReadClosed(*server, 60s);
  EXPECT_EQ(closed.total, 16ll << 20);
  EXPECT_EQ(closed.digest, sha256(expected));
}

TEST(TCPPacketManager, KeepAlivesWhileNothingArrivesAndNoneWhilePaused) {
  auto server = StartServer("a", 7001, {"--stamp"});
  auto manager = MakeClient();
  // The peer stamps on the same monotonic clock. Its stamps are arrival
  // times, late by however long the sending and the reading threads waited
  // for a processor, so the gaps between them say little; but no keep-alive
  // can arrive before the second it waits for has passed since the connect.
  const long long connectMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
  ASSERT_TRUE(manager->Connect(PeerAddress("a"), 7001));
  std::vector<std::string> accepted = Words(ReadLineStarting(*server, "accepted"));
  ASSERT_EQ(accepted.size(), 4u);
  std::vector<long long> stamps;
  long long bytes = 0;
  auto end = std::chrono::steady_clock::now() + 2300ms;
  while (std::chrono::steady_clock::now() < end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    std::vector<std::string> chunk = Words(ReadLineStarting(*server, "chunk", left));
    if (chunk.size() != 5) continue;
    stamps.push_back(std::stoll(chunk[2]));
    bytes += std::stoll(chunk[3]);
    EXPECT_EQ(chunk[4].find_first_not_of('0'), std::string::npos) << "a keep-alive is 8 zero bytes";
  }
  ASSERT_GE(stamps.size(), 1u);
  EXPECT_LE(stamps.size(), 2u);
  EXPECT_EQ(bytes, 8 * (long long)stamps.size());
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    EXPECT_GE(stamps[i] - connectMs, 1000ll * (long long)(i + 1)) << "keep-alive " << i << " came early";
  }

  manager->SetKeepAlivePaused(true);
  std::this_thread::sleep_for(100ms);
  server->ReadAvailable();
  EXPECT_TRUE(ReadLineStarting(*server, "chunk", 1500ms).empty());
}

TEST(TCPPacketManager, ARefusedConnectFails) {
  TestSupport::StdoutCapture out;
  auto manager = MakeClient();
  EXPECT_FALSE(manager->Connect(PeerAddress("a"), 7999));
  EXPECT_TRUE(manager->IsConnectionFailed());
  EXPECT_EQ(out.Text(), "connecting TCP socket failed with: 111\n");
}

TEST(TCPPacketManager, AConnectFindingItsPortJoinedMovesToTheNext) {
  auto server = StartServer("a", 7002);
  auto holder = StartPeer("host", {"hold-port", "--to", PeerDotted("a"), "--port", "7002", "--first", "27017",
                                   "--last", "27017"});
  ASSERT_FALSE(ReadLineStarting(*holder, "held").empty());
  TestSupport::StdoutCapture out;
  auto manager = MakeClient();
  ASSERT_TRUE(manager->Connect(PeerAddress("a"), 7002));
  EXPECT_EQ(manager->GetLocalPort(), 27018);
  EXPECT_EQ(out.Text(), "connecting TCP socket failed with: 99\n");
}

TEST(TCPPacketManager, WithEveryPortJoinedTheRotationEndsAfterOnePass) {
  auto server = StartServer("a", 7003);
  auto holder = StartPeer("host", {"hold-port", "--to", PeerDotted("a"), "--port", "7003", "--first", "27017",
                                   "--last", "27027"});
  ASSERT_FALSE(ReadLineStarting(*holder, "held").empty());
  TestSupport::StdoutCapture out;
  auto manager = MakeClient();
  EXPECT_FALSE(manager->Connect(PeerAddress("a"), 7003));
  EXPECT_TRUE(manager->IsConnectionFailed());
  std::string expected;
  for (int attempt = 0; attempt < 12; ++attempt) expected += "connecting TCP socket failed with: 99\n";
  expected += "connecting TCP socket failed: no free local port from 27017 to 27027\n";
  EXPECT_EQ(out.Text(), expected);
}

TEST(TCPPacketManager, ABindThatFailsLeavesASocketThatConnectsFromAnyPort) {
  auto server = StartServer("a", 7004);
  // A listener on the first port of the range: the client cannot bind it.
  auto squatter = StartServer("host", 27017);
  auto manager = MakeClient();
  ASSERT_TRUE(manager->Connect(PeerAddress("a"), 7004));
  std::vector<std::string> accepted = Words(ReadLineStarting(*server, "accepted"));
  ASSERT_EQ(accepted.size(), 4u);
  EXPECT_EQ(std::stoi(accepted[3]), manager->GetLocalPort());
  EXPECT_NE(manager->GetLocalPort(), 27017);
  EXPECT_NE(manager->GetLocalPort(), 0);
}

TEST(TCPPacketManager, ConnectAfterCloseServesASecondConnection) {
  auto server = StartServer("a", 7005);
  auto manager = MakeClient();
  ASSERT_TRUE(manager->Connect(PeerAddress("a"), 7005));
  manager->PushPacket(MakePacket("one"));
  manager->WaitUntilSent();
  manager->Close();
  Closed first = ReadClosed(*server);
  EXPECT_EQ(first.digest, sha256(std::string("one")));
  ASSERT_TRUE(manager->Connect(PeerAddress("a"), 7005));
  manager->PushPacket(MakePacket("two"));
  manager->WaitUntilSent();
  manager->Close();
  Closed second = ReadClosed(*server);
  EXPECT_EQ(second.total, 3);
  EXPECT_EQ(second.digest, sha256(std::string("two")));
}

TEST(TCPPacketManager, AClientWhoseServerClosedReconnectsAtTheNextSend) {
  auto server = StartServer("a", 7009, {"--stamp", "--close-first"});
  auto manager = MakeClient();
  ASSERT_TRUE(manager->Connect(PeerAddress("a"), 7009));
  ASSERT_EQ(Words(ReadLineStarting(*server, "accepted")).size(), 4u);
  ASSERT_FALSE(ReadLineStarting(*server, "closed").empty());
  // The closed end is read; the keep-alive a second later fails to send
  // and the manager connects again.
  std::vector<std::string> again = Words(ReadLineStarting(*server, "accepted", 10s));
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[1], "1");
  EXPECT_FALSE(manager->IsConnectionFailed());
  EXPECT_EQ(std::stoi(again[3]), manager->GetLocalPort());
  manager->PushPacket(MakePacket("after"));
  std::vector<std::string> chunk = Words(ReadLineStarting(*server, "chunk 1", 10s));
  ASSERT_EQ(chunk.size(), 5u);
  // "after", or a keep-alive that came first.
  EXPECT_TRUE(chunk[4] == "6166746572" || chunk[4] == "0000000000000000") << chunk[4];
}

TEST(TCPPacketManager, StoppingDoesNotWaitOnAPeerThatReadsNothing) {
  auto server = StartServer("a", 7006, {"--rcvbuf", "4096", "--no-read"});
  auto manager = MakeClient();
  ASSERT_TRUE(manager->Connect(PeerAddress("a"), 7006));
  std::string chunk(32768, 'x');
  for (int index = 0; index < 256; ++index) manager->PushPacket(MakePacket(chunk));
  std::this_thread::sleep_for(300ms);
  // The send thread would block on the full connection: destruction ends it.
  manager.reset();
  SUCCEED();
}

TEST(TCPPacketManager, WaitUntilSentReturnsAtStop) {
  auto manager = MakeListening(27031);
  manager->PushPacket(MakePacket("nobody listens"));
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    manager->WaitUntilSent();
    returned = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(returned.load()) << "the packet waits for a connection";
  manager->Close();
  waiter.join();
  EXPECT_TRUE(returned.load());
}

TEST(TCPPacketManager, DestroyingEndsEveryThreadAndSaysSo) {
  int threadsBefore = NetlabTest::ThreadCountBefore();
  auto server = StartServer("a", 7007);
  TestSupport::LogCapture log;
  for (int mode = 0; mode < 2; ++mode) {
    auto manager = mode == 0 ? MakeListening(27032) : MakeClient();
    if (mode == 1) {
      ASSERT_TRUE(manager->Connect(PeerAddress("a"), 7007));
    }
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(NetlabTest::ThreadCount(), threadsBefore + (mode == 0 ? 3 : 2));
    auto began = std::chrono::steady_clock::now();
    manager.reset();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::printf("destruction took %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_EQ(NetlabTest::ThreadCountSettledAt(threadsBefore), threadsBefore);
  }
  EXPECT_EQ(log.Text(),
            "I: TCPPacketManager. Waiting for workers to finish\nI: TCPPacketManager. Done, all workers are deleted\n"
            "I: TCPPacketManager. Waiting for workers to finish\nI: TCPPacketManager. Done, all workers are deleted\n");
}

TEST(TCPPacketManager, CreatedAndDestroyedTwoHundredTimes) {
  int threadsBefore = NetlabTest::ThreadCountBefore();
  int descriptorsBefore = OpenDescriptors();
  for (int round = 0; round < 200; ++round) {
    auto manager = round % 2 == 0 ? MakeListening(27033) : MakeClient();
    manager->PushPacket(MakePacket("x"));
  }
  EXPECT_EQ(NetlabTest::ThreadCountSettledAt(threadsBefore), threadsBefore);
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

TEST(TCPPacketManager, HostilePeersLeaveTheListenerWorking) {
  auto manager = MakeListening(27034);
  std::string host = PeerDotted("host");
  for (const char* mode : {"close", "reset", "halfclose"}) {
    auto peer = StartPeer("a", {"tcp-client", "--to", host, "--port", "27034", "--mode", mode});
    EXPECT_FALSE(ReadLineStarting(*peer, "done").empty()) << mode;
  }
  auto burst = StartPeer("b", {"tcp-burst", "--to", host, "--port", "27034", "--count", "1000"});
  EXPECT_FALSE(ReadLineStarting(*burst, "done burst", 60s).empty());
  auto flood = StartPeer("a", {"tcp-client", "--to", host, "--port", "27034", "--mode", "flood", "--bytes",
                               std::to_string(64 << 20)});
  EXPECT_FALSE(ReadLineStarting(*flood, "done", 60s).empty());
  // What the flood left is bounded by the received queue.
  EXPECT_LE(manager->GetReceivedCount(), Network::PacketManager::k_receivedQueueLimit);
  while (manager->PopPacket().GetSize() != 0) {
  }
  // A well-behaved reader afterwards still gets what is sent.
  auto reader = StartPeer("b", {"tcp-client", "--to", host, "--port", "27034", "--mode", "read"});
  ASSERT_FALSE(ReadLineStarting(*reader, "connected").empty());
  std::this_thread::sleep_for(150ms);
  manager->PushPacket(MakePacket("still here"));
  manager->WaitUntilSent();
  manager.reset();
  Closed closed = ReadClosed(*reader);
  EXPECT_EQ(closed.digest, sha256(std::string("still here")));
}

TEST(TCPPacketManager, PushesAndPopsFromFourThreads) {
  auto server = StartServer("a", 7008, {"--echo"});
  auto manager = MakeClient();
  ASSERT_TRUE(manager->Connect(PeerAddress("a"), 7008));
  manager->SetKeepAlivePaused(true);
  const int perPusher = 300;
  const int size = 700;
  std::atomic<long long> poppedBytes{0};
  std::atomic<bool> pushing{true};
  std::vector<std::thread> threads;
  for (int pusher = 0; pusher < 2; ++pusher) {
    threads.emplace_back([&, pusher] {
      std::string body(size, char('p' + pusher));
      for (int index = 0; index < perPusher; ++index) manager->PushPacket(MakePacket(body));
    });
  }
  for (int popper = 0; popper < 2; ++popper) {
    threads.emplace_back([&] {
      auto quietSince = std::chrono::steady_clock::now();
      while (pushing.load() || std::chrono::steady_clock::now() - quietSince < 1s) {
        Network::Packet packet = manager->PopPacket();
        if (packet.GetSize() != 0) {
          poppedBytes.fetch_add(packet.GetSize());
          quietSince = std::chrono::steady_clock::now();
        } else {
          std::this_thread::sleep_for(2ms);
        }
      }
    });
  }
  threads[0].join();
  threads[1].join();
  manager->WaitUntilSent();
  pushing = false;
  threads[2].join();
  threads[3].join();
  EXPECT_EQ(poppedBytes.load(), 2LL * perPusher * size);
}

}  // namespace
