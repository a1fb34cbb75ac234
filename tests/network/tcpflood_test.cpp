// The TCP packet manager against peers that send far more than anyone
// reads, or read nothing at all: slow (a gibibyte through the private
// network, and a send that waits its full bound). One program run, one peer
// process per test, about 20 s.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <thread>

#include "netlabsession.h"
#include "network/tcppacketmanager.h"
#include "support/logcapture.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (GCC ships no header
// declaring it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace std::chrono_literals;
using NetlabTest::PeerAddress;
using NetlabTest::PeerDotted;
using NetlabTest::ReadLineStarting;
using NetlabTest::StartPeer;

const bool k_netlab = NetlabTest::Register("a", 240);

// What the program holds, in KiB. Under AddressSanitizer the resident size
// also holds the freed blocks it quarantines (hundreds of MiB after a
// flood), so there the allocator's own count of live bytes is read.
long ResidentKiB() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#endif
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(TCPFlood, AGibibyteFromAPeerKeepsTheQueueAndMemoryBounded) {
  ASSERT_TRUE(k_netlab);
  Network::TCPPacketManager manager(27040);
  manager.Init();
  manager.Listen();
  long before = ResidentKiB();
  auto flood = StartPeer("a", {"tcp-client", "--to", PeerDotted("host"), "--port", "27040", "--mode", "flood",
                               "--bytes", std::to_string(1ll << 30)});
  ASSERT_FALSE(ReadLineStarting(*flood, "done", 200s).empty()) << "the flood did not end";
  long after = ResidentKiB();
  EXPECT_EQ(manager.GetReceivedCount(), Network::PacketManager::k_receivedQueueLimit);
  EXPECT_GT(manager.GetDroppedCount(), 0u);
  // The queue's 8,192 chunks of at most 1,400 bytes, and their packets.
  EXPECT_LT(after - before, 64l * 1024) << "resident KiB before " << before << ", after " << after;
}

TEST(TCPFlood, APeerThatTakesNothingLosesThePacketAfterTheBound) {
  auto server = StartPeer("a", {"tcp-server", "--port", "7100", "--rcvbuf", "4096", "--no-read"});
  ASSERT_FALSE(ReadLineStarting(*server, "ready").empty());
  TestSupport::LogCapture log;
  Network::TCPPacketManager manager(27017, 27027);
  manager.Init();
  ASSERT_TRUE(manager.Connect(PeerAddress("a"), 7100));
  manager.SetKeepAlivePaused(true);
  std::string chunk(32768, 'x');
  for (int index = 0; index < 128; ++index) {
    manager.PushPacket(Network::Packet(reinterpret_cast<const std::uint8_t*>(chunk.data()), 32768));
  }
  for (int i = 0; i < 300 && !log.Has("took nothing"); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(log.Has("W: TCPPacketManager: the peer took nothing for 5000 ms;")) << log.Text();
  EXPECT_TRUE(log.Has("tcppacketmanager.cpp\nline:"));
}

}  // namespace
