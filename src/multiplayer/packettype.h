#pragma once
// The five kinds of multiplayer datagram and the numbers that bound them.
#include <cstddef>
#include <cstdint>

enum class PacketType : std::uint8_t {
  KeepAlive = 100,         // 'd', empty body
  DiscoveryRequest = 101,  // 'e', empty body, broadcast by a client
  DiscoveryReply = 102,    // 'f', server name, access code, processor hash
  ServerState = 103,       // 'g', the world state for one client
  Update = 104,            // 'h', update items back to back
};

// Every datagram starts with these four bytes; one that does not is dropped.
constexpr char k_protocolId[4] = {'v', 'x', '0', '1'};
// Protocol id and header; the body follows.
constexpr std::size_t k_datagramHeaderEnd = 34;
// Whole datagrams, protocol id and header included.
constexpr std::size_t k_maxDatagramSize = 1400;
// The client joins world-state messages in a buffer of this size.
constexpr std::size_t k_maxJoinedMessage = 8u << 20;
// A TCP message is written into the stream in chunks of at most this size.
constexpr std::size_t k_tcpChunkSize = 32768;
