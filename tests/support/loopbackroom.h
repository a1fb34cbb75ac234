#pragma once
// A room inside the test process, for tests of what a joined user sees and
// keeps: a room server without sockets or thread of its own, to which each
// round trip hands the datagrams its clients queued (each from its own
// endpoint, so that the server seats them in their slots), then one tick,
// whose states go back to each client as its socket would have read them
// from the joined server. The clients stay the test's; the room's clock
// stands still, so that nobody falls silent.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/packettype.h"
#include "network/packet.h"
#include "support/multiplayerclientprobe.h"

namespace TestSupport {

class LoopbackRoom {
 public:
  // The joined server's address as the clients hold it.
  static constexpr std::uint32_t k_serverAddress = 0x7F000001u;
  static constexpr std::uint16_t k_serverPort = 80;

  LoopbackRoom() : m_server(MultiplayerServer::Ports{}, [] { return std::int64_t{1'700'000'000}; }) {
    m_server.SetDatagramSink([this](const Network::Packet& packet) {
      // The broadcast runs on the server's send pool.
      std::lock_guard<std::mutex> lock(m_caughtMutex);
      m_caught.push_back(packet);
    });
    // States too large for datagrams go over TCP, which this room has not:
    // a test whose state grows so far sees its client fall behind.
    m_server.SetTcpSink([](int, const Network::Packet&) {});
  }

  // Seats `client` in the room as the next slot (1, 2, ...), joined.
  void Join(MultiplayerClient& client) {
    const int slot = static_cast<int>(m_members.size()) + 1;
    MultiplayerClientProbe::Put(client, MultiplayerClient::Connected, slot, k_serverAddress);
    const auto port = static_cast<std::uint16_t>(5000 + slot);
    m_members.push_back({&client, port});
    // A keep-alive takes the slot now, whatever the client sends first.
    std::uint8_t bytes[34] = {'v', 'x', '0', '1'};
    bytes[16] = static_cast<std::uint8_t>(PacketType::KeepAlive);
    bytes[32] = 1;  // a group of one (little-endian, the last two bytes)
    Network::Packet hello(bytes, sizeof bytes);
    hello.SetAddress(port, k_clientAddress);
    m_server.HandleDatagram(hello);
  }

  // One round trip: every member's queued datagrams reach the server, it
  // ticks once, and each member receives what the tick sent it.
  void Exchange() {
    for (const Member& member : m_members) {
      for (const std::string& bytes : MultiplayerClientProbe::Queued(*member.client)) {
        Network::Packet packet(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               static_cast<std::uint16_t>(bytes.size()));
        packet.SetAddress(member.port, k_clientAddress);
        m_server.HandleDatagram(packet);
      }
      MultiplayerClientProbe::Forget(*member.client);
    }
    {
      std::lock_guard<std::mutex> lock(m_caughtMutex);
      m_caught.clear();
    }
    m_server.Tick(0.02);
    std::vector<Network::Packet> caught;
    {
      std::lock_guard<std::mutex> lock(m_caughtMutex);
      caught = std::move(m_caught);
      m_caught.clear();
    }
    for (const Member& member : m_members) {
      std::vector<Network::Packet> received;
      for (const Network::Packet& packet : caught) {
        if (packet.GetAddress() != k_clientAddress || packet.GetPort() != member.port) continue;
        Network::Packet from(packet.GetData(), packet.GetSize());
        from.SetAddress(k_serverPort, k_serverAddress);
        received.push_back(from);
      }
      if (!received.empty()) MultiplayerClientProbe::ReceiveFrame(*member.client, received);
    }
  }

  MultiplayerServer& Server() { return m_server; }

 private:
  static constexpr std::uint32_t k_clientAddress = 0x7F000002u;
  struct Member {
    MultiplayerClient* client;
    std::uint16_t port;
  };

  MultiplayerServer m_server;
  std::mutex m_caughtMutex;
  std::vector<Network::Packet> m_caught;
  std::vector<Member> m_members;
};

}  // namespace TestSupport
