// The local link served by one thread that pumps it, as the frame thread
// does, against clients of the test's own (non-blocking sockets in this
// process) and, for another user, a Python client run under setpriv.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/locallink.h"
#include "support/everyonescript.h"
#include "support/childprocess.h"
#include "support/pumpedchild.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;
using Platform::LocalLink;
using Clock = std::chrono::steady_clock;

struct Seen {
  LocalLink::Transaction transaction;
  std::string a;
  std::string b;
};

// A link at "<dir>/link" whose callback accepts service "S", topic "T",
// and records every transaction.
class LocalLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(m_dir.Path(), fs::perms::owner_all, fs::perm_options::replace);
    m_path = (m_dir.Path() / "link").string();
    std::string reason;
    ASSERT_TRUE(m_link.Initialize(
        [this](LocalLink::Transaction transaction, const std::string& a, const std::string& b) {
          m_seen.push_back({transaction, a, b});
          if (transaction == LocalLink::Transaction::Connect) return a == "S" && b == "T";
          return a == "T";
        },
        &reason))
        << reason;
    ASSERT_TRUE(m_link.NameService(m_path, &reason)) << reason;
  }

  int Connect() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // Sends `bytes` (closing the sending side with `end`) and pumps until the
  // link closes the connection; the bytes it answered, or nullopt when it
  // did not close within a generous bound.
  std::optional<std::string> Converse(const std::string& bytes, bool end = true) {
    const int fd = Connect();
    if (fd < 0) return std::nullopt;
    std::size_t sent = 0;
    std::string answers;
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < giveUp) {
      if (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
        if (sent == bytes.size() && end) ::shutdown(fd, SHUT_WR);
      } else if (bytes.empty() && end) {
        ::shutdown(fd, SHUT_WR);
      }
      m_link.Pump();
      char buffer[64];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got > 0) answers.append(buffer, static_cast<std::size_t>(got));
      if (got == 0 || (got < 0 && errno != EAGAIN)) {
        ::close(fd);
        return answers;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
    return std::nullopt;
  }

  std::vector<std::string> Executed() const {
    std::vector<std::string> texts;
    for (const Seen& seen : m_seen)
      if (seen.transaction == LocalLink::Transaction::Execute) texts.push_back(seen.b);
    return texts;
  }

  TestSupport::TempDir m_dir;
  std::string m_path;
  LocalLink m_link;
  std::vector<Seen> m_seen;
};

const std::string k_names("S\0T\0", 4);

TEST_F(LocalLinkTest, SocketIsPrivateAndAnsweredTextsEndAtNulEndOfStreamOrTheBound) {
  struct stat info {};
  ASSERT_EQ(::lstat(m_path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string a255(255, 'a');
  struct Case {
    std::string sent;  // after the names
    std::string delivered;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {std::string("x::y::ABC123\0", 13), "x::y::ABC123"},
      {"x:y:ABC123", "x:y:ABC123"},
      {a255, a255},
      {a255 + "b", a255},
      {std::string(4096, 'c'), std::string(255, 'c')},
      {std::string("ab\0cd", 5), "ab"},
      {"%s%n%x%%", "%s%n%x%%"},
      {"\x01\x02\t\x7f\xff", "\x01\x02\t\x7f\xff"},
  };
  for (const Case& c : cases) {
    m_seen.clear();
    const std::optional<std::string> answers = Converse(k_names + c.sent);
    ASSERT_TRUE(answers) << "no end for a text of " << c.sent.size() << " bytes";
    EXPECT_EQ(*answers, std::string("\x01\x01", 2)) << c.sent.size();
    ASSERT_EQ(m_seen.size(), 2u) << c.sent.size();
    EXPECT_EQ(m_seen[0].transaction, LocalLink::Transaction::Connect);
    EXPECT_EQ(m_seen[0].a, "S");
    EXPECT_EQ(m_seen[0].b, "T");
    EXPECT_EQ(Executed(), std::vector<std::string>{c.delivered}) << c.sent.size();
  }
  EXPECT_EQ(m_link.GetConnectionCount(), 0u);
}

TEST_F(LocalLinkTest, RefusedNamesGetZeroAndNoExecuteAndOverlongNamesNoAnswer) {
  struct Case {
    std::string sent;
    std::string answers;
    std::size_t connects;
  };
  const std::vector<Case> cases = {
      {std::string("S\0Other\0text", 12), std::string("\0", 1), 1},
      {std::string("Other\0T\0text", 12), std::string("\0", 1), 1},
      {std::string("S\0", 2), "", 0},  // cut off before the topic
      {std::string(300, 's'), "", 0},
      {std::string(256, 's') + std::string("\0T\0", 3), "", 0},
  };
  for (const Case& c : cases) {
    m_seen.clear();
    const std::optional<std::string> answers = Converse(c.sent);
    ASSERT_TRUE(answers);
    EXPECT_EQ(*answers, c.answers) << c.sent.size();
    EXPECT_EQ(m_seen.size(), c.connects) << c.sent.size();
    EXPECT_TRUE(Executed().empty());
  }
}

TEST_F(LocalLinkTest, SilentAndIdleClientsAreBoundedAndDroppedWhileOthersAreServed) {
  // A client that sends the names and then nothing is dropped once its
  // time is up, without an execute.
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    const int fd = Connect();  // the queue holds a few; the rest are refused
    if (fd >= 0) idle.push_back(fd);
  }
  ASSERT_GE(idle.size(), LocalLink::k_maxConnections);
  ::send(idle[0], k_names.data(), k_names.size(), MSG_NOSIGNAL);
  const auto start = Clock::now();
  std::size_t most = 0;
  while (Clock::now() - start < LocalLink::k_connectionLimit + std::chrono::milliseconds(300)) {
    m_link.Pump();
    most = std::max(most, m_link.GetConnectionCount());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(most, LocalLink::k_maxConnections);
  // The first round was dropped: the silent client got its accept byte
  // and then the end.
  char buffer[8];
  EXPECT_EQ(::recv(idle[0], buffer, sizeof buffer, 0), 1);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(::recv(idle[0], buffer, sizeof buffer, 0), 0);
  EXPECT_TRUE(Executed().empty());
  for (const int fd : idle) ::close(fd);
  // The idle ones gone, a client is served as before.
  const std::optional<std::string> answers = Converse(k_names + "x::y::code");
  ASSERT_TRUE(answers);
  EXPECT_EQ(*answers, std::string("\x01\x01", 2));
  EXPECT_EQ(Executed(), std::vector<std::string>{"x::y::code"});
}

// Frames slower than the limit: a client that answered at once is still
// served at the next one.
TEST_F(LocalLinkTest, AClientThatAnswersAtOnceIsServedAcrossFramesSlowerThanTheLimit) {
  const int fd = Connect();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, k_names.data(), k_names.size(), MSG_NOSIGNAL), static_cast<ssize_t>(k_names.size()));
  m_link.Pump();  // accepted and answered
  char byte = 0;
  const auto giveUp = Clock::now() + std::chrono::seconds(20);
  while (::recv(fd, &byte, 1, MSG_DONTWAIT) != 1 && Clock::now() < giveUp) {
    m_link.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(byte, 1);
  ASSERT_EQ(::send(fd, "x::y::slow12", 12, MSG_NOSIGNAL), 12);
  ::shutdown(fd, SHUT_WR);
  std::this_thread::sleep_for(LocalLink::k_connectionLimit + std::chrono::milliseconds(200));  // a slow frame
  m_link.Pump();
  EXPECT_EQ(Executed(), std::vector<std::string>{"x::y::slow12"});
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 1);
  ::close(fd);
}

