#pragma once
// Stand-in: the cloud and network services will replace it.
// The cloud storage handler as far as the shell asks of it today; it keeps
// the authenticator for its credentials.
#include "misc/coretrace.h"

class UserAuthenticator;

class S3Handler {
 public:
  explicit S3Handler(UserAuthenticator* authenticator) : m_authenticator(authenticator) {
    ShellTrace::Add("S3Handler");
  }
  ~S3Handler() {
    ShellTrace::Add("~S3Handler");
  }
  S3Handler(const S3Handler&) = delete;
  S3Handler& operator=(const S3Handler&) = delete;

  void Update() { ShellTrace::Add("S3Handler::Update"); }
  UserAuthenticator* GetUserAuthenticator() const { return m_authenticator; }

 private:
  UserAuthenticator* m_authenticator;
};
