// The UDP packet manager against Python peers in namespaces of a private
// network: the program runs in the bridge's namespace (10.77.0.1), peers in
// "a" (10.77.0.2) and "b" (10.77.0.3). One program run, one peer process
// or two per test, about 10 s in all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "netlabsession.h"
#include "network/udppacketmanager.h"
#include "support/logcapture.h"
#include "support/stdoutcapture.h"
#include "support/treepaths.h"

namespace {

using namespace std::chrono_literals;
using NetlabTest::PeerAddress;
using NetlabTest::ReadLineStarting;
using NetlabTest::StartPeer;
using NetlabTest::Words;

const bool k_netlab = NetlabTest::Register("a,b", 120);

Network::Packet MakePacket(const std::string& text, std::uint32_t address, std::uint16_t port) {
  Network::Packet packet(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint16_t>(text.size()));
  packet.SetAddress(port, address);
  return packet;
}

// Waits until the manager holds `count` packets, or nothing more arrives
// for a second; the count it holds then.
std::size_t WaitForCount(Network::PacketManager& manager, std::size_t count) {
  std::size_t seen = manager.GetReceivedCount();
  auto quietSince = std::chrono::steady_clock::now();
  while (seen < count && std::chrono::steady_clock::now() - quietSince < 1s) {
    std::this_thread::sleep_for(5ms);
    std::size_t now = manager.GetReceivedCount();
    if (now != seen) quietSince = std::chrono::steady_clock::now();
    seen = now;
  }
  return seen;
}

// Datagrams the kernel of this namespace dropped because a socket's
// receive buffer was full (/proc/net/snmp): a busy machine may keep the
// receive thread from its socket long enough for that, which is no fault
// of the manager's queues.
long long KernelReceiveDrops() {
  std::ifstream snmp("/proc/net/snmp");
  std::string names, values, line;
  while (std::getline(snmp, line)) {
    if (line.rfind("Udp:", 0) != 0) continue;
    if (names.empty()) {
      names = line;
    } else {
      values = line;
      break;
    }
  }
  std::vector<std::string> keys = Words(names), numbers = Words(values);
  for (std::size_t i = 0; i < keys.size() && i < numbers.size(); ++i) {
    if (keys[i] == "RcvbufErrors") return std::stoll(numbers[i]);
  }
  return -1;
}

std::uint32_t Sequence(const Network::Packet& packet) {
  const std::uint8_t* data = packet.GetData();
  return (std::uint32_t(data[0]) << 24) | (std::uint32_t(data[1]) << 16) | (std::uint32_t(data[2]) << 8) | data[3];
}

TEST(UDPPacketManager, PopsInArrivalOrderAndEmptyWhenNothingWaits) {
  ASSERT_TRUE(k_netlab);
  Network::UDPPacketManager manager(5000);
  manager.Start();
  Network::Packet none = manager.PopPacket();
  EXPECT_EQ(none.GetSize(), 0);
  EXPECT_EQ(none.GetData(), nullptr);
  EXPECT_EQ(manager.GetReceivedCount(), 0u);

  // Popped while they arrive: more than the received queue holds at once.
  const int count = 10000;
  long long kernelDropsBefore = KernelReceiveDrops();
  ASSERT_GE(kernelDropsBefore, 0);
  auto peer = StartPeer("a", {"udp-send", "--to", NetlabTest::PeerDotted("host"), "--port", "5000", "--sizes", "12",
                              "--count", std::to_string(count), "--batch", "20", "--pause-ms", "1"});
  int popped = 0;
  long long last = -1;
  std::size_t largestCount = 0;
  auto quietSince = std::chrono::steady_clock::now();
  while (popped + (KernelReceiveDrops() - kernelDropsBefore) < count &&
         std::chrono::steady_clock::now() - quietSince < 5s) {
    largestCount = std::max(largestCount, manager.GetReceivedCount());
    Network::Packet packet = manager.PopPacket();
    if (packet.GetSize() == 0) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    quietSince = std::chrono::steady_clock::now();
    ASSERT_EQ(packet.GetSize(), 12) << "packet " << popped;
    ASSERT_GT(static_cast<long long>(Sequence(packet)), last) << "out of order after " << last;
    last = Sequence(packet);
    ASSERT_EQ(packet.GetAddress(), PeerAddress("a"));
    ASSERT_NE(packet.GetPort(), 0);
    ++popped;
  }
  long long kernelDrops = KernelReceiveDrops() - kernelDropsBefore;
  // Every datagram the kernel handed over, in order, none lost in between.
  EXPECT_EQ(popped + kernelDrops, count) << kernelDrops << " dropped by the kernel";
  EXPECT_GT(largestCount, 0u);
  EXPECT_EQ(manager.GetDroppedCount(), 0u);
  ASSERT_FALSE(ReadLineStarting(*peer, "sent").empty()) << "the peer did not send";
  EXPECT_EQ(manager.PopPacket().GetSize(), 0);
}

TEST(UDPPacketManager, PortZeroReceivesOnlyAfterItsFirstSend) {
  auto peer = StartPeer("a", {"udp-listen", "--port", "6000", "--answer"});
  ASSERT_FALSE(ReadLineStarting(*peer, "ready").empty());
  int threadsBefore = NetlabTest::ThreadCountBefore();
  Network::UDPPacketManager manager(0);
  manager.Start();
  // The send thread alone: with no local port there is nothing to receive on.
  EXPECT_EQ(NetlabTest::ThreadCount(), threadsBefore + 1);
  EXPECT_EQ(manager.GetLocalPort(), 0);
  manager.PushPacket(MakePacket("hello", PeerAddress("a"), 6000));
  std::vector<std::string> seen = Words(ReadLineStarting(*peer, "dgram"));
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1], "5");
  EXPECT_EQ(seen[2], NetlabTest::PeerDotted("host"));
  EXPECT_EQ(std::stoi(seen[3]), manager.GetLocalPort());
  ASSERT_EQ(WaitForCount(manager, 1), 1u);
  Network::Packet answer = manager.PopPacket();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.GetData()), answer.GetSize()), "answer:hello");
  EXPECT_EQ(answer.GetAddress(), PeerAddress("a"));
  EXPECT_EQ(answer.GetPort(), 6000);
  EXPECT_EQ(NetlabTest::ThreadCount(), threadsBefore + 2);
}

