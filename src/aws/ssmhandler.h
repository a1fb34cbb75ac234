#pragma once
// Stand-in: the cloud and network services will replace it.
// The cloud command handler as far as the shell asks of it today; it keeps
// the authenticator for its credentials.
#include "misc/coretrace.h"

class UserAuthenticator;

class SSMHandler {
 public:
  explicit SSMHandler(UserAuthenticator* authenticator) : m_authenticator(authenticator) {
    ShellTrace::Add("SSMHandler");
  }
  ~SSMHandler() {
    ShellTrace::Add("~SSMHandler");
  }
  SSMHandler(const SSMHandler&) = delete;
  SSMHandler& operator=(const SSMHandler&) = delete;
  UserAuthenticator* GetUserAuthenticator() const { return m_authenticator; }

 private:
  UserAuthenticator* m_authenticator;
};
