#pragma once
// Stand-in: the cloud and network services will replace it.
// The cloud compute handler as far as the shell asks of it today; it keeps
// the authenticator for its credentials.
#include "misc/coretrace.h"

class UserAuthenticator;

class EC2Handler {
 public:
  explicit EC2Handler(UserAuthenticator* authenticator) : m_authenticator(authenticator) {
    ShellTrace::Add("EC2Handler");
  }
  ~EC2Handler() {
    ShellTrace::Add("~EC2Handler");
  }
  EC2Handler(const EC2Handler&) = delete;
  EC2Handler& operator=(const EC2Handler&) = delete;
  UserAuthenticator* GetUserAuthenticator() const { return m_authenticator; }

 private:
  UserAuthenticator* m_authenticator;
};
