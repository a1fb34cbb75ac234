#pragma once
// The card manager as far as the shell asks of it today.
#include "core/coretrace.h"

class Core;

class CardManager {
 public:
  explicit CardManager(Core* core) : m_core(core) {
    ShellTrace::Add("CardManager");
  }
  ~CardManager() {
    ShellTrace::Add("~CardManager");
  }
  CardManager(const CardManager&) = delete;
  CardManager& operator=(const CardManager&) = delete;
  Core* GetCore() const { return m_core; }
  // Whether a shared card is being restored; what a test puts in
  // `restoringSharedCard`.
  bool GetIsRestoringSharedCard() const { return restoringSharedCard; }
  bool restoringSharedCard = false;

 private:
  Core* m_core;
};
