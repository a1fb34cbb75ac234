// What one peer can do to the command server, over the Unix socket it
// listens on: connections closed before the protocol headers are exchanged,
// or right after the 8-byte header, twenty times over, must leave it
// serving the next client; and a peer that sends commands but never reads
// their answers must be dropped once a send to it times out, so that the
// next client is served. The clients are the C peer, in processes of their
// own; each waits with a generous bound and fails on it; nothing is timed.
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
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "ipc/nnglistener.h"
#include "platform/knownfolders.h"
#include "support/settingsscope.h"
#include "support/testfiles.h"
#include "listenerserverchild.h"

namespace {

using namespace ListenerServerChild;

class ListenerPeers : public ListenerServerTest {};

TEST_F(ListenerPeers, ConnectionsClosedBeforeOrRightAfterTheHeaderLeaveItServing) {
  ASSERT_EQ(AskOnce(m_url, 99), k_unknownId);
  for (const bool sendHeader : {false, true}) {
    SCOPED_TRACE(sendHeader ? "closed right after the header" : "closed before the header");
    for (int i = 0; i < 20; ++i) {
      const int descriptor = ConnectRaw(m_url);
      ASSERT_GE(descriptor, 0) << std::strerror(errno);
      if (sendHeader) {
        EXPECT_TRUE(WriteAll(descriptor, k_pairHeader, sizeof(k_pairHeader)));
      }
      close(descriptor);
    }
    // A client that connects while the listener is stuck loses what it sent
    // when the stuck listener is replaced, and connects again as a client
    // does; the server must be serving again within the answer bound (a
    // fixed second was too short on a loaded machine).
    EXPECT_EQ(AskUntilServed(m_url, 99), k_unknownId);
  }
}

// The peer that never reads, in a child process (as a client is): the
// protocol header exchanged by hand, then one-byte commands, each answered
// by a line of about 80 bytes and the end marker, far more answer bytes than
// the socket's buffers hold and not one of them read. Writes that block for
// a second end the writing (the server then reads no more). Exit 0 when
// the server hangs up on it within the bound, 1 when it does not, 2 when
// the set-up failed.
[[noreturn]] void NeverReadingPeer(const std::string& url) {
  const int descriptor = ConnectRaw(url);
  unsigned char header[8] = {};
  if (descriptor < 0 || !WriteAll(descriptor, k_pairHeader, sizeof(k_pairHeader)) ||
      recv(descriptor, header, sizeof(header), MSG_WAITALL) != 8 ||
      std::memcmp(header, k_pairHeader, sizeof(header)) != 0) {
    _exit(2);
  }
  const timeval second{1, 0};
  setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof(second));
  const unsigned char frame[10] = {0x01, 0, 0, 0, 0, 0, 0, 0, 1, 'x'};
  for (int i = 0; i < 20000; ++i) {
    if (!WriteAll(descriptor, frame, sizeof(frame))) break;
  }
  // The hang-up shows without reading the answers that wait.
  pollfd hangUp{descriptor, POLLRDHUP, 0};
  const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(k_answerBound).count());
  _exit(poll(&hangUp, 1, ms) == 1 && (hangUp.revents & (POLLRDHUP | POLLHUP)) != 0 ? 0 : 1);
}

TEST_F(ListenerPeers, APeerThatNeverReadsIsDroppedAndTheNextIsServed) {
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) NeverReadingPeer(m_url);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The server hung up on it: a pair serves one peer, and the next could
  // not connect before.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(AskUntilServed(m_url, 99), k_unknownId);
  // And the server keeps serving after it. The asker before has just ended
  // its process, and the server's pair sees that pipe go on nng's own
  // thread: on a loaded machine the next one can still come too early and
  // be refused by the one-peer rule, and connects again as a client does.
  EXPECT_EQ(AskUntilServed(m_url, 99), k_unknownId);
}

}  // namespace