TEST(UDPPacketManager, BroadcastOnlyWithTheFlag) {
  auto listenerA = StartPeer("a", {"udp-listen", "--port", "80"});
  auto listenerB = StartPeer("b", {"udp-listen", "--port", "80"});
  ASSERT_FALSE(ReadLineStarting(*listenerA, "ready").empty());
  ASSERT_FALSE(ReadLineStarting(*listenerB, "ready").empty());
  Network::UDPPacketManager manager(0);
  manager.Start();
  Network::Packet discovery = MakePacket("discover", 0xFFFFFFFFu, 80);
  discovery.SetBroadcast();
  manager.PushPacket(discovery);
  manager.WaitUntilSent();
  for (auto* listener : {listenerA.get(), listenerB.get()}) {
    std::vector<std::string> seen = Words(ReadLineStarting(*listener, "dgram"));
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[1], "8");
    EXPECT_EQ(seen[4], "646973636f766572");
  }

  TestSupport::LogCapture log;
  TestSupport::StdoutCapture out;
  manager.PushPacket(MakePacket("again", 0xFFFFFFFFu, 80));
  manager.WaitUntilSent();
  // The warning follows the printed line on the send thread: wait for it.
  for (int i = 0; i < 200 && !log.Has("File:"); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(out.Text(), "Error at sendto(): 13\n");
  std::string text = log.Text();
  EXPECT_EQ(text.rfind("W: sendto\nFile:", 0), 0u) << text;
  EXPECT_NE(text.find("udppacketmanager.cpp\nline:"), std::string::npos) << text;
  EXPECT_TRUE(ReadLineStarting(*listenerA, "dgram", 300ms).empty());
}

// A link whose firewall refuses every datagram fails each send: the log
// takes the first in full and counts the rest, so a long refusal cannot
// fill the log or a reader's pipe.
TEST(UDPPacketManager, RefusedSendsAreCountedNotLoggedEachTime) {
  TestSupport::LogCapture log;
  TestSupport::StdoutCapture out;
  {
    Network::UDPPacketManager manager(0);
    manager.Start();
    for (int i = 0; i < 500; ++i) manager.PushPacket(MakePacket("refused", 0xFFFFFFFFu, 80));
    manager.WaitUntilSent();
  }
  EXPECT_EQ(out.Text(), "Error at sendto(): 13\n");
  const std::string text = log.Text();
  EXPECT_EQ(log.Count("W: sendto\n"), 1u) << text;
  EXPECT_EQ(log.Count("udppacketmanager.cpp\nline:"), 1u) << text;
  // Every failure is in a count, the last count says the whole.
  std::uint64_t counted = 1;
  std::size_t lines = 0;
  for (std::size_t at = text.find("W: sendto failed "); at != std::string::npos;
       at = text.find("W: sendto failed ", at + 1)) {
    counted += std::stoull(text.substr(at + 17));
    ++lines;
  }
  EXPECT_EQ(counted, 500u) << text;
  EXPECT_GE(lines, 1u);
  EXPECT_LT(lines, 20u) << "a count a second, not a line a send";
  EXPECT_NE(text.find("(last error 13), 500 in all\n"), std::string::npos) << text;
}

