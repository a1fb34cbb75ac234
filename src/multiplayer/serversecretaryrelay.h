#pragma once
// The engine's client of the backend's server app for cloud rooms: the
// public rooms, a private room by its access code, fresh access codes, and
// scheduling, listing and cancelling private rooms.
//
// Every operation sends one HTTP request to the server app (the address in
// the setting "roomRelayAddress") and blocks its caller until the answer
// has been handled; only status 200 counts. Never call an operation on a
// worker thread of the web service, which would then wait for itself. The
// static operations keep no state and may run on several threads at once.
//
// Access codes are 6 characters of "0123456789abcdefghijklmnopqrstuvwxyz";
// any other code is refused before a request is made. Every path segment
// is percent-encoded, which leaves valid codes and hashes as they are.
#include <cstdint>
#include <string>
#include <vector>

#include "misc/vfexport.h"
#include "multiplayer/serverinfo.h"

class UserAuthenticator;

// One scheduled private room.
struct PrivateRoomInfo {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  // Hours.
  double duration = 0.0;
  std::string accessCode;
};

class VOXMIRA_API ServerSecretaryRelay {
 public:
  static constexpr const char* k_addressSetting = "roomRelayAddress";
  static constexpr const char* k_codeAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
  static constexpr std::size_t k_codeLength = 6;
  // The most rooms one answer may list.
  static constexpr std::size_t k_largestList = 10000;

  // `users` (not owned, may be null) names the owner of scheduled rooms:
  // its logged-in user's id.
  explicit ServerSecretaryRelay(const UserAuthenticator* users = nullptr);
  ~ServerSecretaryRelay();
  ServerSecretaryRelay(const ServerSecretaryRelay&) = delete;
  ServerSecretaryRelay& operator=(const ServerSecretaryRelay&) = delete;

  // The public rooms of this build's processor hash.
  static std::vector<ServerInfo> GetServerInfos();
  // The private room of that code; its name is "DNE" when there is none.
  static ServerInfo FindPrivateRoom(const std::string& accessCode);
  // A code that no room uses; empty when the codes in use are not known.
  std::string GetAccessCode();
  bool SchedulePrivateInstance(const PrivateRoomInfo& room);
  // The rooms scheduled by the logged-in user; their durations are 0.
  std::vector<PrivateRoomInfo> GetPrivateRooms();
  static bool DeleteScheduledRoom(const std::string& accessCode);
  // True only for status 200 with exactly "True" as the body.
  static bool checkValidRoomHash(const std::string& hash);
  // Removes "token.json" from the program-data folder when it is there.
  static void DeleteTokenPath();

  static bool IsAccessCode(const std::string& code);

 private:
  // A fresh code from the kernel's generator.
  std::string GenerateAccessCode();
  // The logged-in user's id; empty, with one line naming `what`, when
  // nobody is logged in.
  std::string Owner(const char* what) const;

  const UserAuthenticator* m_users = nullptr;
};
