#pragma once
// Stand-in: the cloud and network services will replace it.
// The published-presentation client as far as the shell asks of it today: its
// one integer state.
#include "misc/coretrace.h"

class PresentationsDataSupplier {
 public:
  explicit PresentationsDataSupplier(int state) : m_state(state) {
    ShellTrace::Add("PresentationsDataSupplier");
  }
  ~PresentationsDataSupplier() {
    ShellTrace::Add("~PresentationsDataSupplier");
  }
  PresentationsDataSupplier(const PresentationsDataSupplier&) = delete;
  PresentationsDataSupplier& operator=(const PresentationsDataSupplier&) = delete;

  int GetState() const { return m_state; }

 private:
  int m_state;
};