TEST(UDPPacketManager, DatagramsOfEverySizeAPeerCanSend) {
  Network::UDPPacketManager manager(5100);
  manager.Start();
  TestSupport::LogCapture log;
  TestSupport::StdoutCapture out;
  auto peer = StartPeer("a", {"udp-send", "--to", NetlabTest::PeerDotted("host"), "--port", "5100", "--sizes",
                              "0,1,32768,65507,5", "--count", "5"});
  ASSERT_FALSE(ReadLineStarting(*peer, "sent").empty());
  ASSERT_EQ(WaitForCount(manager, 4), 4u);
  std::vector<int> sizes;
  while (manager.GetReceivedCount() > 0) sizes.push_back(manager.PopPacket().GetSize());
  // The 65,507-byte datagram does not fit the 32,768-byte buffer: dropped
  // as a receive failure, not cut short.
  EXPECT_EQ(sizes, (std::vector<int>{0, 1, 32768, 5}));
  EXPECT_EQ(out.Text(), "Error at recvfrom(): 90\n");
  EXPECT_EQ(log.Count("W: recvfrom\n"), 1u);
}

TEST(UDPPacketManager, TheReceivedQueueStopsAtItsBound) {
  Network::UDPPacketManager manager(5200);
  manager.Start();
  TestSupport::LogCapture log;
  const int count = int(Network::PacketManager::k_receivedQueueLimit) + 300;
  long long kernelDropsBefore = KernelReceiveDrops();
  ASSERT_GE(kernelDropsBefore, 0);
  auto began = std::chrono::steady_clock::now();
  auto peer = StartPeer("a", {"udp-send", "--to", NetlabTest::PeerDotted("host"), "--port", "5200", "--sizes", "8",
                              "--count", std::to_string(count), "--batch", "20", "--pause-ms", "1"});
  ASSERT_FALSE(ReadLineStarting(*peer, "sent").empty());
  long long kernelDrops = 0;
  while (manager.GetReceivedCount() + manager.GetDroppedCount() + kernelDrops < std::size_t(count) &&
         std::chrono::steady_clock::now() - began < 20s) {
    std::this_thread::sleep_for(10ms);
    kernelDrops = KernelReceiveDrops() - kernelDropsBefore;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_EQ(manager.GetReceivedCount(), Network::PacketManager::k_receivedQueueLimit);
  // What the kernel handed over beyond the bound, and no more.
  EXPECT_EQ(manager.GetDroppedCount() + kernelDrops, 300u) << kernelDrops << " dropped by the kernel";
  std::size_t warnings = log.Count("the received queue is full");
  EXPECT_GE(warnings, 1u);
  EXPECT_LE(double(warnings), seconds + 1.0);
  // The oldest are kept, the newest dropped: the first is the first the
  // kernel delivered.
  EXPECT_LE(static_cast<long long>(Sequence(manager.PopPacket())), kernelDrops);
}

TEST(UDPPacketManager, AfterCloseTheReceiveThreadWaitsForDestruction) {
  TestSupport::LogCapture log;
  TestSupport::StdoutCapture out;
  {
    Network::UDPPacketManager manager(5300);
    manager.Start();
    std::this_thread::sleep_for(50ms);
    manager.Close();
    std::this_thread::sleep_for(300ms);
  }
  // One failed receive, not one per turn of a spinning loop.
  std::string printed = out.Text();
  std::size_t failures = 0;
  for (auto at = printed.find("Error at recvfrom()"); at != std::string::npos;
       at = printed.find("Error at recvfrom()", at + 1)) {
    ++failures;
  }
  EXPECT_EQ(failures, 1u);
  if (failures == 1) {
    EXPECT_EQ(printed, "Error at recvfrom(): 9\n");
  }
  EXPECT_EQ(log.Count("W: recvfrom\n"), 1u);
  std::string text = log.Text();
  auto waiting = text.find("I: UDPPacketManager. Waiting for workers to finish\n");
  auto done = text.find("I: UDPPacketManager. Done, all workers are deleted\n");
  ASSERT_NE(waiting, std::string::npos) << text.substr(0, 2000);
  ASSERT_NE(done, std::string::npos) << text.substr(0, 2000);
  EXPECT_LT(waiting, done);
}

TEST(UDPPacketManager, DestroyingWhileTheReceiveThreadBlocksEndsItsThreads) {
  int threadsBefore = NetlabTest::ThreadCountBefore();
  auto manager = std::make_unique<Network::UDPPacketManager>(5400);
  manager->Start();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(NetlabTest::ThreadCount(), threadsBefore + 2);
  auto began = std::chrono::steady_clock::now();
  manager.reset();
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  std::printf("destruction took %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_EQ(NetlabTest::ThreadCountSettledAt(threadsBefore), threadsBefore);
}

TEST(UDPPacketManager, WhatItSendsIsWhatTheWireCarries) {
  std::string path =
      (std::filesystem::temp_directory_path() / ("voxmira-udp-capture-" + std::to_string(getpid()) + ".pcap")).string();
  NetlabTest::Capture capture(path);
  ASSERT_TRUE(capture.Ready()) << "tcpdump did not start";
  {
    Network::UDPPacketManager manager(5700);
    manager.Start();
    for (const char* text : {"vx01-first", "vx01-second", "vx01-third"}) {
      manager.PushPacket(MakePacket(text, PeerAddress("a"), 6001));
    }
    manager.WaitUntilSent();
    std::this_thread::sleep_for(100ms);
  }
  capture.Stop();
  // The capture read by the wire format's own pcap reader.
  std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import vx01\n"
                       "for s, sp, d, dp, payload in vx01.read_pcap(sys.argv[2]):\n"
                       "    print('udp', s, sp, d, dp, payload.decode())\n"
                       "print('end')\n";
  TestSupport::ChildProgram reader(
      {VOXMIRA_PYTHON, "-c", script, TestSupport::InSourceTree("tests/multiplayer/scripts"), path});
  std::vector<std::string> payloads;
  for (std::string line = reader.ReadLine(10s); !line.empty() && line != "end"; line = reader.ReadLine(10s)) {
    std::vector<std::string> words = Words(line);
    ASSERT_EQ(words.size(), 6u) << line;
    if (words[4] != "6001") continue;
    EXPECT_EQ(std::stoul(words[1]), PeerAddress("host"));
    EXPECT_EQ(words[2], "5700");
    EXPECT_EQ(std::stoul(words[3]), PeerAddress("a"));
    payloads.push_back(words[5]);
  }
  EXPECT_EQ(payloads, (std::vector<std::string>{"vx01-first", "vx01-second", "vx01-third"}));
  std::remove(path.c_str());
}

TEST(UDPPacketManager, CreatedAndDestroyedTwoHundredTimes) {
  int threadsBefore = NetlabTest::ThreadCountBefore();
  for (int round = 0; round < 200; ++round) {
    Network::UDPPacketManager manager(round % 2 == 0 ? 5500 : 0);
    manager.Start();
    if (round % 3 == 0) manager.PushPacket(MakePacket("x", PeerAddress("a"), 9));
  }
  EXPECT_EQ(NetlabTest::ThreadCountSettledAt(threadsBefore), threadsBefore);
}

TEST(UDPPacketManager, PushesAndPopsFromFourThreads) {
  Network::UDPPacketManager receiver(5600);
  Network::UDPPacketManager sender(5601);
  receiver.Start();
  sender.Start();
  const int perPusher = 1000;
  std::atomic<int> popped{0};
  std::atomic<bool> pushing{true};
  std::vector<std::thread> threads;
  for (int pusher = 0; pusher < 2; ++pusher) {
    threads.emplace_back([&, pusher] {
      for (int index = 0; index < perPusher; ++index) {
        std::uint8_t bytes[4] = {std::uint8_t(pusher), std::uint8_t(index >> 8), std::uint8_t(index), 0};
        Network::Packet packet(bytes, 4);
        packet.SetAddress(5600, NetlabTest::PeerAddress("host"));
        sender.PushPacket(packet);
        if (index % 20 == 19) {
          sender.WaitUntilSent();
          std::this_thread::sleep_for(1ms);
        }
      }
    });
  }
  for (int popper = 0; popper < 2; ++popper) {
    threads.emplace_back([&] {
      auto quietSince = std::chrono::steady_clock::now();
      while (pushing.load() || std::chrono::steady_clock::now() - quietSince < 1s) {
        Network::Packet packet = receiver.PopPacket();
        if (packet.GetSize() == 4) {
          popped.fetch_add(1);
          quietSince = std::chrono::steady_clock::now();
        } else {
          std::this_thread::sleep_for(1ms);
        }
      }
    });
  }
  threads[0].join();
  threads[1].join();
  sender.WaitUntilSent();
  pushing = false;
  threads[2].join();
  threads[3].join();
  EXPECT_EQ(popped.load(), 2 * perPusher);
}

}  // namespace
