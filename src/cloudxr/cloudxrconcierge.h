#pragma once
// Stand-in: the cloud and network services will replace it.
// The cloud-streaming concierge as far as the shell asks of it today.
#include "misc/coretrace.h"

class Core;

class CloudXRConcierge {
 public:
  explicit CloudXRConcierge(Core* core) : m_core(core) {
    ShellTrace::Add("CloudXRConcierge");
  }
  ~CloudXRConcierge() {
    ShellTrace::Add("~CloudXRConcierge");
  }
  CloudXRConcierge(const CloudXRConcierge&) = delete;
  CloudXRConcierge& operator=(const CloudXRConcierge&) = delete;
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
