// What the socket layer handles where Linux differs from the calls the
// packet managers were written for. Runs inside a private network of
// namespaces (tests/network/scripts/netlab.py); one program run, at most one
// peer process, about 2 s.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "network/netlabsession.h"
#include "network/tcppacketmanager.h"
#include "network/udpsocket.h"
#include "platform/sockets.h"
#include "support/stdoutcapture.h"

namespace {

using namespace std::chrono_literals;
using NetlabTest::PeerAddress;
using NetlabTest::PeerDotted;
using NetlabTest::ReadLineStarting;
using NetlabTest::StartPeer;

// Initialised before main, so the registration is made before any test starts; the first test
// asserts its result.
const bool k_netlab = NetlabTest::Register("a", 60);

std::uint32_t Host() { return PeerAddress("host"); }

TEST(Sockets, ErrorCodesFallIntoTheCasesCallersTellApart) {
  ASSERT_TRUE(k_netlab);
  using Kind = Platform::SocketErrorKind;
  // On Linux EAGAIN and EWOULDBLOCK are the same number, though POSIX lets them differ, so both
  // are listed. EADDRNOTAVAIL shares a kind with EADDRINUSE: a caller cannot tell the two apart by
  // kind.
  const struct {
    int code;
    Kind kind;
  } cases[] = {{0, Kind::None},           {EAGAIN, Kind::WouldBlock},        {EWOULDBLOCK, Kind::WouldBlock},
               {EACCES, Kind::AccessDenied}, {ENOTSOCK, Kind::NotSocket},    {EBADF, Kind::NotSocket},
               {EADDRINUSE, Kind::AddressInUse}, {EADDRNOTAVAIL, Kind::AddressInUse},
               {ECONNREFUSED, Kind::Other}, {EPIPE, Kind::Other},            {ECONNRESET, Kind::Other}};
  for (const auto& item : cases) EXPECT_EQ(Platform::ClassifySocketError(item.code), item.kind) << item.code;
}

TEST(Sockets, ClosingADatagramSocketWakesItsBlockedReceiver) {
  Network::UDPSocket socket(6100);
  ASSERT_TRUE(socket.IsBound());
  // 1 means "not returned yet", since the expected outcome is -1. `woken` is settled before the
  // rescue datagram goes out, so a return caused by that datagram cannot pass for one caused by
  // Close.
  std::atomic<int> result{1};
  std::thread receiver([&] {
    std::uint8_t buffer[64];
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    result = socket.ReceiveFrom(buffer, sizeof buffer, &address, &port);
  });
  // Gives the thread time to enter the receive, so that Close meets a call already blocked.
  std::this_thread::sleep_for(50ms);
  // Capture starts before Close because the receiver may print as soon as it wakes. The text is
  // read after the join, when that thread can write no more.
  TestSupport::StdoutCapture out;
  socket.Close();
  // Waits at most 500 x 10 ms, about 5 s, and stops as soon as the receiver has stored a result.
  for (int i = 0; i < 500 && result.load() == 1; ++i) std::this_thread::sleep_for(10ms);
  bool woken = result.load() != 1;
  if (!woken) {
    // Free the thread so the failure is reported rather than hanging.
    Platform::SocketHandle other = Platform::OpenDatagramSocket();
    Platform::SendDatagram(other, "x", 1, Host(), 6100);
    Platform::CloseSocket(other);
  }
  receiver.join();
  EXPECT_TRUE(woken) << "the receiver stayed blocked after Close";
  EXPECT_EQ(result.load(), -1);
  EXPECT_EQ(out.Text(), "Error at recvfrom(): 9\n");
}

// An empty handler is enough: SIGUSR1's default action would end the process, and an ignored
// signal would not interrupt the call at all.
void NoteSignal(int) {}

TEST(Sockets, AnInterruptedReceiveGoesOn) {
  struct sigaction action {};
  action.sa_handler = &NoteSignal;  // without SA_RESTART: the call sees EINTR
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
  Platform::SocketHandle socket = Platform::OpenDatagramSocket();
  ASSERT_EQ(Platform::BindAnyAddress(socket, 6101), 0);
  // -2 is neither a failure (-1) nor a byte count, so it shows that the receive has not returned.
  std::atomic<long> result{-2};
  std::thread receiver([&] {
    char buffer[64];
    result = Platform::ReceiveDatagram(socket, buffer, sizeof buffer, nullptr, nullptr);
  });
  std::this_thread::sleep_for(50ms);
  // Aimed at the receiver's thread: a signal sent to the process could be delivered to another
  // thread and leave the receive undisturbed.
  pthread_kill(receiver.native_handle(), SIGUSR1);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(result.load(), -2) << "the signal ended the receive";
  Platform::SocketHandle other = Platform::OpenDatagramSocket();
  // Shows that the receive is still live after the signal and not merely stuck: these four bytes
  // must come out of the same call.
  EXPECT_EQ(Platform::SendDatagram(other, "four", 4, Host(), 6101), 4);
  receiver.join();
  EXPECT_EQ(result.load(), 4);
  Platform::CloseSocket(other);
  Platform::CloseSocket(socket);
  sigaction(SIGUSR1, &saved, nullptr);
}

TEST(Sockets, SendingToAConnectionThePeerClosedRaisesNoSignal) {
  // SIGPIPE's default action would end the program.
  auto saved = signal(SIGPIPE, SIG_DFL);
  Platform::SocketHandle listening = Platform::OpenStreamSocket();
  ASSERT_EQ(Platform::BindAnyAddress(listening, 6102), 0);
  ASSERT_EQ(Platform::ListenLargestBacklog(listening), 0);
  Platform::SocketHandle client = Platform::OpenStreamSocket();
  // One thread can connect and then accept, because the kernel completes the handshake for a
  // listening socket before accept is called.
  ASSERT_EQ(Platform::ResolveAndConnect(client, PeerDotted("host"), "6102", 2000, nullptr, nullptr), 0);
  // The listening socket is non-blocking, so accepting before a connection is pending would fail
  // at once instead of waiting.
  ASSERT_EQ(Platform::PollReadable(listening, 2000), 1);
  Platform::SocketHandle accepted = Platform::AcceptConnection(listening);
  ASSERT_NE(accepted, Platform::k_invalidSocket);
  // Accepted connections are non-blocking, as the listening socket is.
  EXPECT_NE(fcntl(accepted, F_GETFL) & O_NONBLOCK, 0);
  Platform::CloseSocket(accepted);
  long result = 0;
  // The first send after the peer's close can still succeed: it only fills the local buffer, and
  // the peer's reset comes back later. Sending is therefore repeated until one fails, for at most
  // 100 x 5 ms, about half a second.
  for (int i = 0; i < 100 && result >= 0; ++i) {
    result = Platform::SendBytes(client, "data", 4);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
  Platform::CloseSocket(client);
  Platform::CloseSocket(listening);
  signal(SIGPIPE, saved);
}

TEST(Sockets, ListensWithTheSystemsLargestBacklog) {
  Platform::SocketHandle listening = Platform::OpenStreamSocket();
  ASSERT_EQ(Platform::BindAnyAddress(listening, 6103), 0);
  ASSERT_EQ(Platform::ListenLargestBacklog(listening), 0);
  // The kernel silently caps a larger backlog at this value, and it can differ between machines,
  // so it is read at run time.
  std::ifstream file("/proc/sys/net/core/somaxconn");
  int largest = 0;
  file >> largest;
  ASSERT_GT(largest, 0);
  // ss shows a listening socket's backlog as its send queue.
  auto ss = TestSupport::ChildProgram({"/usr/bin/ss", "-ltnH", "sport = :6103"});
  std::string line = ss.ReadLine(5000ms);
  std::vector<std::string> words = NetlabTest::Words(line);
  ASSERT_GE(words.size(), 3u) << line;
  EXPECT_EQ(std::stoi(words[2]), largest) << line;
  Platform::CloseSocket(listening);
}

TEST(Sockets, AListeningPortLeftInTimeWaitListensAgainAtOnce) {
  // Round 0 leaves the port in TIME_WAIT; round 1 must bind it in spite of that.
  for (int round = 0; round < 2; ++round) {
    auto manager = std::make_unique<Network::TCPPacketManager>(6104);
    manager->Init();
    manager->Listen();
    ASSERT_EQ(manager->GetLocalPort(), 6104) << "round " << round << ": the port did not bind again";
    auto reader = StartPeer("a", {"tcp-client", "--to", PeerDotted("host"), "--port", "6104", "--mode", "read"});
    ASSERT_FALSE(ReadLineStarting(*reader, "connected").empty());
    // The client can report its connection before the manager has accepted it, so the manager gets
    // a moment before the packet is pushed.
    std::this_thread::sleep_for(120ms);
    manager->PushPacket(Network::Packet(reinterpret_cast<const std::uint8_t*>("hi"), 2));
    manager->WaitUntilSent();
    // The manager closes first: its side of the connection stays in
    // TIME_WAIT on the port.
    manager.reset();
    // TIME_WAIT begins only once both ends have closed, so the next round waits until the client
    // reports the end.
    ASSERT_FALSE(ReadLineStarting(*reader, "closed").empty());
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace
