// The application's own server search, end to end: inside a private network
// two Python room servers (tests/multiplayer/scripts/pyserver.py) answer the
// one discovery broadcast, and vxApplication::DiscoverLocalServers returns
// both after its wait, sorted by address, each logged once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "multiplayer/serverinfo.h"
#include "network/netlabsession.h"
#include "support/drawingresources.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/treepaths.h"
#include "vxapplication/vxapplication.h"

namespace {

using namespace std::chrono_literals;

// Initialised at namespace scope, so the registration runs before main. The two names are the
// network namespaces that Server and the peer address lookups use below.
const bool k_netlab = NetlabTest::Register("a,b", 90);

std::unique_ptr<TestSupport::ChildProgram> Server(const std::string& where, const std::string& name,
                                                  const std::string& code) {
  // The script runs inside the namespace given by where. An empty code still takes up its own
  // entry in the list, so the arguments after it keep their positions.
  std::vector<std::string> words = {"/usr/sbin/ip", "netns", "exec", where, VOXMIRA_PYTHON,
                                    std::string(TestSupport::InSourceTree("tests/multiplayer/scripts")) +
                                        "/pyserver.py",
                                    name, code, "1", "7", "0"};
  TestSupport::ChildProgram::Options options;
  options.holdInput = true;
  return std::make_unique<TestSupport::ChildProgram>(words, options);
}

class ApplicationDiscoveryTest : public TestSupport::GlTest {};

TEST_F(ApplicationDiscoveryTest, TheApplicationFindsBothRoomsOfTheNetworkAfterItsWait) {
  ASSERT_TRUE(TestSupport::MountDrawingResources(VOXMIRA_DATA_VF));
  TestSupport::LogCapture log;
  // Started in the opposite order to the one expected of the results, so start order alone does
  // not account for a before b.
  auto b = Server("b", "Lab B", "1234");
  auto a = Server("a", "Lab A", "");
  // Both servers must be ready before the search, because a broadcast datagram is not kept for a
  // socket that opens later.
  ASSERT_EQ(NetlabTest::ReadLineStarting(*a, "ready"), "ready");
  ASSERT_EQ(NetlabTest::ReadLineStarting(*b, "ready"), "ready");
  auto app = std::make_unique<vxApplication>();
  app->SetDPI(72, 72);
  app->SetHasGlfw(true);
  ASSERT_EQ(app->Init(), 0);

  const auto start = std::chrono::steady_clock::now();
  const std::vector<ServerInfo> servers = app->DiscoverLocalServers();
  // Only a lower bound, on a clock that never steps back, so a slow machine cannot fail it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // Shows that the request reached each server, which tells a lost request from a lost reply.
  EXPECT_EQ(NetlabTest::ReadLineStarting(*a, "request"), "request 34");
  EXPECT_EQ(NetlabTest::ReadLineStarting(*b, "request"), "request 34");
  // Stops here on any other count, since the checks below index both entries.
  ASSERT_EQ(servers.size(), 2u) << log.Text();
  EXPECT_EQ(servers[0].address, NetlabTest::PeerAddress("a"));
  EXPECT_EQ(servers[1].address, NetlabTest::PeerAddress("b"));
  EXPECT_EQ(servers[0].name, "Lab A");
  EXPECT_EQ(servers[0].accessCode, "");
  EXPECT_EQ(servers[1].name, "Lab B");
  EXPECT_EQ(servers[1].accessCode, "1234");
  EXPECT_EQ(log.Count("C: Discovered ServerInfo: Lab A (" + NetlabTest::PeerDotted("a") + ")"), 1u);
  EXPECT_EQ(log.Count("C: Discovered ServerInfo: Lab B (" + NetlabTest::PeerDotted("b") + ")"), 1u);
  app.reset();
}

}  // namespace
