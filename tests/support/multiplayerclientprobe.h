#pragma once
// Test access to the multiplayer client's traffic: a session without a
// server (a state, a slot and a server address), the clocks it reads, and
// what it queued to send, keeps in its sent store or wrote into the
// datagram being filled.
#include <cstdint>
#include <string>
#include <vector>

#include "multiplayer/multiplayerclient.h"
#include "network/udppacketmanager.h"

class MultiplayerClientProbe {
 public:
  using Datagram = std::string;

  // Puts the client into `state` with `userId` at `serverAddress`, as a
  // join would, and forgets what it had queued.
  static void Put(MultiplayerClient& client, MultiplayerClient::State state, int userId,
                  std::uint32_t serverAddress = 0) {
    client.m_state.store(state);
    client.m_userId.store(userId);
    client.m_serverInfo.address = serverAddress;
    client.m_lastHeard = client.m_clocks.monotonicMilliseconds();
    Forget(client);
  }
  static void Forget(MultiplayerClient& client) {
    client.m_outQueue.clear();
    client.m_pending = VF::FileHandle();
  }
  // Closes the datagram being filled, as a group or the frame's end does.
  static void Close(MultiplayerClient& client) { client.CheckUpdatePacketSize(k_maxDatagramSize + 1); }
  static void SetClocks(MultiplayerClient& client, MultiplayerClient::Clocks clocks) {
    client.m_clocks = std::move(clocks);
  }
  // What the server's first state does: the slot and its TCP connection.
  static void AssignUserId(MultiplayerClient& client, int id) { client.AssignUserId(id); }
  static void Receive(MultiplayerClient& client, const Network::Packet& packet) { client.ProcessUDPPacket(packet); }
  // The datagrams of one frame, handled as Update handles what it pops.
  static void ReceiveFrame(MultiplayerClient& client, const std::vector<Network::Packet>& packets) {
    client.m_firstPacketOfFrame = true;
    for (const Network::Packet& packet : packets) {
      client.ProcessUDPPacket(packet);
      client.m_firstPacketOfFrame = false;
    }
  }
  static void ReceiveTCP(MultiplayerClient& client, const Network::Packet& chunk) { client.ProcessTCPPacket(chunk); }
  // The sequences the client acknowledges in its next headers.
  static std::vector<std::uint32_t> Acknowledged(const MultiplayerClient& client) {
    return {client.m_receivedSequences.begin(), client.m_receivedSequences.end()};
  }
  static bool HasManagers(const MultiplayerClient& client) {
    return client.m_udp != nullptr && client.m_tcp != nullptr;
  }
  static bool IsNarrationPlaying(const MultiplayerClient& client) { return client.m_isNarrationPlaying; }
  static Network::UDPPacketManager* Udp(MultiplayerClient& client) { return client.m_udp.get(); }

  // The closed datagrams waiting to be sent, then the one being filled
  // when it holds an item.
  static std::vector<Datagram> Queued(const MultiplayerClient& client) {
    std::vector<Datagram> out;
    for (const Network::Packet& packet : client.m_outQueue) out.push_back(Bytes(packet));
    if (client.m_pending.Valid() && client.m_pending.Tell() > k_datagramHeaderEnd)
      out.emplace_back(reinterpret_cast<const char*>(client.m_updateBuffer.data()), client.m_pending.Tell());
    return out;
  }
  // The position in the datagram being filled (0 when there is none).
  static std::size_t PendingSize(const MultiplayerClient& client) {
    return client.m_pending.Valid() ? client.m_pending.Tell() : 0;
  }
  static std::vector<Datagram> SentStore(const MultiplayerClient& client) {
    std::vector<Datagram> out;
    for (const Network::Packet& packet : client.m_sentStore) out.push_back(Bytes(packet));
    return out;
  }

 private:
  static Datagram Bytes(const Network::Packet& packet) {
    return Datagram(reinterpret_cast<const char*>(packet.GetData()), packet.GetSize());
  }
};
