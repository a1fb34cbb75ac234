// The client's acknowledgements over a link that loses a fifth of what the
// server sends (nftables in the private network): the server peer
// (scripts/pyserver.py) cannot know what arrived, so every acknowledgement
// must name only sequences it sent and never fall back; the room stays.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "network/netlabsession.h"
#include "pyserverpeer.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/multiplayerclientprobe.h"
#include "support/treepaths.h"

namespace {

using namespace std::chrono_literals;
using Probe = MultiplayerClientProbe;

const bool k_netlab = NetlabTest::Register("a", 90, {"--loss", "a:20"});

TEST(MultiplayerClientLossy, AcknowledgementsNameOnlyWhatWasSentAndNeverFallBack) {
  StateProcessorRegister();
  PyServerPeer::PlainIdentity(0);
  const std::unique_ptr<TestSupport::ChildProgram> peer =
      PyServerPeer::Start("a", {"Lab A", "", "1", "9", "0", "lossy"});
  TestSupport::ChildProgram& a = *peer;
  ASSERT_EQ(NetlabTest::ReadLineStarting(a, "ready"), "ready");

  StateSync::WorldState world;
  world.Reset();
  MultiplayerClient client(&world);
  PyServerPeer::Join(client, "a", "Lab A");
  ASSERT_EQ(client.GetState(), MultiplayerClient::Connected);
  int arrived = 0;
  for (int round = 1; round <= 80; ++round) {
    a.WriteInput("round " + std::to_string(round) + "\n");
    ASSERT_FALSE(NetlabTest::ReadLineStarting(a, "round").empty());
    // A keep-alive the link lost never comes: wait a little, then go on.
    for (int i = 0; i < 40 && Probe::Udp(client)->GetReceivedCount() == 0; ++i) std::this_thread::sleep_for(5ms);
    if (Probe::Udp(client)->GetReceivedCount() != 0) ++arrived;
    client.Update(0.02f);
    ASSERT_FALSE(NetlabTest::ReadLineStarting(a, "got").empty()) << round;
  }
  // About a fifth lost on the way.
  EXPECT_GT(arrived, 40);
  EXPECT_LT(arrived, 80);
  a.WriteInput("report\n");
  const std::vector<std::string> report = NetlabTest::Words(NetlabTest::ReadLineStarting(a, "report"));
  ASSERT_EQ(report.size(), 5u);
  EXPECT_EQ(report[1], "80");
  EXPECT_EQ(report[3], "0");
  EXPECT_EQ(client.GetState(), MultiplayerClient::Connected);
  a.CloseInput();
}

}  // namespace
