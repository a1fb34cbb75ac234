#pragma once
// The confirmation prompt as far as the shell asks of it today.
#include "misc/coretrace.h"

class Core;

class ConfirmationPrompt {
 public:
  explicit ConfirmationPrompt(Core* core) : m_core(core) {
    ShellTrace::Add("ConfirmationPrompt");
  }
  ~ConfirmationPrompt() {
    ShellTrace::Add("~ConfirmationPrompt");
  }
  ConfirmationPrompt(const ConfirmationPrompt&) = delete;
  ConfirmationPrompt& operator=(const ConfirmationPrompt&) = delete;
  Core* GetCore() const { return m_core; }

 private:
  Core* m_core;
};
