#pragma once
// Stand-in: the cloud and network services will replace it.
// The cloud room relay as far as the shell asks of it today.
#include "misc/coretrace.h"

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
};
