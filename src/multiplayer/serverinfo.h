#pragma once
// A multiplayer server as a list shows it or a discovery found it.
#include <cstdint>
#include <string>

struct ServerInfo {
  // IPv4 in host byte order: the first dotted number in the top byte.
  std::uint32_t address = 0;
  // Empty for an open room.
  std::string accessCode;
  std::string name;
  std::string region;
  // The server's processor hash.
  std::string procHash;
  std::uint32_t userCount = 0;
  double pingTime = 0.0;
};

// "a.b.c.d", the top byte first.
inline std::string DottedAddress(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xffu) + "." +
         std::to_string((address >> 8) & 0xffu) + "." + std::to_string(address & 0xffu);
}
