// The broadcast on the server's real ports in a private network, taken in
// by many clients of one Python program (scripts/pyclient.py "crowd",
// written from the wire format, rebuilding every state with the delta's
// reference decoder): honest clients beside a host thread, and clients
// whose acknowledgements lie.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "multiplayer/multiplayerserver.h"
#include "network/netlabsession.h"
#include "statesync/stateprocessorregister.h"
#include "support/testfiles.h"
#include "support/treepaths.h"

namespace {

using namespace std::chrono_literals;

const bool k_netlab = NetlabTest::Register("a", 240);

std::unique_ptr<TestSupport::ChildProgram> Crowd(int clients, int ticks, const char* mode, int seconds) {
  const std::string udp = NetlabTest::PeerDotted("host") + ":80";
  std::vector<std::string> words = {
      "/usr/sbin/ip", "netns", "exec", "a", VOXMIRA_PYTHON,
      std::string(TestSupport::InSourceTree("tests/multiplayer/scripts")) + "/pyclient.py",
      "crowd:" + udp + ":" + std::to_string(clients) + ":" + std::to_string(ticks) + ":" + mode + ":" +
          std::to_string(seconds)};
  TestSupport::ChildProgram::Options options;
  options.holdInput = true;
  return std::make_unique<TestSupport::ChildProgram>(words, options);
}

struct CrowdFigures {
  long whole = -1, patched = -1, unknown = -1, broken = -1, span = -1, acks = -1, never = -1;
};

CrowdFigures ReadCrowd(TestSupport::ChildProgram& crowd, std::chrono::seconds limit) {
  const std::vector<std::string> words = NetlabTest::Words(NetlabTest::ReadLineStarting(crowd, "crowd", limit));
  CrowdFigures figures;
  if (words.size() != 8) {
    ADD_FAILURE() << "the crowd did not report";
    return figures;
  }
  figures.whole = std::stol(words[1]);
  figures.patched = std::stol(words[2]);
  figures.unknown = std::stol(words[3]);
  figures.broken = std::stol(words[4]);
  figures.span = std::stol(words[5]);
  figures.acks = std::stol(words[6]);
  figures.never = std::stol(words[7]);
  return figures;
}

// The server's own tasks send to 31 clients for 200 ticks while the host's
// thread reads the client list and sets the access code.
TEST(MultiplayerBroadcastNetlab, ThirtyOneClientsTakeTwoHundredTicksBesideTheHost) {
  StateProcessorRegister();
  MultiplayerServer server;
  server.Run("Crowd");
  ASSERT_TRUE(server.IsRunning());
  auto crowd = Crowd(31, 200, "honest", 120);
  std::atomic<bool> done{false};
  std::atomic<std::size_t> mostClients{0};
  std::thread host([&] {
    int round = 0;
    while (!done.load()) {
      const std::size_t clients = server.GetClientInfo().size();
      if (clients > mostClients.load()) mostClients = clients;
      server.SetAccessCode("code " + std::to_string(round++));
      std::this_thread::sleep_for(1ms);
    }
  });
  const CrowdFigures figures = ReadCrowd(*crowd, 150s);
  done = true;
  host.join();
  crowd->CloseInput();
  server.Stop();
  EXPECT_EQ(mostClients.load(), 31u);
  EXPECT_GE(figures.span, 200) << "every client saw 200 state numbers";
  EXPECT_EQ(figures.unknown, 0) << "no patch against a state the client did not hold";
  EXPECT_EQ(figures.broken, 0) << "every patch applies to the client's copy of its base";
  // Acknowledged states become bases: most states travel as patches.
  EXPECT_GT(figures.patched, figures.whole / 2) << figures.whole << " rebuilt";
  std::printf("crowd: %ld states rebuilt, %ld patches, %ld acknowledgements\n", figures.whole, figures.patched,
              figures.acks);
}

// Acknowledgements of sequences never sent, of sequences another client was
// sent, and floods of random ones: no client is sent a patch against a
// state it did not hold, and the server keeps ticking.
TEST(MultiplayerBroadcastNetlab, LyingAcknowledgementsMakeNoPatchAgainstAnUnknownBase) {
  TestSupport::TempDir dir;
  std::vector<std::string> words = {VOXMIRA_ROOMHOST, "--name", "Liars", "--seconds", "120", "--log",
                                    (dir / "server.log").string()};
  TestSupport::ChildProgram::Options options;
  options.holdInput = true;
  TestSupport::ChildProgram host(words, options);
  ASSERT_EQ(NetlabTest::ReadLineStarting(host, "running"), "running");
  auto crowd = Crowd(12, 150, "hostile", 100);
  const CrowdFigures figures = ReadCrowd(*crowd, 110s);
  crowd->CloseInput();
  host.CloseInput();
  const std::vector<std::string> ticks = NetlabTest::Words(NetlabTest::ReadLineStarting(host, "ticks", 20s));
  ASSERT_EQ(ticks.size(), 8u);
  EXPECT_EQ(host.WaitExit(20s), std::optional<int>(0)) << "the server ends cleanly";
  EXPECT_GE(figures.span, 150);
  EXPECT_GT(figures.acks, 12L * 150L) << "the liars were heard";
  EXPECT_EQ(figures.unknown, 0) << "no patch against a state the client did not hold";
  EXPECT_EQ(figures.broken, 0);
  EXPECT_EQ(figures.never, 0) << "acknowledging only sequences never sent confirms nothing";
  RecordProperty("longest_tick_gap_ms", ticks[3]);
  std::printf("liars: %ld states rebuilt, %ld patches, %ld acknowledgements; %s ticks, longest gap %s ms\n",
              figures.whole, figures.patched, figures.acks, ticks[1].c_str(), ticks[3].c_str());
}

}  // namespace
