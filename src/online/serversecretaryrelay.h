#pragma once
// Stand-in: the multiplayer subsystem's cloud room relay will replace it.
// The cloud room relay as far as the shell and the command server ask of it
// today. No cloud room service is asked: the private rooms are those a test
// registered, each under its access code.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "misc/coretrace.h"
#include "multiplayer/serverinfo.h"

class ServerSecretaryRelay {
 public:
  ServerSecretaryRelay() {
    ShellTrace::Add("ServerSecretaryRelay");
  }
  ~ServerSecretaryRelay() {
    ShellTrace::Add("~ServerSecretaryRelay");
  }
  ServerSecretaryRelay(const ServerSecretaryRelay&) = delete;
  ServerSecretaryRelay& operator=(const ServerSecretaryRelay&) = delete;

  // The private room of that access code; its name is "DNE" when no room
  // has the code. Any thread.
  static ServerInfo FindPrivateRoom(const std::string& accessCode) {
    std::lock_guard<std::mutex> lock(Mutex());
    ++LookupCount();
    const auto found = Rooms().find(accessCode);
    if (found != Rooms().end()) return found->second;
    ServerInfo none;
    none.accessCode = accessCode;
    none.name = "DNE";
    return none;
  }
  static void RegisterPrivateRoom(const std::string& accessCode, const ServerInfo& room) {
    std::lock_guard<std::mutex> lock(Mutex());
    Rooms()[accessCode] = room;
  }
  static void ClearPrivateRooms() {
    std::lock_guard<std::mutex> lock(Mutex());
    Rooms().clear();
    LookupCount() = 0;
  }
  static std::uint64_t GetLookupCount() {
    std::lock_guard<std::mutex> lock(Mutex());
    return LookupCount();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::map<std::string, ServerInfo>& Rooms() {
    static std::map<std::string, ServerInfo> rooms;
    return rooms;
  }
  static std::uint64_t& LookupCount() {
    static std::uint64_t count = 0;
    return count;
  }
};
