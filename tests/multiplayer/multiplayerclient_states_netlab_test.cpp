// The client on its real sockets taking in a room's world states from a
// Python server (scripts/pyserver.py) in namespace "a". The states are
// built from the wire format, the delta's reference encoder and the
// world-state model (scripts/reception_model.py): a chain of patches longer
// than the snapshots a client keeps, a patch against the oldest snapshot
// still kept and one against a snapshot given up at the end of the frame
// before, a state in fragments, pictures over TCP and a length that resets
// the connection, and a state that moves the client to a slot whose TCP
// port nobody listens on. After every frame
// the Core's world state is the model's byte for byte, and the server reads
// in the client's next datagram exactly the acknowledgements the model keeps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "network/netlabsession.h"
#include "pyserverpeer.h"
#include "receptionsupport.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "support/multiplayerclientprobe.h"
#include "support/scriptoracle.h"
#include "support/testfiles.h"
#include "support/treepaths.h"
#include "vfframework/vffilesystem/memorystream.h"

namespace {

using namespace std::chrono_literals;
using Probe = MultiplayerClientProbe;

const bool k_netlab = NetlabTest::Register("a", 60);

bool Arrived(MultiplayerClient& client, std::size_t count) {
  for (int i = 0; i < 400; ++i) {
    if (Probe::Udp(client)->GetReceivedCount() >= count) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// What a header's acknowledgement fields say of `sequence`.
bool Names(std::uint32_t ack, std::uint32_t bits, std::uint32_t sequence) {
  if (sequence == ack) return true;
  if (sequence > ack || ack - sequence > 32) return false;
  return ((bits >> (ack - sequence - 1)) & 1u) != 0;
}

class Server {
 public:
  Server() : m_program(PyServerPeer::Start("a", {"Lab A", "", "2", "3", "0", "states"})) {}
  ~Server() { m_program->CloseInput(); }
  TestSupport::ChildProgram& operator*() { return *m_program; }
  std::string Ask(const std::string& line, const std::string& answer) {
    m_program->WriteInput(line + "\n");
    return NetlabTest::ReadLineStarting(*m_program, answer);
  }
  // The fields of the client's next datagram: type, ack, ack bits, items.
  std::vector<std::string> NextDatagram() {
    return NetlabTest::Words(NetlabTest::ReadLineStarting(*m_program, "acks"));
  }

 private:
  std::unique_ptr<TestSupport::ChildProgram> m_program;
};

TEST(MultiplayerClientStatesNetlab, AppliesTheRoomsStatesAcknowledgesAsModelledAndConnectsItsSlot) {
  StateProcessorRegister();
  PyServerPeer::PlainIdentity(3);
  Json::Value request(Json::objectValue);
  request["live"] = true;
  const Json::Value frames = TestSupport::RunScriptOracle("reception_model.py", "", request)["frames"];
  ASSERT_GE(frames.size(), 4u) << "the model built no room";

  Server server;
  ASSERT_EQ(NetlabTest::ReadLineStarting(*server, "ready"), "ready");
  StateSync::WorldState world;
  world.Reset();
  MultiplayerClient client(&world);
  PyServerPeer::Join(client, "a", "Lab A");
  ASSERT_EQ(client.GetState(), MultiplayerClient::Connected);
  // The first datagram tells the server where the client is; without a
  // slot there is no muted flag to send.
  client.Update(0.02f);
  std::vector<std::string> got = server.NextDatagram();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[4], "510,511,218,525,253");

  const auto sendFrame = [&](const Json::Value& frame) {
    std::string line = "send";
    for (const Json::Value& hex : frame["datagrams"]) line += " " + hex.asString();
    ASSERT_EQ(server.Ask(line, "sent"), "sent " + std::to_string(frame["datagrams"].size()));
    ASSERT_TRUE(Arrived(client, frame["datagrams"].size()));
  };
  const auto expectAcks = [](const Json::Value& frame, const std::vector<std::string>& datagram) {
    ASSERT_EQ(datagram.size(), 5u);
    const auto ack = static_cast<std::uint32_t>(std::stoul(datagram[2]));
    const auto bits = static_cast<std::uint32_t>(std::stoul(datagram[3]));
    for (Json::ArrayIndex i = 0; i < frame["sequences"].size(); ++i) {
      const std::uint32_t sequence = frame["sequences"][i].asUInt();
      EXPECT_EQ(Names(ack, bits, sequence), frame["acked"][i].asBool())
          << "sequence " << sequence << " in ack " << ack << " bits " << bits;
    }
  };

  // The first state gives the client its slot: it connects to the slot's
  // TCP port and tells its emotion in the datagram of that frame (whose
  // header was written before the state came).
  world.SetReceivedUpdate(false);
  sendFrame(frames[0]);
  client.Update(0.02f);
  EXPECT_TRUE(world.GetReceivedUpdate());
  EXPECT_EQ(client.GetUserId(), 2);
  EXPECT_FALSE(client.GetShowTCPWarning());
  got = server.NextDatagram();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[4], "510,511,218,525,253,222=3");
  // The next one carries the muted flag of the slot, and acknowledges the
  // state's last fragment only.
  client.Update(0.02f);
  got = server.NextDatagram();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[4], "510,511,218,228,525,253");
  expectAcks(frames[0], got);
  std::string accepted;
  for (int i = 0; i < 100 && accepted != "tcpconn 1"; ++i) {
    accepted = server.Ask("tcpconn", "tcpconn");
    if (accepted != "tcpconn 1") std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(accepted, "tcpconn 1");

  // Paused from here on: the client's own items no longer enter its world
  // state, and each frame ends with a keep-alive whose header is written
  // after the frame's datagrams were taken in.
  client.Pause();
  const Json::Value* before = &frames[0];
  for (Json::ArrayIndex k = 1; k < frames.size(); ++k) {
    const Json::Value& frame = frames[k];
    SCOPED_TRACE("frame " + std::to_string(k) + ": " + frame["name"].asString());
    if (k + 1 == frames.size()) {
      // The picture over the slot's connection, before the last state
      // moves the client to another slot; a length no message can have
      // makes the client start its connection over, and the next picture
      // comes over the new one.
      const auto frameUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) {
          std::this_thread::sleep_for(10ms);
          client.Update(0.02f);
          ASSERT_EQ(server.NextDatagram().size(), 5u);
        }
      };
      const auto sendPicture = [&](const std::string& name, const std::string& picture) {
        const std::string message = ReceptionSupport::TcpMessage(ReceptionSupport::ImageItem(name, picture));
        EXPECT_EQ(server.Ask("tcpsend " + TestSupport::LowerHex(message), "tcpsent"),
                  "tcpsent " + std::to_string(message.size()));
        frameUntil([&] { return world.GetSupplementalImageName() == name; });
        EXPECT_EQ(world.GetSupplementalImageName(), name);
        const VF::FileHandle& image = world.GetSupplementalImage();
        ASSERT_TRUE(image.Valid());
        EXPECT_EQ(std::string(image.GetPointerConst(), image.GetSize()), picture);
      };
      sendPicture("slide.png", "\x89PNG\r\n\x1a\n-a-room's-picture-");
      const std::uint64_t refused = client.GetRefusedCount();
      std::string hostile;
      ReceptionSupport::Put(hostile, std::uint64_t{1} << 40);
      EXPECT_EQ(server.Ask("tcpsend " + TestSupport::LowerHex(hostile), "tcpsent"), "tcpsent 8");
      std::string accepted;
      frameUntil([&] {
        accepted = server.Ask("tcpconn", "tcpconn");
        return accepted == "tcpconn 2";
      });
      EXPECT_EQ(accepted, "tcpconn 2");
      EXPECT_GT(client.GetRefusedCount(), refused);
      EXPECT_FALSE(client.GetShowTCPWarning());
      sendPicture("scan.png", std::string(5000, '\x3c'));
    }
    const std::string globalBefore(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
    world.SetReceivedUpdate(false);
    sendFrame(frame);
    client.Update(0.02f);
    ReceptionSupport::ExpectModelState(world, frame, globalBefore);
    EXPECT_EQ(client.GetUserId(), frame["user"].asInt());
    got = server.NextDatagram();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1], "100");
    expectAcks(frame, got);
    expectAcks(*before, got);
    before = &frame;
  }
  // Slot 5's port has no listener: the connection is refused and the user
  // is told.
  EXPECT_TRUE(client.GetShowTCPWarning());
  EXPECT_EQ(server.Ask("tcpconn", "tcpconn"), "tcpconn 2");
  EXPECT_EQ(client.GetState(), MultiplayerClient::Paused);
}

}  // namespace