TEST_F(LocalLinkTest, KilledInstancesSocketIsReplacedALiveOneIsNotAndOnlyOurOwnFileIsRemoved) {
  // A live link keeps its socket: a second one is refused and changes
  // nothing.
  {
    LocalLink second;
    std::string reason;
    ASSERT_TRUE(second.Initialize(nullptr, &reason));
    EXPECT_FALSE(second.NameService(m_path, &reason));
    EXPECT_NE(reason.find("another instance"), std::string::npos) << reason;
  }
  ASSERT_TRUE(fs::exists(m_path)) << "the refused link removed the live one's socket";
  EXPECT_EQ(Converse(k_names + "still"), std::string("\x01\x01", 2));

  // A socket that nobody listens on any more (its program was killed).
  const std::string stale = (m_dir.Path() / "stale").string();
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the file stays, as a killed program leaves it
  }
  LocalLink replacing;
  std::string reason;
  ASSERT_TRUE(replacing.Initialize(nullptr, &reason));
  EXPECT_TRUE(replacing.NameService(stale, &reason)) << reason;
  replacing.Uninitialize();
  EXPECT_FALSE(fs::exists(stale)) << "Uninitialize left its socket";

  // A file in the way that is no socket is never removed.
  const std::string plain = (m_dir.Path() / "plain").string();
  std::ofstream(plain) << "keep me";
  LocalLink blocked;
  ASSERT_TRUE(blocked.Initialize(nullptr, &reason));
  EXPECT_FALSE(blocked.NameService(plain, &reason));
  blocked.Uninitialize();
  EXPECT_TRUE(fs::exists(plain));

  // A path longer than a socket address holds.
  LocalLink tooLong;
  ASSERT_TRUE(tooLong.Initialize(nullptr, &reason));
  EXPECT_FALSE(tooLong.NameService((m_dir.Path() / std::string(120, 'p')).string(), &reason));
  EXPECT_NE(reason.find("bytes long"), std::string::npos) << reason;

  m_link.Uninitialize();
  EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(LocalLinkTest, APeerOfAnotherUserIsRefusedEvenWhenItCanReachTheSocket) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: it runs a client as another user";
  // The folder and socket opened to everyone, so that only the peer check
  // stands between the other user and the link.
  fs::permissions(m_dir.Path(), fs::perms::all, fs::perm_options::replace);
  ASSERT_EQ(::chmod(m_path.c_str(), 0666), 0);
  TestSupport::LogCapture log;
  TestSupport::ChildProgram client({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                    "/usr/bin/python3", TestSupport::ScriptReadableByEveryone(VOXMIRA_LOCALLINK_CLIENT), m_path, "S", "T",
                                    "783a3a793a3a414243313233"});
  ASSERT_TRUE(client.Started());
  const std::optional<int> status = TestSupport::PumpUntilExit(client, [&] { m_link.Pump(); });
  ASSERT_TRUE(status) << "the client did not end";
  const std::string line = client.ReadAvailable();
  EXPECT_NE(line.find("\"answers\": \"\""), std::string::npos) << line;
  EXPECT_TRUE(m_seen.empty()) << "the callback saw another user's connection";
  EXPECT_NE(log.Text().find("a peer of uid 65534 was refused"), std::string::npos) << log.Text();
}

}  // namespace
