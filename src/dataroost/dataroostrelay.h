#pragma once
// Stand-in: the cloud and network services will replace it.
// The dataset relay as far as the shell asks of it today.
#include "misc/coretrace.h"

class RoomManager;
class UserAuthenticator;

class DataRoostRelay {
 public:
  DataRoostRelay() {
    ShellTrace::Add("DataRoostRelay");
  }
  ~DataRoostRelay() {
    ShellTrace::Add("~DataRoostRelay");
  }
  DataRoostRelay(const DataRoostRelay&) = delete;
  DataRoostRelay& operator=(const DataRoostRelay&) = delete;

  void SetRoomManager(RoomManager* room, UserAuthenticator* authenticator) {
    ShellTrace::Add("DataRoostRelay::SetRoomManager");
    m_room = room;
    m_authenticator = authenticator;
  }
  RoomManager* GetRoomManager() const { return m_room; }
  UserAuthenticator* GetUserAuthenticator() const { return m_authenticator; }

 private:
  RoomManager* m_room = nullptr;
  UserAuthenticator* m_authenticator = nullptr;
};
