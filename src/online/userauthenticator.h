#pragma once
// Stand-in: the cloud and network services will replace it.
// The backend login as far as the shell and the menus ask of it today.
#include <string>
#include <utility>

#include "misc/coretrace.h"

class UserAuthenticator {
 public:
  UserAuthenticator() {
    ShellTrace::Add("UserAuthenticator");
  }
  ~UserAuthenticator() {
    ShellTrace::Add("~UserAuthenticator");
  }
  UserAuthenticator(const UserAuthenticator&) = delete;
  UserAuthenticator& operator=(const UserAuthenticator&) = delete;

  // The signed-in user's admin id; empty when nobody is signed in.
  const std::string& GetAdminID() const { return m_adminID; }
  // What the login will set once it exists.
  void SetAdminID(std::string adminID) { m_adminID = std::move(adminID); }

 private:
  std::string m_adminID;
};
