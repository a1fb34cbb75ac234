#pragma once
// The local multiplayer server as far as the shell asks of it today: whether
// it runs, its name and its clients, as a test sets them. It opens no socket.
// What it answers is what a test puts in `answers`.
#include <cstdint>
#include <string>
#include <vector>

#include "misc/coretrace.h"

class MultiplayerServer {
 public:
  MultiplayerServer() {
    ShellTrace::Add("MultiplayerServer");
  }
  ~MultiplayerServer() {
    ShellTrace::Add("~MultiplayerServer");
  }
  MultiplayerServer(const MultiplayerServer&) = delete;
  MultiplayerServer& operator=(const MultiplayerServer&) = delete;

  struct ClientInfo {
    std::uint32_t ipv4 = 0;  // most significant byte first when written out
    int port = 0;
    int packetLoss = 0;
    std::string name;
  };
  bool IsRunning() const { return answers.running; }
  std::string GetServerName() const { return answers.serverName; }
  std::vector<ClientInfo> GetClientInfo() const { return answers.clients; }

  struct Answers {
    bool running = false;
    std::string serverName;
    std::vector<ClientInfo> clients;
  };
  Answers answers;
};
