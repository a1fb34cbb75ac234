#pragma once
// The cloud room relay as far as the shell asks of it today.
#include "core/coretrace.h"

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
