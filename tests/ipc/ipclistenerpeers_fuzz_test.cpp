// A seeded round of hostile connections against the command server, under
// AddressSanitizer: 250 connections that close before the header, cut the
// header, send a wrong one, then cut a frame's length, claim a huge length
// (past the receive limit, or 2^63), send a frame of another type, close
// right after a frame, or send a command and never read; every 50 of them,
// and at the end, the C peer (a process of its own) must be answered. The
// server must neither crash nor stop serving.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "ipc/nnglistener.h"
#include "platform/knownfolders.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "listenerserverchild.h"

namespace {

using namespace ListenerServerChild;

class ListenerPeersFuzz : public ListenerServerTest {};

TEST_F(ListenerPeersFuzz, HostileConnectionsLeaveItServing) {
  std::mt19937 random(20270102u);
  // A hostile connection can leave the listener accepting nothing until it
  // is replaced; a client that connects in that moment is closed and
  // connects again, as the asks here do (within the answer bound).
  const auto wait = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
  int made = 0;
  int answered = 0;
  for (int i = 0; i < 250; ++i) {
    const int descriptor = ConnectRaw(m_url);
    ASSERT_GE(descriptor, 0) << std::strerror(errno);
    ++made;
    const unsigned kind = random() % 8;
    std::string bytes;
    const std::string header(reinterpret_cast<const char*>(k_pairHeader), sizeof(k_pairHeader));
    const auto frame = [](unsigned char type, std::uint64_t length, const std::string& body) {
      std::string out(1, static_cast<char>(type));
      for (int b = 7; b >= 0; --b) out += static_cast<char>(length >> (8 * b));
      return out + body;
    };
    switch (kind) {
      case 0: break;                                                      // closed before the header
      case 1: bytes = header.substr(0, 1 + random() % 7); break;          // a cut header
      case 2: bytes = std::string("\0SP\0\0\x31\0\0", 8); break;  // another protocol
      case 3: bytes = header + frame(1, 8, "").substr(0, 1 + random() % 8); break;  // a cut length
      case 4: bytes = header + frame(1, (1ull << 20) + 1 + random() % 1000, "abcd"); break;
      case 5: bytes = header + frame(1, 1ull << 63, "abcd"); break;
      case 6: bytes = header + frame(static_cast<unsigned char>(2 + random() % 250), 5, "abcde"); break;
      default: bytes = header + frame(1, 5, std::string("\x63\0\0\0", 4) + '\0'); break;  // gone before its answer
    }
    if (!bytes.empty()) WriteAll(descriptor, bytes.data(), bytes.size());
    close(descriptor);
    if ((i + 1) % 50 == 0) {
      wait();
      std::string printed;
      const std::optional<std::string> answer = AskUntilServed(m_url, 99, &printed);
      EXPECT_EQ(answer, k_unknownId) << "after " << i + 1 << " hostile connections; the peer printed:\n" << printed;
      answered += answer == k_unknownId ? 1 : 0;
    }
  }
  std::printf("%d hostile connections, %d of 5 asks answered\n", made, answered);
}

}  // namespace
