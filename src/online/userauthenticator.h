#pragma once
// Stand-in: the cloud and network services will replace it.
// The backend login as far as the shell asks of it today.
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
};
