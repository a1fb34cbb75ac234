#pragma once
// A multiplayer server as a list shows it or a discovery found it.
#include <cstdint>
#include <string>

struct ServerInfo {
  std::string address;
  std::string accessCode;
  std::string name;
  std::string region;
  std::string procHash;
  std::int32_t userCount = 0;
  double pingTime = 0.0;
};
