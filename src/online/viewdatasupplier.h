#pragma once
// Stand-in: the cloud and network services will replace it.
// The published-view client as far as the shell asks of it today: its one
// integer state.
#include "misc/coretrace.h"

class ViewDataSupplier {
 public:
  explicit ViewDataSupplier(int state) : m_state(state) {
    ShellTrace::Add("ViewDataSupplier");
  }
  ~ViewDataSupplier() {
    ShellTrace::Add("~ViewDataSupplier");
  }
  ViewDataSupplier(const ViewDataSupplier&) = delete;
  ViewDataSupplier& operator=(const ViewDataSupplier&) = delete;

  int GetState() const { return m_state; }

 private:
  int m_state;
};
