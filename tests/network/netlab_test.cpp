// The private network's impaired links, seen through the UDP packet
// manager: "a" is joined through a delaying wire (40 ms each way), "b"
// loses everything it sends. One program run, one peer process per test,
// about 7 s (a connect that gets no answer waits 5 s).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "netlabsession.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "support/stdoutcapture.h"

namespace {

using namespace std::chrono_literals;
using NetlabTest::PeerAddress;
using NetlabTest::ReadLineStarting;
using NetlabTest::StartPeer;

const bool k_netlab = NetlabTest::Register("a,b", 60, {"--impair", "a:delay=40", "--loss", "b:100"});

Network::Packet MakePacket(const std::string& text, std::uint32_t address, std::uint16_t port) {
  Network::Packet packet(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint16_t>(text.size()));
  packet.SetAddress(port, address);
  return packet;
}

// Microseconds from the push to the answer's arrival; -1 when none came
// within 3 s.
long long RoundTrip(Network::UDPPacketManager& manager, std::uint32_t address, const std::string& text) {
  auto began = std::chrono::steady_clock::now();
  manager.PushPacket(MakePacket(text, address, 6200));
  while (std::chrono::steady_clock::now() - began < 3s) {
    Network::Packet answer = manager.PopPacket();
    if (answer.GetSize() != 0) {
      return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began).count();
    }
    std::this_thread::sleep_for(1ms);
  }
  return -1;
}

TEST(Netlab, ADelayedLinkDelaysEveryDatagramBothWays) {
  ASSERT_TRUE(k_netlab);
  auto peer = StartPeer("a", {"udp-listen", "--port", "6200", "--answer"});
  ASSERT_FALSE(ReadLineStarting(*peer, "ready").empty());
  Network::UDPPacketManager manager(0);
  manager.Start();
  for (int round = 0; round < 4; ++round) {
    long long took = RoundTrip(manager, PeerAddress("a"), "ping" + std::to_string(round));
    ASSERT_NE(took, -1) << "round " << round << ": no answer";
    // 40 ms each way. The wire (vde_wirefilter) keeps its times in whole
    // milliseconds, so each crossing may end up to 1 ms early; a loaded run
    // read 79 when this was counted in whole milliseconds.
    EXPECT_GE(took, 78000) << "round " << round << ", microseconds";
  }
}

TEST(Netlab, ALossyLinkDropsWhatItsNamespaceSends) {
  auto peer = StartPeer("b", {"udp-listen", "--port", "6200", "--answer"});
  ASSERT_FALSE(ReadLineStarting(*peer, "ready").empty());
  Network::UDPPacketManager manager(0);
  manager.Start();
  manager.PushPacket(MakePacket("lost answer", PeerAddress("b"), 6200));
  // It arrives; its answer does not.
  EXPECT_FALSE(ReadLineStarting(*peer, "dgram", 3s).empty());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(manager.GetReceivedCount(), 0u);
}

TEST(Netlab, AConnectThatGetsNoAnswerGivesUp) {
  // b's answers to the connect are dropped on b's side.
  auto server = StartPeer("b", {"tcp-server", "--port", "7200"});
  ASSERT_FALSE(ReadLineStarting(*server, "ready").empty());
  TestSupport::StdoutCapture out;
  Network::TCPPacketManager manager(27017, 27027);
  manager.Init();
  EXPECT_FALSE(manager.Connect(PeerAddress("b"), 7200));
  EXPECT_TRUE(manager.IsConnectionFailed());
  EXPECT_EQ(out.Text(), "connecting TCP socket failed with: 110\n");
}

}  // namespace
